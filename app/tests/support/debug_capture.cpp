/*
 * Captures the current process's own debug output by installing a vectored exception handler that
 * catches the narrow and wide print exceptions. The handler stores their text, as UTF-8, in the
 * active capture under a mutex and resumes the thread that raised it. Only one capture is active
 * at a time: the constructor points a file-level pointer at the newest object and the destructor
 * clears it.
 */
#include "support/debug_capture.h"

#include <windows.h>

#include "utf8.h"

namespace {

constexpr DWORD kPrintException = 0x40010006;      // narrow debug string
constexpr DWORD kPrintExceptionWide = 0x4001000A;  // wide debug string

DebugOutputCapture* active_capture = nullptr;

}  // namespace

DebugOutputCapture::DebugOutputCapture() {
  active_capture = this;
  // A first argument of 1 puts this handler ahead of the process's other vectored handlers.
  handler_ = AddVectoredExceptionHandler(1, reinterpret_cast<PVECTORED_EXCEPTION_HANDLER>(&Handler));
}

DebugOutputCapture::~DebugOutputCapture() {
  RemoveVectoredExceptionHandler(handler_);
  active_capture = nullptr;
}

std::vector<std::string> DebugOutputCapture::entries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_;
}

void DebugOutputCapture::Add(std::string entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back(std::move(entry));
}

std::string DebugOutputCapture::text() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string all;
  for (const std::string& entry : entries_) all += entry;
  return all;
}

long __stdcall DebugOutputCapture::Handler(void* exception_pointers) {
  const EXCEPTION_RECORD* record = static_cast<EXCEPTION_POINTERS*>(exception_pointers)->ExceptionRecord;
  // The text pointer is the second parameter, so records with fewer than two parameters are passed
  // on.
  if (!active_capture || record->NumberParameters < 2) return EXCEPTION_CONTINUE_SEARCH;
  if (record->ExceptionCode == kPrintException) {
    active_capture->Add(reinterpret_cast<const char*>(record->ExceptionInformation[1]));
    // Continuing execution ends the handler search here, and the raising call returns.
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  if (record->ExceptionCode == kPrintExceptionWide) {
    active_capture->Add(WideToUtf8(reinterpret_cast<const wchar_t*>(record->ExceptionInformation[1])));
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  return EXCEPTION_CONTINUE_SEARCH;
}
