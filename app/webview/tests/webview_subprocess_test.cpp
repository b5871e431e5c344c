/*
 * Runs RunWebviewSubprocess in-process against a fake platform, with a recording observer on the
 * proxy. The tests check which command lines make the process a browser child, which core paths
 * are taken, and what single debugger line a refusal writes. Most cases build their own
 * TernCoreProxy, observer and debugger capture, so core_path, calls and entries reflect one run.
 * The core double keeps a log for its folder, read back with TakeCoreLog, which shows whether the
 * core really ran. GetSwitchValue is checked first, because both the process type and the core
 * path come from it.
 */
#include <gtest/gtest.h>

#include "command_line_switches.h"
#include "support/debug_capture.h"
#include "test_support.h"
#include "webview_entry.h"

namespace webview_app {
namespace {

using webview_test::FakePlatform;
using webview_test::MakeCoreFolder;
using webview_test::NewScratchFolder;
using webview_test::RecordingObserver;
using webview_test::TakeCoreLog;
using webview_test::Utf8;
using Lines = std::vector<std::string>;

// A switch counts only as a whole argument from SplitArguments. A quoted value keeps its spaces,
// while an unquoted one ends at the first space. A bare switch, or one with "=" and nothing after,
// is present with an empty value. A longer switch name is skipped and the first of two copies
// wins. Text with a prefix, or inside a URL argument, never matches.
TEST(GetSwitchValue, CountsOnlyWholeArguments) {
  struct Case {
    const wchar_t* arguments;
    bool present;
    const wchar_t* value;
  };
  const Case cases[] = {
      {L"--pn-core-path=C:\\core --type=gpu", true, L"C:\\core"},
      {L"--pn-core-path=C:\\Program Files\\core", true, L"C:\\Program"},
      {L"--pn-core-path=\"C:\\Program Files\\core\"", true, L"C:\\Program Files\\core"},
      {L"\"--pn-core-path=C:\\Program Files\\core\"", true, L"C:\\Program Files\\core"},
      {L"--pn-core-path='C:\\core' --type=gpu", true, L"C:\\core"},
      {L"--pn-core-path=\\\"C:\\core", true, L"C:\\core"},
      {L"--type=gpu --pn-core-path", true, L""},
      {L"--pn-core-path --type=gpu", true, L""},
      {L"--pn-core-path=", true, L""},
      {L"--pn-core-paths=C:\\other --pn-core-path=C:\\core", true, L"C:\\core"},
      {L"--pn-core-path=C:\\first --pn-core-path=C:\\second", true, L"C:\\first"},
      {L"x--pn-core-path=C:\\core", false, L""},
      {L"\"parlane://start_meeting?a=1 --pn-core-path=C:\\core\"", false, L""},
      {L"parlane://start_meeting?--pn-core-path=C:\\core", false, L""},
      {L"", false, L""},
  };
  for (const Case& c : cases) {
    std::wstring value;
    // The name is given without "="; when the switch is absent, value is left empty.
    EXPECT_EQ(GetSwitchValue(SplitArguments(c.arguments), L"--pn-core-path", value), c.present) << Utf8(c.arguments);
    EXPECT_EQ(value, c.value) << Utf8(c.arguments);
  }
}

class Subprocess : public ::testing::Test {
 protected:
  // The observer goes on the shared proxy_ that Run uses, so observer_ records every Run of one
  // test.
  void SetUp() override { proxy_.SetObserver(&observer_); }

  // Uses the fixture's shared proxy, so proxy_.core_path() reflects the latest Run in a test.
  bool Run(const std::wstring& arguments) { return RunWebviewSubprocess(arguments.c_str(), install_dir_, proxy_); }

