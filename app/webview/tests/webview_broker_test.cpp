#include <gtest/gtest.h>

#include "test_support.h"
#include "webview_entry.h"

namespace webview_app {
namespace {

using webview_test::FakePlatform;
using webview_test::NewScratchFolder;
using webview_test::TestDir;

// An install folder holding `broker_double` as the web broker.
std::wstring InstallWithBroker(const wchar_t* broker_double) {
  const std::wstring folder = NewScratchFolder();
  CopyFileW((TestDir() + L"\\" + broker_double + L".dll").c_str(), (folder + L"\\ParlaneWebBroker.dll").c_str(), FALSE);
  return folder;
}

template <typename Result>
Result CallBrokerExport(const std::wstring& install_dir, const char* name) {
  const HMODULE broker = GetModuleHandleW((install_dir + L"\\ParlaneWebBroker.dll").c_str());
  using Function = Result (*)();
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(broker, name)))();
}

TEST(WebBroker, HandsTheBrokerTheProxyAndTakesItsObserver) {
  const std::wstring install_dir = InstallWithBroker(L"web_broker_double");
  TernCoreProxy proxy(FakePlatform::Get());
  EXPECT_EQ(InitWebviewBroker(install_dir + L"\\", proxy), S_OK);
  EXPECT_EQ(CallBrokerExport<ITernCoreProxy*>(install_dir, "WebBrokerDoubleProxy"), &proxy);
  EXPECT_EQ(proxy.observer(), CallBrokerExport<IKrvCore*>(install_dir, "WebBrokerDoubleObserver"));
}

TEST(WebBroker, FailuresToStartTheBroker) {
  struct Case {
    std::wstring install_dir;
    HRESULT result;
  };
  const Case cases[] = {
      {InstallWithBroker(L"web_broker_double_without_init"), E_NOTIMPL},
      {NewScratchFolder(), E_ACCESSDENIED},
      {L"", E_ACCESSDENIED},
      {InstallWithBroker(L"web_broker_double") + L"\\" + std::wstring(250, L'b'), E_ACCESSDENIED},
  };
  for (const Case& c : cases) {
    TernCoreProxy proxy(FakePlatform::Get());
    EXPECT_EQ(InitWebviewBroker(c.install_dir, proxy), c.result) << webview_test::Utf8(c.install_dir);
    EXPECT_EQ(proxy.observer(), nullptr);
  }
}

// In the main client the broker starts the core from the core path that the
// client process recorded, the installation directory, or from one it sets
// itself: a core path in the installation holds the core to it as in a
// browser sub-process; one outside is the broker's own choice. Wine reports
// the fixture's Unix links as reparse points and follows them.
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
  const std::string refused = "OnError 1 GetLastError: 5\n";
  const std::string started = "OnBeforeServiceStart\nOnServiceStarted\n";
  struct Case {
    std::wstring install_dir;
    std::wstring core_path;  // set by the broker; empty: the one recorded
    std::string observed;
  };
  const Case cases[] = {
      {linked_install + L"\\webview_leads_out", L"", refused},  // its "webview" folder
      {linked_install + L"\\library_leads_out", L"", refused},  // its core library
      {hard_linked_install, L"", refused},
      {linked_install, L"", started},  // its "webview" folder leads to another one inside
      {webview_test::MakeCoreFolder(), L"", started},
      {linked_install, linked_install + L"\\leads_out", refused},
      {linked_install, linked_install + L"\\stays_inside\\", started},
      {NewScratchFolder(), webview_test::MakeCoreFolder(), started},
  };
  for (const Case& c : cases) {
    CopyFileW((TestDir() + L"\\web_broker_double_starting_core.dll").c_str(),
              (c.install_dir + L"\\ParlaneWebBroker.dll").c_str(), FALSE);
    TernCoreProxy proxy(FakePlatform::Get());
    EXPECT_FALSE(RunWebviewSubprocess(L"", c.install_dir, proxy));
    if (!c.core_path.empty()) proxy.SetCorePath(c.core_path.c_str());
    EXPECT_EQ(InitWebviewBroker(c.install_dir, proxy), S_OK);
    EXPECT_EQ(CallBrokerExport<const char*>(c.install_dir, "WebBrokerDoubleTakeLog"), c.observed)
        << webview_test::Utf8(c.install_dir) << " " << webview_test::Utf8(c.core_path);
  }
  EXPECT_TRUE(webview_test::TakeCoreLog(fixture + L"\\outside_install").empty());
  EXPECT_TRUE(webview_test::TakeCoreLog(hard_link_target).empty());
  EXPECT_FALSE(webview_test::TakeCoreLog(linked_install + L"\\client_core").empty());
}

}  // namespace
}  // namespace webview_app
