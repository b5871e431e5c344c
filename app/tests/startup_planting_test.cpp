// Libraries planted where only an unsafe load would find them: beside the
// executable and in a folder on the search path, while the installation
// directory lacks them. Neither the process module, nor a library it
// depends on, nor the crash agent may come from there.
#include <gtest/gtest.h>

#include "support/app_runner.h"

namespace {

namespace fs = std::filesystem;

std::wstring CurrentPath() {
  const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  std::wstring path(size, L'\0');
  path.resize(GetEnvironmentVariableW(L"PATH", path.data(), size));
  return path;
}

class PlantedLibraries : public testing::Test {
 protected:
  void SetUp() override {
    for (const fs::path& dir : {install_.root(), path_folder_}) {
      install_.InstallDouble(dir);
      install_.InstallFile(dir, L"kestrelgate_double.dll", L"kestrelgate.dll");
      install_.InstallFile(dir, L"pn_dependency.dll", L"pn_dependency.dll");
    }
  }

  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(path_folder_, ignored);
  }

  AppRun Run() const {
    return install_.Run(L"--module=C:\\p\\brindle.dll", {{L"PATH", path_folder_.wstring() + L";" + CurrentPath()}});
  }

  FixtureInstall install_;
  // Beside the executable's folder: the start-up drops search-path entries
  // inside that folder.
  const fs::path path_folder_ = install_.root().wstring() + L"_path";
};

TEST_F(PlantedLibraries, CrashAgentIsNeverFoundByName) {
  install_.InstallDouble(install_.version_dir());
  const AppRun run = Run();
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.After("double: Run").size(), 1u) << run.Joined();
  EXPECT_TRUE(run.After("agent: ").empty()) << run.Joined();
}

// The restricted load fails for a missing dependency (error 126), not for
// flags the system does not know: the standard search, which would find the
// planted one, is not tried.
TEST_F(PlantedLibraries, ModuleDependencyComesOnlyFromTheInstallation) {
  install_.InstallDouble(install_.version_dir(), L"pn_double_with_dependency.dll");
  const AppRun planted_only = Run();
  ASSERT_TRUE(planted_only.finished);
  EXPECT_EQ(planted_only.exit_code, 0x80070005u);
  const std::string module = (install_.version_dir() / L"parlane_process.dll").u8string();
  EXPECT_TRUE(planted_only.Has("LoadLibrary failed: " + module + ", error: 126\n")) << planted_only.Joined();
  EXPECT_TRUE(planted_only.After("double: ").empty()) << planted_only.Joined();
  EXPECT_TRUE(planted_only.After("dependency double: ").empty()) << planted_only.Joined();

  install_.InstallFile(install_.version_dir(), L"pn_dependency.dll", L"pn_dependency.dll");
  const AppRun installed = Run();
  ASSERT_TRUE(installed.finished);
  EXPECT_EQ(installed.exit_code, 0u) << installed.Joined();
  EXPECT_EQ(installed.Single("dependency double: loaded "),
            (install_.version_dir() / L"pn_dependency.dll").u8string());
  EXPECT_EQ(installed.After("double: Run").size(), 1u);
}

// The same for the crash agent, which is loaded during static construction,
// before the entry function.
TEST_F(PlantedLibraries, CrashAgentDependencyComesOnlyFromTheInstallation) {
  install_.InstallDouble(install_.version_dir());
  install_.InstallFile(install_.version_dir(), L"kestrelgate_double_with_dependency.dll", L"kestrelgate.dll");
  const AppRun planted_only = Run();
  ASSERT_TRUE(planted_only.finished);
  EXPECT_EQ(planted_only.After("double: Run").size(), 1u) << planted_only.Joined();
  EXPECT_TRUE(planted_only.After("agent: ").empty()) << planted_only.Joined();
  EXPECT_TRUE(planted_only.After("dependency double: ").empty()) << planted_only.Joined();

  install_.InstallFile(install_.version_dir(), L"pn_dependency.dll", L"pn_dependency.dll");
  const AppRun installed = Run();
  ASSERT_TRUE(installed.finished);
  EXPECT_EQ(installed.Single("dependency double: loaded "),
            (install_.version_dir() / L"pn_dependency.dll").u8string());
  EXPECT_EQ(installed.After("agent: dependency=").size(), 2u) << installed.Joined();
}

}  // namespace
