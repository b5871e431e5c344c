// Diagnostics of the executable: everything goes to the debugger output.
#pragma once

#include <cstddef>
#include <sstream>
#include <string>

#include <windows.h>

// Joins the pieces (texts unchanged, integers in decimal) into one narrow line
// ending in "\n" and writes it to the debugger output.
template <typename... Pieces>
void DebugLogLine(const Pieces&... pieces) {
  std::ostringstream line;
  (line << ... << pieces);
  line << '\n';
  OutputDebugStringA(line.str().c_str());
}

// printf-style wide line ("%s" a wide text, "%S" a narrow one), cut at 1023
// characters, written to the debugger output.
void DebugLogFormat(const wchar_t* format, ...);

// Formats into a text of at most capacity - 1 characters; a longer result is
// cut at its end.
std::wstring FormatBounded(std::size_t capacity, const wchar_t* format, ...);

// Writes one FormatBounded line of 260 characters to the debugger output.
void DebugLogBounded(const wchar_t* format, ...);
