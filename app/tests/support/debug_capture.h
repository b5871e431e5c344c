// Collects what the current process writes to the debugger output, one entry
// per call, as narrow (UTF-8) text.
#pragma once

#include <string>
#include <vector>

class DebugOutputCapture {
 public:
  DebugOutputCapture();
  ~DebugOutputCapture();
  DebugOutputCapture(const DebugOutputCapture&) = delete;
  DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

  const std::vector<std::string>& entries() const { return entries_; }
  // All entries joined.
  std::string text() const;
  void Clear() { entries_.clear(); }

 private:
  static long __stdcall Handler(void* exception_pointers);
  void* handler_ = nullptr;
  std::vector<std::string> entries_;
};
