// Runs the start-up executable in a fixture installation under a debugger
// loop, collecting its debugger output (and the process-module double's
// "double: " lines) and its exit code.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// The folder of the running test program, which also holds the executable and
// the doubles.
std::filesystem::path BuildOutputDir();

struct AppRun {
  bool finished = false;
  DWORD process_id = 0;
  DWORD exit_code = 0;
  std::vector<std::string> output;  // one entry per debug-output call

  bool Has(const std::string& entry) const;
  // The entries that begin with prefix, without it and without a final "\n".
  std::vector<std::string> After(const std::string& prefix) const;
  // The one entry that begins with prefix, as After gives it; "<n lines>"
  // when there are n != 1.
  std::string Single(const std::string& prefix) const;
  // The arguments the double received, in order.
  std::vector<std::string> ModuleArguments() const;
  std::string Joined() const;
};

// A temporary installation: root\ParlaneApp.exe (or another name), and the
// process-module double (or a variant) where a test puts it. Removed with the
// object.
class FixtureInstall {
 public:
  // exe_build_file: the build output installed as exe_name.
  explicit FixtureInstall(const wchar_t* exe_build_file = L"ParlaneApp.exe",
                          const wchar_t* exe_name = L"ParlaneApp.exe");
  ~FixtureInstall();
  FixtureInstall(const FixtureInstall&) = delete;
  FixtureInstall& operator=(const FixtureInstall&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path exe() const { return root_ / exe_name_; }
  // root\<executable's version>, the default installation directory.
  std::filesystem::path version_dir() const;

  // Copies a double (file name in the build output) as dir\parlane_process.dll.
  void InstallDouble(const std::filesystem::path& dir, const wchar_t* double_file = L"pn_double.dll") const;

  // Copies a file of the build output as dir\name (name may begin with
  // folders, which are created).
  void InstallFile(const std::filesystem::path& dir, const wchar_t* build_file, const wchar_t* name) const;

  // Runs the executable with the arguments after the program name (its file
  // name); env holds variables set for the child only. The child starts in
  // working_dir, or in the build output when it is empty.
  AppRun Run(const std::wstring& arguments,
             const std::vector<std::pair<std::wstring, std::wstring>>& env = {},
             const std::filesystem::path& working_dir = {}) const;

 private:
  std::filesystem::path root_;
  std::wstring exe_name_;
};
