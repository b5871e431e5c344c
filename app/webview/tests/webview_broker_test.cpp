#include <gtest/gtest.h>

#include "support/debug_capture.h"
#include "test_support.h"
#include "webview_entry.h"

namespace webview_app {
namespace {

using webview_test::FakePlatform;
using webview_test::NewScratchFolder;
using webview_test::TestDir;
using webview_test::ThroughShare;
using webview_test::Utf8;

// An install folder holding `broker_double` as the web broker.
std::wstring InstallWithBroker(const wchar_t* broker_double) {
  const std::wstring folder = NewScratchFolder();
  CopyFileW((TestDir() + L"\\" + broker_double + L".dll").c_str(), (folder + L"\\ParlaneWebBroker.dll").c_str(), FALSE);
  return folder;
}

template <typename Result>
Result CallExport(HMODULE library, const char* name) {
  using Function = Result (*)();
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)))();
}

template <typename Result>
Result CallBrokerExport(const std::wstring& install_dir, const char* name) {
  return CallExport<Result>(GetModuleHandleW((install_dir + L"\\ParlaneWebBroker.dll").c_str()), name);
}

// What the broker that handed `proxy` its observer was told of the core
// start, however its folder was spelled when it was loaded.
std::string TakeBrokerLog(const TernCoreProxy& proxy) {
  HMODULE broker = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<const wchar_t*>(proxy.observer()), &broker);
  return CallExport<const char*>(broker, "WebBrokerDoubleTakeLog");
}

std::wstring ShortPath(const std::wstring& path) {
  wchar_t short_path[MAX_PATH] = {};
  const DWORD length = GetShortPathNameW(path.c_str(), short_path, MAX_PATH);
  return std::wstring(short_path, length < MAX_PATH ? length : 0);
}

std::wstring InUpperCase(std::wstring path) {
  CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
  return path;
}

// The test prefix maps S: to the same folder as C: (cmake/wine-prefix.sh).
std::wstring OnDriveS(const std::wstring& path) { return L"S" + path.substr(1); }

TEST(WebBroker, HandsTheBrokerTheProxyAndTakesItsObserver) {
  const std::wstring install_dir = InstallWithBroker(L"web_broker_double");
  TernCoreProxy proxy(FakePlatform::Get());
  EXPECT_EQ(InitWebviewBroker(install_dir + L"\\", proxy), S_OK);
  EXPECT_EQ(CallBrokerExport<ITernCoreProxy*>(install_dir, "WebBrokerDoubleProxy"), &proxy);
  EXPECT_EQ(proxy.observer(), CallBrokerExport<IKrvCore*>(install_dir, "WebBrokerDoubleObserver"));
}

TEST(WebBroker, FailuresToStartTheBrokerAreLogged) {
  const std::wstring without_init = InstallWithBroker(L"web_broker_double_without_init");
  const std::wstring empty = NewScratchFolder();
  const std::wstring too_long = InstallWithBroker(L"web_broker_double") + L"\\" + std::wstring(250, L'b');
  struct Case {
    std::wstring install_dir;
    HRESULT result;
    std::string line;
  };
  const Case cases[] = {
      {without_init, E_NOTIMPL,
       "InitWebviewBroker find InitModule func failed: " + Utf8(without_init) + "\\ParlaneWebBroker.dll\n"},
      {empty, E_ACCESSDENIED, "InitWebviewBroker load failed: " + Utf8(empty) + "\\ParlaneWebBroker.dll, error: 126\n"},
      {L"", E_ACCESSDENIED, "InitWebviewBroker load failed: , error: 3\n"},
      {too_long, E_ACCESSDENIED, "InitWebviewBroker load failed: " + Utf8(too_long) + ", error: 206\n"},
  };
  for (const Case& c : cases) {
    TernCoreProxy proxy(FakePlatform::Get());
    DebugOutputCapture capture;
    EXPECT_EQ(InitWebviewBroker(c.install_dir, proxy), c.result) << Utf8(c.install_dir);
    EXPECT_EQ(proxy.observer(), nullptr);
    EXPECT_EQ(capture.entries(), std::vector<std::string>{c.line});
  }
}

