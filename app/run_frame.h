// The run frame of the entry function: COM initialised around the command-line
// parsing and the run phase.
#pragma once

#include <windows.h>
#include <objbase.h>

// Module provides bool ParseStartupArguments(const wchar_t*, HRESULT*) and
// HRESULT Run(int show_command). Returns the process's exit code.
template <typename Module>
HRESULT RunInComFrame(Module& module, int show_command) {
  HRESULT result = CoInitialize(nullptr);
  const bool com_initialized = SUCCEEDED(result);
  // COM set up differently by the .NET runtime is tolerated; the failure code
  // then stays the pending result.
  if (!com_initialized &&
      !(result == RPC_E_CHANGED_MODE && GetModuleHandleW(L"Mscoree.dll") != nullptr)) {
    return result;
  }
  if (module.ParseStartupArguments(GetCommandLineW(), &result)) result = module.Run(show_command);
  if (com_initialized) CoUninitialize();
  return result;
}
