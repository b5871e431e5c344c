#include "webview_entry.h"

#include <algorithm>
#include <functional>

#include "command_line.h"
#include "command_line_switches.h"
#include "final_path.h"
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

// The core is loaded only from an existing folder inside the installation
// directory, on a local fixed drive: a crafted command line could point it
// anywhere else. Folders are compared by their final paths, so that a link
// inside the installation cannot lead the core out of it: neither the core
// path nor the folder in it that the core library lies in, which may be a
// link of its own. Without that folder there is nothing to follow, and the
// core does not load. The library file, which may be a link too, is checked
// as it is loaded.
bool IsCoreFolderOfInstallation(const std::wstring& core_path, const std::wstring& install_dir) {
  if (!IsOnLocalFixedDrive(core_path) || !IsOnLocalFixedDrive(install_dir)) return false;
  const std::wstring install = FinalFolderPath(install_dir);
  if (!IsSameOrInside(FinalFolderPath(core_path), install)) return false;
  std::wstring library_folder;
  if (!JoinPath(core_path, kCoreLibraryFolder, library_folder)) return false;
  if (GetFileAttributesW(library_folder.c_str()) == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND)
    return true;
  return IsSameOrInside(FinalFolderPath(library_folder), install);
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
  proxy.ConfineCoreToInstallDir();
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
