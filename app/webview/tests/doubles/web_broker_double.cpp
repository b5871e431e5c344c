// Stand-in for the client's web broker "ParlaneWebBroker.dll": hands its own
// observer, which records what it is told of the core start, back through
// the callback and remembers the proxy it was given. Built a second time
// without "InitModule" (WEB_BROKER_WITHOUT_INIT_MODULE), a third time
// importing from the dependency double, which its "InitModule" names in a
// "broker: dependency=..." debugger line (WEB_BROKER_WITH_DEPENDENCY), and a
// fourth time starting the core from "InitModule" with the core path the
// proxy holds, as the client's broker does (WEB_BROKER_STARTS_CORE).

#include <windows.h>

#include <functional>
#include <string>

#include "browsing_service.h"
#include "call_log.h"
#include "tern_core_proxy.h"
#include "unowned.h"

using namespace webview_app;

namespace {

class Observer : public webview_test::Unowned<IKrvCore> {
 public:
  float STDMETHODCALLTYPE GetDeviceScaleFactor() override { return 1.0f; }
  bool STDMETHODCALLTYPE ShouldIgnoreCertificateErrors() override { return false; }
  void STDMETHODCALLTYPE OnBeforeServiceStart() override { log.Add("OnBeforeServiceStart"); }
  void STDMETHODCALLTYPE OnError(int code, const wchar_t* text) override {
    log.Add("OnError " + std::to_string(code) + " " + Utf8(text));
  }
  void STDMETHODCALLTYPE OnServiceStarted() override { log.Add("OnServiceStarted"); }
  void STDMETHODCALLTYPE OnServiceReady(BrowsingService*) override {}

  CallLog log{"PARLANE_TEST_BROKER_LOG"};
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
// Lets tests in the same process read what the observer was told.
__declspec(dllexport) const char* WebBrokerDoubleTakeLog() { return g_observer.log.Take(); }

#ifndef WEB_BROKER_WITHOUT_INIT_MODULE
__declspec(dllexport) void InitModule(ITernCoreProxy* proxy, std::function<void(IKrvCore*)> set_core) {
#ifdef WEB_BROKER_WITH_DEPENDENCY
  OutputDebugStringA(("broker: dependency=" + std::string(DependencyDoubleName()) + "\n").c_str());
#endif
  g_proxy = proxy;
  set_core(&g_observer);
#ifdef WEB_BROKER_STARTS_CORE
  proxy->Start(nullptr, nullptr, nullptr, nullptr, true);
#endif
}
#endif
}
