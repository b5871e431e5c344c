// Hook-up of the client's crash-reporting agent.
#pragma once

#include <string>

#include "fennick_agent.h"

class CAppModule;

// Last step of constructing the application object: parses the command line
// (the role decides the hook-up), then initialises the agent or attaches to
// the running crash handler, and publishes this process's pipe name.
void StartCrashAgent(CAppModule& app);

// Names the process to the agent (never in the launcher role).
void SetCrashAgentProcessName(int process_type, const std::wstring& install_dir,
                              const wchar_t* name);

// directory (or the executable's own directory when empty) + "\" +
// "ParlaneCrashHandler.exe".
std::wstring BuildCrashHandlerPath(const std::wstring& directory);

// Whether a process with this executable file name runs (letter case ignored).
bool IsProcessRunning(const wchar_t* executable_name);

// The folder of the rendezvous files under the user's roaming application
// data; empty when that folder is unknown, and then no file is read or written.
const std::wstring& GetRendezvousDir();

// The rendezvous folder under app_data; empty when app_data is not an
// absolute path or the folder would not fit 260 characters.
std::wstring RendezvousDirUnder(const std::wstring& app_data);

// The setters through which the agent installs its handlers: each one reaches
// the place where this program's faults of its kind land.
HandlerSetters CrashHandlerSetters();
