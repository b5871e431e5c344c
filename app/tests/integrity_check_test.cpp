// The launcher's installation check: which file fails and why, and what the
// launcher does then.
#include <gtest/gtest.h>

#include <windows.h>

#include "install_integrity.h"
#include "support/app_runner.h"
#include "support/debug_capture.h"

namespace {

namespace fs = std::filesystem;

// Build file whose version text the check accepts for this app version; tests install it under
// each name that should pass.
const wchar_t kCurrent[] = L"client_lib_current.dll";

// Each test gets its own fixture installation, and files are checked in its install subfolder,
// which the tests fill through Put.
class VerifyInstalledFilesTest : public testing::Test {
 protected:
  // The version text that each checked file is compared with.
  void SetUp() { install_.app_version = PARLANE_APP_VERSION_TEXT; }

  // Installs the build file under name in the installation directory.
  void Put(const wchar_t* name, const wchar_t* build_file) {
    fixture_.InstallFile(dir_, build_file, name);
  }

  // Points the check at dir_ again on every call and runs it over a.dll, then b.dll. It checks the
  // result and returns the debugger lines written meanwhile.
  std::vector<std::string> Verify(bool expected) {
    install_.install_dir = dir_.wstring();
    DebugOutputCapture capture;
    EXPECT_EQ(VerifyInstalledFiles(install_, {L"a.dll", L"b.dll"}), expected);
    return capture.entries();
  }

  // UTF-8 form of a path, spelled as the check's messages spell it.
  std::string PathOf(const wchar_t* name) const { return (dir_ / name).u8string(); }

