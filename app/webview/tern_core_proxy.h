#pragma once

#include <string>

#include "browsing_service.h"
#include "folder_identity.h"

namespace webview_app {

// The proxy as the web broker sees it.
class ITernCoreProxy {
 public:
  virtual void Reserved(void* unused) = 0;
  virtual void SetCorePath(const wchar_t* path) = 0;
  virtual void SetVerifyFiles(bool verify) = 0;
  virtual void Start(const wchar_t* log_file, const wchar_t* user_data_dir, const wchar_t* user_agent_extra,
                     const wchar_t* proxy_text, bool sandboxed) = 0;
  virtual void StoreText(const wchar_t* text) = 0;
  virtual void StoreFlag(unsigned char flag) = 0;
  virtual void SetAcceptLanguages(const wchar_t* languages) = 0;
  virtual void SetOption(const char* name, bool value) = 0;
  virtual const char* GetCoreVersion() = 0;

 protected:
  ~ITernCoreProxy() = default;
};

// What the core start needs from the machine; tests replace it where the
// real thing cannot be staged (a processor without SSE3, a person closing a
// message box, a folder reached through a share, whose final path wine gives
// in drive form).
struct CoreStartPlatform {
  bool (*has_sse3)();
  int(WINAPI* message_box)(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
  FolderFinder find_folder;
};

CoreStartPlatform SystemCoreStartPlatform();

// Keeps the settings of the embedded browser core, loads the core and runs
// its browsing service.
class TernCoreProxy final : public ITernCoreProxy {
 public:
  explicit TernCoreProxy(const CoreStartPlatform& platform = SystemCoreStartPlatform());

  void Reserved(void* unused) override;
  void SetCorePath(const wchar_t* path) override;
  void SetVerifyFiles(bool verify) override;
  void Start(const wchar_t* log_file, const wchar_t* user_data_dir, const wchar_t* user_agent_extra,
             const wchar_t* proxy_text, bool sandboxed) override;
  void StoreText(const wchar_t* text) override;
  void StoreFlag(unsigned char flag) override;
  void SetAcceptLanguages(const wchar_t* languages) override;
  void SetOption(const char* name, bool value) override;
  const char* GetCoreVersion() override;

  void SetInstallDir(const wchar_t* directory);
  // From now on the core library loads only when it lies inside the install
  // directory, links followed, whatever the core path: in a browser
  // sub-process the core path comes from the command line. Otherwise only a
  // core path inside the install directory confines the core so.
  void ConfineCoreToInstallDir() { core_confined_ = true; }
  // Replaces any earlier observer; the observer is not owned.
  void SetObserver(IKrvCore* observer) { observer_ = observer; }

  // Digest check of the core's snapshot files.
  bool FilesVerify() const;
  static bool MDFile(const std::wstring& path, std::string& digest);

  IKrvCore* observer() const { return observer_; }
  BrowsingService* service() const { return service_; }
  const std::wstring& log_file() const { return log_file_; }
  const std::wstring& user_data_dir() const { return user_data_dir_; }
  const std::wstring& user_agent_extra() const { return user_agent_extra_; }
  const std::wstring& proxy_text() const { return proxy_text_; }
  const std::wstring& core_path() const { return core_path_; }
  const std::wstring& install_dir() const { return install_dir_; }
  bool sandboxed() const { return sandboxed_; }
  const std::string& accept_languages() const { return accept_languages_; }
  bool gpu_support() const { return gpu_support_; }

 private:
  void ReportError(int code, const wchar_t* text) const;
  void StartBrowsingService(HMODULE core, SandboxInterfaceInfo* sandbox_info);

  CoreStartPlatform platform_;
  IKrvCore* observer_ = nullptr;
  std::wstring log_file_;
  std::wstring user_data_dir_;
  std::wstring user_agent_extra_;
  std::wstring stored_text_;
  std::wstring proxy_text_;
  std::wstring core_path_;
  std::wstring install_dir_;
  bool core_confined_ = false;
  bool sandboxed_ = false;
  bool verify_files_ = false;
  unsigned char stored_flag_ = 0;
  std::string accept_languages_;
  bool gpu_support_ = true;
  std::string core_version_;
  // Kept for the life of the process, never released.
  BrowsingService* service_ = nullptr;
};

// The process-wide proxy.
TernCoreProxy& TheTernCoreProxy();

}  // namespace webview_app
