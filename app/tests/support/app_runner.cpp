/*
 * Starts the fixture executable as a debuggee and pumps its debug events, storing each
 * debug-output call as one entry of AppRun::output until the process exits or no event arrives
 * within the wait. FixtureInstall gives each object its own temporary folder, named after the
 * process id and a counter, holding a copy of the executable from the build output. Tests then
 * copy doubles into that folder and call Run. ScopedEnvironment changes the test process's own
 * variables around CreateProcess so that the child inherits them. The AppRun helpers only search
 * the collected entries.
 */
#include "support/app_runner.h"

#include <atomic>

#include "utf8.h"

namespace fs = std::filesystem;

namespace {

// This limit applies to each wait for a debug event and to the final wait, not to the whole run,
// so a child that keeps producing events can run longer.
constexpr DWORD kRunTimeoutMs = 30000;

// Returns an empty string when the length is zero or the read fails. Narrow text stops at its
// first null byte or at the end of the buffer; wide text stops at its first null character before
// it is converted to UTF-8.
std::string ReadDebugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info) {
  const size_t unit = info.fUnicode ? sizeof(wchar_t) : 1;
  std::vector<char> bytes(info.nDebugStringLength * unit, '\0');
  SIZE_T read = 0;
  if (bytes.empty() ||
      !ReadProcessMemory(process, info.lpDebugStringData, bytes.data(), bytes.size(), &read)) {
    return {};
  }
  if (info.fUnicode) {
    return WideToUtf8(std::wstring(reinterpret_cast<const wchar_t*>(bytes.data())));
  }
  return std::string(bytes.data(), strnlen(bytes.data(), bytes.size()));
}

// Sets variables for the lifetime of the object (the child inherits them).
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const std::vector<std::pair<std::wstring, std::wstring>>& env) {
    for (const auto& [name, value] : env) {
      // With no buffer this returns the size including the terminator, or 0 when the variable is
      // absent, which is what existed records.
      const DWORD size = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
      std::wstring old(size, L'\0');
      // The second call returns the length without the terminator, so the resize drops the null.
      old.resize(GetEnvironmentVariableW(name.c_str(), old.data(), size));
      saved_.push_back({name, size > 0, old});
      SetEnvironmentVariableW(name.c_str(), value.c_str());
    }
  }
  ~ScopedEnvironment() {
    for (const Saved& saved : saved_) {
      // Passing null deletes a variable that was absent before the object set it.
      SetEnvironmentVariableW(saved.name.c_str(), saved.existed ? saved.value.c_str() : nullptr);
    }
  }

 private:
  struct Saved {
    std::wstring name;
    bool existed;
    std::wstring value;
  };
  std::vector<Saved> saved_;
};

}  // namespace

fs::path BuildOutputDir() {
  wchar_t path[MAX_PATH] = {};
  // A null module handle gives the path of the running test program.
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(path).parent_path();
}

// The match is on the whole entry, including any final newline, which is why the tests' expected
// lines end in "\n".
bool AppRun::Has(const std::string& entry) const {
  for (const std::string& line : output) {
    if (line == entry) return true;
  }
  return false;
}

// For example, with prefix "double: argv[" the entry "double: argv[1]=x\n" gives "1]=x".
std::vector<std::string> AppRun::After(const std::string& prefix) const {
  std::vector<std::string> found;
  for (const std::string& line : output) {
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    std::string rest = line.substr(prefix.size());
    if (!rest.empty() && rest.back() == '\n') rest.pop_back();
    found.push_back(rest);
  }
  return found;
}

std::string AppRun::Single(const std::string& prefix) const {
  const std::vector<std::string> found = After(prefix);
  // For example, two matching entries give "<2 lines>".
  return found.size() == 1 ? found[0] : "<" + std::to_string(found.size()) + " lines>";
}

std::vector<std::string> AppRun::ModuleArguments() const {
  std::vector<std::string> arguments;
  for (const std::string& line : After("double: argv[")) {
    // Takes the text after the first "]=", so "1]=x" becomes "x"; the order is the order of the
    // output.
    arguments.push_back(line.substr(line.find("]=") + 2));
  }
  return arguments;
}

