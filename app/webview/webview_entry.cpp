#include "webview_entry.h"

#include <functional>

#include "command_line_switches.h"
#include "library_export.h"
#include "path_join.h"
#include "webview_host.h"

namespace webview_app {
namespace {

using InitModuleFunction = void (*)(ITernCoreProxy* proxy, std::function<void(IKrvCore*)> set_core);

// The core is loaded only from an existing folder given by an absolute path
// on a local drive: never from a share, a device or a relative path, which a
// crafted command line could point anywhere.
bool IsLocalExistingFolder(const std::wstring& path) {
  if (!IsDrivePath(path)) return false;
  const wchar_t root[] = {path[0], L':', L'\\', L'\0'};
  const UINT drive_type = GetDriveTypeW(root);
  if (drive_type == DRIVE_REMOTE || drive_type == DRIVE_UNKNOWN || drive_type == DRIVE_NO_ROOT_DIR) return false;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

bool RunWebviewSubprocess(const wchar_t* arguments, const std::wstring& install_dir, TernCoreProxy& proxy) {
  proxy.SetInstallDir(install_dir.c_str());
  const std::vector<std::wstring> split = SplitArguments(arguments);
  std::wstring type;
  if (!GetSwitchValue(split, L"--type", type) || type.empty()) {
    proxy.SetCorePath(install_dir.c_str());
    return false;
  }
  std::wstring core_path;
  if (GetSwitchValue(split, L"--pn-core-path", core_path) && IsLocalExistingFolder(core_path))
    proxy.SetCorePath(core_path.c_str());
  // The plug-in process runs without the sandbox.
  proxy.Start(nullptr, nullptr, nullptr, nullptr, type != L"ppapi");
  return true;
}

HRESULT InitWebviewBroker(const std::wstring& install_dir, TernCoreProxy& proxy) {
  std::wstring broker_path;
  if (!JoinPath(install_dir, L"ParlaneWebBroker.dll", broker_path)) return E_ACCESSDENIED;
  const HMODULE broker = LoadLibraryW(broker_path.c_str());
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
