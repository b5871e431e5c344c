/*
 * Tests for drive-letter paths and joins a base with a component in a fixed buffer: JoinPath
 * copies the base into a zeroed buffer, then AppendPathComponent extends it.
 */
#include "path_join.h"

#include <cwchar>

namespace webview_app {

bool IsDrivePath(const std::wstring& path) {
  // Shorter paths get a zero letter, which fails the letter test before indexes 1 and 2 are read.
  const wchar_t letter = path.size() >= 3 ? path[0] : L'\0';
  const bool ascii_letter = (letter >= L'a' && letter <= L'z') || (letter >= L'A' && letter <= L'Z');
  return ascii_letter && path[1] == L':' && path[2] == L'\\';
}

bool AppendPathComponent(wchar_t* buffer, size_t capacity, const wchar_t* component) {
  const size_t length = std::wcslen(buffer);
  if (length == 0) return true;
  const bool needs_separator = buffer[length - 1] != L'\\';
  const size_t added = (needs_separator ? 1 : 0) + std::wcslen(component);
  // Equality is refused too, keeping a place for the terminator: 250 characters plus 10 added is
  // rejected in 260.
  if (length + added >= capacity) return false;
  if (needs_separator) buffer[length] = L'\\';
  std::wcscpy(buffer + length + (needs_separator ? 1 : 0), component);
  return true;
}

bool JoinPath(const std::wstring& base, const wchar_t* component, std::wstring& path) {
  path.clear();
  wchar_t buffer[kPathBufferSize] = {};
  if (base.empty() || base.size() >= kPathBufferSize) return false;
  base.copy(buffer, base.size());
  if (!AppendPathComponent(buffer, kPathBufferSize, component)) return false;
  path = buffer;
  return true;
}

}  // namespace webview_app
