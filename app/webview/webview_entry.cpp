#include "webview_entry.h"

#include <algorithm>
#include <cwctype>
#include <functional>

#include "command_line.h"
#include "command_line_switches.h"
#include "library_export.h"
#include "library_load.h"
#include "local_drive.h"
#include "path_join.h"
#include "webview_host.h"

namespace webview_app {
namespace {

using InitModuleFunction = void (*)(ITernCoreProxy* proxy, std::function<void(IKrvCore*)> set_core);

// The folder inside the core path that holds the core library.
constexpr wchar_t kCoreLibraryFolder[] = L"webview";

// The longest path Windows forms, terminator included.
constexpr DWORD kLongestPathSize = 32768;

// The final path of an existing folder (links and junctions followed, "." and
// ".." resolved, short names expanded), lower case and without a final
// backslash; empty when the path names no folder or cannot be resolved.
std::wstring FinalFolderPath(const std::wstring& path) {
  const HANDLE folder = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return {};
  BY_HANDLE_FILE_INFORMATION information = {};
  // A link may lead to a path longer than the one given.
  std::wstring final_path(kLongestPathSize, L'\0');
  DWORD length = 0;
  if (GetFileInformationByHandle(folder, &information) && (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    length =
        GetFinalPathNameByHandleW(folder, final_path.data(), kLongestPathSize, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  CloseHandle(folder);
  final_path.resize(length < kLongestPathSize ? length : 0);
  while (!final_path.empty() && final_path.back() == L'\\') final_path.pop_back();
  for (wchar_t& c : final_path) c = static_cast<wchar_t>(std::towlower(c));
  return final_path;
}

// Whether folder is base or lies inside it; both are final paths as
// FinalFolderPath gives them.
bool IsSameOrInside(const std::wstring& folder, const std::wstring& base) {
  if (folder.compare(0, base.size(), base) != 0) return false;
  return folder.size() == base.size() || folder[base.size()] == L'\\';
}

// The core is loaded only from an existing folder inside the installation
// directory, on a local fixed drive: a crafted command line could point it
// anywhere else. Folders are compared by their final paths, so that a link
// inside the installation cannot lead the core out of it: neither the core
// path nor the folder in it that the core library lies in, which may be a
// link of its own. Without that folder there is nothing to follow, and the
// core does not load.
bool IsCoreFolderOfInstallation(const std::wstring& core_path, const std::wstring& install_dir) {
  if (!IsOnLocalFixedDrive(core_path) || !IsOnLocalFixedDrive(install_dir)) return false;
  const std::wstring core = FinalFolderPath(core_path);
  const std::wstring install = FinalFolderPath(install_dir);
  if (core.empty() || install.empty() || !IsSameOrInside(core, install)) return false;
  std::wstring library_folder;
  if (!JoinPath(core_path, kCoreLibraryFolder, library_folder)) return false;
  if (GetFileAttributesW(library_folder.c_str()) == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND)
    return true;
  const std::wstring final_library_folder = FinalFolderPath(library_folder);
  return !final_library_folder.empty() && IsSameOrInside(final_library_folder, install);
}

}  // namespace

bool RunWebviewSubprocess(const wchar_t* arguments, const std::wstring& install_dir, TernCoreProxy& proxy) {
  proxy.SetInstallDir(install_dir.c_str());
  const std::vector<std::wstring> split = SplitArguments(arguments);
  std::wstring type;
  // The browser core never starts a sub-process with a meeting link, which
  // comes from outside with whatever switches its sender put beside it.
  const bool meeting_link = std::any_of(split.begin(), split.end(), IsMeetingLink);
  if (meeting_link || !GetSwitchValue(split, L"--type", type) || type.empty()) {
    proxy.SetCorePath(install_dir.c_str());
    return false;
  }
  std::wstring core_path;
  if (GetSwitchValue(split, L"--pn-core-path", core_path) && IsCoreFolderOfInstallation(core_path, install_dir))
    proxy.SetCorePath(core_path.c_str());
  // The plug-in process runs without the sandbox.
  proxy.Start(nullptr, nullptr, nullptr, nullptr, type != L"ppapi");
  return true;
}

HRESULT InitWebviewBroker(const std::wstring& install_dir, TernCoreProxy& proxy) {
  std::wstring broker_path;
  if (!JoinPath(install_dir, L"ParlaneWebBroker.dll", broker_path)) return E_ACCESSDENIED;
  // Loaded into the main client: none of its dependencies may come from
  // beside the executable or the search path.
  const HMODULE broker = LoadLibraryRestricted(broker_path);
  if (broker == nullptr) return E_ACCESSDENIED;
  const auto init_module = FindExport<InitModuleFunction>(broker, "InitModule");
  if (init_module == nullptr) return E_NOTIMPL;
  init_module(&proxy, [&proxy](IKrvCore* core) { proxy.SetObserver(core); });
  return S_OK;
}

HRESULT InitWebviewBroker(const std::wstring& install_dir) { return InitWebviewBroker(install_dir, TheTernCoreProxy()); }

}  // namespace webview_app

bool RunWebviewSubprocess(const wchar_t* command_line, const std::wstring& install_dir) {
  return webview_app::RunWebviewSubprocess(command_line, install_dir, webview_app::TheTernCoreProxy());
}