  // Each test gets its own scratch installation folder, which the core folders below are made
  // inside.
  const std::wstring install_dir_ = NewScratchFolder();
  TernCoreProxy proxy_{FakePlatform::Get()};
  RecordingObserver observer_;
};

// The sandbox is off only for the exact type "ppapi", since the type is compared case by case.
// That is why "PPAPI" runs sandboxed, like renderer and gpu-process.
TEST_F(Subprocess, BrowserChildRunsTheCoreFromItsCorePath) {
  struct Case {
    std::wstring type_switch;
    const char* sandbox;
  };
  const Case cases[] = {
      {L"--type=renderer", "SetSandboxInfo block"},
      {L"--type=gpu-process", "SetSandboxInfo block"},
      {L"--type=PPAPI", "SetSandboxInfo block"},
      {L"--type=ppapi", "SetSandboxInfo null"},
  };
  for (const Case& c : cases) {
    const std::wstring core = MakeCoreFolder(L"web_core_double", install_dir_);
    // A new proxy per case, so that core_path and the log belong to this case's run.
    TernCoreProxy proxy(FakePlatform::Get());
    EXPECT_TRUE(RunWebviewSubprocess((c.type_switch + L" --lang=en --pn-core-path=\"" + core + L"\"").c_str(),
                                     install_dir_, proxy));
    EXPECT_EQ(proxy.core_path(), core);
    // The install directory is recorded before any switch is read, whatever the case.
    EXPECT_EQ(proxy.install_dir(), install_dir_);
    const Lines log = TakeCoreLog(core);
    ASSERT_FALSE(log.empty()) << Utf8(c.type_switch);
    EXPECT_EQ(log[0], c.sandbox) << Utf8(c.type_switch);
  }
}

// Unquoted, the value ends at the space, leaving a path that does not exist. That path is refused,
// so core_path stays empty and the observer sees nothing, yet Run still returns true.
TEST_F(Subprocess, CorePathWithASpaceNeedsQuotes) {
  const std::wstring folder = install_dir_ + L"\\Parlane Web";
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring core = MakeCoreFolder();
  MoveFileW(core.c_str(), (folder + L"\\core").c_str());

  EXPECT_TRUE(Run(L"--type=renderer --pn-core-path=" + folder + L"\\core"));
  EXPECT_EQ(proxy_.core_path(), L"");
  EXPECT_TRUE(observer_.calls.empty());

  // Quoted, the whole folder path is the value; it lies inside the installation, so it is taken
  // and the core runs.
  EXPECT_TRUE(Run(L"--type=renderer --pn-core-path=\"" + folder + L"\\core\""));
  EXPECT_EQ(proxy_.core_path(), folder + L"\\core");
  EXPECT_FALSE(TakeCoreLog(folder + L"\\core").empty());
}

// A refused core path is not started, and says why in one debugger line;
// without a core path the start fails for the empty path, and says so. The
// test prefix maps N: as a network drive (cmake/wine-prefix.sh).
TEST_F(Subprocess, CorePathMustBeAnExistingFolderOfTheInstallation) {
  // Confirms that N: really is a remote drive, so the network-installation case tests what it
  // claims.
  ASSERT_EQ(GetDriveTypeW(L"N:\\"), static_cast<UINT>(DRIVE_REMOTE));
  const std::wstring network_install = NewScratchFolder(L"N:");
  const std::wstring outside = MakeCoreFolder();
  // Starts with the installation's path text but lies beside it, so containment has to be judged
  // by whole folder names.
  const std::wstring sibling = install_dir_ + L"_core";
  CreateDirectoryW(sibling.c_str(), nullptr);
  // A file rather than a folder at the installation path, so resolving it as a folder fails with
  // that system error.
  const std::wstring file = install_dir_ + L"_file";
  CloseHandle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
  const char* const not_local = "core path not an absolute path on a local fixed drive";
  const char* const outside_installation = "core folder outside the installation";
  const char* const installation_not_local = "installation not an absolute path on a local fixed drive";
  struct Case {
    std::wstring core_path;
    std::wstring install_dir;
    const char* reason;
    int error;
    bool about_installation = false;  // the line names the installation, not the core path
  };
  // The installation is checked before the core path, so the empty and network installations are
  // reported about the installation even though outside would be refused too. Checks made by
  // CheckCoreFolder itself give ERROR_ACCESS_DENIED, 5; a folder that does not resolve gives the
  // error of that failed resolve.
  const Case cases[] = {
      {L"\\\\attacker.example\\share\\core", install_dir_, not_local, 5},
      {L"\\\\?\\UNC\\attacker.example\\share", install_dir_, not_local, 5},
      {L"\\\\.\\C:\\core", install_dir_, not_local, 5},
      {L"webview_core", install_dir_, not_local, 5},
      {L"C:webview_core", install_dir_, not_local, 5},
      {install_dir_ + L"\\missing", install_dir_, "core folder not found", 2},
      {outside, install_dir_, outside_installation, 5},
      {install_dir_ + L"\\..\\" + outside.substr(outside.rfind(L'\\') + 1), install_dir_, outside_installation, 5},
      {sibling, install_dir_, outside_installation, 5},
      {outside, std::wstring(), installation_not_local, 5, true},
      {MakeCoreFolder(L"web_core_double", network_install), network_install, installation_not_local, 5, true},
      {install_dir_, install_dir_ + L"\\missing", "installation folder not found", 2, true},
      {install_dir_, file, "installation folder not found", 267, true},
  };
  // Each case has its own proxy, observer and capture, so exactly one refusal line per case is
  // expected.
  for (const Case& c : cases) {
    TernCoreProxy proxy(FakePlatform::Get());
    RecordingObserver observer;
    proxy.SetObserver(&observer);
    DebugOutputCapture capture;
    // A refusal still returns true: the process is a browser child whose core is simply not
    // started.
    EXPECT_TRUE(RunWebviewSubprocess((L"--type=renderer --pn-core-path=" + c.core_path).c_str(), c.install_dir, proxy));
    EXPECT_EQ(proxy.core_path(), L"") << Utf8(c.core_path);
    EXPECT_TRUE(observer.calls.empty()) << Utf8(c.core_path);
    // The line names the installation when about_installation is set, otherwise the core path, and
    // ends with the error in decimal.
    EXPECT_EQ(capture.entries(), Lines{std::string("RunWebviewSubprocess core path refused: ") + c.reason + ", path: " +
                                       Utf8(c.about_installation ? c.install_dir : c.core_path) +
                                       ", error: " + std::to_string(c.error) + "\n"});
  }
  // None of the cases that point at outside, directly or through "..", gets its core to run.
  EXPECT_TRUE(TakeCoreLog(outside).empty());

  RecordingObserver observer;
  proxy_.SetObserver(&observer);
  DebugOutputCapture capture;
  // An empty core path skips the folder check and leaves no core path set. Start still runs, then
  // fails for the missing path, reporting error 3 through OnError and the debugger.
  EXPECT_TRUE(Run(L"--type=renderer --pn-core-path="));
  EXPECT_EQ(observer.calls, Lines{"OnError 1 GetLastError: 3"});
  EXPECT_EQ(capture.entries(), Lines{"TernCoreProxy::Start core not loaded: no core path, path: , error: 3\n"});
}

// Wine reports a Unix link as a reparse point and follows it as Windows
// follows a junction or a symbolic link; the fixture's links are made by the
// build.
TEST_F(Subprocess, LinkInsideTheInstallationLeadsNoCoreOut) {
  // The links under linked_install are made by the build and point either at outside_install or
  // into the installation.
  const std::wstring fixture = webview_test::TestDir() + L"\\webview_fixture";
  const std::wstring install_dir = fixture + L"\\linked_install";
  // Both link targets hold a core, so only the path check decides whether a core runs.
  webview_test::FillCoreFolder(fixture + L"\\outside_install");
  webview_test::FillCoreFolder(install_dir + L"\\inner");
  struct Case {
    std::wstring core_path;
    const char* refusal;  // null: accepted
  };
  const Case cases[] = {
      {install_dir + L"\\leads_out", "core folder outside the installation"},
      {install_dir + L"\\leads_out\\webview", "core folder outside the installation"},
      {install_dir + L"\\stays_inside", nullptr},
      // The core path is a plain folder of the installation; the folder in it
      // that holds the core library is the link.
      {install_dir + L"\\webview_leads_out", "webview folder outside the installation"},
      {install_dir + L"\\webview_stays_inside", nullptr},
  };
  for (const Case& c : cases) {
    TernCoreProxy proxy(FakePlatform::Get());
    RecordingObserver observer;
    proxy.SetObserver(&observer);
    DebugOutputCapture capture;
    EXPECT_TRUE(RunWebviewSubprocess((L"--type=renderer --pn-core-path=" + c.core_path).c_str(), install_dir, proxy));
    // An accepted core path is stored as given, not as its resolved final path.
    EXPECT_EQ(proxy.core_path(), c.refusal == nullptr ? c.core_path : L"") << Utf8(c.core_path);
    if (c.refusal != nullptr) {
      EXPECT_TRUE(observer.calls.empty()) << Utf8(c.core_path);
      EXPECT_EQ(capture.entries(), Lines{std::string("RunWebviewSubprocess core path refused: ") + c.refusal +
                                         ", path: " + Utf8(c.core_path) + ", error: 5\n"});
    }
  }
  // The core behind the outward link never ran; the one behind the inward link did.
  EXPECT_TRUE(TakeCoreLog(install_dir + L"\\leads_out").empty());
  EXPECT_FALSE(TakeCoreLog(install_dir + L"\\stays_inside").empty());
}

// The core library itself may be a link. It loads only when it leads to a
// file inside the installation, and then by that file's own path, so that
// the link is not read again between the check and the load.
TEST_F(Subprocess, CoreLibraryLinkLeadsNoCoreOut) {
  const std::wstring fixture = webview_test::TestDir() + L"\\webview_fixture";
  const std::wstring install_dir = fixture + L"\\linked_install";
  webview_test::FillCoreFolder(fixture + L"\\outside_install");
  webview_test::FillCoreFolder(install_dir + L"\\library_target");
  // Each run only checks that the core path itself is accepted; the library link is judged later,
  // inside Start, and reported through OnError.
  const auto run_core = [&install_dir](const wchar_t* core_folder, RecordingObserver& observer) {
    TernCoreProxy proxy(FakePlatform::Get());
    proxy.SetObserver(&observer);
    const std::wstring core_path = install_dir + L"\\" + core_folder;
    EXPECT_TRUE(RunWebviewSubprocess((L"--type=renderer --pn-core-path=" + core_path).c_str(), install_dir, proxy));
    EXPECT_EQ(proxy.core_path(), core_path);
  };

  RecordingObserver leads_out;
  DebugOutputCapture capture;
  run_core(L"library_leads_out", leads_out);
  // The library link leads out of the installation, so Start reports ERROR_ACCESS_DENIED through
  // OnError and one debugger line, and the outside core never runs.
  EXPECT_EQ(leads_out.calls, Lines{"OnError 1 GetLastError: 5"});
  EXPECT_EQ(capture.entries(), Lines{"TernCoreProxy::Start core not loaded: library outside the installation, path: " +
                                     Utf8(install_dir) + "\\library_leads_out, error: 5\n"});
  EXPECT_TRUE(TakeCoreLog(fixture + L"\\outside_install").empty());

  RecordingObserver stays_inside;
  run_core(L"library_stays_inside", stays_inside);
  // A library link that stays inside the installation lets the core start in full, with the
  // observer's three start calls in order.
  EXPECT_EQ(stays_inside.calls, (Lines{"OnBeforeServiceStart", "OnServiceReady", "OnServiceStarted"}));
  const std::wstring target = install_dir + L"\\library_target\\webview\\ParlaneWebCore.dll";
  wchar_t loaded_from[MAX_PATH] = {};
  // The loaded module's file name is the link's target, not the link, which shows the library was
  // loaded by its resolved path.
  GetModuleFileNameW(GetModuleHandleW(target.c_str()), loaded_from, MAX_PATH);
  EXPECT_EQ(std::wstring(loaded_from), target);
}

// A file with a second name, a hard link, may have that name outside the
// installation, where no path check looks.
TEST_F(Subprocess, CoreLibraryWithAnotherNameIsRefused) {
  // The core folder lies inside the installation, but its library is a second name of the outside
  // core's library file.
  const std::wstring outside = MakeCoreFolder();
  const std::wstring core = NewScratchFolder(install_dir_);
  CreateDirectoryW((core + L"\\webview").c_str(), nullptr);
  ASSERT_TRUE(CreateHardLinkW((core + L"\\webview\\ParlaneWebCore.dll").c_str(),
                              (outside + L"\\webview\\ParlaneWebCore.dll").c_str(), nullptr));
  DebugOutputCapture capture;
  EXPECT_TRUE(Run(L"--type=renderer --pn-core-path=" + core));
  // The core path passes the folder checks; the refusal comes from Start, because the library file
  // has more than one name.
  EXPECT_EQ(proxy_.core_path(), core);
  EXPECT_EQ(observer_.calls, Lines{"OnError 1 GetLastError: 5"});
  EXPECT_EQ(capture.entries(),
            Lines{"TernCoreProxy::Start core not loaded: library has another name, path: " + Utf8(core) + ", error: 5\n"});
  EXPECT_TRUE(TakeCoreLog(outside).empty());
}

// Between the check and the load the library file and every folder from the
// installation down to it stay open, so that none can be moved away and
// another, or a link, put in its place: the loader reads the path again.
TEST_F(Subprocess, CoreLibraryAndItsFoldersCannotBeMovedWhileItLoads) {
  // The double tries, while it loads, to move its library file and each folder up to the
  // installation. Each attempt must fail with error 32, listed from the file upward; later log
  // lines may follow.
  const std::wstring core = MakeCoreFolder(L"web_core_double_moving_itself", install_dir_);
  EXPECT_TRUE(Run(L"--type=renderer --pn-core-path=" + core));
  const Lines log = TakeCoreLog(core);
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(Lines(log.begin(), log.begin() + 4),
            (Lines{"file not moved while loading: error 32", "webview folder not moved while loading: error 32",
                   "core folder not moved while loading: error 32", "installation not moved while loading: error 32"}));
}

TEST_F(Subprocess, InstallationItselfOrAnyFolderInsideIsACorePath) {
  // A folder two levels below the installation.
  const std::wstring nested = NewScratchFolder(NewScratchFolder(install_dir_));
  // The installation itself, with or without a trailing backslash, and a nested folder are all
  // taken and stored exactly as given.
  for (const std::wstring& core : {install_dir_, install_dir_ + L"\\", nested}) {
    TernCoreProxy proxy(FakePlatform::Get());
    EXPECT_TRUE(RunWebviewSubprocess((L"--type=renderer --pn-core-path=" + core).c_str(), install_dir_, proxy));
    EXPECT_EQ(proxy.core_path(), core);
  }
}

// Each command line here leaves the process a client, for one of these reasons: a meeting-link
// argument in any letter case or form after the scheme, no --type, an empty --type value, or
// switches found only inside a URL.
TEST_F(Subprocess, ClientProcessKeepsTheInstallDirAsCorePath) {
  const std::wstring attacker_core = MakeCoreFolder();
  const std::wstring installed_core = MakeCoreFolder(L"web_core_double", install_dir_);
  const std::wstring command_lines[] = {
      L"parlane://start_meeting?id=1 --type=ppapi --pn-core-path=" + installed_core,
      L"--type=renderer PARLANE://start_meeting?id=1 --pn-core-path=" + installed_core,
      // A URL handler is started for every "parlane:" URL, not only "parlane://".
      L"parlane:start_meeting?id=1 --type=ppapi --pn-core-path=" + installed_core,
      L"\"parlane:start_meeting?id=1\" --type=ppapi --pn-core-path=" + installed_core,
      L"\"parlane:\" --type=ppapi --pn-core-path=" + installed_core,
      L"parlane:/start_meeting?id=1 --type=ppapi --pn-core-path=" + installed_core,
      L"parlane:\\\\start_meeting?id=1 --type=ppapi --pn-core-path=" + installed_core,
      L"\" parlane:start_meeting?id=1\" --type=ppapi --pn-core-path=" + installed_core,
      L"--type=renderer Parlane:start_meeting?id=1 --pn-core-path=" + installed_core,
      L"",
      L"--module=C:\\Parlane\\parlane.dll",
      L"\"parlane://start_meeting?id=1&x=--type=ppapi --pn-core-path=" + attacker_core + L"\"",
      L"parlane://start_meeting?id=1&--type=ppapi&--pn-core-path=" + attacker_core,
      L"--typed=renderer --pn-core-path=" + attacker_core,
      L"--type --pn-core-path=" + attacker_core,
      L"--type= --pn-core-path=" + attacker_core,
  };
  for (const std::wstring& command_line : command_lines) {
    // Run returns false, and the install directory becomes the core path each time.
    EXPECT_FALSE(Run(command_line)) << Utf8(command_line);
    EXPECT_EQ(proxy_.core_path(), install_dir_);
  }
  // Nothing was started: no observer calls, and neither core wrote a log.
  EXPECT_TRUE(observer_.calls.empty());
  EXPECT_TRUE(TakeCoreLog(attacker_core).empty());
  EXPECT_TRUE(TakeCoreLog(installed_core).empty());
}

}  // namespace
}  // namespace webview_app
