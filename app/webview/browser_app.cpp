/*
 * Fills in the switches of the embedded browser's command lines. AddBrowserSwitches handles the
 * browser process and AddChildProcessSwitches each child it starts; both read the current settings
 * from the TernCoreProxy that BrowserApp holds by reference, so the proxy must outlive it. Names
 * and values reach the command-line interface as BSTRs, which ScopedBstr frees when each call
 * returns. NotifyServiceReady passes the proxy's service to its observer, and GetUserDataDir
 * returns the data directory as a new BSTR.
 */
#include "browser_app.h"

#include <cwchar>
#include <string>

#include "path_join.h"
#include "tern_core_proxy.h"

namespace webview_app {
namespace {

// Pages of the online-documents service handle leaving a page themselves.
constexpr wchar_t kBeforeUnloadBlockedHost[] = L"docs.parlane.com";
constexpr wchar_t kPluginLibrary[] = L"marrowpane.dll";
constexpr wchar_t kPluginDescription[] = L"#kd-embedded##1.0.0;application/x-ppapi-kd-embedded";

// A BSTR that lives for one call.
class ScopedBstr {
 public:
  // The explicit length copies the whole text; the BSTR is freed at the end of the full expression
  // in AppendSwitch, so it is valid only for that call.
  explicit ScopedBstr(const std::wstring& text) : bstr_(SysAllocStringLen(text.data(), UINT(text.size()))) {}
  ScopedBstr() = default;
  ~ScopedBstr() { SysFreeString(bstr_); }
  ScopedBstr(const ScopedBstr&) = delete;
  ScopedBstr& operator=(const ScopedBstr&) = delete;
  BSTR get() const { return bstr_; }
  BSTR* out() { return &bstr_; }

 private:
  BSTR bstr_ = nullptr;
};

void AppendSwitch(IKRVCommandLine& command_line, const wchar_t* name) {
  command_line.AppendSwitch(ScopedBstr(name).get());
}

void AppendSwitch(IKRVCommandLine& command_line, const wchar_t* name, const std::wstring& value) {
  command_line.AppendSwitchWithValue(ScopedBstr(name).get(), ScopedBstr(value).get());
}

void AppendProxySwitches(IKRVCommandLine& command_line, const std::wstring& proxy_text) {
  // "no-proxy" is checked first, so text containing both keywords gives --no-proxy. Text
  // containing "system-proxy" adds no switch, and any other text, such as "host:8080", becomes the
  // proxy-server value.
  if (proxy_text.empty() || proxy_text.find(L"no-proxy") != std::wstring::npos) {
    AppendSwitch(command_line, L"no-proxy");
  } else if (proxy_text.find(L"system-proxy") == std::wstring::npos) {
    AppendSwitch(command_line, L"proxy-server", proxy_text);
  }
}

}  // namespace

void BrowserApp::NotifyServiceReady() {
  // Nothing is sent when there is no observer.
  if (IKrvCore* observer = proxy_.observer()) observer->OnServiceReady(proxy_.service());
}

void BrowserApp::AddChildProcessSwitches(IKRVCommandLine* command_line) {
  ScopedBstr type;
  // When the switch is missing, type stays null, which the check below allows for.
  command_line->ReadSwitchValue(ScopedBstr(L"type").get(), type.out());
  // The plug-in process runs without the sandbox.
  if (type.get() != nullptr && std::wcscmp(type.get(), L"ppapi") == 0) AppendSwitch(*command_line, L"no-sandbox");
  AppendSwitch(*command_line, L"client-id", L"parlane");
  // The value is this process's id.
  AppendSwitch(*command_line, L"kd-embedded-browser-id", std::to_wstring(GetCurrentProcessId()));
  AppendSwitch(*command_line, L"pn-core-path", proxy_.core_path());
}

void BrowserApp::AddBrowserSwitches(void*, IKRVCommandLine* command_line) {
  // A null observer also skips the certificate switch below.
  IKrvCore* observer = proxy_.observer();
  AppendSwitch(*command_line, L"high-dpi-support", L"1");
  // Without an observer the browser keeps the display's own scale.
  if (observer != nullptr) {
    wchar_t scale[32];
    // Two decimals, so a factor of 1.5 gives "1.50".
    std::swprintf(scale, 32, L"%.2f", double(observer->GetDeviceScaleFactor()));
    AppendSwitch(*command_line, L"device-scale-factor", scale);
  }
  AppendSwitch(*command_line, L"client-id", L"parlane");
  AppendSwitch(*command_line, L"disable-databases");
  AppendSwitch(*command_line, L"disable-extensions");
  if (!proxy_.user_agent_extra().empty()) AppendSwitch(*command_line, L"user-agent-extra", proxy_.user_agent_extra());
  if (proxy_.gpu_support()) {
    AppendSwitch(*command_line, L"ppapi-out-of-process");
    // A plug-in path that does not fit its buffer is not registered.
    std::wstring plugin_path;
    if (JoinPath(proxy_.install_dir(), kPluginLibrary, plugin_path))
      AppendSwitch(*command_line, L"register-pepper-plugins", plugin_path + kPluginDescription);
  } else {
    // Without GPU support no plug-in is registered, and both GPU rendering and GPU compositing are
    // turned off.
    AppendSwitch(*command_line, L"disable-gpu", L"1");
    AppendSwitch(*command_line, L"disable-gpu-compositing");
  }
  AppendSwitch(*command_line, L"black-list-for-before-unload", kBeforeUnloadBlockedHost);
  AppendSwitch(*command_line, L"disable-component-update");
  AppendSwitch(*command_line, L"enable-smooth-scrolling");
  AppendSwitch(*command_line, L"noerrdialogs");
  AppendSwitch(*command_line, L"allow-browser-signin", L"false");
  AppendSwitch(*command_line, L"autoplay-policy", L"no-user-gesture-required");
  if (observer != nullptr && observer->ShouldIgnoreCertificateErrors())
    AppendSwitch(*command_line, L"ignore-certificate-errors");
  AppendProxySwitches(*command_line, proxy_.proxy_text());
  // An empty directory adds no switch.
  if (!proxy_.user_data_dir().empty()) AppendSwitch(*command_line, L"user-data-dir", proxy_.user_data_dir());
}

void BrowserApp::GetUserDataDir(BSTR* directory) {
  // The caller receives a newly allocated copy that this code does not free; an empty path gives
  // an empty BSTR.
  const std::wstring& path = proxy_.user_data_dir();
  *directory = SysAllocStringLen(path.data(), UINT(path.size()));
}

}  // namespace webview_app
