// Collects what the current process writes to the debugger output (from any
// thread), one entry per call, as narrow (UTF-8) text.
#pragma once

#include <mutex>
#include <string>
#include <vector>

class DebugOutputCapture {
 public:
  DebugOutputCapture();
  ~DebugOutputCapture();
  DebugOutputCapture(const DebugOutputCapture&) = delete;
  DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

  std::vector<std::string> entries() const;
  // All entries joined.
  std::string text() const;

 private:
  static long __stdcall Handler(void* exception_pointers);
  void Add(std::string entry);
  void* handler_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};
