/*
 * Drives a core double through TernCoreProxy::Start and checks, from the log the double writes,
 * what the proxy handed it: browser switches, per-child-process switches, settings in order, and
 * the DocumentLoad messages the core is asked to send. Observer fields such as the scale factor
 * and certificate choice, proxy options and Start's arguments each change particular switches. The
 * tests pick those switches out of the log with LinesAfter.
 */
#include <gtest/gtest.h>

#include "test_support.h"

namespace webview_app {
namespace {

using webview_test::FakePlatform;
using webview_test::LinesAfter;
using webview_test::MakeCoreFolder;
using webview_test::RecordingObserver;
using webview_test::TakeCoreLog;
using webview_test::Utf8;
using Lines = std::vector<std::string>;

// Runs the core double's script against a proxy set up by the test; the
// core records what the delegate and the handlers gave it.
class CoreScript : public ::testing::Test {
 protected:
  void SetUp() override {
    core_ = MakeCoreFolder();
    proxy_.SetCorePath(core_.c_str());
    // The core starts only beside an installation that is there.
    CreateDirectoryW(L"C:\\Parlane", nullptr);
    proxy_.SetInstallDir(L"C:\\Parlane");
    proxy_.SetObserver(&observer_);
  }

  // Start takes the user data folder, user-agent extra and proxy text after a null first argument.
  // The loop tests call Run again on the same proxy and expect each returned log to hold only that
  // run's lines.
  Lines Run(const wchar_t* user_agent_extra, const wchar_t* proxy_text, const wchar_t* user_data_dir = L"") {
    proxy_.Start(nullptr, user_data_dir, user_agent_extra, proxy_text, true);
    return TakeCoreLog(core_);
  }

  std::wstring core_;
  TernCoreProxy proxy_{FakePlatform::Get()};
  RecordingObserver observer_;
};

// A scale factor of 1.5 appears as device-scale-factor=1.50. C:/data/web comes back with
// backslashes, both in the switch and in the core's user data dir line. With GPU support left on,
// the two plugin switches appear, and one names marrowpane.dll in the install folder.
TEST_F(CoreScript, BrowserSwitchesWithGpuSupport) {
  observer_.scale_factor = 1.5f;
  const Lines log = Run(L"Parlane/6.1", L"", L"C:/data/web");
  EXPECT_EQ(LinesAfter(log, "browser "),
            (Lines{"high-dpi-support=1", "device-scale-factor=1.50", "client-id=parlane", "disable-databases",
                   "disable-extensions", "user-agent-extra=Parlane/6.1", "ppapi-out-of-process",
                   "register-pepper-plugins=C:\\Parlane\\marrowpane.dll#kd-embedded##1.0.0;application/x-ppapi-kd-embedded",
                   "black-list-for-before-unload=docs.parlane.com", "disable-component-update",
                   "enable-smooth-scrolling", "noerrdialogs", "allow-browser-signin=false",
                   "autoplay-policy=no-user-gesture-required", "no-proxy", "user-data-dir=C:\\data\\web"}));
  EXPECT_EQ(LinesAfter(log, "user data dir "), Lines{"C:\\data\\web"});
}

// Compared with the GPU case, turning webview_support_gpu off adds disable-gpu=1 and
// disable-gpu-compositing and drops both plugin switches. A null user-agent extra and an empty
// data folder give no switch for either, and the default scale is 1.00. ignore-certificate-errors
// comes just before the proxy switch.
TEST_F(CoreScript, BrowserSwitchesWithoutGpuSupport) {
  proxy_.SetOption("webview_support_gpu", false);
  observer_.ignore_certificate_errors = true;
  const Lines log = Run(nullptr, L"proxy.example:8080");
  EXPECT_EQ(LinesAfter(log, "browser "),
            (Lines{"high-dpi-support=1", "device-scale-factor=1.00", "client-id=parlane", "disable-databases",
                   "disable-extensions", "disable-gpu=1", "disable-gpu-compositing",
                   "black-list-for-before-unload=docs.parlane.com", "disable-component-update",
                   "enable-smooth-scrolling", "noerrdialogs", "allow-browser-signin=false",
                   "autoplay-policy=no-user-gesture-required", "ignore-certificate-errors",
                   "proxy-server=proxy.example:8080"}));
  EXPECT_EQ(LinesAfter(log, "user data dir "), Lines{""});
}

// Empty text and the lowercase no-proxy, alone or after system-proxy;, give no-proxy. system-proxy
// alone gives no proxy switch at all. Anything else, even No-Proxy, passes through unchanged as
// proxy-server.
TEST_F(CoreScript, ProxyTextDecidesTheProxySwitch) {
  struct Case {
    const wchar_t* proxy_text;
    Lines switches;
  };
  const Case cases[] = {
      {L"", {"no-proxy"}},
      {L"no-proxy", {"no-proxy"}},
      {L"system-proxy;no-proxy", {"no-proxy"}},
      {L"system-proxy", {}},
      {L"No-Proxy", {"proxy-server=No-Proxy"}},
      {L"http=proxy.example:3128;https=proxy.example:3129", {"proxy-server=http=proxy.example:3128;https=proxy.example:3129"}},
  };
  for (const Case& c : cases) {
    Lines proxy_switches;
    // Keeps every browser switch that contains "proxy", so both a missing switch and an extra one
    // show up in the comparison.
    for (const std::string& line : LinesAfter(Run(nullptr, c.proxy_text), "browser "))
      if (line.find("proxy") != std::string::npos) proxy_switches.push_back(line);
    EXPECT_EQ(proxy_switches, c.switches) << Utf8(c.proxy_text);
  }
}

// Every child type gets client-id, this process's id as browser id, and the core path. Only the
// lowercase type ppapi also gets no-sandbox, placed first; the PPAPI case shows the match is
// case-sensitive.
TEST_F(CoreScript, ChildSwitchesTurnTheSandboxOffOnlyForThePluginProcess) {
  const Lines log = Run(nullptr, nullptr);
  const std::string common = "client-id=parlane|kd-embedded-browser-id=" + std::to_string(GetCurrentProcessId()) +
                             "|pn-core-path=" + Utf8(core_);
  struct Case {
    const char* type;
    std::string switches;
  };
  const Case cases[] = {
      {"renderer", common},
      {"ppapi", "no-sandbox|" + common},
      {"PPAPI", common},
      {"gpu-process", common},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& line : LinesAfter(log, std::string("child[") + c.type + "] "))
      joined += (joined.empty() ? "" : "|") + line;
    EXPECT_EQ(joined, c.switches) << c.type;
  }
}

// With no observer, the scale and certificate switches are left out, and the final "Run returns"
// line shows the core's run finished.
TEST_F(CoreScript, WithoutObserverTheBrowserKeepsItsOwnScaleAndCertificateChecks) {
  proxy_.SetObserver(nullptr);
  const Lines log = Run(nullptr, nullptr);
  for (const std::string& line : LinesAfter(log, "browser ")) {
    EXPECT_EQ(line.find("device-scale-factor"), std::string::npos);
    EXPECT_EQ(line.find("ignore-certificate-errors"), std::string::npos);
  }
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "Run returns");
}

