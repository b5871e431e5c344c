// The executable's failure paths around the process module, run in fixture
// installations: each line and exit code as the module library behaves.
#include <gtest/gtest.h>

#include "support/app_runner.h"

namespace {

// The exit code is a DWORD, so the failure HRESULT is held in its unsigned form.
constexpr DWORD kAccessDenied = 0x80070005;

// Where a versioned installation keeps the process module.
std::string ModulePath(const FixtureInstall& install) {
  return (install.version_dir() / L"parlane_process.dll").u8string();
}

TEST(StartupPaths, StartFailureReleasesTheModuleWithoutRunning) {
  FixtureInstall install;
  install.InstallDouble(install.version_dir());
  // With PN_DOUBLE_START set to 5, the failure line carries 5. The module is destroyed once, Run
  // never follows, and the exit code stays 0.
  const AppRun run = install.Run(L"", {{L"PN_DOUBLE_START", L"5"}});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_TRUE(run.Has("Startup failed: 5\n")) << run.Joined();
  EXPECT_TRUE(run.After("double: Run").empty());
  EXPECT_EQ(run.After("double: destroy object").size(), 1u);
}

TEST(StartupPaths, MissingLibrary) {
  FixtureInstall install;
  // The version folder exists but is empty, so the load itself fails and all four failure lines
  // appear.
  std::filesystem::create_directories(install.version_dir());
  const AppRun run = install.Run(L"");
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, kAccessDenied);
  const std::string path = ModulePath(install);
  EXPECT_TRUE(run.Has("start module create: " + path + "\n")) << run.Joined();
  EXPECT_TRUE(run.Has("LoadLibrary failed: " + path + ", error: 126\n")) << run.Joined();
  EXPECT_TRUE(run.Has("module load failed: " + path + "\n")) << run.Joined();
  EXPECT_TRUE(run.Has("LoadParlaneModule failed\n")) << run.Joined();
}

TEST(StartupPaths, MissingExportsAreRejectedBeforeAnyObjectIsCreated) {
  const struct {
    const wchar_t* double_file;
    const char* line;
  } cases[] = {
      {L"pn_double_no_create.dll", "find CreatePNModule func failed: "},
      {L"pn_double_no_destroy.dll", "find DestroyPNModule func failed: "},
  };
  for (const auto& c : cases) {
    // A fresh installation for each case, so one double never sees the other's files.
    FixtureInstall install;
    install.InstallDouble(install.version_dir(), c.double_file);
    const AppRun run = install.Run(L"");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_code, kAccessDenied);
    EXPECT_TRUE(run.Has(c.line + ModulePath(install) + "\n")) << run.Joined();
    // No line from the double at all: both exports are looked up before any object is created.
    EXPECT_TRUE(run.After("double: ").empty()) << run.Joined();
    EXPECT_TRUE(run.Has("LoadParlaneModule failed\n"));
  }
}

TEST(StartupPaths, NullModuleIsDestroyedOnceAsNull) {
  FixtureInstall install;
  install.InstallDouble(install.version_dir());
  const AppRun run = install.Run(L"", {{L"PN_DOUBLE_NULL", L"1"}});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, kAccessDenied);
  // A null object is reported, handed to the destroy export once as null, and never started.
  EXPECT_TRUE(run.Has("module create failed: " + ModulePath(install) + "\n")) << run.Joined();
  EXPECT_TRUE(run.Has("LoadParlaneModule failed\n"));
  EXPECT_EQ(run.After("double: destroy null").size(), 1u);
  EXPECT_TRUE(run.After("double: Start").empty());
}

TEST(StartupPaths, WithoutInstallationDirectoryTheModuleBesideTheExecutableRuns) {
  FixtureInstall install;
  // The double lies in the root and no version folder exists, so the module beside the executable
  // is created and run.
  install.InstallDouble(install.root());
  const AppRun run = install.Run(L"");
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, 0u) << run.Joined();
  EXPECT_TRUE(run.Has("start module create: " + (install.root() / L"parlane_process.dll").u8string() + "\n"))
      << run.Joined();
  EXPECT_EQ(run.After("double: Run").size(), 1u);
}

}  // namespace
