/*
 * Collects test-double call lines in memory and, when the named environment variable is set,
 * appends each to that file.
 */
#include "call_log.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

void CallLog::Add(const std::string& line) {
  lines_ += line;
  lines_ += '\n';
  if (const char* path = std::getenv(file_variable_)) {
    if (FILE* file = std::fopen(path, "ab")) {
      std::fprintf(file, "%s\n", line.c_str());
      std::fclose(file);
    }
  }
}

const char* CallLog::Take() {
  taken_.swap(lines_);
  lines_.clear();
  return taken_.c_str();
}

std::string Utf8(const wchar_t* text) {
  if (text == nullptr) return "(null)";
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(size_t(size > 0 ? size : 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, &utf8[0], size, nullptr, nullptr);
  // Drops the terminator that the -1 length counts; a failed conversion yields an empty string.
  utf8.resize(utf8.size() - 1);
  return utf8;
}
