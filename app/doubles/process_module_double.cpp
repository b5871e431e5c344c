// Test double of the client's process-module library. It tells the test what
// it receives through the debugger output ("double: ..." lines) and answers as
// the environment variables PN_DOUBLE_START, PN_DOUBLE_PROCESS, PN_DOUBLE_TYPE
// and PN_DOUBLE_NULL say; with PN_DOUBLE_AWAIT_THREADS its Run returns only
// once every other thread of the process has ended; with PN_DOUBLE_COMPONENT
// its Run loads that component as a client process may. Built also without
// one of its exports, and importing from the dependency double.
#include <windows.h>
#include <objbase.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

#include "pn_module.h"
#include "utf8.h"

namespace {

void Record(const std::string& line) { OutputDebugStringA(("double: " + line + "\n").c_str()); }

int Setting(const char* name, int fallback) {
  char value[32] = {};
  const DWORD length = GetEnvironmentVariableA(name, value, sizeof(value));
  return length > 0 && length < sizeof(value) ? atoi(value) : fallback;
}

std::wstring DllDirectory() {
  wchar_t buffer[MAX_PATH] = {};
  const DWORD length = GetDllDirectoryW(MAX_PATH, buffer);
  return std::wstring(buffer, length < MAX_PATH ? length : 0);
}

std::wstring CurrentDirectory() {
  wchar_t buffer[MAX_PATH] = {};
  const DWORD length = GetCurrentDirectoryW(MAX_PATH, buffer);
  return std::wstring(buffer, length < MAX_PATH ? length : 0);
}

std::wstring SearchPath() {
  const DWORD size = GetEnvironmentVariableW(L"Path", nullptr, 0);
  std::wstring buffer(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(L"Path", buffer.data(), size);
  buffer.resize(length < size ? length : 0);
  return buffer;
}

// Waits (at most 20 seconds each) for the threads that the process has
// started beside the calling one, so that their output is complete.
void AwaitOtherThreads() {
  std::vector<HANDLE> threads;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != GetCurrentProcessId() || entry.th32ThreadID == GetCurrentThreadId()) continue;
    if (HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, entry.th32ThreadID)) threads.push_back(thread);
  }
  CloseHandle(snapshot);
  for (HANDLE thread : threads) {
    WaitForSingleObject(thread, 20000);
    CloseHandle(thread);
  }
  Record("awaited threads=" + std::to_string(threads.size()));
}

std::wstring Text(const wchar_t* name) {
  wchar_t value[MAX_PATH] = {};
  const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
  return std::wstring(value, length < MAX_PATH ? length : 0);
}

// Where the component's dependency is loaded from.
std::string DependencyPath() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(GetModuleHandleW(L"component_dependency.dll"), path, MAX_PATH);
  return WideToUtf8(path);
}

// Loads the component at PN_DOUBLE_COMPONENT by its full path, then with the
// altered search order, then as COM loads the in-process server of the class
// PN_DOUBLE_COMPONENT_CLASS, and tells where its dependency came from each
// time.
void LoadComponent() {
  const std::wstring component = Text(L"PN_DOUBLE_COMPONENT");
  if (component.empty()) return;
  for (const DWORD search : {DWORD{0}, DWORD{LOAD_WITH_ALTERED_SEARCH_PATH}}) {
    const HMODULE library = LoadLibraryExW(component.c_str(), nullptr, search);
    const std::string failure = "error " + std::to_string(GetLastError());
    Record(std::string("component ") + (search == 0 ? "by full path: " : "by altered search: ") +
           (library ? DependencyPath() : failure));
    if (library) FreeLibrary(library);
  }
  CLSID component_class = {};
  IUnknown* object = nullptr;
  CLSIDFromString(Text(L"PN_DOUBLE_COMPONENT_CLASS").c_str(), &component_class);
  CoCreateInstance(component_class, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object));
  Record("component through COM: " + (GetModuleHandleW(component.c_str()) ? DependencyPath() : "not loaded"));
}

class DoubleModule final : public parlane_process::PNModule {
 public:
  void Reserved0() override { Record("Reserved0"); }
  int Start() override {
    Record("Start");
    return Setting("PN_DOUBLE_START", 0);
  }
  void Reserved2() override { Record("Reserved2"); }
  void Reserved3() override { Record("Reserved3"); }
  void Reserved4() override { Record("Reserved4"); }
  void Reserved5() override { Record("Reserved5"); }
  void Reserved6() override { Record("Reserved6"); }
  void Reserved7() override { Record("Reserved7"); }
  void Reserved8() override { Record("Reserved8"); }
  void Reserved9() override { Record("Reserved9"); }
  void Reserved10() override { Record("Reserved10"); }
  int GetProcess() override {
    Record("GetProcess");
    return Setting("PN_DOUBLE_PROCESS", 3);
  }
  int GetType() override {
    Record("GetType");
    return Setting("PN_DOUBLE_TYPE", 0);
  }
  int Run() override {
    Record("Run");
    LoadComponent();
    if (Setting("PN_DOUBLE_AWAIT_THREADS", 0)) AwaitOtherThreads();
    return 0;
  }
};

}  // namespace

#ifdef PN_DOUBLE_WITH_DEPENDENCY
extern "C" __declspec(dllimport) const char* DependencyDoubleName();
#endif

// A variant keeps both functions but leaves one of them out of its exports.
#ifdef PN_DOUBLE_WITHOUT_CREATE
#define CREATE_EXPORT
#else
#define CREATE_EXPORT __declspec(dllexport)
#endif
#ifdef PN_DOUBLE_WITHOUT_DESTROY
#define DESTROY_EXPORT
#else
#define DESTROY_EXPORT __declspec(dllexport)
#endif

extern "C" {

CREATE_EXPORT parlane_process::PNModule* CreatePNModule(int argc, const char** argv) {
  Record("create argc=" + std::to_string(argc));
  for (int i = 0; i < argc; ++i) Record("argv[" + std::to_string(i) + "]=" + argv[i]);
  Record("cwd=" + WideToUtf8(CurrentDirectory()));
  Record("dll_dir=" + WideToUtf8(DllDirectory()));
#ifdef PN_DOUBLE_WITH_DEPENDENCY
  Record("dependency=" + std::string(DependencyDoubleName()));
#endif
  Record("path=" + WideToUtf8(SearchPath()));
  if (Setting("PN_DOUBLE_NULL", 0)) return nullptr;
  return new DoubleModule;
}

DESTROY_EXPORT void DestroyPNModule(parlane_process::PNModule* module) {
  Record(module ? "destroy object" : "destroy null");
  delete static_cast<DoubleModule*>(module);
}

}  // extern "C"
