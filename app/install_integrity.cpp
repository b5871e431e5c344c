/*
 * Checks that listed libraries in the installation carry the executable's own FileVersion; the
 * pre-check covers two files and the full check covers six. Each file is located through
 * PathBesideInstallation and must fit in MAX_PATH, exist, and report a version equal to
 * app_version. The first failure is logged, then a message box is shown and the process terminates
 * with kIntegrityFailureExitCode.
 */
#include "install_integrity.h"

#include <windows.h>
#include <shlwapi.h>

#include <sstream>

#include "file_version.h"

namespace {

const std::vector<std::wstring> kPreCheckFiles = {L"parlane_base.dll", L"parlane_process.dll"};
const std::vector<std::wstring> kCheckFiles = {
    L"parlane.dll",          L"parlane_framework.dll",      L"parlane_module_api.dll",
    L"parlane_platform.dll", L"parlane_app_components.dll", L"parlane_app_sdk.dll",
};

// The caption and text of the failure box, in UTF-16 escapes.
const wchar_t kCaption[] = L"\u7a0b\u5e8f\u521d\u59cb\u5316\u5f02\u5e38";
const wchar_t kMessage[] =
    L"Dll\u8d44\u6e90\u52a0\u8f7d\u5931\u8d25\uff0c\u8bf7\u91cd\u65b0\u5b89\u88c5\u7a0b\u5e8f\u3002";

void Emit(const std::wostringstream& message) { OutputDebugStringW(message.str().c_str()); }

// The file's path where it will be loaded from: in the installation
// directory, or beside the executable in a flat installation; empty when it
// would not fit in 260 characters.
std::wstring InstalledPath(const std::wstring& install_dir, const std::wstring& name) {
  // Paths of 260 characters or more come back empty, which VerifyInstalledFiles reports as too
  // long.
  const std::wstring path = PathBesideInstallation(install_dir, name.c_str());
  return path.size() < MAX_PATH ? path : std::wstring();
}

void RunCheck(const InstallInfo& install, const std::vector<std::wstring>& files,
              const wchar_t* enter_line, const wchar_t* leave_line) {
  OutputDebugStringW(enter_line);
  if (!VerifyInstalledFiles(install, files)) {
    // The launcher must not go on with a broken installation, whether or not
    // the box could be shown.
    MessageBoxW(nullptr, kMessage, kCaption, MB_OK);
    // TerminateProcess on the own process does not return, so the leave line marks success only.
    TerminateProcess(GetCurrentProcess(), kIntegrityFailureExitCode);
  }
  OutputDebugStringW(leave_line);
}

}  // namespace

// The checks run in the order length, existence, version read, equality. They stop at the first
// failing file, with one debugger line for it; an empty list passes.
bool VerifyInstalledFiles(const InstallInfo& install, const std::vector<std::wstring>& files) {
  for (const std::wstring& name : files) {
    const std::wstring path = InstalledPath(install.install_dir, name);
    std::wostringstream message;
    if (path.empty()) {
      message << L"file path too long, file" << name;
      Emit(message);
      return false;
    }
    if (!PathFileExistsW(path.c_str())) {
      message << L"file not exist, path" << path;
      Emit(message);
      return false;
    }
    std::wstring version;
    if (!GetFileVersionString(path, version)) {
      message << L"get file version failed, path" << path;
      Emit(message);
      return false;
    }
    if (version != install.app_version) {
      message << L"version compare failed. target ver:" << install.app_version << L" ver:"
              << version << L" file:" << path;
      Emit(message);
      return false;
    }
  }
  return true;
}

void PreCheckAppIntegrity(const InstallInfo& install) {
  RunCheck(install, kPreCheckFiles, L"++++ enter pre-check app integrity ++++\n",
           L"---- leave pre-check app integrity ----\n");
}

void CheckAppIntegrity(const InstallInfo& install) {
  RunCheck(install, kCheckFiles, L"++++ enter check app integrity ++++\n",
           L"---- leave check app integrity ----\n");
}
