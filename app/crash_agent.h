// Hook-up of the client's crash-reporting agent.
#pragma once

class CAppModule;

// Last step of constructing the application object: parses the command line
// (the role decides the hook-up), then hooks the process up to the agent.
void StartCrashAgent(CAppModule& app);

// Names the process to the agent (never in the launcher role).
void SetCrashAgentProcessName(int process_type, const wchar_t* name);
