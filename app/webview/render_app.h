#pragma once

#include "browsing_service.h"
#include "no_qi_com_object.h"

namespace webview_app {

// Reports every loaded document to the browser process as a JSON message.
class RenderApp final : public NoQIComObject<IKRVRenderProcessHandler> {
 public:
  void STDMETHODCALLTYPE Reserved() override {}
  // Not counted: the core keeps the service alive while it uses the handler.
  void STDMETHODCALLTYPE SetRenderService(IKRVRenderService* service) override { render_service_ = service; }
  void STDMETHODCALLTYPE UnusedNotice1() override {}
  void STDMETHODCALLTYPE UnusedNotice2() override {}
  bool STDMETHODCALLTYPE UnusedQuery1() override { return false; }
  void STDMETHODCALLTYPE UnusedNotice3() override {}
  void STDMETHODCALLTYPE UnusedNotice4() override {}
  bool STDMETHODCALLTYPE UnusedQuery2() override { return true; }
  void STDMETHODCALLTYPE UnusedNotice5() override {}
  void STDMETHODCALLTYPE OnDocumentLoad(int webview, const wchar_t* url) override;
  void STDMETHODCALLTYPE UnusedNotice6() override {}
  bool STDMETHODCALLTYPE UnusedQuery3() override { return false; }
  bool STDMETHODCALLTYPE UnusedQuery4() override { return false; }
  void STDMETHODCALLTYPE UnusedNotice7() override {}
  bool STDMETHODCALLTYPE UnusedQuery5() override { return false; }

 private:
  IKRVRenderService* render_service_ = nullptr;
  // The browser process; no other target is used.
  krv_process_id_t target_process_ = 0;
};

}  // namespace webview_app
