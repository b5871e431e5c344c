#include "crash_agent.h"

#include <windows.h>
#include <share.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <tlhelp32.h>

#include <cstdio>

#include "app_module.h"
#include "command_line.h"
#include "file_version.h"
#include "fennick_agent.h"
#include "install_info.h"
#include "library_load.h"
#include "process_roles.h"
#include "pure_call.h"

namespace {

// Set when the executable is built (never logged).
const wchar_t kAppId[] = PARLANE_CRASH_APP_ID;
const wchar_t kAppKey[] = PARLANE_CRASH_APP_KEY;

const wchar_t kAgentLibrary[] = L"kestrelgate.dll";
const char kLauncherMutex[] = "DOVORODAZORUR_APP_{0AE944ED-D982-4CE8-AC76-360037C282D3}";
const wchar_t kCrashHandlerFile[] = L"ParlaneCrashHandler.exe";
const wchar_t kRendezvousPrefix[] = L"fennick_namepipe_file_";
const wchar_t kFallbackVersion[] = L"999.999.999.999";
const wchar_t kPackageId[] = L"com.halvorn.parlane.app.win";
const wchar_t kProduct[] = L"parlane";
const wchar_t kDisplayName[] = L"\u5e15\u5170\u4f1a\u8bae";
constexpr int kInitTimeoutMs = 5000;
constexpr int kReportSizeLimit = 10485760;
// Characters of the agent's pipe-name buffer, terminator included.
constexpr int kPipeNameCapacity = MAX_PATH;
constexpr size_t kLongestPipeName = kPipeNameCapacity - 1;

// The agent is taken from the installation (or the executable's) directory by
// full path, never by a bare name, and its dependencies as the process
// module's are.
FennickAgent* LoadAgent(const std::wstring& install_dir) {
  const std::wstring path = PathBesideInstallation(install_dir, kAgentLibrary);
  HMODULE library = path.size() < MAX_PATH ? LoadLibraryRestricted(path) : nullptr;
  if (!library) return nullptr;
  const auto create = reinterpret_cast<CreateFennickAgentFn>(
      reinterpret_cast<void*>(GetProcAddress(library, "CreateFennickAgent")));
  return create ? create() : nullptr;
}

// The agent's text is terminated here, whatever the agent wrote.
std::wstring PipeName(FennickAgent& agent, int* result) {
  wchar_t buffer[kPipeNameCapacity] = {};
  const int r = agent.GetPipeName(buffer, kPipeNameCapacity);
  buffer[kPipeNameCapacity - 1] = L'\0';
  if (result) *result = r;
  return buffer;
}

std::wstring WorkFolder() {
  wchar_t temp[MAX_PATH] = {};
  const DWORD length = GetTempPathW(MAX_PATH, temp);
  if (length == 0 || length >= MAX_PATH) return {};
  return std::wstring(temp, length) + L"Halvorn";
}

std::wstring AgentVersion() {
  std::wstring version;
  GetOwnFileVersion(version);
  return version.empty() ? kFallbackVersion : version;
}

// The rendezvous file with this suffix in the created rendezvous folder;
// empty when the folder is unknown.
std::wstring RendezvousFile(const std::wstring& suffix) {
  const std::wstring& dir = GetRendezvousDir();
  if (dir.empty()) return {};
  SHCreateDirectoryExW(nullptr, dir.c_str(), nullptr);
  return dir + kRendezvousPrefix + suffix;
}

// One byte per character, no terminator, replacing an older file.
void WriteRendezvousFile(const std::wstring& path, const std::wstring& pipe_name) {
  if (path.empty()) return;
  FILE* file = _wfsopen(path.c_str(), L"wb", _SH_DENYNO);
  if (!file) return;
  for (wchar_t c : pipe_name) fputc(static_cast<unsigned char>(c), file);
  fclose(file);
}

// The first line, cut where the agent's own pipe-name buffer ends: any user
// may write the file, and the agent takes no longer name.
std::wstring ReadRendezvousFile(const std::wstring& path) {
  if (path.empty()) return {};
  FILE* file = _wfsopen(path.c_str(), L"r", _SH_DENYNO);
  if (!file) return {};
  std::wstring text;
  for (int c = fgetc(file); c != EOF && c != '\n' && text.size() < kLongestPipeName; c = fgetc(file)) {
    text += static_cast<wchar_t>(static_cast<unsigned char>(c));
  }
  fclose(file);
  return text;
}

}  // namespace

