// The application object: one per process, constructed before the entry
// function runs. Construction prepares the process; Run plays its role.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "command_line.h"
#include "install_info.h"
#include "process_module.h"

class CAppModule {
 public:
  // Start stamps, installation settings, current and library directory, the
  // default library search, search path, crash agent (which parses the
  // command line once).
  CAppModule();
  CAppModule(const CAppModule&) = delete;
  CAppModule& operator=(const CAppModule&) = delete;

  // Splits the command line and chooses the role; false only when the shell
  // library is missing. result is never written.
  bool ParseStartupArguments(const wchar_t* command_line, HRESULT* result);

  // Role preparations, then the process module is loaded, started and run.
  HRESULT Run(int show_command);

  void ReleaseProcessModule();

  const std::wstring& install_dir() const { return install_.install_dir; }
  const std::wstring& app_version() const { return install_.app_version; }
  int process_type() const { return args_.process_type; }

 private:
  InstallInfo install_;  // install_dir_, exe_dir_, app_version_, flags_
  StartupArguments args_;  // argc_, argv_, process_type_
  PNModuleHolder module_;
  StartStamps stamps_;  // creation_time_, main_start_time_
};

// Whether the module's process kind and type ask for the web broker.
bool ShouldStartWebBroker(parlane_process::PNModule& module);

// Whether flags select Direct3D pre-detection for the role.
bool ShouldPreDetectD3D(int process_type, uint32_t flags);
