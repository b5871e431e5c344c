#include "webview_entry.h"

#include <algorithm>
#include <cwctype>
#include <functional>

#include "command_line.h"
#include "command_line_switches.h"
#include "library_export.h"
#include "local_drive.h"
#include "path_join.h"
#include "webview_host.h"

namespace webview_app {
namespace {

using InitModuleFunction = void (*)(ITernCoreProxy* proxy, std::function<void(IKrvCore*)> set_core);

// The absolute form of a drive path ("." and ".." resolved), lower case and
// without a final backslash; empty when it cannot be formed.
std::wstring ComparableFolder(const std::wstring& path) {
  wchar_t full[kPathBufferSize] = {};
  const DWORD length = GetFullPathNameW(path.c_str(), kPathBufferSize, full, nullptr);
  if (length == 0 || length >= kPathBufferSize) return {};
  std::wstring folder(full, length);
  while (folder.size() > 3 && folder.back() == L'\\') folder.pop_back();
  for (wchar_t& c : folder) c = static_cast<wchar_t>(std::towlower(c));
  return folder;
}

// The core is loaded only from an existing folder inside the installation
// directory, on a local fixed drive: a crafted command line could point it
// anywhere else.
bool IsCoreFolderOfInstallation(const std::wstring& core_path, const std::wstring& install_dir) {
  if (!IsOnLocalFixedDrive(core_path) || !IsOnLocalFixedDrive(install_dir)) return false;
  const std::wstring core = ComparableFolder(core_path);
  const std::wstring install = ComparableFolder(install_dir);
  if (core.empty() || install.empty() || core.compare(0, install.size(), install) != 0) return false;
  const bool inside = core.size() == install.size() || install.back() == L'\\' || core[install.size()] == L'\\';
  const DWORD attributes = GetFileAttributesW(core_path.c_str());
  return inside && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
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