  FixtureInstall fixture_;
  // Declared after fixture_, so by the order of member initialisation the fixture root already
  // exists when this is built.
  fs::path dir_ = fixture_.root() / L"install";
  InstallInfo install_;
};

TEST_F(VerifyInstalledFilesTest, AllFilesOfThisVersionPassSilently) {
  Put(L"a.dll", kCurrent);
  Put(L"b.dll", kCurrent);
  // A passing walk writes no line at all.
  EXPECT_TRUE(Verify(true).empty());
}

// The walk stops at the first failure. With both files missing only a.dll is named, and a sound
// a.dll lets the fault in b.dll show.
TEST_F(VerifyInstalledFilesTest, FirstFailingFileIsReportedAndEndsTheWalk) {
  const struct {
    const char* name;
    const wchar_t* a;  // build file installed as a.dll, or null for none
    const wchar_t* b;
    std::string line;
  } cases[] = {
      {"missing", nullptr, nullptr, "file not exist, path" + PathOf(L"a.dll")},
      {"other build", L"client_lib_other.dll", nullptr,
       "version compare failed. target ver:" + std::string(fs::path(PARLANE_APP_VERSION_TEXT).u8string()) +
           " ver:9.9.9.9 file:" + PathOf(L"a.dll")},
      {"no version resource", L"client_lib_unversioned.dll", nullptr,
       "get file version failed, path" + PathOf(L"a.dll")},
      {"no FileVersion text", L"client_lib_no_file_version.dll", nullptr,
       "get file version failed, path" + PathOf(L"a.dll")},
      {"short translation entry", L"client_lib_short_translation.dll", nullptr,
       "get file version failed, path" + PathOf(L"a.dll")},
      {"next build", L"client_lib_next_build.dll", nullptr,
       "version compare failed. target ver:" + std::string(fs::path(PARLANE_APP_VERSION_TEXT).u8string()) +
           " ver:" PARLANE_NEXT_BUILD_VERSION_TEXT " file:" + PathOf(L"a.dll")},
      {"second file", kCurrent, L"client_lib_other.dll",
       "version compare failed. target ver:" + std::string(fs::path(PARLANE_APP_VERSION_TEXT).u8string()) +
           " ver:9.9.9.9 file:" + PathOf(L"b.dll")},
  };
  for (const auto& c : cases) {
    // Emptied and recreated for each case, so no file from an earlier case is seen.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    if (c.a) Put(L"a.dll", c.a);
    if (c.b) Put(L"b.dll", c.b);
    EXPECT_EQ(Verify(false), std::vector<std::string>{c.line}) << c.name;
  }
}

// a.dll is read first and passes. b.dll lacks a FileVersion text and must still fail rather than
// be compared with the text read for a.dll.
TEST_F(VerifyInstalledFilesTest, NoFileVersionNeverBorrowsThePreviousOne) {
  Put(L"a.dll", kCurrent);
  Put(L"b.dll", L"client_lib_no_file_version.dll");
  EXPECT_EQ(Verify(false), std::vector<std::string>{"get file version failed, path" + PathOf(L"b.dll")});
}

TEST_F(VerifyInstalledFilesTest, PathThatDoesNotFitFails) {
  // 3 + 252 characters; a backslash and a.dll bring the path to 261, beyond MAX_PATH. The check
  // fails on length, not on the missing file, and its line names only the file.
  install_.install_dir = L"C:\\" + std::wstring(MAX_PATH - 8, L'd');
  DebugOutputCapture capture;
  EXPECT_FALSE(VerifyInstalledFiles(install_, {L"a.dll"}));
  EXPECT_EQ(capture.entries(), std::vector<std::string>{"file path too long, filea.dll"});
}

// A flat installation (no installation directory) is checked where its
// libraries are loaded from, beside the executable, whatever the current
// directory holds.
TEST_F(VerifyInstalledFilesTest, EmptyInstallationDirectoryMeansBesideTheExecutable) {
  const wchar_t name[] = L"flat_installation_check.dll";
  const fs::path beside_executable = BuildOutputDir() / name;
  Put(name, kCurrent);
  wchar_t saved[MAX_PATH] = {};
  // Saved so the current directory can be put back at the end; EXPECT lets the test run on to that
  // point even after a failure.
  GetCurrentDirectoryW(MAX_PATH, saved);
  // The file now lies in the current directory, where a lookup relative to it would find it.
  SetCurrentDirectoryW(dir_.c_str());
  install_.install_dir.clear();
  DebugOutputCapture capture;
  EXPECT_FALSE(VerifyInstalledFiles(install_, {name}));
  // The reported path lies beside the executable, not in the current directory.
  EXPECT_EQ(capture.entries(), std::vector<std::string>{"file not exist, path" + beside_executable.u8string()});
  // Now the only copy lies beside the executable, and the same call passes.
  fs::copy_file(BuildOutputDir() / kCurrent, beside_executable, fs::copy_options::overwrite_existing);
  fs::remove(dir_ / name);
  EXPECT_TRUE(VerifyInstalledFiles(install_, {name}));
  fs::remove(beside_executable);
  SetCurrentDirectoryW(saved);
}

// Libraries the launcher checks; with none installed it names parlane_base.dll.
const wchar_t* const kClientLibraries[] = {
    L"parlane_base.dll",          L"parlane.dll",         L"parlane_framework.dll",
    L"parlane_module_api.dll",    L"parlane_platform.dll", L"parlane_app_components.dll",
    L"parlane_app_sdk.dll",
};

// The launcher role is started with the executable's own quoted path as its argument. A --module
// argument starts another role that skips the check.
std::wstring LauncherArguments(const FixtureInstall& install) {
  return L"\"" + install.exe().wstring() + L"\"";
}

TEST(LauncherIntegrity, CompleteInstallationIsCheckedAndStarted) {
  FixtureInstall install;
  install.InstallDouble(install.version_dir());
  for (const wchar_t* name : kClientLibraries) install.InstallFile(install.version_dir(), kCurrent, name);
  const AppRun run = install.Run(LauncherArguments(install));
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, 0u) << run.Joined();
  const std::vector<std::string> expected = {
      "++++ enter pre-check app integrity ++++\n", "---- leave pre-check app integrity ----\n",
      "++++ enter check app integrity ++++\n", "---- leave check app integrity ----\n"};
  // Only the enter and leave lines of the two phases are kept, so other output cannot disturb the
  // order being compared.
  std::vector<std::string> check_lines;
  for (const std::string& line : run.output) {
    if (line.find(" app integrity ") != std::string::npos) check_lines.push_back(line);
  }
  EXPECT_EQ(check_lines, expected);
  // The module still runs once after both checks.
  EXPECT_EQ(run.After("double: Run").size(), 1u);
}

