// Conversions between the executable's UTF-16 texts and the UTF-8 texts that
// the process module takes.
#pragma once

#include <string>

// The UTF-8 form of a wide text (empty for an empty input).
std::string WideToUtf8(const std::wstring& wide);

// Strict conversion: false for malformed UTF-8.
bool Utf8ToWide(const std::string& utf8, std::wstring& wide);
