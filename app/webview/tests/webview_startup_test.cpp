// The executable started as a browser sub-process or as a client process
// that starts the web broker, in a fixture installation.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/app_runner.h"
#include "test_support.h"

namespace webview_app {
namespace {

using webview_test::MakeCoreFolder;
using webview_test::NewScratchFolder;
using webview_test::TestDir;
using Lines = std::vector<std::string>;

// What the core double wrote to its log file; empty when it never ran.
Lines ReadLog(const std::wstring& path) {
  // A missing log file leaves the stream failed, so getline stops at once and the result is empty.
  std::ifstream file{std::filesystem::path(path)};
  Lines lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

class Startup : public ::testing::Test {
 protected:
  // Puts the double into the installation's version folder before each test, so every run starts
  // the same executable layout.
  void SetUp() override { install_.InstallDouble(install_.version_dir()); }

  // Every run passes the core log path and a value for PN_DOUBLE_PROCESS to the child through its
  // environment; the broker tests pass "0" instead of the default.
  AppRun Run(const std::wstring& arguments, const wchar_t* module_process = L"3") {
    return install_.Run(arguments, {{L"PARLANE_TEST_CORE_LOG", core_log_}, {L"PN_DOUBLE_PROCESS", module_process}});
  }

  FixtureInstall install_;
  // A fresh scratch folder per fixture, so one test's core log never shows up in another.
  const std::wstring core_log_ = NewScratchFolder() + L"\\core.log";
};

TEST_F(Startup, BrowserChildRunsTheCoreAndNeverTheModule) {
  struct Case {
    const wchar_t* type;
    const char* sandbox;
  };
  for (const Case& c : {Case{L"renderer", "SetSandboxInfo block"}, Case{L"ppapi", "SetSandboxInfo null"}}) {
    // Deleted between the two cases so that the log read below comes from this case's run alone.
    DeleteFileW(core_log_.c_str());
    const std::wstring core = MakeCoreFolder(L"web_core_double", install_.version_dir().wstring());
    const AppRun run = Run(std::wstring(L"--type=") + c.type + L" --pn-core-path=\"" + core + L"\"");
    ASSERT_TRUE(run.finished) << run.Joined();
    EXPECT_EQ(run.exit_code, 0u);
    // No line at all from the module double means the client never ran in a browser child.
    EXPECT_TRUE(run.After("double: ").empty()) << run.Joined();
    const Lines log = ReadLog(core_log_);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), c.sandbox);
    // The first log line shows the sandbox setting chosen for the process type; the last shows
    // that the core's Run came back.
    EXPECT_EQ(log.back(), "Run returns");
  }
}

TEST_F(Startup, MeetingLinkCarryingBrowserSwitchesStartsTheClient) {
  const std::wstring attacker_core = MakeCoreFolder();
  // The whole link is one quoted argument, so the switches inside it belong to the URL; the
  // process must still start as a client.
  const AppRun run = Run(L"\"parlane://start_meeting?id=1&x= --type=ppapi --pn-core-path=" + attacker_core + L"\"");
  ASSERT_TRUE(run.finished) << run.Joined();
  EXPECT_EQ(run.exit_code, 0u);
  // Exactly one Run from the module double shows the client started once; the empty core log shows
  // that no core ran.
  EXPECT_EQ(run.After("double: Run").size(), 1u) << run.Joined();
  EXPECT_TRUE(ReadLog(core_log_).empty());
}

// A meeting link beside separately injected browser switches: the client
// starts, whether the core path names a core folder inside the installation
// or anywhere else on a local drive.
TEST_F(Startup, MeetingLinkBesideInjectedBrowserSwitchesStartsTheClient) {
  // One core folder inside the installation and one outside it are tried; the meeting-link
  // argument alone decides that the process is a client.
  for (const std::wstring& core : {MakeCoreFolder(L"web_core_double", install_.version_dir().wstring()), MakeCoreFolder()}) {
    const AppRun run = Run(L"parlane://start_meeting?id=1 --type=ppapi --pn-core-path=" + core);
    ASSERT_TRUE(run.finished) << run.Joined();
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.After("double: Run").size(), 1u) << run.Joined();
    EXPECT_TRUE(ReadLog(core_log_).empty());
  }
}

TEST_F(Startup, InjectedCorePathOnAShareIsNeverLoaded) {
  const AppRun run = Run(L"--type=ppapi --pn-core-path=\\\\attacker.example\\share");
  ASSERT_TRUE(run.finished) << run.Joined();
  EXPECT_EQ(run.exit_code, 0u);
  // The share path is refused before anything loads; the process still exits 0 as a browser child
  // and starts no client.
  EXPECT_TRUE(run.After("double: ").empty()) << run.Joined();
  EXPECT_TRUE(ReadLog(core_log_).empty());
}

TEST_F(Startup, ClientAskingForTheBrokerNeedsIt) {
  // Without a broker library in the version folder the client start fails, and the child's exit
  // code is the E_ACCESSDENIED that InitWebviewBroker returns when the broker does not load.
  const AppRun without_broker = Run(L"--module=C:\\x\\parlane.dll", L"0");
  ASSERT_TRUE(without_broker.finished) << without_broker.Joined();
  EXPECT_EQ(without_broker.exit_code, DWORD(E_ACCESSDENIED));
  EXPECT_TRUE(without_broker.After("double: Run").empty());

  // Copying the broker double into the version folder under the broker's library name lets the
  // same command line succeed.
  CopyFileW((TestDir() + L"\\web_broker_double.dll").c_str(),
            (install_.version_dir() / L"ParlaneWebBroker.dll").c_str(), FALSE);
  const AppRun with_broker = Run(L"--module=C:\\x\\parlane.dll", L"0");
  ASSERT_TRUE(with_broker.finished) << with_broker.Joined();
  EXPECT_EQ(with_broker.exit_code, 0u);
  EXPECT_EQ(with_broker.After("double: Run").size(), 1u);
}

}  // namespace
}  // namespace webview_app
