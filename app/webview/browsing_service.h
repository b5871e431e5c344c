#pragma once

// Interfaces of the embedded browser core "webview\ParlaneWebCore.dll".
// Slots are declared in the core's order; slots this program never uses keep
// their place under neutral names so that later slots line up.

#include <windows.h>
#include <oleauto.h>
#include <unknwn.h>

namespace webview_app {

struct SandboxInterfaceInfo;
struct BrowsingService;
struct IKRVBrowserProcessHandler;
struct IKRVRenderProcessHandler;

using krv_process_id_t = int;

struct IKRVDispatch : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE DispatchSlot1() = 0;
  virtual HRESULT STDMETHODCALLTYPE DispatchSlot2() = 0;
  virtual HRESULT STDMETHODCALLTYPE DispatchSlot3() = 0;
};

struct BrowserSettings : IKRVDispatch {
  virtual void STDMETHODCALLTYPE SetBool(const char* key, bool value) = 0;
  virtual void STDMETHODCALLTYPE SetInt(const char* key, int value) = 0;
  virtual void STDMETHODCALLTYPE UnusedSlot1() = 0;
  virtual void STDMETHODCALLTYPE UnusedSlot2() = 0;
  virtual void STDMETHODCALLTYPE SetUtf8String(const char* key, const char* value) = 0;
  virtual void STDMETHODCALLTYPE SetWideString(const char* key, const wchar_t* value) = 0;
};

// The caller frees the BSTRs it passes; ReadSwitchValue's result belongs to
// the caller too.
struct IKRVCommandLine : IKRVDispatch {
  virtual HRESULT STDMETHODCALLTYPE ReadSwitchValue(BSTR name, BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE AppendSwitch(BSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE AppendSwitchWithValue(BSTR name, BSTR value) = 0;
};

struct ICommonValue : IKRVDispatch {};
struct IStringValue : ICommonValue {};

struct ValueFactory : IKRVDispatch {
  // Hands out one counted reference.
  virtual HRESULT STDMETHODCALLTYPE CreateStringValue(const char* text, IStringValue** value) = 0;
};

struct IKRVRenderService : IKRVDispatch {
  virtual void STDMETHODCALLTYPE SendValue(int webview, krv_process_id_t target, IStringValue* value) = 0;
  virtual void STDMETHODCALLTYPE UnusedSlot1() = 0;
  // Borrowed: not counted.
  virtual ValueFactory* STDMETHODCALLTYPE GetValueFactory() = 0;
};

struct IZQBrowsingServiceDelegate : IKRVDispatch {
  virtual void STDMETHODCALLTYPE ApplySettings(BrowserSettings* settings) = 0;
  virtual void STDMETHODCALLTYPE CreateBrowserHandler(IKRVBrowserProcessHandler** handler) = 0;
  virtual void STDMETHODCALLTYPE CreateRenderHandler(IKRVRenderProcessHandler** handler) = 0;
  virtual void STDMETHODCALLTYPE Reserved() = 0;
};

struct IKRVBrowserProcessHandler : IKRVDispatch {
  virtual void STDMETHODCALLTYPE NotifyServiceReady() = 0;
  virtual void STDMETHODCALLTYPE AddChildProcessSwitches(IKRVCommandLine* command_line) = 0;
  virtual void STDMETHODCALLTYPE AddBrowserSwitches(void* unused, IKRVCommandLine* command_line) = 0;
  virtual bool STDMETHODCALLTYPE UnusedQuery1() = 0;
  virtual bool STDMETHODCALLTYPE UnusedQuery2() = 0;
  // The core owns the returned BSTR.
  virtual void STDMETHODCALLTYPE GetUserDataDir(BSTR* directory) = 0;
  virtual void STDMETHODCALLTYPE UnusedNotice1() = 0;
  virtual void STDMETHODCALLTYPE UnusedNotice2() = 0;
};

struct IKRVRenderProcessHandler : IKRVDispatch {
  virtual void STDMETHODCALLTYPE Reserved() = 0;
  virtual void STDMETHODCALLTYPE SetRenderService(IKRVRenderService* service) = 0;
  virtual void STDMETHODCALLTYPE UnusedNotice1() = 0;
  virtual void STDMETHODCALLTYPE UnusedNotice2() = 0;
  virtual bool STDMETHODCALLTYPE UnusedQuery1() = 0;
  virtual void STDMETHODCALLTYPE UnusedNotice3() = 0;
  virtual void STDMETHODCALLTYPE UnusedNotice4() = 0;
  virtual bool STDMETHODCALLTYPE UnusedQuery2() = 0;
  virtual void STDMETHODCALLTYPE UnusedNotice5() = 0;
  virtual void STDMETHODCALLTYPE OnDocumentLoad(int webview, const wchar_t* url) = 0;
  virtual void STDMETHODCALLTYPE UnusedNotice6() = 0;
  virtual bool STDMETHODCALLTYPE UnusedQuery3() = 0;
  virtual bool STDMETHODCALLTYPE UnusedQuery4() = 0;
  virtual void STDMETHODCALLTYPE UnusedNotice7() = 0;
  virtual bool STDMETHODCALLTYPE UnusedQuery5() = 0;
};

struct BrowsingService : IKRVDispatch {
  // Keeps the delegate alive through AddRef and Release.
  virtual void STDMETHODCALLTYPE SetDelegate(IZQBrowsingServiceDelegate* delegate) = 0;
  virtual void STDMETHODCALLTYPE Initialize() = 0;
  // Returns when the browsing service ends.
  virtual void STDMETHODCALLTYPE Run() = 0;
  virtual void STDMETHODCALLTYPE SetSandboxInfo(SandboxInterfaceInfo* info) = 0;
};

// The core observer that the web broker hands over.
struct IKrvCore : IKRVDispatch {
  virtual float STDMETHODCALLTYPE GetDeviceScaleFactor() = 0;
  virtual bool STDMETHODCALLTYPE ShouldIgnoreCertificateErrors() = 0;
  virtual void STDMETHODCALLTYPE OnBeforeServiceStart() = 0;
  // The text is valid only during the call and may be null.
  virtual void STDMETHODCALLTYPE OnError(int code, const wchar_t* text) = 0;
  virtual void STDMETHODCALLTYPE OnServiceStarted() = 0;
  virtual void STDMETHODCALLTYPE OnServiceReady(BrowsingService* service) = 0;
};

// Exports of the core library.
using CefVersionInfoFunction = int (*)(int entry);
using GetZQBrowsingServiceFunction = BrowsingService* (*)();

}  // namespace webview_app
