/*
 * Gathers where the installation lives. It reads the executable's own FileVersion first, then the
 * settings key under the machine-wide hive and then the per-user one, and last falls back to a
 * folder named after the version beside the executable. Each hive that opens may set the flags.
 * The first hive whose Version equals the application's version, and whose Dependence passes the
 * folder check, supplies install_dir and ends the search.
 */
#include "install_info.h"

#include <shlwapi.h>

#include <chrono>
#include <ctime>

#include "command_line.h"
#include "debug_log.h"
#include "file_version.h"
#include "local_drive.h"
#include "registry_key.h"

const wchar_t kSettingsKey[] = L"SOFTWARE\\Halvorn\\DovoroDazorur";

namespace {

constexpr DWORD kTextCapacity = MAX_PATH;

// Why a directory that the registry names may not become the installation
// directory, with the system error that stands for it; null when it may. The
// directory becomes the current directory, the library directory and the
// first search-path entry: only a folder on a local fixed drive may take that
// place, never a file (whose path would then be loaded as a library).
const wchar_t* InstallDirRefusal(const std::wstring& directory, DWORD& error) {
  // The drive check comes first, so a path elsewhere is refused with ERROR_ACCESS_DENIED whether
  // or not it exists.
  if (!IsOnLocalFixedDrive(directory)) {
    error = ERROR_ACCESS_DENIED;
    return L"not on a local fixed drive";
  }
  const DWORD attributes = GetFileAttributesW(directory.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    error = GetLastError();
    return L"not found";
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    error = ERROR_DIRECTORY;
    return L"not a folder";
  }
  return nullptr;
}

// Ends the search in this hive when it yields the installation directory.
bool ReadHive(HKEY hive, int hive_index, const std::wstring& app_version, InstallInfo& info) {
  RegistryKey key;
  const LONG open_error = key.Open(hive, kSettingsKey, KEY_READ);
  if (open_error != ERROR_SUCCESS) {
    DebugLogBounded(L"open reg key error:%d", static_cast<int>(open_error));
    return false;
  }
  DWORD flags = 0;
  // Flags are taken before the version check, so a hive with another version still sets them. The
  // per-user value overwrites the machine-wide one whenever the search reaches the per-user hive.
  if (key.QueryDword(L"flags", flags) == ERROR_SUCCESS) info.flags = flags;

  std::wstring registry_version;
  const LONG version_error = key.QueryString(L"Version", registry_version, kTextCapacity);
  if (version_error != ERROR_SUCCESS) {
    DebugLogBounded(L"query version item error:%d hkey item:%d", static_cast<int>(version_error),
                    hive_index);
    return false;
  }
  DebugLogBounded(L"reg ver:%s app_ver:%s", registry_version.c_str(), app_version.c_str());
  if (registry_version != app_version) return false;

  std::wstring dependence;
  const LONG dependence_error = key.QueryString(L"Dependence", dependence, kTextCapacity);
  if (dependence_error != ERROR_SUCCESS) {
    DebugLogBounded(L"query version Dependence error:%d", static_cast<int>(dependence_error));
    return false;
  }
  DWORD refusal_error = 0;
  if (const wchar_t* refusal = InstallDirRefusal(dependence, refusal_error)) {
    DebugLogBounded(L"reg path refused, %s, error:%d, path:%s", refusal, static_cast<int>(refusal_error),
                    dependence.c_str());
    return false;
  }
  info.install_dir = dependence;
  DebugLogBounded(L"reg path:%s", info.install_dir.c_str());
  return true;
}

}  // namespace

StartStamps RecordStartStamps() {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  using std::chrono::steady_clock;
  StartStamps stamps;
  stamps.main_start_time =
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  // The clock() value is taken as the milliseconds elapsed since the process started and is
  // subtracted from now; now 500000 and clock 120 give a creation_time of 499880.
  stamps.creation_time = stamps.main_start_time - static_cast<int64_t>(clock());
  return stamps;
}

std::wstring PathBesideInstallation(const std::wstring& install_dir, const wchar_t* file) {
  std::wstring path = install_dir;
  // With no installation directory, the executable's folder is used. An executable path with no
  // backslash leaves path empty, and the bare file name is returned. "C:\App" and "C:\App\" both
  // give "C:\App\a.dll" for "a.dll".
  if (path.empty()) {
    const std::wstring exe = GetExecutablePath();
    const size_t last = exe.rfind(L'\\');
    if (last != std::wstring::npos) path = exe.substr(0, last);
  }
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  return path + file;
}

void ReadRegistrySettings(const std::wstring& app_version, InstallInfo& info) {
  const HKEY hives[] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER};
  for (int index = 0; index < 2; ++index) {
    if (ReadHive(hives[index], index, app_version, info)) return;
  }
}

std::wstring ResolveDefaultInstallDir(const std::wstring& version) {
  std::wstring directory = ResolveExeDir();
  std::wstring install_dir;
  if (!directory.empty()) {
    if (directory.back() != L'\\') directory += L'\\';
    directory += version;
    // "C:\App" and "1.2.3" give "C:\App\1.2.3", which is kept only if it is shorter than MAX_PATH
    // and exists. Otherwise the result is empty, with ERROR_BAD_PATHNAME as the last error.
    if (directory.size() < MAX_PATH && PathFileExistsW(directory.c_str())) {
      install_dir = directory;
    } else {
      SetLastError(ERROR_BAD_PATHNAME);
    }
  }
  OutputDebugStringW((L"ver path:" + install_dir).c_str());
  return install_dir;
}

std::wstring ResolveExeDir() {
  wchar_t path[MAX_PATH] = {};
  const std::wstring exe_path = GetExecutablePath();
  if (exe_path.empty()) return {};
  // At most MAX_PATH - 1 characters are copied into the zeroed buffer, so it stays terminated for
  // PathRemoveFileSpecW, which strips the file name. When nothing is stripped, the result is
  // empty.
  exe_path.copy(path, MAX_PATH - 1);
  if (!PathRemoveFileSpecW(path)) return {};
  return path;
}

void ReadInstallInfo(InstallInfo& info) {
  // Without the own version nothing else is read, and install_dir and exe_dir keep whatever they
  // held.
  if (!GetOwnFileVersion(info.app_version)) {
    OutputDebugStringW(L"get app version error!");
    return;
  }
  ReadRegistrySettings(info.app_version, info);
  if (info.install_dir.empty()) info.install_dir = ResolveDefaultInstallDir(info.app_version);
  info.exe_dir = ResolveExeDir();
}
