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

}  // namespace
}  // namespace webview_app
