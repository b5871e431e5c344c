#include "command_line.h"

#include <windows.h>

#include <cwctype>
#include <string_view>

#include "debug_log.h"
#include "process_roles.h"

namespace {

constexpr std::wstring_view kLegacyMeetingPrefix = L"parlane://start_meeting/?";
constexpr std::wstring_view kMeetingPrefix = L"parlane://start_meeting?";
constexpr std::wstring_view kScheme = L"parlane:";

struct RoleLibrary {
  const wchar_t* file_name;
  ProcessRole role;
};

constexpr RoleLibrary kRoleLibraries[] = {
    {L"parlane.dll", kRoleMainClient},
    {L"brindle.dll", kRoleCompanion},
    {L"morvath.dll", kRoleRecording},
    {L"varrow.dll", kRoleRemoteControl},
    {L"parlanelauncher.dll", kRoleLauncher},
    {L"quillet.dll", kRoleCodecLoader},
    {L"ostrand.dll", kRolePackageUpdate},
    {L"dermond.dll", kRoleFileDeltaUpdate},
    {L"slatefinch.dll", kRolePresentationDetection},
    {L"glimmerby.dll", kRoleDxgiDetection},
};

using CommandLineToArgvFn = LPWSTR*(WINAPI*)(LPCWSTR, int*);

std::vector<std::wstring> SplitCommandLine(CommandLineToArgvFn split, const wchar_t* command_line) {
  std::vector<std::wstring> argv;
  int count = 0;
  LPWSTR* pieces = split ? split(command_line, &count) : nullptr;
  if (!pieces) return argv;
  argv.assign(pieces, pieces + count);
  LocalFree(pieces);
  return argv;
}

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::towlower(text[i]) != std::towlower(prefix[i])) return false;
  }
  return true;
}

// Scans the original arguments; returns false when a "--module" value
// without a path separator ends the scan.
bool ScanArgument(size_t index, const std::wstring& argument, const std::wstring& exe_path,
                  int& process_type) {
  DebugLogFormat(L"  %d argv[%d]=%s\n", 116, static_cast<int>(index),
                 RedactMeetingLink(argument).c_str());
  const size_t equals = argument.rfind(L'=');
  if (equals == std::wstring::npos) {
    if (!exe_path.empty() && argument == exe_path) process_type = kRoleLauncher;
    return true;
  }
  if (argument.compare(0, equals, L"--module") != 0) return true;
  const std::wstring value = argument.substr(equals + 1);
  DebugLogFormat(L"  %d : %s\n", 130, value.c_str());
  const size_t separator = value.find_last_of(L"/\\");
  if (separator == std::wstring::npos) return false;
  const std::wstring name = value.substr(separator + 1);
  for (const RoleLibrary& library : kRoleLibraries) {
    if (name == library.file_name) {
      process_type = library.role;
      break;
    }
  }
  return true;
}

}  // namespace

std::wstring GetExecutablePath() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return std::wstring(path, length);
}

bool ParseStartupArguments(const wchar_t* command_line, int64_t creation_time,
                           int64_t main_start_time, StartupArguments& args) {
  HMODULE shell = LoadLibraryW(L"shell32.dll");
  if (!shell) {
    OutputDebugStringW(L"Load shell32 failed.");
    return false;
  }
  const auto split = reinterpret_cast<CommandLineToArgvFn>(
      reinterpret_cast<void*>(GetProcAddress(shell, "CommandLineToArgvW")));
  args.argv = SplitCommandLine(split, command_line);
  const size_t original_count = args.argv.size();
  // Appended after the split, so that an unclosed quote in the original text
  // cannot swallow them.
  if (original_count > 0 && creation_time != 0 && main_start_time != 0) {
    args.argv.push_back(L"--creation_time=" + std::to_wstring(creation_time));
    args.argv.push_back(L"--main_start_time=" + std::to_wstring(main_start_time));
  }
  RewriteSchemeArgument(args.argv);
  DebugLogFormat(L"  Argc=%d\n", static_cast<int>(args.argv.size()));

  const std::wstring exe_path = GetExecutablePath();
  for (size_t i = 0; i < original_count; ++i) {
    if (!ScanArgument(i, args.argv[i], exe_path, args.process_type)) break;
  }
  DebugLogFormat(L"  %d : process_type(%d).\n", 158, args.process_type);
  return true;
}

void RewriteSchemeArgument(std::vector<std::wstring>& argv) {
  for (std::wstring& argument : argv) {
    if (argument.size() <= kLegacyMeetingPrefix.size() ||
        argument.compare(0, kLegacyMeetingPrefix.size(), kLegacyMeetingPrefix) != 0) {
      continue;
    }
    argument = std::wstring(kMeetingPrefix) + argument.substr(kLegacyMeetingPrefix.size());
    DebugLogFormat(L"**** Scheme(%s)\n", RedactMeetingLink(argument).c_str());
  }
}

bool IsMeetingLink(const std::wstring& argument) {
  // The URL handler starts us for any "parlane:" URL, whatever follows the
  // colon; a quoted argument may also keep spaces before it.
  const size_t start = argument.find_first_not_of(L' ');
  return start != std::wstring::npos && StartsWithNoCase(std::wstring_view(argument).substr(start), kScheme);
}

std::wstring RedactMeetingLink(const std::wstring& argument) {
  if (!IsMeetingLink(argument)) return argument;
  const size_t query = argument.find(L'?');
  if (query == std::wstring::npos) return argument;
  const size_t query_length = argument.size() - query - 1;
  return argument.substr(0, query + 1) + L"<" + std::to_wstring(query_length) + L">";
}

bool IsMutexPresent(const char* name) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
  const DWORD error = GetLastError();
  if (mutex) CloseHandle(mutex);
  return error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED;
}
