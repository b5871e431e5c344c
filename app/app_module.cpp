#include "app_module.h"

#include "crash_agent.h"
#include "d3d_predetect.h"
#include "debug_log.h"
#include "install_integrity.h"
#include "library_load.h"
#include "process_roles.h"
#include "search_path.h"
#include "webview_host.h"
#include "windows_version.h"

CAppModule::CAppModule() {
  stamps_ = RecordStartStamps();
  ReadInstallInfo(install_);
  SetCurrentDirectoryW(install_.install_dir.c_str());
  SetDllDirectoryW(install_.install_dir.c_str());
  RestrictDefaultLibrarySearch();
  PrependInstallDirToPath(install_.exe_dir, install_.install_dir);
  StartCrashAgent(*this);
}

bool CAppModule::ParseStartupArguments(const wchar_t* command_line, HRESULT*) {
  return ::ParseStartupArguments(command_line, stamps_.creation_time, stamps_.main_start_time,
                                 args_);
}

HRESULT CAppModule::Run(int) {
  DebugLogFormat(L"**** AppModule::Run(%d:%d:%d) ****\n", static_cast<int>(install_.flags),
                 args_.process_type, static_cast<int>(args_.argv.size()));
  if (ShouldPreDetectD3D(args_.process_type, install_.flags) && IsWindows10OrLater()) {
    StartPreDetectD3D();
  }
  if (args_.process_type == kRoleLauncher) {
    PreCheckAppIntegrity(install_);
    CheckAppIntegrity(install_);
  }
  module_ = LoadProcessModule(install_.install_dir, args_.argv);
  if (!module_) {
    DebugLogLine("LoadParlaneModule failed");
    return E_ACCESSDENIED;
  }
  OutputDebugStringW(L"---- Load module finish ----\n");
  const int type = module_->GetType();
  const int process = module_->GetProcess();
  DebugLogLine("module process:", process, " module type:", type);

  const int started = module_->Start();
  if (started != 0) {
    DebugLogLine("Startup failed: ", started);
    module_.reset();
    return 0;
  }
  if (ShouldStartWebBroker(*module_)) {
    const HRESULT broker = webview_app::InitWebviewBroker(install_.install_dir);
    if (FAILED(broker)) {
      module_.reset();
      return broker;
    }
  } else {
    SetCrashAgentProcessName(args_.process_type, install_.install_dir, L"corvane_process");
  }
  module_->Run();
  module_.reset();
  return 0;
}

void CAppModule::ReleaseProcessModule() { module_.reset(); }

bool ShouldStartWebBroker(parlane_process::PNModule& module) {
  return module.GetProcess() == 0 || (module.GetProcess() == 1 && module.GetType() == 8) ||
         (module.GetProcess() == 2 && module.GetType() == 1);
}

bool ShouldPreDetectD3D(int process_type, uint32_t flags) {
  return (process_type == kRoleMainClient && (flags & 1)) ||
         (process_type == kRoleLauncher && (flags & 2)) ||
         (process_type == kRoleCodecLoader && (flags & 4));
}
