// Stands in for the web-core host until it is built: no process is a browser
// sub-process and there is no broker to start.
#include "webview_host.h"

bool RunWebviewSubprocess(const wchar_t*, const std::wstring&) { return false; }

namespace webview_app {

HRESULT InitWebviewBroker(const std::wstring&) { return S_OK; }

}  // namespace webview_app