TEST(LauncherIntegrity, MissingLibraryEndsTheLauncherBeforeTheModuleLoads) {
  FixtureInstall install;
  install.InstallDouble(install.version_dir());
  const AppRun run = install.Run(LauncherArguments(install));
  ASSERT_TRUE(run.finished);
  // Only the module double is installed, so the pre-check fails on the first library. It never
  // leaves its phase or starts the second check, and no module is created.
  EXPECT_EQ(run.exit_code, kIntegrityFailureExitCode);
  EXPECT_TRUE(run.Has("++++ enter pre-check app integrity ++++\n")) << run.Joined();
  EXPECT_TRUE(run.Has("file not exist, path" + (install.version_dir() / L"parlane_base.dll").u8string()))
      << run.Joined();
  EXPECT_FALSE(run.Has("---- leave pre-check app integrity ----\n"));
  EXPECT_FALSE(run.Has("++++ enter check app integrity ++++\n"));
  EXPECT_TRUE(run.After("double: create").empty());
}

// Without a version folder or a registry key the libraries beside the
// executable are checked and loaded, with their dependencies beside them,
// wherever the launcher is started from.
TEST(LauncherIntegrity, FlatInstallationIsCheckedWhereItIsLoadedFrom) {
  FixtureInstall install;
  // This module double imports pn_dependency.dll, installed beside it in the root.
  install.InstallDouble(install.root(), L"pn_double_with_dependency.dll");
  install.InstallFile(install.root(), L"pn_dependency.dll", L"pn_dependency.dll");
  const fs::path elsewhere = install.root() / L"elsewhere";
  install.InstallDouble(elsewhere);
  for (const wchar_t* name : kClientLibraries) install.InstallFile(elsewhere, kCurrent, name);
  // Run with elsewhere, which holds a complete set, as the working directory; the check still
  // looks in the root and fails.
  const AppRun broken = install.Run(LauncherArguments(install), {}, elsewhere);
  ASSERT_TRUE(broken.finished);
  EXPECT_EQ(broken.exit_code, kIntegrityFailureExitCode) << broken.Joined();
  EXPECT_TRUE(broken.Has("file not exist, path" + (install.root() / L"parlane_base.dll").u8string())) << broken.Joined();

  for (const wchar_t* name : kClientLibraries) install.InstallFile(install.root(), kCurrent, name);
  fs::remove_all(elsewhere);
  // Recreated empty, so the run starts from an existing folder that holds nothing.
  fs::create_directories(elsewhere);
  const AppRun sound = install.Run(LauncherArguments(install), {}, elsewhere);
  ASSERT_TRUE(sound.finished);
  EXPECT_EQ(sound.exit_code, 0u) << sound.Joined();
  // The dependency comes from the root, not from the working directory.
  EXPECT_EQ(sound.Single("dependency double: loaded "), (install.root() / L"pn_dependency.dll").u8string());
  EXPECT_EQ(sound.After("double: Run").size(), 1u) << sound.Joined();
}

TEST(LauncherIntegrity, OtherRolesAreNotChecked) {
  FixtureInstall install;
  install.InstallDouble(install.version_dir());
  // A companion role with no library installed still exits with 0 and writes no check line.
  const AppRun run = install.Run(L"--module=C:\\p\\brindle.dll");
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(run.Joined().find("app integrity"), std::string::npos) << run.Joined();
}

}  // namespace
