// Test double of the crash-reporting agent library "kestrelgate.dll": one
// agent per process that reports every call as an "agent: ..." debugger line.
// KESTREL_PIPE_RESULT sets the result of GetPipeName; KESTREL_PIPE_FILL=1 makes
// it fill the whole buffer without a terminator; KESTREL_LOAD_BY_NAME names a
// library that the first CreateFennickAgent loads by its bare name, as an agent
// may.
// Built also importing from the dependency double.
#include <windows.h>

#include <string>

#include "fennick_agent.h"
#include "utf8.h"

namespace {

// Each call becomes one debugger line with the "agent: " prefix and a newline, so the test can
// match the calls line by line and in order.
void Record(const std::string& line) { OutputDebugStringA(("agent: " + line + "\n").c_str()); }

// Null pointers show as "<null>", so a null argument can be told apart from an empty string, which
// shows as nothing.
std::string Text(const wchar_t* text) { return text ? WideToUtf8(text) : "<null>"; }

// Reads an integer setting from the environment. It gives 0 when the variable is unset, when the
// value needs 32 or more characters (GetEnvironmentVariableA then returns the size it needs), or
// when atoi finds no number.
int Setting(const char* name) {
  char value[32] = {};
  const DWORD length = GetEnvironmentVariableA(name, value, sizeof(value));
  return length > 0 && length < sizeof(value) ? atoi(value) : 0;
}

class DoubleAgent final : public FennickAgent {
 public:
  void Init(const wchar_t* crash_handler_path, const wchar_t* work_folder,
            const wchar_t* work_folder_copy, const wchar_t* app_id, const wchar_t* app_key,
            const wchar_t* version, const wchar_t* package_id, const wchar_t* product,
            const wchar_t* display_name, const wchar_t* reserved, int timeout_ms, int option1,
            int option2, int option3, int option4, int option5) override {
    // All sixteen arguments go out on one line joined by "|", with the integers in decimal, so the
    // test can compare the whole call at once.
    Record("Init " + Text(crash_handler_path) + "|" + Text(work_folder) + "|" +
           Text(work_folder_copy) + "|" + Text(app_id) + "|" + Text(app_key) + "|" + Text(version) +
           "|" + Text(package_id) + "|" + Text(product) + "|" + Text(display_name) + "|" +
           Text(reserved) + "|" + std::to_string(timeout_ms) + "|" + std::to_string(option1) + "|" +
           std::to_string(option2) + "|" + std::to_string(option3) + "|" +
           std::to_string(option4) + "|" + std::to_string(option5));
  }
  int GetPipeName(wchar_t* buffer, int capacity) override {
    Record("GetPipeName " + std::to_string(capacity));
    // With the fill setting, every one of the capacity characters becomes 'x', and no terminator
    // is written inside the buffer.
    if (Setting("KESTREL_PIPE_FILL")) {
      std::fill(buffer, buffer + capacity, L'x');
    } else {
      // Otherwise the text is "pipe_" plus the process id, e.g. pipe_1234, of which at most
      // capacity - 1 characters are copied. std::wstring::copy adds no terminator, so the text
      // ends at a zero that the caller's buffer already holds.
      const std::wstring name = L"pipe_" + std::to_wstring(GetCurrentProcessId());
      name.copy(buffer, capacity - 1);
    }
    return Setting("KESTREL_PIPE_RESULT");
  }
  void SetPipeName(const wchar_t* pipe_name) override { Record("SetPipeName " + Text(pipe_name)); }
  void Reserved3() override { Record("Reserved3"); }
  void Reserved4() override { Record("Reserved4"); }
  void Reserved5() override { Record("Reserved5"); }
  void SetCustomValue(const wchar_t* key, const wchar_t* value) override {
    Record("SetCustomValue " + Text(key) + "=" + Text(value));
  }
  void Reserved7() override { Record("Reserved7"); }
  void Reserved8() override { Record("Reserved8"); }
  void Reserved9() override { Record("Reserved9"); }
  void Reserved10() override { Record("Reserved10"); }
  void SetHandlerSetters(HandlerSetters setters) override {
    // Complete only when all three setter pointers are non-null.
    const bool complete = setters.set_purecall_handler && setters.set_invalid_parameter_handler &&
                          setters.set_terminate;
    Record(std::string("SetHandlerSetters ") + (complete ? "complete" : "incomplete"));
  }
  void Reserved12() override { Record("Reserved12"); }
  void Configure(int mode, int size_limit) override {
    Record("Configure " + std::to_string(mode) + " " + std::to_string(size_limit));
  }
};

// Reports where the library named by KESTREL_LOAD_BY_NAME came from, the
// first time only.
void LoadByName() {
  // A function-local flag, so only the first call, from the first CreateFennickAgent, loads
  // anything.
  static bool tried = false;
  if (tried) return;
  tried = true;
  wchar_t name[MAX_PATH] = {};
  const DWORD length = GetEnvironmentVariableW(L"KESTREL_LOAD_BY_NAME", name, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  // A bare name is resolved through the process's library search order. The line gives the full
  // path of the module found, or the LoadLibraryW error code.
  const HMODULE library = LoadLibraryW(name);
  wchar_t path[MAX_PATH] = {};
  if (library) GetModuleFileNameW(library, path, MAX_PATH);
  Record("loaded by name " + (library ? WideToUtf8(path) : "error " + std::to_string(GetLastError())));
}

}  // namespace

#ifdef KESTREL_DOUBLE_WITH_DEPENDENCY
extern "C" __declspec(dllimport) const char* DependencyDoubleName();
#endif

extern "C" __declspec(dllexport) FennickAgent* CreateFennickAgent() {
  // One static agent per process: every call returns the same object, which lives until the
  // process ends and is never deleted through this pointer.
  static DoubleAgent agent;
  Record("CreateFennickAgent");
  LoadByName();
#ifdef KESTREL_DOUBLE_WITH_DEPENDENCY
  Record(std::string("dependency=") + DependencyDoubleName());
#endif
  return &agent;
}
