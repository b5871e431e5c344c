// Stand-in for the embedded browser core "webview\ParlaneWebCore.dll". Its
// browsing service plays a fixed script against the delegate and handlers it
// is given and records every call. Built a second time without exports
// (WEB_CORE_WITHOUT_EXPORTS) to stand for a core that lacks them, and a third
// time importing from the dependency double, which its "GetZQBrowsingService"
// names in a "core: dependency=..." debugger line (WEB_CORE_WITH_DEPENDENCY),
// and a fourth time trying to move its own file and the folders above it away
// while it is loaded, recording whether it could (WEB_CORE_MOVES_ITSELF).

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "browsing_service.h"
#include "call_log.h"
#include "unowned.h"

using namespace webview_app;
using webview_test::Unowned;

namespace {

CallLog g_log("PARLANE_TEST_CORE_LOG");

void Record(const std::string& line) { g_log.Add(line); }

std::string Hresult(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(hr));
  return text;
}

class Settings : public Unowned<BrowserSettings> {
 public:
  void STDMETHODCALLTYPE SetBool(const char* key, bool value) override {
    Record(std::string("setting ") + key + " bool " + (value ? "true" : "false"));
  }
  void STDMETHODCALLTYPE SetInt(const char* key, int value) override {
    Record(std::string("setting ") + key + " int " + std::to_string(value));
  }
  void STDMETHODCALLTYPE UnusedSlot1() override { Record("setting unused slot"); }
  void STDMETHODCALLTYPE UnusedSlot2() override { Record("setting unused slot"); }
  void STDMETHODCALLTYPE SetUtf8String(const char* key, const char* value) override {
    Record(std::string("setting ") + key + " utf8 " + value);
  }
  void STDMETHODCALLTYPE SetWideString(const char* key, const wchar_t* value) override {
    Record(std::string("setting ") + key + " wide " + Utf8(value));
  }
};

// A command line that records what is appended; `type` answers the "type"
// switch of a child process.
class CommandLine : public Unowned<IKRVCommandLine> {
 public:
  CommandLine(std::string who, const wchar_t* type) : who_(std::move(who)), type_(type) {}

