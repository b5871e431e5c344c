/*
 * Splits a raw argument string with the platform splitter and finds the first matching switch in
 * the result.
 */
#include "command_line_switches.h"

#include <windows.h>
#include <shellapi.h>

namespace webview_app {

std::vector<std::wstring> SplitArguments(const wchar_t* arguments) {
  // A stand-in program name keeps the splitter's first-argument rules away
  // from the real arguments.
  const std::wstring command_line = std::wstring(L"program ") + (arguments != nullptr ? arguments : L"");
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(command_line.c_str(), &count);
  std::vector<std::wstring> split;
  if (argv == nullptr) return split;
  // Index 0 is the prepended program name, so copying starts at 1; the text --a=1 "b c" gives
  // {--a=1, b c}.
  for (int i = 1; i < count; ++i) split.emplace_back(argv[i]);
  LocalFree(argv);
  return split;
}

bool GetSwitchValue(const std::vector<std::wstring>& arguments, const std::wstring& name, std::wstring& value) {
  for (const std::wstring& argument : arguments) {
    if (argument == name) {
      value.clear();
      return true;
    }
    // The '=' has to follow the name directly: with name --log, --logfile=x is skipped and --log=x
    // gives x.
    if (argument.size() > name.size() && argument.compare(0, name.size(), name) == 0 && argument[name.size()] == L'=') {
      value = argument.substr(name.size() + 1);
      if (!value.empty() && (value[0] == L'"' || value[0] == L'\'')) {
        const size_t closing = value.find(value[0], 1);
        // An unclosed quote keeps the rest: "abc gives abc, while "a"b gives a, dropping what
        // follows the closing quote.
        value = value.substr(1, closing == std::wstring::npos ? std::wstring::npos : closing - 1);
      }
      return true;
    }
  }
  return false;
}

}  // namespace webview_app
