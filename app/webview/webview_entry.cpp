#include "webview_entry.h"

#include <algorithm>
#include <functional>

#include "command_line.h"
#include "command_line_switches.h"
#include "debug_log.h"
#include "final_path.h"
#include "folder_identity.h"
#include "library_export.h"
#include "library_load.h"
#include "local_drive.h"
#include "path_join.h"
#include "utf8.h"
#include "webview_host.h"

namespace webview_app {
namespace {

using InitModuleFunction = void (*)(ITernCoreProxy* proxy, std::function<void(IKrvCore*)> set_core);

// The folder inside the core path that holds the core library.
constexpr wchar_t kCoreLibraryFolder[] = L"webview";

// Why a core path is refused, the system error that stands for it, and
// whether that is about the installation folder rather than the core path;
// no reason when it is taken.
struct CorePathRefusal {
  const char* reason = nullptr;
  DWORD error = 0;
  bool about_installation = false;
};

// The folder `path` resolves to; the refusal `reason` with the system error
// when it does not resolve.
std::wstring ResolveFolder(const std::wstring& path, const char* reason, CorePathRefusal& refusal) {
  const std::wstring final_path = FindFolder(path).final_path;
  if (final_path.empty()) refusal = {reason, GetLastError()};
  return final_path;
}

// The core is loaded only from an existing folder inside the installation
// directory, on a local fixed drive: a crafted command line could point it
// anywhere else. Folders are compared by their final paths, so that a link
// inside the installation cannot lead the core out of it: neither the core
// path nor the folder in it that the core library lies in, which may be a
// link of its own. Without that folder there is nothing to follow, and the
// core does not load. The library file, which may be a link too, is checked
// as it is loaded.
CorePathRefusal CheckCoreFolder(const std::wstring& core_path, const std::wstring& install_dir) {
  if (!IsOnLocalFixedDrive(install_dir))
    return {"installation not an absolute path on a local fixed drive", ERROR_ACCESS_DENIED, true};
  if (!IsOnLocalFixedDrive(core_path))
    return {"core path not an absolute path on a local fixed drive", ERROR_ACCESS_DENIED};
  CorePathRefusal refusal;
  const std::wstring install = ResolveFolder(install_dir, "installation folder not found", refusal);
  if (refusal.reason != nullptr) return {refusal.reason, refusal.error, true};
  const std::wstring core = ResolveFolder(core_path, "core folder not found", refusal);
  if (refusal.reason != nullptr) return refusal;
  if (!IsSameOrInside(core, install)) return {"core folder outside the installation", ERROR_ACCESS_DENIED};
  std::wstring library_folder;
  if (!JoinPath(core_path, kCoreLibraryFolder, library_folder))
    return {"core path too long", ERROR_FILENAME_EXCED_RANGE};
  if (GetFileAttributesW(library_folder.c_str()) == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND)
    return {};
  const std::wstring library = ResolveFolder(library_folder, "webview folder not resolved", refusal);
  if (refusal.reason != nullptr) return refusal;
  if (!IsSameOrInside(library, install)) return {"webview folder outside the installation", ERROR_ACCESS_DENIED};
  return {};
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
  if (GetSwitchValue(split, L"--pn-core-path", core_path) && !core_path.empty()) {
    const CorePathRefusal refusal = CheckCoreFolder(core_path, install_dir);
    if (refusal.reason != nullptr) {
      // A refused core is not started at all.
      DebugLogLine("RunWebviewSubprocess core path refused: ", refusal.reason, ", path: ",
                   WideToUtf8(refusal.about_installation ? install_dir : core_path), ", error: ",
                   static_cast<unsigned long>(refusal.error));
      return true;
    }
    proxy.SetCorePath(core_path.c_str());
  }
  proxy.ConfineCoreToInstallDir();
  // The plug-in process runs without the sandbox.
  proxy.Start(nullptr, nullptr, nullptr, nullptr, type != L"ppapi");
  return true;
}

HRESULT InitWebviewBroker(const std::wstring& install_dir, TernCoreProxy& proxy) {
  std::wstring broker_path;
  HMODULE broker = nullptr;
  DWORD error = install_dir.empty() ? ERROR_PATH_NOT_FOUND : ERROR_FILENAME_EXCED_RANGE;
  if (JoinPath(install_dir, L"ParlaneWebBroker.dll", broker_path)) {
    // Loaded into the main client: none of its dependencies may come from
    // beside the executable or the search path.
    broker = LoadLibraryRestricted(broker_path);
    error = GetLastError();
  }
  if (broker == nullptr) {
    DebugLogLine("InitWebviewBroker load failed: ", WideToUtf8(broker_path.empty() ? install_dir : broker_path),
                 ", error: ", static_cast<unsigned long>(error));
    return E_ACCESSDENIED;
  }
  const auto init_module = FindExport<InitModuleFunction>(broker, "InitModule");
  if (init_module == nullptr) {
    DebugLogLine("InitWebviewBroker find InitModule func failed: ", WideToUtf8(broker_path));
    return E_NOTIMPL;
  }
  init_module(&proxy, [&proxy](IKrvCore* core) { proxy.SetObserver(core); });
  return S_OK;
}

HRESULT InitWebviewBroker(const std::wstring& install_dir) { return InitWebviewBroker(install_dir, TheTernCoreProxy()); }

}  // namespace webview_app

bool RunWebviewSubprocess(const wchar_t* command_line, const std::wstring& install_dir) {
  return webview_app::RunWebviewSubprocess(command_line, install_dir, webview_app::TheTernCoreProxy());
}
