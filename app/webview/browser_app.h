#pragma once

#include "browsing_service.h"
#include "no_qi_com_object.h"

namespace webview_app {

class TernCoreProxy;

// Completes the command lines of the browser process and its children from
// the proxy's current settings.
class BrowserApp final : public NoQIComObject<IKRVBrowserProcessHandler> {
 public:
  explicit BrowserApp(const TernCoreProxy& proxy) : proxy_(proxy) {}

  void STDMETHODCALLTYPE NotifyServiceReady() override;
  void STDMETHODCALLTYPE AddChildProcessSwitches(IKRVCommandLine* command_line) override;
  void STDMETHODCALLTYPE AddBrowserSwitches(void* unused, IKRVCommandLine* command_line) override;
  bool STDMETHODCALLTYPE UnusedQuery1() override { return false; }
  bool STDMETHODCALLTYPE UnusedQuery2() override { return false; }
  void STDMETHODCALLTYPE GetUserDataDir(BSTR* directory) override;
  void STDMETHODCALLTYPE UnusedNotice1() override {}
  void STDMETHODCALLTYPE UnusedNotice2() override {}

 private:
  const TernCoreProxy& proxy_;
};

}  // namespace webview_app
