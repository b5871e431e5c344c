#pragma once

#include <string>

// Lines recorded by a test double, kept in memory for tests in the same
// process and, when the environment names a file, appended to that file for
// tests that run the executable.
class CallLog {
 public:
  explicit CallLog(const char* file_variable) : file_variable_(file_variable) {}

  void Add(const std::string& line);
  // Returns the lines recorded since the last call and forgets them.
  const char* Take();

 private:
  const char* file_variable_;
  std::string lines_;
  std::string taken_;
};

std::string Utf8(const wchar_t* text);
