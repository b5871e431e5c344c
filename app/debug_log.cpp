#include "debug_log.h"

#include <cstdarg>
#include <cwchar>
#include <vector>

namespace {

constexpr std::size_t kFormatCapacity = 1024;
constexpr std::size_t kLineCapacity = 260;

// The runtime's _vsnwprintf keeps the Windows meaning of %s and %S in wide
// formats; it leaves a cut result unterminated, so the last slot is forced to 0.
std::wstring FormatBoundedV(std::size_t capacity, const wchar_t* format, va_list args) {
  std::vector<wchar_t> buffer(capacity, L'\0');
  _vsnwprintf(buffer.data(), capacity - 1, format, args);
  buffer[capacity - 1] = L'\0';
  return buffer.data();
}

}  // namespace

void DebugLogFormat(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const std::wstring line = FormatBoundedV(kFormatCapacity, format, args);
  va_end(args);
  OutputDebugStringW(line.c_str());
}

std::wstring FormatBounded(std::size_t capacity, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring text = FormatBoundedV(capacity, format, args);
  va_end(args);
  return text;
}

void DebugLogBounded(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const std::wstring line = FormatBoundedV(kLineCapacity, format, args);
  va_end(args);
  OutputDebugStringW(line.c_str());
}