  HRESULT STDMETHODCALLTYPE ReadSwitchValue(BSTR name, BSTR* value) override {
    *value = std::wstring(name) == L"type" && type_ != nullptr ? SysAllocString(type_) : nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AppendSwitch(BSTR name) override {
    Record(who_ + " " + Utf8(name));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AppendSwitchWithValue(BSTR name, BSTR value) override {
    Record(who_ + " " + Utf8(name) + "=" + Utf8(value));
    return S_OK;
  }

 private:
  std::string who_;
  const wchar_t* type_;
};

class StringValue final : public Unowned<IStringValue> {
 public:
  explicit StringValue(std::string text) : text_(std::move(text)) {}
  ULONG STDMETHODCALLTYPE Release() override {
    Record("value released");
    delete this;
    return 0;
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

class Factory : public Unowned<ValueFactory> {
 public:
  HRESULT STDMETHODCALLTYPE CreateStringValue(const char* text, IStringValue** value) override {
    *value = new StringValue(text);
    return S_OK;
  }
};

class RenderService : public Unowned<IKRVRenderService> {
 public:
  void STDMETHODCALLTYPE SendValue(int webview, krv_process_id_t target, IStringValue* value) override {
    Record("send " + std::to_string(webview) + " to " + std::to_string(target) + " " +
           static_cast<StringValue*>(value)->text());
  }
  void STDMETHODCALLTYPE UnusedSlot1() override {}
  ValueFactory* STDMETHODCALLTYPE GetValueFactory() override { return &factory_; }

 private:
  Factory factory_;
};

struct DocumentLoad {
  int webview;
  const wchar_t* url;
};

// The documents the script reports as loaded.
const DocumentLoad kDocumentLoads[] = {
    {7, L"https://meet.example/j/123?pwd=a&b=c"},
    {-3, L"https://例え.jp/会議室?名前=値"},
    {0, L"https://x.example/say \"hi\"\\now\t"},
    {2147483647, nullptr},
};

void ReleaseAndRecord(IUnknown* object, const char* what) {
  Record(std::string("release ") + what + " " + std::to_string(object->Release()));
}

void ExerciseBrowserHandler(IZQBrowsingServiceDelegate* delegate) {
  IKRVBrowserProcessHandler* browser = nullptr;
  delegate->CreateBrowserHandler(&browser);
  browser->AddRef();
  void* untouched = &untouched;
  Record("QueryInterface browser handler " + Hresult(browser->QueryInterface(IID_IUnknown, &untouched)) +
         (untouched == &untouched ? " out untouched" : " out written"));

  CommandLine browser_line("browser", nullptr);
  browser->AddBrowserSwitches(nullptr, &browser_line);
  for (const wchar_t* type : {L"renderer", L"ppapi", L"PPAPI", L"gpu-process"}) {
    CommandLine child("child[" + Utf8(type) + "]", type);
    browser->AddChildProcessSwitches(&child);
  }
  BSTR directory = nullptr;
  browser->GetUserDataDir(&directory);
  Record("user data dir " + Utf8(directory) + (directory != nullptr ? "" : " (no BSTR)"));
  SysFreeString(directory);
  browser->NotifyServiceReady();
  ReleaseAndRecord(browser, "browser handler");
}

void ExerciseRenderHandler(IZQBrowsingServiceDelegate* delegate) {
  IKRVRenderProcessHandler* render = nullptr;
  delegate->CreateRenderHandler(&render);
  render->AddRef();
  RenderService service;
  render->SetRenderService(&service);
  for (const DocumentLoad& load : kDocumentLoads) render->OnDocumentLoad(load.webview, load.url);
  ReleaseAndRecord(render, "render handler");
}

class Service : public Unowned<BrowsingService> {
 public:
  void STDMETHODCALLTYPE SetDelegate(IZQBrowsingServiceDelegate* delegate) override {
    Record("SetDelegate");
    delegate_ = delegate;
    delegate_->AddRef();
  }
  void STDMETHODCALLTYPE Initialize() override { Record("Initialize"); }
  void STDMETHODCALLTYPE Run() override {
    Record("Run");
    void* untouched = &untouched;
    Record("QueryInterface delegate " + Hresult(delegate_->QueryInterface(IID_IUnknown, &untouched)));
    Settings settings;
    delegate_->ApplySettings(&settings);
    ExerciseBrowserHandler(delegate_);
    ExerciseRenderHandler(delegate_);
    ReleaseAndRecord(delegate_, "delegate");
    delegate_ = nullptr;
    Record("Run returns");
  }
  void STDMETHODCALLTYPE SetSandboxInfo(SandboxInterfaceInfo* info) override {
    Record(std::string("SetSandboxInfo ") + (info != nullptr ? "block" : "null"));
  }

 private:
  IZQBrowsingServiceDelegate* delegate_ = nullptr;
};

Service g_service;

}  // namespace

#ifdef WEB_CORE_MOVES_ITSELF
// Tries to move its own file away, then each of the three folders above it
// (its "webview" folder, the core folder and the installation that the tests
// put the core folder in), each moved back when it could be moved.
BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, void*) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(self, path, MAX_PATH);
  std::wstring moving = path;
  for (const char* what : {"file", "webview folder", "core folder", "installation"}) {
    const std::wstring moved = moving + L".moved";
    if (MoveFileW(moving.c_str(), moved.c_str())) {
      Record(std::string(what) + " moved while loading");
      MoveFileW(moved.c_str(), moving.c_str());
    } else {
      Record(std::string(what) + " not moved while loading: error " + std::to_string(GetLastError()));
    }
    moving.erase(moving.rfind(L'\\'));
  }
  return TRUE;
}
#endif

#ifdef WEB_CORE_WITH_DEPENDENCY
extern "C" __declspec(dllimport) const char* DependencyDoubleName();
#endif

extern "C" {

// Lets tests in the same process read what the core saw.
__declspec(dllexport) const char* WebCoreDoubleTakeLog() { return g_log.Take(); }

#ifndef WEB_CORE_WITHOUT_EXPORTS
// Version 98.3.4758.-2: entries 4, 5, 7 and 6, a negative one among them.
__declspec(dllexport) int cef_version_info(int entry) {
  switch (entry) {
    case 4: return 98;
    case 5: return 3;
    case 6: return -2;
    case 7: return 4758;
    default: return 0;
  }
}

__declspec(dllexport) BrowsingService* GetZQBrowsingService() {
#ifdef WEB_CORE_WITH_DEPENDENCY
  OutputDebugStringA(("core: dependency=" + std::string(DependencyDoubleName()) + "\n").c_str());
#endif
  if (std::getenv("PARLANE_TEST_CORE_NO_SERVICE") != nullptr) return nullptr;
  return &g_service;
}
#endif
}
