#pragma once

#include "browsing_service.h"
#include "no_qi_com_object.h"

namespace webview_app {

class TernCoreProxy;

// Hands the core its settings and the browser and render process handlers.
class BrowsingServiceDelegate final : public NoQIComObject<IZQBrowsingServiceDelegate> {
 public:
  explicit BrowsingServiceDelegate(const TernCoreProxy& proxy) : proxy_(proxy) {}

  void STDMETHODCALLTYPE ApplySettings(BrowserSettings* settings) override;
  void STDMETHODCALLTYPE CreateBrowserHandler(IKRVBrowserProcessHandler** handler) override;
  void STDMETHODCALLTYPE CreateRenderHandler(IKRVRenderProcessHandler** handler) override;
  void STDMETHODCALLTYPE Reserved() override {}

 private:
  const TernCoreProxy& proxy_;
};

}  // namespace webview_app
