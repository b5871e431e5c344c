/*
 * Tests of TernCoreProxy's start of the core. Each test builds a core folder from a double, gives
 * a proxy the installation folder, observer and core path, and calls Start. It then checks the
 * observer's recorded calls, the double's log from TakeCoreLog, the captured debugger output and
 * FakePlatform's message boxes. The CoreStart fixture resets FakePlatform's static state in SetUp,
 * since every proxy in the process shares it. Each failing start is expected to give exactly one
 * OnError line with the system error and exactly one debugger line naming the reason and the path.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/debug_capture.h"
#include "test_support.h"

namespace webview_app {
namespace {

using webview_test::FakePlatform;
using webview_test::LinesAfter;
using webview_test::MakeCoreFolder;
using webview_test::RecordingObserver;
using webview_test::TakeCoreLog;
using Lines = std::vector<std::string>;

class CoreStart : public ::testing::Test {
 protected:
  // The statics outlive each test, so a value set by an earlier test would otherwise carry over.
  void SetUp() override {
    FakePlatform::has_sse3 = true;
    FakePlatform::message_boxes.clear();
    proxy_.SetInstallDir(install_dir_.c_str());
    proxy_.SetObserver(&observer_);
  }

  // Start gets null for its four texts, so only the core path and the sandbox choice differ
  // between tests.
  void StartWithCore(const std::wstring& core_folder, bool sandboxed = true) {
    proxy_.SetCorePath(core_folder.c_str());
    proxy_.Start(nullptr, nullptr, nullptr, nullptr, sandboxed);
  }

  // The cores of the tests lie outside it unless a test puts one inside.
  const std::wstring install_dir_ = webview_test::NewScratchFolder();
  TernCoreProxy proxy_{FakePlatform::Get()};
  RecordingObserver observer_;
};

TEST_F(CoreStart, RunsTheServiceInOrderAndReadsTheVersion) {
  const std::wstring core = MakeCoreFolder();
  StartWithCore(core);

  // The exact version text the double reports, read through the proxy after the start.
  EXPECT_STREQ(proxy_.GetCoreVersion(), "98.3.4758.-2");
  const Lines log = TakeCoreLog(core);
  // At least five lines, because the four leading calls are followed by "Run returns" at the end,
  // possibly with other lines between.
  ASSERT_GE(log.size(), 5u);
  EXPECT_EQ(Lines(log.begin(), log.begin() + 4), (Lines{"SetSandboxInfo block", "SetDelegate", "Initialize", "Run"}));
  EXPECT_EQ(log.back(), "Run returns");
  // The core's script reports the service ready while it runs.
  EXPECT_EQ(observer_.calls, (Lines{"OnBeforeServiceStart", "OnServiceReady", "OnServiceStarted"}));
  EXPECT_NE(proxy_.service(), nullptr);
  // The service the observer was handed is the one the proxy keeps.
  EXPECT_EQ(observer_.ready_service, proxy_.service());
}

TEST_F(CoreStart, UnsandboxedStartHandsTheServiceNoSandboxBlock) {
  const std::wstring core = MakeCoreFolder();
  StartWithCore(core, false);
  // at(0) throws on an empty log, so a core that was never called fails the test instead of
  // passing it.
  EXPECT_EQ(TakeCoreLog(core).at(0), "SetSandboxInfo null");
  EXPECT_FALSE(proxy_.sandboxed());
}

TEST_F(CoreStart, ObjectsHandedToTheCoreAnswerNoInterfaceAndFreeThemselves) {
  const std::wstring core = MakeCoreFolder();
  StartWithCore(core);
  const Lines log = TakeCoreLog(core);
  // 0x80004002 is the no-interface result. The double notes "out untouched" when the output
  // argument was left as it was.
  EXPECT_EQ(LinesAfter(log, "QueryInterface delegate "), Lines{"0x80004002"});
  EXPECT_EQ(LinesAfter(log, "QueryInterface browser handler "), Lines{"0x80004002 out untouched"});
  // Each object handed to the core is released to a count of 0, in the order browser handler,
  // render handler, delegate.
  EXPECT_EQ(LinesAfter(log, "release "), (Lines{"browser handler 0", "render handler 0", "delegate 0"}));
}

TEST_F(CoreStart, CoreWithoutExportsKeepsTheVersionAndReportsNoService) {
  const std::wstring core = MakeCoreFolder(L"web_core_double_without_exports");
  StartWithCore(core);
  EXPECT_STREQ(proxy_.GetCoreVersion(), "");
  EXPECT_EQ(observer_.calls, Lines{"OnError 2 (null)"});
  // An empty log shows that no function of the double ran.
  EXPECT_TRUE(TakeCoreLog(core).empty());
}

TEST_F(CoreStart, NullServiceIsReportedAndNothingStarts) {
  const std::wstring core = MakeCoreFolder();
  // The variable is set only around the start; assigning "NAME=" removes it, so later tests see no
  // variable.
  _putenv("PARLANE_TEST_CORE_NO_SERVICE=1");
  StartWithCore(core);
  _putenv("PARLANE_TEST_CORE_NO_SERVICE=");
  EXPECT_STREQ(proxy_.GetCoreVersion(), "98.3.4758.-2");
  EXPECT_EQ(observer_.calls, Lines{"OnError 2 (null)"});
  EXPECT_TRUE(TakeCoreLog(core).empty());
}

// Each failure reaches the observer and the debugger output.
TEST_F(CoreStart, CoreThatDoesNotLoadIsReportedWithTheSystemError) {
  struct Case {
    std::wstring core_path;
    const char* reason;
    int error;
  };
  // The cases cover an empty folder with no core library, an empty path, a bare name, a device
  // path, and a path that the 240 extra characters push past the length the proxy accepts.
  const Case cases[] = {
      {webview_test::NewScratchFolder(), "library not loaded", 126},
      // Nothing is loaded by a bare name, a relative path, through a cut path,
      // or from a device.
      {L"", "no core path", 3},
      {L"webview_core", "core path neither on a drive nor on a share", 161},
      {L"\\\\.\\pipe\\core", "core path neither on a drive nor on a share", 161},
      {MakeCoreFolder() + L"\\" + std::wstring(240, L'x'), "core path too long", 206},
  };
  for (const Case& c : cases) {
    // A new proxy and observer for each case keep one case's state from reaching the next.
    TernCoreProxy proxy(FakePlatform::Get());
    RecordingObserver observer;
    proxy.SetObserver(&observer);
    proxy.SetInstallDir(install_dir_.c_str());
    proxy.SetCorePath(c.core_path.c_str());
    // The capture begins just before Start, so only the start's output is compared.
    DebugOutputCapture capture;
    proxy.Start(nullptr, nullptr, nullptr, nullptr, true);
    const std::string error = std::to_string(c.error);
    EXPECT_EQ(observer.calls, Lines{"OnError 1 GetLastError: " + error}) << webview_test::Utf8(c.core_path);
    EXPECT_EQ(capture.entries(), Lines{std::string("TernCoreProxy::Start core not loaded: ") + c.reason + ", path: " +
                                       webview_test::Utf8(c.core_path) + ", error: " + error + "\n"});
  }
}

// Without the installation's own folder no core can be told inside it or
// outside, so none is loaded: not one outside, nor one whose "webview" folder
// leads out of where the installation should be.
TEST_F(CoreStart, InstallationThatCannotBeFoundLoadsNoCore) {
  const std::wstring fixture = webview_test::TestDir() + L"\\webview_fixture";
  webview_test::FillCoreFolder(fixture + L"\\outside_install");
  const std::wstring file = install_dir_ + L"\\file";
  // A plain file, so one case gives an installation path that exists but is no folder.
  CloseHandle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
  struct Case {
    std::wstring install_dir;
    int error;
  };
  const Case cases[] = {{install_dir_ + L"\\missing", 2}, {L"", 3}, {file, 267}};
  // A fresh core folder and a fixture folder whose "webview" folder leads elsewhere must both stay
  // unloaded with every unusable installation.
  for (const std::wstring& core_path : {MakeCoreFolder(), fixture + L"\\linked_install\\webview_leads_out"}) {
    for (const Case& c : cases) {
      TernCoreProxy proxy(FakePlatform::Get());
      RecordingObserver observer;
      proxy.SetObserver(&observer);
      proxy.SetInstallDir(c.install_dir.c_str());
      proxy.SetCorePath(core_path.c_str());
      DebugOutputCapture capture;
      proxy.Start(nullptr, nullptr, nullptr, nullptr, true);
      const std::string error = std::to_string(c.error);
      EXPECT_EQ(observer.calls, Lines{"OnError 1 GetLastError: " + error}) << webview_test::Utf8(c.install_dir);
      EXPECT_EQ(capture.entries(), Lines{"TernCoreProxy::Start core not loaded: installation folder not found, path: " +
                                         webview_test::Utf8(c.install_dir) + ", error: " + error + "\n"});
      EXPECT_TRUE(TakeCoreLog(core_path).empty());
    }
  }
  // The folder that the fixture's link leads to must not have been loaded either.
  EXPECT_TRUE(TakeCoreLog(fixture + L"\\outside_install").empty());
}

// The client process works in its installation directory; a relative core
// path is refused there too, not taken for a folder of the installation.
TEST_F(CoreStart, RelativeCorePathIsRefusedInTheInstallation) {
  const std::wstring install_dir = webview_test::NewScratchFolder();
  const std::wstring core = MakeCoreFolder(L"web_core_double", install_dir);
  wchar_t working_dir[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, working_dir);
  // With the working directory set to the installation, a relative core path would resolve to the
  // core inside it if it were accepted.
  ASSERT_TRUE(SetCurrentDirectoryW(install_dir.c_str()));
  proxy_.SetInstallDir(install_dir.c_str());
  // Dropping the installation folder and its backslash leaves only the core folder's name, a
  // relative path.
  StartWithCore(core.substr(install_dir.size() + 1));
  // The working directory is restored before the checks, so a failed expectation does not leave it
  // changed.
  SetCurrentDirectoryW(working_dir);
  EXPECT_EQ(observer_.calls, Lines{"OnError 1 GetLastError: 161"});
  EXPECT_TRUE(TakeCoreLog(core).empty());
}

TEST_F(CoreStart, ProcessorWithoutSse3StopsBeforeAnythingElse) {
  const std::wstring core = MakeCoreFolder();
  FakePlatform::has_sse3 = false;
  // File verification and a log path are set so that the checks can show none of their effects
  // happened before the processor check stopped the start.
  proxy_.SetVerifyFiles(true);
  proxy_.SetCorePath(core.c_str());
  proxy_.Start(L"C:/logs/core.log", nullptr, nullptr, nullptr, true);
  ASSERT_EQ(observer_.calls.size(), 1u);
  // rfind with position 0 tests that the call starts with "OnError 4 ".
  EXPECT_EQ(observer_.calls[0].rfind("OnError 4 ", 0), 0u);
  EXPECT_TRUE(proxy_.log_file().empty());
  EXPECT_TRUE(TakeCoreLog(core).empty());
  EXPECT_TRUE(FakePlatform::message_boxes.empty());

  // Without an observer the start still stops before loading the core.
  TernCoreProxy without_observer(FakePlatform::Get());
  without_observer.SetCorePath(core.c_str());
  without_observer.Start(nullptr, nullptr, nullptr, nullptr, true);
  EXPECT_TRUE(TakeCoreLog(core).empty());
}

TEST_F(CoreStart, StoresTextsWithBackslashesAndKeepsThemForNullArguments) {
  const std::wstring core = MakeCoreFolder();
  proxy_.SetCorePath(core.c_str());
  proxy_.Start(L"C:/logs/core.log", L"C:/data/web", L"Parlane/6.1", L"proxy.example:8080", true);
  // Forward slashes are stored as backslashes.
  EXPECT_EQ(proxy_.log_file(), L"C:\\logs\\core.log");
  EXPECT_EQ(proxy_.user_data_dir(), L"C:\\data\\web");
  EXPECT_EQ(proxy_.user_agent_extra(), L"Parlane/6.1");
  EXPECT_EQ(proxy_.proxy_text(), L"proxy.example:8080");

  // Null texts keep the earlier values, while the sandbox flag still takes the new false.
  proxy_.Start(nullptr, nullptr, nullptr, nullptr, false);
  EXPECT_EQ(proxy_.log_file(), L"C:\\logs\\core.log");
  EXPECT_EQ(proxy_.user_data_dir(), L"C:\\data\\web");
  EXPECT_EQ(proxy_.user_agent_extra(), L"Parlane/6.1");
  EXPECT_EQ(proxy_.proxy_text(), L"proxy.example:8080");
  EXPECT_FALSE(proxy_.sandboxed());
}

TEST(CoreOptions, OnlyTheExactGpuOptionNameTurnsGpuSupportOff) {
  TernCoreProxy proxy(FakePlatform::Get());
  // A trailing space, upper case, a shorter name and null each leave GPU support on.
  for (const char* other : {"webview_support_gpu ", "WEBVIEW_SUPPORT_GPU", "webview_support", static_cast<const char*>(nullptr)}) {
    proxy.SetOption(other, false);
    EXPECT_TRUE(proxy.gpu_support()) << (other ? other : "null");
  }
  proxy.SetOption("webview_support_gpu", false);
  EXPECT_FALSE(proxy.gpu_support());
}

}  // namespace
}  // namespace webview_app
