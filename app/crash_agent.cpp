#include "crash_agent.h"

#include <windows.h>

#include "app_module.h"

void StartCrashAgent(CAppModule& app) { app.ParseStartupArguments(GetCommandLineW(), nullptr); }

void SetCrashAgentProcessName(int, const wchar_t*) {}