std::wstring BuildCrashHandlerPath(const std::wstring& directory) {
  return PathBesideInstallation(directory, kCrashHandlerFile);
}

bool IsProcessRunning(const wchar_t* executable_name) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  bool found = false;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !found;
       more = Process32NextW(snapshot, &entry)) {
    found = _wcsicmp(entry.szExeFile, executable_name) == 0;
  }
  CloseHandle(snapshot);
  return found;
}

std::wstring RendezvousDirUnder(const std::wstring& app_data) {
  wchar_t path[MAX_PATH] = {};
  if (app_data.empty() || app_data.size() >= MAX_PATH) return {};
  app_data.copy(path, app_data.size());
  if (PathIsRelativeW(path) || !PathAppendW(path, L"\\Halvorn\\DovoroDazorur\\") ||
      !PathAppendW(path, L"Global\\Fennick\\")) {
    return {};
  }
  return path;
}

const std::wstring& GetRendezvousDir() {
  static const std::wstring dir = [] {
    wchar_t app_data[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, app_data))) return std::wstring();
    return RendezvousDirUnder(app_data);
  }();
  return dir;
}

HandlerSetters CrashHandlerSetters() {
  return {&SetPureCallHandler, &_set_invalid_parameter_handler, &std::set_terminate};
}

void StartCrashAgent(CAppModule& app) {
  app.ParseStartupArguments(GetCommandLineW(), nullptr);
  if (app.process_type() == kRoleLauncher && !IsMutexPresent(kLauncherMutex)) return;
  const std::wstring version = AgentVersion();
  FennickAgent* agent = LoadAgent(app.install_dir());
  if (!agent) return;

  int pipe_result = 0;
  PipeName(*agent, &pipe_result);
  if (!IsProcessRunning(kCrashHandlerFile) || pipe_result != 0) {
    const std::wstring handler = BuildCrashHandlerPath(app.install_dir());
    const std::wstring work = WorkFolder();
    const std::wstring work_copy = work;
    agent->Init(handler.c_str(), work.c_str(), work_copy.c_str(), kAppId, kAppKey, version.c_str(),
                kPackageId, kProduct, kDisplayName, L"", kInitTimeoutMs, 1, 1, 1, 0, 0);
  } else {
    const std::wstring main_pipe = ReadRendezvousFile(RendezvousFile(L"main"));
    agent->SetPipeName(main_pipe.c_str());
  }

  const std::wstring pipe_name = PipeName(*agent, nullptr);
  const std::wstring process_id = std::to_wstring(GetCurrentProcessId());
  WriteRendezvousFile(RendezvousFile(process_id), pipe_name);
  if (app.process_type() == kRoleMainClient) WriteRendezvousFile(RendezvousFile(L"main"), pipe_name);
  agent->SetCustomValue((L"procname_by_procid_" + process_id).c_str(), L"parlaneapp_sub");
  agent->SetCustomValue(L"process_stage", L"oninit");
  agent->Configure(1, kReportSizeLimit);
  agent->SetHandlerSetters(CrashHandlerSetters());
}

void SetCrashAgentProcessName(int process_type, const std::wstring& install_dir,
                              const wchar_t* name) {
  if (process_type == kRoleLauncher) return;
  FennickAgent* agent = LoadAgent(install_dir);
  if (agent) agent->SetCustomValue(L"process_display_name", name);
}
