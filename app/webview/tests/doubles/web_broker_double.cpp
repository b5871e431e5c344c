// Stand-in for the client's web broker "ParlaneWebBroker.dll": hands its own
// observer back through the callback and remembers the proxy it was given.
// Built a second time without "InitModule" (WEB_BROKER_WITHOUT_INIT_MODULE),
// and a third time importing from the dependency double, which its
// "InitModule" names in a "broker: dependency=..." debugger line
// (WEB_BROKER_WITH_DEPENDENCY).

#include <windows.h>

#include <functional>
#include <string>

#include "browsing_service.h"
#include "tern_core_proxy.h"
#include "unowned.h"

using namespace webview_app;

namespace {

class Observer : public webview_test::Unowned<IKrvCore> {
 public:
  float STDMETHODCALLTYPE GetDeviceScaleFactor() override { return 1.0f; }
  bool STDMETHODCALLTYPE ShouldIgnoreCertificateErrors() override { return false; }
  void STDMETHODCALLTYPE OnBeforeServiceStart() override {}
  void STDMETHODCALLTYPE OnError(int, const wchar_t*) override {}
  void STDMETHODCALLTYPE OnServiceStarted() override {}
  void STDMETHODCALLTYPE OnServiceReady(BrowsingService*) override {}
};

Observer g_observer;
ITernCoreProxy* g_proxy = nullptr;

}  // namespace

#ifdef WEB_BROKER_WITH_DEPENDENCY
extern "C" __declspec(dllimport) const char* DependencyDoubleName();
#endif

extern "C" {

__declspec(dllexport) ITernCoreProxy* WebBrokerDoubleProxy() { return g_proxy; }
__declspec(dllexport) IKrvCore* WebBrokerDoubleObserver() { return &g_observer; }

#ifndef WEB_BROKER_WITHOUT_INIT_MODULE
__declspec(dllexport) void InitModule(ITernCoreProxy* proxy, std::function<void(IKrvCore*)> set_core) {
#ifdef WEB_BROKER_WITH_DEPENDENCY
  OutputDebugStringA(("broker: dependency=" + std::string(DependencyDoubleName()) + "\n").c_str());
#endif
  g_proxy = proxy;
  set_core(&g_observer);
}
#endif
}