// In the main client the broker starts the core from the core path that the
// client process recorded, the installation directory, or from one it sets
// itself: a core path in the installation, however it or the installation
// is spelled, holds the core to it as in a browser sub-process; one outside
// is the broker's own choice. Wine reports the fixture's Unix links as
// reparse points and follows them, and gives every long name a short one.
// Through a share the folders are told by what they are, as their final
// paths differ from those through a drive; a core library so reached lies
// outside the installation's final path and is refused.
TEST(WebBroker, StartsTheCoreOfTheInstallationOnlyFromInsideIt) {
  const std::wstring fixture = TestDir() + L"\\webview_fixture";
  const std::wstring linked_install = fixture + L"\\linked_install";
  webview_test::FillCoreFolder(fixture + L"\\outside_install");
  webview_test::FillCoreFolder(linked_install + L"\\client_core");
  webview_test::FillCoreFolder(linked_install + L"\\inner");
  const std::wstring hard_link_target = webview_test::MakeCoreFolder();
  const std::wstring hard_linked_install = NewScratchFolder();
  CreateDirectoryW((hard_linked_install + L"\\webview").c_str(), nullptr);
  ASSERT_TRUE(CreateHardLinkW((hard_linked_install + L"\\webview\\ParlaneWebCore.dll").c_str(),
                              (hard_link_target + L"\\webview\\ParlaneWebCore.dll").c_str(), nullptr));
  // Another spelling of the same folder, on either side, is no folder
  // outside the installation.
  const std::wstring webview_leads_out = linked_install + L"\\webview_leads_out";
  const std::wstring short_webview_leads_out = ShortPath(webview_leads_out);
  ASSERT_NE(short_webview_leads_out, webview_leads_out);
  ASSERT_EQ(GetDriveTypeW(L"S:\\"), static_cast<UINT>(DRIVE_FIXED));
  ASSERT_EQ(hard_linked_install.rfind(L"C:\\", 0), 0u);
  const std::string refused = "OnError 1 GetLastError: 5\n";
  const std::string started = "OnBeforeServiceStart\nOnServiceStarted\n";
  struct Case {
    std::wstring install_dir;
    std::wstring core_path;  // set by the broker; empty: the one recorded
    std::string observed;
  };
  const Case cases[] = {
      {webview_leads_out, L"", refused},  // its "webview" folder
      {linked_install + L"\\library_leads_out", L"", refused},  // its core library
      {hard_linked_install, L"", refused},
      {linked_install, L"", started},  // its "webview" folder leads to another one inside
      {webview_test::MakeCoreFolder(), L"", started},
      {linked_install, linked_install + L"\\leads_out", refused},
      {linked_install, linked_install + L"\\stays_inside\\", started},
      {NewScratchFolder(), webview_test::MakeCoreFolder(), started},
      {NewScratchFolder(), L"\\\\?\\" + webview_test::MakeCoreFolder(), started},
      {webview_leads_out, short_webview_leads_out, refused},
      {short_webview_leads_out, webview_leads_out, refused},
      {webview_leads_out, InUpperCase(webview_leads_out), refused},
      {webview_leads_out + L"\\", webview_leads_out, refused},
      {webview_leads_out, webview_leads_out + L"\\", refused},
      {webview_leads_out, L"\\\\?\\" + webview_leads_out, refused},
      {webview_leads_out, L"\\\\.\\" + webview_leads_out, refused},
      {webview_leads_out, L"\\??\\" + webview_leads_out, refused},
      {hard_linked_install, OnDriveS(hard_linked_install), refused},
      {OnDriveS(hard_linked_install), hard_linked_install, refused},
      {webview_leads_out, ThroughShare(webview_leads_out), refused},
      {ThroughShare(webview_leads_out), webview_leads_out, refused},
      {ThroughShare(webview_leads_out), L"", refused},
      {linked_install, ThroughShare(linked_install + L"\\leads_out"), refused},
      {hard_linked_install, ThroughShare(hard_linked_install), refused},
      {NewScratchFolder(), ThroughShare(webview_test::MakeCoreFolder()), started},
      {NewScratchFolder(), L"\\\\?\\UNC\\" + ThroughShare(webview_test::MakeCoreFolder()).substr(2), started},
  };
  for (const Case& c : cases) {
    // An installation without an identity is told by its final path alone,
    // which would hide a fault in telling folders apart.
    ASSERT_TRUE(webview_test::HasIdentity(c.install_dir));
    CopyFileW((TestDir() + L"\\web_broker_double_starting_core.dll").c_str(),
              (c.install_dir + L"\\ParlaneWebBroker.dll").c_str(), FALSE);
    TernCoreProxy proxy(FakePlatform::Get());
    EXPECT_FALSE(RunWebviewSubprocess(L"", c.install_dir, proxy));
    if (!c.core_path.empty()) proxy.SetCorePath(c.core_path.c_str());
    EXPECT_EQ(InitWebviewBroker(c.install_dir, proxy), S_OK);
    EXPECT_EQ(TakeBrokerLog(proxy), c.observed) << Utf8(c.install_dir) << " " << Utf8(c.core_path);
  }
  EXPECT_TRUE(webview_test::TakeCoreLog(fixture + L"\\outside_install").empty());
  EXPECT_TRUE(webview_test::TakeCoreLog(hard_link_target).empty());
  EXPECT_FALSE(webview_test::TakeCoreLog(linked_install + L"\\client_core").empty());
}

}  // namespace
}  // namespace webview_app
