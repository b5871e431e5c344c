#include "tern_core_proxy.h"

#include <cpuid.h>

#include <algorithm>
#include <cstring>

#include "browsing_service_delegate.h"
#include "debug_log.h"
#include "final_path.h"
#include "folder_identity.h"
#include "library_export.h"
#include "library_load.h"
#include "path_hold.h"
#include "path_join.h"
#include "sandbox_info.h"
#include "utf8.h"

namespace webview_app {
namespace {

constexpr int kErrorCoreNotLoaded = 1;
constexpr int kErrorNoBrowsingService = 2;
constexpr int kErrorSnapshotDamaged = 3;
constexpr int kErrorNoSse3 = 4;

constexpr wchar_t kCoreLibrary[] = L"webview\\ParlaneWebCore.dll";
constexpr wchar_t kNoSse3Text[] = L"您的电脑不支持 Parlane 内置浏览器。";
constexpr wchar_t kReinstallText[] = L"Parlane 内置浏览器资源加载失败，请重新安装程序。";
constexpr wchar_t kReinstallCaption[] = L"资源初始化异常";

bool ProcessorHasSse3() {
  static const bool has_sse3 = [] {
    if (__get_cpuid_max(0, nullptr) < 1) return false;
    unsigned eax, ebx, ecx, edx;
    __cpuid(1, eax, ebx, ecx, edx);
    return (ecx & 1) != 0;
  }();
  return has_sse3;
}

std::wstring WithBackslashes(const wchar_t* path) {
  std::wstring text(path);
  std::replace(text.begin(), text.end(), L'/', L'\\');
  return text;
}

// A file with more than one name may have one outside the folder, which no
// path check sees.
bool HasOtherNames(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information = {};
  return !GetFileInformationByHandle(file, &information) || information.nNumberOfLinks > 1;
}

// Why the core did not load, the system error that stands for it, and
// whether that is about the installation folder rather than the core path.
struct CoreLoadFailure {
  const char* reason = "";
  DWORD error = 0;
  bool about_installation = false;
};

// The final path of the file at `path`, links followed; empty, with the last
// error set, when it cannot be opened.
std::wstring FinalFilePath(const std::wstring& path) {
  const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  const std::wstring final_path = FinalPathByHandle(file);
  const DWORD error = GetLastError();
  CloseHandle(file);
  SetLastError(error);
  return final_path;
}

// Loads the core only when the library file, links followed, lies inside the
// folder whose final path is `final_folder` and has no other name, and then
// by the final path that was checked. The loader reads that path's text
// again, so the file and every folder from `final_folder` down to it stay
// held meanwhile, where they are and as they are: neither a link swapped in
// for one of them nor another file is read. ERROR_ACCESS_DENIED for a core
// outside the folder, with another name, or whose path changed while it was
// checked. The final paths decide here, not what the folders are, which a
// share reports itself: a core library reached through a share is taken only
// from an installation reached through that share.
HMODULE LoadCoreInside(const std::wstring& library_path, const std::wstring& final_folder, CoreLoadFailure& failure) {
  const std::wstring final_path = FinalFilePath(library_path);
  if (final_path.empty()) {
    failure = {"library not opened", GetLastError()};
    return nullptr;
  }
  if (!IsSameOrInside(final_path, final_folder)) {
    failure = {"library outside the installation", ERROR_ACCESS_DENIED};
    return nullptr;
  }
  PathHold hold;
  if (!hold.Hold(final_folder, final_path)) {
    failure = {"library path not held", GetLastError()};
    return nullptr;
  }
  if (HasOtherNames(hold.file())) {
    failure = {"library has another name", ERROR_ACCESS_DENIED};
    return nullptr;
  }
  HMODULE core = LoadLibrarySelfContained(final_path);
  if (core == nullptr) failure = {"library not loaded", GetLastError()};
  return core;
}

// Loads the core library under `core_path`, or says why not. An empty core
// path or one too long for the path buffer is never loaded: the first would
// name a bare library, the second a cut path. Nor is one that names no folder
// on a drive or a share, nor any core while the installation cannot be found,
// as neither could be told inside or outside the installation. A core in the
// installation, reached by any path, is held to it (`confined`: whatever the
// core path); one outside is loaded where it is.
HMODULE LoadCore(const std::wstring& core_path, const std::wstring& install_dir, bool confined, FolderFinder find_folder,
                 CoreLoadFailure& failure) {
  std::wstring library_path;
  if (core_path.empty()) {
    failure = {"no core path", ERROR_PATH_NOT_FOUND};
    return nullptr;
  }
  if (!JoinPath(core_path, kCoreLibrary, library_path)) {
    failure = {"core path too long", ERROR_FILENAME_EXCED_RANGE};
    return nullptr;
  }
  if (PlainAbsolutePath(core_path).empty()) {
    failure = {"core path neither on a drive nor on a share", ERROR_BAD_PATHNAME};
    return nullptr;
  }
  const FoundFolder installation = find_folder(install_dir);
  if (installation.final_path.empty()) {
    failure = {"installation folder not found", GetLastError(), true};
    return nullptr;
  }
  if (confined || LeadsFromInside(core_path, installation, find_folder))
    return LoadCoreInside(library_path, installation.final_path, failure);
  // The core's dependencies come only from its own folder and the system
  // folder, never from beside the executable or the search path.
  HMODULE core = LoadLibrarySelfContained(library_path);
  if (core == nullptr) failure = {"library not loaded", GetLastError()};
  return core;
}

}  // namespace

CoreStartPlatform SystemCoreStartPlatform() { return CoreStartPlatform{ProcessorHasSse3, MessageBoxW, FindFolder}; }

TernCoreProxy::TernCoreProxy(const CoreStartPlatform& platform) : platform_(platform) {}

void TernCoreProxy::Reserved(void*) {}

void TernCoreProxy::SetCorePath(const wchar_t* path) {
  if (path != nullptr) core_path_ = path;
}

void TernCoreProxy::SetVerifyFiles(bool verify) { verify_files_ = verify; }

void TernCoreProxy::StoreText(const wchar_t* text) {
  if (text != nullptr) stored_text_ = text;
}

void TernCoreProxy::StoreFlag(unsigned char flag) { stored_flag_ = flag; }

void TernCoreProxy::SetAcceptLanguages(const wchar_t* languages) {
  if (languages != nullptr) accept_languages_ = WideToUtf8(languages);
}

void TernCoreProxy::SetOption(const char* name, bool value) {
  if (name != nullptr && std::strcmp(name, "webview_support_gpu") == 0) gpu_support_ = value;
}

const char* TernCoreProxy::GetCoreVersion() { return core_version_.c_str(); }

void TernCoreProxy::SetInstallDir(const wchar_t* directory) {
  if (directory != nullptr) install_dir_ = directory;
}

void TernCoreProxy::ReportError(int code, const wchar_t* text) const {
  if (observer_ != nullptr) observer_->OnError(code, text);
}

void TernCoreProxy::Start(const wchar_t* log_file, const wchar_t* user_data_dir, const wchar_t* user_agent_extra,
                          const wchar_t* proxy_text, bool sandboxed) {
  if (!platform_.has_sse3()) {
    ReportError(kErrorNoSse3, kNoSse3Text);
    return;
  }
  if (verify_files_ && !FilesVerify()) {
    ReportError(kErrorSnapshotDamaged, kReinstallText);
    platform_.message_box(nullptr, kReinstallText, kReinstallCaption, MB_OK | MB_TOPMOST);
    return;
  }

  SandboxInterfaceInfo* sandbox_info = CreateSandboxInfo();
  sandboxed_ = sandboxed;
  if (log_file != nullptr) log_file_ = WithBackslashes(log_file);
  if (user_data_dir != nullptr) user_data_dir_ = WithBackslashes(user_data_dir);
  if (user_agent_extra != nullptr) user_agent_extra_ = user_agent_extra;
  if (proxy_text != nullptr) proxy_text_ = proxy_text;

  CoreLoadFailure failure;
  HMODULE core = LoadCore(core_path_, install_dir_, core_confined_, platform_.find_folder, failure);
  if (core == nullptr) {
    DebugLogLine("TernCoreProxy::Start core not loaded: ", failure.reason, ", path: ",
                 WideToUtf8(failure.about_installation ? install_dir_ : core_path_), ", error: ",
                 static_cast<unsigned long>(failure.error));
    const std::wstring text =
        FormatBounded(kPathBufferSize, L"GetLastError: %lu", static_cast<unsigned long>(failure.error));
    ReportError(kErrorCoreNotLoaded, text.c_str());
    FreeSandboxInfo(sandbox_info);
    return;
  }

  if (auto version_info = FindExport<CefVersionInfoFunction>(core, "cef_version_info")) {
    // The core numbers its version entries 4, 5, 7, 6 in reading order.
    core_version_.clear();
    for (int entry : {4, 5, 7, 6}) {
      if (!core_version_.empty()) core_version_ += '.';
      core_version_ += std::to_string(version_info(entry));
    }
  }

  StartBrowsingService(core, sandboxed ? sandbox_info : nullptr);
  FreeSandboxInfo(sandbox_info);
}

void TernCoreProxy::StartBrowsingService(HMODULE core, SandboxInterfaceInfo* sandbox_info) {
  auto get_service = FindExport<GetZQBrowsingServiceFunction>(core, "GetZQBrowsingService");
  BrowsingService* service = get_service != nullptr ? get_service() : nullptr;
  if (service == nullptr) {
    ReportError(kErrorNoBrowsingService, nullptr);
    return;
  }
  service_ = service;
  IZQBrowsingServiceDelegate* delegate = new BrowsingServiceDelegate(*this);
  service->SetSandboxInfo(sandbox_info);
  service->SetDelegate(delegate);
  if (observer_ != nullptr) observer_->OnBeforeServiceStart();
  service->Initialize();
  service->Run();
  if (observer_ != nullptr) observer_->OnServiceStarted();
}

TernCoreProxy& TheTernCoreProxy() {
  static TernCoreProxy proxy;
  return proxy;
}

}  // namespace webview_app
