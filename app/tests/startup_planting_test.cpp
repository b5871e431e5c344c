// Libraries planted where only an unsafe load would find them: beside the
// executable and in a folder on the search path, while the installation
// directory lacks them. Neither the process module, the crash agent, the
// web broker, the graphics runtime, a library one of them depends on, nor a
// system library may come from there.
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
  explicit PlantedLibraries(const wchar_t* exe_name = L"ParlaneApp.exe") : install_(L"ParlaneApp.exe", exe_name) {}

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

  // env: further variables for the executable; arguments: after the program
  // name, a companion process by default.
  AppRun Run(std::vector<std::pair<std::wstring, std::wstring>> env = {},
             const std::wstring& arguments = L"--module=C:\\p\\brindle.dll") const {
    env.emplace_back(L"PATH", path_folder_.wstring() + L";" + CurrentPath());
    return install_.Run(arguments, env);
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

// A library of others that the process runs, here the crash agent, may load
// what it needs by a bare name: the search takes the installation directory
// but never the folders of the search path.
TEST_F(PlantedLibraries, BareNamesAreNeverSearchedOnThePath) {
  install_.InstallDouble(install_.version_dir());
  install_.InstallFile(install_.version_dir(), L"kestrelgate_double.dll", L"kestrelgate.dll");
  install_.InstallFile(path_folder_, L"pn_dependency.dll", L"on_search_path.dll");
  const std::vector<std::pair<std::wstring, std::wstring>> env = {{L"KESTREL_LOAD_BY_NAME", L"on_search_path.dll"}};
  const AppRun path_only = Run(env);
  ASSERT_TRUE(path_only.finished);
  EXPECT_EQ(path_only.Single("agent: loaded by name "), "error 126") << path_only.Joined();
  EXPECT_TRUE(path_only.After("dependency double: ").empty()) << path_only.Joined();

  install_.InstallFile(install_.version_dir(), L"pn_dependency.dll", L"on_search_path.dll");
  const AppRun installed = Run(env);
  ASSERT_TRUE(installed.finished);
  EXPECT_EQ(installed.Single("agent: loaded by name "), (install_.version_dir() / L"on_search_path.dll").u8string());
}

// A third party's in-process component (a virtual camera, an input method)
// that a client process loads by its full path itself, or through COM, which
// loads it with the altered search order. The one library it depends on lies
// in one folder at a time. The default search that the start-up sets takes
// the executable's folder, the installation directory and the system folder,
// and for the altered search the component's own folder first; never the
// Windows folder or the search path.
class ThirdPartyComponent : public PlantedLibraries {
 protected:
  static constexpr wchar_t kClass[] = L"{6A1F3C52-0B7E-4C1D-9E2A-5D3B8F7C1A01}";

  void SetUp() override {
    PlantedLibraries::SetUp();
    install_.InstallDouble(install_.version_dir());
    install_.InstallFile(component_dir_, L"component_double.dll", L"component.dll");
    const std::wstring server = component_.wstring();
    const std::wstring threading = L"Both";
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, class_key_.c_str(), nullptr, REG_SZ, server.c_str(),
                              static_cast<DWORD>((server.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, class_key_.c_str(), L"ThreadingModel", REG_SZ, threading.c_str(),
                              static_cast<DWORD>((threading.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }

  void TearDown() override {
    for (const fs::path& folder : {WindowsFolder(), SystemFolder()}) DeleteFileW((folder / kDependency).c_str());
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (L"Software\\Classes\\CLSID\\" + std::wstring(kClass)).c_str());
    std::error_code ignored;
    fs::remove_all(component_dir_, ignored);
    PlantedLibraries::TearDown();
  }

  static fs::path WindowsFolder() {
    wchar_t folder[MAX_PATH] = {};
    GetWindowsDirectoryW(folder, MAX_PATH);
    return folder;
  }

  static fs::path SystemFolder() {
    wchar_t folder[MAX_PATH] = {};
    GetSystemDirectoryW(folder, MAX_PATH);
    return folder;
  }

  static constexpr wchar_t kDependency[] = L"component_dependency.dll";
  const std::wstring class_key_ = L"Software\\Classes\\CLSID\\" + std::wstring(kClass) + L"\\InprocServer32";
  const fs::path component_dir_ = install_.root().wstring() + L"_component";
  const fs::path component_ = component_dir_ / L"component.dll";
};

TEST_F(ThirdPartyComponent, FindsItsDependencyOnlyWhereTheDefaultSearchLooks) {
  const std::string missing = "error 126";
  const std::string not_loaded = "not loaded";
  struct Case {
    fs::path folder;
    bool by_full_path;  // also by the component's full path, not only by the altered search
    bool by_altered_search;
  };
  const Case cases[] = {
      {install_.root(), true, true},         {install_.version_dir(), true, true},
      {SystemFolder(), true, true},          {component_dir_, false, true},
      {WindowsFolder(), false, false},       {path_folder_, false, false},
  };
  for (const Case& c : cases) {
    install_.InstallFile(c.folder, L"component_dependency.dll", kDependency);
    const AppRun run = Run({{L"PN_DOUBLE_COMPONENT", component_.wstring()}, {L"PN_DOUBLE_COMPONENT_CLASS", kClass}});
    DeleteFileW((c.folder / kDependency).c_str());
    ASSERT_TRUE(run.finished);
    const std::string found = (c.folder / kDependency).u8string();
    EXPECT_EQ(run.Single("double: component by full path: "), c.by_full_path ? found : missing) << run.Joined();
    EXPECT_EQ(run.Single("double: component by altered search: "), c.by_altered_search ? found : missing);
    EXPECT_EQ(run.Single("double: component through COM: "), c.by_altered_search ? found : not_loaded);
  }
}

// A client library installed without the library it depends on, which lies
// only beside the executable and on the search path. The restricted load
// fails for the missing dependency (error 126), not for flags the system does
// not know: the standard search, which would find the planted one, is not
// tried. With the dependency installed beside it the library runs, and takes
// that one, not the one beside the executable.
struct DependentLibrary {
  const char* name;           // of the test case
  const wchar_t* build_file;  // a double that imports from pn_dependency.dll
  const wchar_t* installed_as;  // in the installation directory
  bool browser_subprocess;      // started as one, with the installation as core path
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
  const std::wstring arguments =
      library.browser_subprocess ? L"--type=renderer --pn-core-path=\"" + install_.version_dir().wstring() + L"\""
                                 : L"--module=C:\\p\\brindle.dll";
  const fs::path library_path = install_.version_dir() / library.installed_as;
  install_.InstallDouble(install_.version_dir());
  install_.InstallFile(install_.version_dir(), library.build_file, library.installed_as);
  const AppRun planted_only = Run(env, arguments);
  ASSERT_TRUE(planted_only.finished);
  EXPECT_EQ(planted_only.exit_code, library.exit_code_without_dependency) << planted_only.Joined();
  if (library.logs_load_error) {
    EXPECT_TRUE(planted_only.Has("LoadLibrary failed: " + library_path.u8string() + ", error: 126\n"))
        << planted_only.Joined();
  }
  EXPECT_EQ(planted_only.After("double: Run").size(), library.module_runs_without_dependency) << planted_only.Joined();
  EXPECT_TRUE(planted_only.After(library.own_prefix).empty()) << planted_only.Joined();
  EXPECT_TRUE(planted_only.After("dependency double: ").empty()) << planted_only.Joined();

  install_.InstallFile(library_path.parent_path(), L"pn_dependency.dll", L"pn_dependency.dll");
  const AppRun installed = Run(env, arguments);
  ASSERT_TRUE(installed.finished);
  EXPECT_EQ(installed.exit_code, 0u) << installed.Joined();
  EXPECT_EQ(installed.Single("dependency double: loaded "), (library_path.parent_path() / L"pn_dependency.dll").u8string());
  EXPECT_EQ(installed.After(library.used_line).size(), library.used_lines) << installed.Joined();
}

// The crash agent is loaded during static construction, before the entry
// function; without it the start goes on. The web broker is loaded into the
// main client after the module has started. The browser core, loaded in a
// browser sub-process, takes its dependencies from its own folder.
INSTANTIATE_TEST_SUITE_P(
    Libraries, PlantedDependency,
    testing::Values(
        DependentLibrary{"ProcessModule", L"pn_double_with_dependency.dll", L"parlane_process.dll", false, L"3",
                         0x80070005u, true, 0, "double: ", "double: Run", 1},
        DependentLibrary{"CrashAgent", L"kestrelgate_double_with_dependency.dll", L"kestrelgate.dll", false, L"3",
                         0, false, 1, "agent: ", "agent: dependency=", 2},
        DependentLibrary{"WebBroker", L"web_broker_double_with_dependency.dll", L"ParlaneWebBroker.dll", false,
                         L"0", 0x80070005u, false, 0, "broker: ", "broker: dependency=", 1},
        DependentLibrary{"BrowserCore", L"web_core_double_with_dependency.dll", L"webview\\ParlaneWebCore.dll", true,
                         L"3", 0, false, 0, "core: ", "core: dependency=", 1}),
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

// The graphics probe loads the system's d3d9.dll by its full path. Wine takes
// a d3d9.dll in the system folder in place of its own only when told to
// prefer native libraries, here through the settings of one executable name.
// The double there imports from a library that lies beside the executable and
// on the search path, where none of its dependencies may come from, whether
// the runtime is named by its full path or by its bare name.
class PlantedProbeDependency : public PlantedLibraries {
 protected:
  static constexpr wchar_t kExeName[] = L"ParlaneProbePlanting.exe";

  PlantedProbeDependency() : PlantedLibraries(kExeName) {}

  void SetUp() override {
    PlantedLibraries::SetUp();
    install_.InstallDouble(install_.version_dir());
    for (const fs::path& dir : {install_.root(), path_folder_})
      install_.InstallFile(dir, L"d3d9_dependency.dll", L"d3d9_dependency.dll");
    const std::wstring overrides = app_settings_ + L"\\DllOverrides";
    ASSERT_EQ(SetText(app_settings_.c_str(), L"Version", L"win10"), ERROR_SUCCESS);
    ASSERT_EQ(SetText(overrides.c_str(), L"d3d9", L"native"), ERROR_SUCCESS);
    fs::copy_file(runtime_, saved_runtime_);
    fs::copy_file(BuildOutputDir() / L"d3d9_double_with_dependency.dll", runtime_,
                  fs::copy_options::overwrite_existing);
  }

  void TearDown() override {
    // The standard library takes two files of one drive for the same file.
    if (fs::exists(saved_runtime_)) CopyFileW(saved_runtime_.c_str(), runtime_.c_str(), FALSE);
    DeleteFileW(system_dependency_.c_str());
    RegDeleteTreeW(HKEY_CURRENT_USER, app_settings_.c_str());
    PlantedLibraries::TearDown();
  }

  // A codec-loader start probes with the default flags; the module's Run
  // waits for the probe.
  AppRun RunProbe() const { return Run({{L"PN_DOUBLE_AWAIT_THREADS", L"1"}}, L"--module=C:\\x\\quillet.dll"); }

  static fs::path SystemFolder() {
    wchar_t folder[MAX_PATH] = {};
    GetSystemDirectoryW(folder, MAX_PATH);
    return folder;
  }

  static LSTATUS SetText(const wchar_t* key, const wchar_t* name, const wchar_t* text) {
    return RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_SZ, text,
                           static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
  }

  const std::wstring app_settings_ = std::wstring(L"Software\\Wine\\AppDefaults\\") + kExeName;
  const fs::path runtime_ = SystemFolder() / L"d3d9.dll";
  const fs::path system_dependency_ = SystemFolder() / L"d3d9_dependency.dll";
  const fs::path saved_runtime_ = install_.root() / L"d3d9.dll.saved";
};

TEST_F(PlantedProbeDependency, ComesOnlyFromTheSystemFolder) {
  const AppRun planted_only = RunProbe();
  ASSERT_TRUE(planted_only.finished);
  EXPECT_TRUE(planted_only.Has("PreDetectD3D : Load d3d9.dll failed(126)\n")) << planted_only.Joined();
  EXPECT_TRUE(planted_only.After("dependency double: ").empty()) << planted_only.Joined();
  EXPECT_TRUE(planted_only.After("d3d9 double: ").empty()) << planted_only.Joined();
  EXPECT_EQ(planted_only.After("double: Run").size(), 1u) << planted_only.Joined();

  fs::copy_file(BuildOutputDir() / L"d3d9_dependency.dll", system_dependency_);
  const AppRun in_system = RunProbe();
  ASSERT_TRUE(in_system.finished);
  EXPECT_EQ(in_system.Single("dependency double: loaded "), system_dependency_.u8string()) << in_system.Joined();
  EXPECT_EQ(in_system.After("d3d9 double: dependency=").size(), 1u) << in_system.Joined();
  EXPECT_EQ(in_system.After("PreDetectD3D : detect result(1)").size(), 1u) << in_system.Joined();
}

}  // namespace