TEST_F(CoreScript, PluginPathThatDoesNotFitIsNotRegistered) {
  const std::wstring install_dir = L"C:\\" + std::wstring(250, L'p');
  CreateDirectoryW((L"\\\\?\\" + install_dir).c_str(), nullptr);
  proxy_.SetInstallDir(install_dir.c_str());
  const Lines log = Run(nullptr, nullptr);
  const Lines browser = LinesAfter(log, "browser ");
  EXPECT_NE(std::find(browser.begin(), browser.end(), "ppapi-out-of-process"), browser.end());
  for (const std::string& line : browser) EXPECT_EQ(line.find("register-pepper-plugins"), std::string::npos);
}

// Settings arrive in this fixed order with their types. Accept languages go as UTF-8 and the
// user-agent extra as a wide string, with its non-ASCII text intact.
TEST_F(CoreScript, SettingsInTheirOrder) {
  proxy_.SetAcceptLanguages(L"zh-CN,en;q=0.8");
  const Lines log = Run(L"Parlane/6.1 (会议)", nullptr);
  EXPECT_EQ(LinesAfter(log, "setting "),
            (Lines{"multi-threaded-message-loop bool false", "can-quit-when-all-webviews-closed bool true",
                   "external-message-pump bool false", "background-color int -1", "sub-thread-initialize bool false",
                   "windowless-rendering-enabled bool true", "command-line-args-disabled bool true",
                   "accept_language_list utf8 zh-CN,en;q=0.8", "user-agent-extra wide Parlane/6.1 (会议)"}));
}

// Each message is JSON with the keys type, url and webview in that order. Quotes, backslashes and
// tabs in the URL are escaped, while non-ASCII text and & stay raw. Ids from -3 up to 2147483647
// come through as written, and four value released lines match the four sends.
TEST_F(CoreScript, DocumentLoadMessagesByteForByte) {
  const Lines log = Run(nullptr, nullptr);
  EXPECT_EQ(LinesAfter(log, "send "),
            (Lines{R"(7 to 0 {"type":"DocumentLoad","url":"https://meet.example/j/123?pwd=a&b=c","webview":7})",
                   R"(-3 to 0 {"type":"DocumentLoad","url":"https://例え.jp/会議室?名前=値","webview":-3})",
                   R"(0 to 0 {"type":"DocumentLoad","url":"https://x.example/say \"hi\"\\now\t","webview":0})",
                   R"(2147483647 to 0 {"type":"DocumentLoad","url":"","webview":2147483647})"}));
  EXPECT_EQ(LinesAfter(log, "value released").size(), 4u);
}

}  // namespace
}  // namespace webview_app
