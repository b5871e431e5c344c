// The process command line: split into arguments, start stamps appended,
// legacy meeting links rewritten, process role chosen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct StartupArguments {
  std::vector<std::wstring> argv;
  int process_type = 0;  // ProcessRole; a role once found is never reset
};

// Splits command_line (with the shell's CommandLineToArgvW) into args.argv,
// appends "--creation_time=" and "--main_start_time=" as two separate
// arguments when both stamps are non-zero, rewrites meeting links and sets
// args.process_type from the original arguments. False only when shell32.dll
// cannot be loaded.
bool ParseStartupArguments(const wchar_t* command_line, int64_t creation_time,
                           int64_t main_start_time, StartupArguments& args);

// Rewrites "parlane://start_meeting/?..." to "parlane://start_meeting?...".
void RewriteSchemeArgument(std::vector<std::wstring>& argv);

// Whether the argument is a link of the client's own URL scheme: "parlane:"
// in any letter case, after any leading spaces, whatever follows.
bool IsMeetingLink(const std::wstring& argument);

// A text fit for the debug output: the query of a meeting link (which may
// carry a passcode) is replaced by its length.
std::wstring RedactMeetingLink(const std::wstring& argument);

// Whether another process holds the named mutex.
bool IsMutexPresent(const char* name);

// The full path of the executable file, empty when it cannot be taken whole.
std::wstring GetExecutablePath();
