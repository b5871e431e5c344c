#pragma once

#include <string>
#include <vector>

namespace webview_app {

// Splits the arguments that follow the program name, with the platform's
// rules for quotes and backslashes.
std::vector<std::wstring> SplitArguments(const wchar_t* arguments);

// Looks for the first argument that is the switch `name` (leading dashes
// included), either alone (empty value) or as name=value. A value in single
// or double quotes loses them. A longer word that merely begins with the
// name, or the name inside another argument, is not the switch.
bool GetSwitchValue(const std::vector<std::wstring>& arguments, const std::wstring& name, std::wstring& value);

}  // namespace webview_app
