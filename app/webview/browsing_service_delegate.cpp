/*
 * Answers the core's delegate calls: ApplySettings writes loop, rendering and logging settings,
 * plus language and user-agent text taken from the proxy, and the two factory methods hand the
 * core newly created browser and render handlers. The proxy is held by reference, so it has to
 * outlive this delegate.
 */
#include "browsing_service_delegate.h"

#include "browser_app.h"
#include "log_settings.h"
#include "render_app.h"
#include "tern_core_proxy.h"

namespace webview_app {

void BrowsingServiceDelegate::ApplySettings(BrowserSettings* settings) {
  ApplyLogSettings(proxy_.log_file(), *settings);
  settings->SetBool("multi-threaded-message-loop", false);
  settings->SetBool("can-quit-when-all-webviews-closed", true);
  settings->SetBool("external-message-pump", false);
  settings->SetInt("background-color", -1);
  settings->SetBool("sub-thread-initialize", false);
  settings->SetBool("windowless-rendering-enabled", true);
  settings->SetBool("command-line-args-disabled", true);
  // An empty language list or user-agent suffix writes no key at all, rather than an empty value.
  if (!proxy_.accept_languages().empty())
    settings->SetUtf8String("accept_language_list", proxy_.accept_languages().c_str());
  if (!proxy_.user_agent_extra().empty())
    settings->SetWideString("user-agent-extra", proxy_.user_agent_extra().c_str());
}

void BrowsingServiceDelegate::CreateBrowserHandler(IKRVBrowserProcessHandler** handler) {
  *handler = new BrowserApp(proxy_);
}

void BrowsingServiceDelegate::CreateRenderHandler(IKRVRenderProcessHandler** handler) {
  *handler = new RenderApp();
}

}  // namespace webview_app