std::string AppRun::Joined() const {
  std::string all;
  // Entries without a final newline get "|", so "a" then "b\n" join as "a|b\n".
  for (const std::string& line : output) all += line.empty() || line.back() != '\n' ? line + "|" : line;
  return all;
}

FixtureInstall::FixtureInstall(const wchar_t* exe_build_file, const wchar_t* exe_name) : exe_name_(exe_name) {
  // The counter keeps folders apart within one test process, and the process id keeps them apart
  // across concurrent test processes.
  static std::atomic<int> counter{0};
  root_ = fs::temp_directory_path() /
          (L"parlane_fixture_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
           std::to_wstring(counter++));
  // Clears a folder left behind by an earlier run that had the same id and counter.
  fs::remove_all(root_);
  fs::create_directories(root_);
  fs::copy_file(BuildOutputDir() / exe_build_file, exe());
}

FixtureInstall::~FixtureInstall() {
  // The error code keeps the destructor from throwing when files cannot be removed.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

fs::path FixtureInstall::version_dir() const { return root_ / PARLANE_APP_VERSION_TEXT; }

void FixtureInstall::InstallDouble(const fs::path& dir, const wchar_t* double_file) const {
  InstallFile(dir, double_file, L"parlane_process.dll");
}

void FixtureInstall::InstallFile(const fs::path& dir, const wchar_t* build_file,
                                 const wchar_t* name) const {
  fs::create_directories((dir / name).parent_path());
  // Overwriting lets a test replace a double that is already installed.
  fs::copy_file(BuildOutputDir() / build_file, dir / name, fs::copy_options::overwrite_existing);
}

AppRun FixtureInstall::Run(const std::wstring& arguments,
                           const std::vector<std::pair<std::wstring, std::wstring>>& env,
                           const fs::path& working_dir) const {
  AppRun run;
  // The variables stay set until Run returns, after the child has ended or been terminated.
  ScopedEnvironment scoped(env);
  // The program name is not the full path, which would make the process a
  // launcher.
  std::wstring command = exe().filename().wstring();
  // The arguments are appended verbatim, so any quoting is the caller's.
  if (!arguments.empty()) command += L" " + arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(exe().c_str(), command.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS,
                      nullptr, (working_dir.empty() ? BuildOutputDir() : working_dir).c_str(), &startup, &process)) {
    // When the child cannot be started, the result has finished false and process_id 0.
    return run;
  }
  run.process_id = process.dwProcessId;
  DEBUG_EVENT event = {};
  while (!run.finished && WaitForDebugEvent(&event, kRunTimeoutMs)) {
    DWORD continue_status = DBG_CONTINUE;
    switch (event.dwDebugEventCode) {
      case OUTPUT_DEBUG_STRING_EVENT:
        run.output.push_back(ReadDebugString(process.hProcess, event.u.DebugString));
        break;
      case EXCEPTION_DEBUG_EVENT:
        // Breakpoints, including the one raised when the debugger attaches, are continued as
        // handled. Other exceptions go back to the child unhandled, so its own handlers or its
        // termination follow.
        if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) {
          continue_status = DBG_EXCEPTION_NOT_HANDLED;
        }
        break;
      case CREATE_PROCESS_DEBUG_EVENT:
        // The debugger receives these image file handles and must close them, otherwise they stay
        // open after the child ends.
        if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
        break;
      case LOAD_DLL_DEBUG_EVENT:
        if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
        break;
      case EXIT_PROCESS_DEBUG_EVENT:
        run.exit_code = event.u.ExitProcess.dwExitCode;
        run.finished = true;
        break;
      default:
        break;
    }
    // Every event, the exit event included, must be continued before the next one can be awaited.
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, continue_status);
  }
  // After a timeout the child is killed and finished stays false, so the tests'
  // ASSERT_TRUE(run.finished) fails.
  if (!run.finished) TerminateProcess(process.hProcess, 1);
  WaitForSingleObject(process.hProcess, kRunTimeoutMs);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return run;
}
