// Libraries planted where only an unsafe load would find them: beside the
// executable and in a folder on the search path, while the installation
// directory lacks them. Neither the process module, the crash agent, the
// web broker, a library one of them depends on, nor a system library may come
// from there.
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

  // env: further variables for the executable.
  AppRun Run(std::vector<std::pair<std::wstring, std::wstring>> env = {}) const {
    env.emplace_back(L"PATH", path_folder_.wstring() + L";" + CurrentPath());
    return install_.Run(L"--module=C:\\p\\brindle.dll", env);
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

// A client library installed without the library it depends on, which lies
// only beside the executable and on the search path. The restricted load
// fails for the missing dependency (error 126), not for flags the system does
// not know: the standard search, which would find the planted one, is not
// tried. With the dependency installed beside it the library runs.
struct DependentLibrary {
  const char* name;           // of the test case
  const wchar_t* build_file;  // a double that imports from pn_dependency.dll
  const wchar_t* installed_as;
  const wchar_t* module_process;  // PN_DOUBLE_PROCESS; "0" starts the web broker
  DWORD exit_code_without_dependency;
  bool logs_load_error;
  size_t module_runs_without_dependency;
  const char* own_prefix;  // the debugger lines of the library itself
  const char* used_line;   // written when the library is used
  size_t used_lines;
};

void PrintTo(const DependentLibrary& library, std::ostream* out) { *out << library.name; }

class PlantedDependency : public PlantedLibraries, public testing::WithParamInterface<DependentLibrary> {};

TEST_P(PlantedDependency, ComesOnlyFromTheInstallation) {
  const DependentLibrary& library = GetParam();
  const std::vector<std::pair<std::wstring, std::wstring>> env = {{L"PN_DOUBLE_PROCESS", library.module_process}};
  install_.InstallDouble(install_.version_dir());
  install_.InstallFile(install_.version_dir(), library.build_file, library.installed_as);
  const AppRun planted_only = Run(env);
  ASSERT_TRUE(planted_only.finished);
  EXPECT_EQ(planted_only.exit_code, library.exit_code_without_dependency) << planted_only.Joined();
  if (library.logs_load_error) {
    const std::string path = (install_.version_dir() / library.installed_as).u8string();
    EXPECT_TRUE(planted_only.Has("LoadLibrary failed: " + path + ", error: 126\n")) << planted_only.Joined();
  }
  EXPECT_EQ(planted_only.After("double: Run").size(), library.module_runs_without_dependency) << planted_only.Joined();
  EXPECT_TRUE(planted_only.After(library.own_prefix).empty()) << planted_only.Joined();
  EXPECT_TRUE(planted_only.After("dependency double: ").empty()) << planted_only.Joined();

  install_.InstallFile(install_.version_dir(), L"pn_dependency.dll", L"pn_dependency.dll");
  const AppRun installed = Run(env);
  ASSERT_TRUE(installed.finished);
  EXPECT_EQ(installed.exit_code, 0u) << installed.Joined();
  EXPECT_EQ(installed.Single("dependency double: loaded "),
            (install_.version_dir() / L"pn_dependency.dll").u8string());
  EXPECT_EQ(installed.After(library.used_line).size(), library.used_lines) << installed.Joined();
}

// The crash agent is loaded during static construction, before the entry
// function; without it the start goes on. The web broker is loaded into the
// main client after the module has started.
INSTANTIATE_TEST_SUITE_P(
    Libraries, PlantedDependency,
    testing::Values(
        DependentLibrary{"ProcessModule", L"pn_double_with_dependency.dll", L"parlane_process.dll", L"3",
                         0x80070005u, true, 0, "double: ", "double: Run", 1},
        DependentLibrary{"CrashAgent", L"kestrelgate_double_with_dependency.dll", L"kestrelgate.dll", L"3", 0,
                         false, 1, "agent: ", "agent: dependency=", 2},
        DependentLibrary{"WebBroker", L"web_broker_double_with_dependency.dll", L"ParlaneWebBroker.dll", L"0",
                         0x80070005u, false, 0, "broker: ", "broker: dependency=", 1}),
    [](const testing::TestParamInfo<DependentLibrary>& library) { return std::string(library.param.name); });

// VERSION.dll is not one of Windows' known libraries: imported by name, the
// copy beside the executable would answer the executable's version queries
// in place of the system's. Wine takes that copy when the test run tells it
// to prefer native libraries; its own libraries then load the copy too, so
// what tells is whether the executable's queries reach it. The double knows
// no version: the installation directory would not be found, and the module
// beside the executable would run instead of the installed one.
TEST_F(PlantedLibraries, VersionLibraryBesideTheExecutableAnswersNoQuery) {
  ASSERT_NE(GetEnvironmentVariableW(L"WINEDLLOVERRIDES", nullptr, 0), 0u) << "run without version=n,b";
  install_.InstallDouble(install_.version_dir());
  install_.InstallFile(install_.root(), L"version_double.dll", L"version.dll");
  const AppRun run = Run();
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, 0u) << run.Joined();
  EXPECT_EQ(run.Single("double: cwd="), install_.version_dir().u8string()) << run.Joined();
  EXPECT_EQ(run.After("double: Run").size(), 1u) << run.Joined();
}

}  // namespace
