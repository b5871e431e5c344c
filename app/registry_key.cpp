/*
 * Wraps one HKEY. Open closes any earlier key first, Close may be called any number of times, and
 * each query checks type and size before it writes its output, which stays untouched on any error.
 */
#include "registry_key.h"

#include <cwchar>
#include <vector>

LONG RegistryKey::Open(HKEY parent, const wchar_t* sub_key, REGSAM access) {
  Close();
  return RegOpenKeyExW(parent, sub_key, 0, access, &key_);
}

void RegistryKey::Close() {
  if (key_) RegCloseKey(key_);
  key_ = nullptr;
}

LONG RegistryKey::QueryDword(const wchar_t* name, DWORD& value) const {
  DWORD type = 0;
  DWORD data = 0;
  DWORD size = sizeof(data);
  const LONG error =
      RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
  if (error != ERROR_SUCCESS) return error;
  // A REG_DWORD shorter than four bytes would leave part of data at zero, hence the size check.
  if (type != REG_DWORD || size != sizeof(data)) return ERROR_INVALID_DATA;
  value = data;
  return ERROR_SUCCESS;
}

LONG RegistryKey::QueryString(const wchar_t* name, std::wstring& value, DWORD capacity) const {
  std::vector<wchar_t> buffer(capacity, L'\0');
  DWORD type = 0;
  DWORD size = capacity * sizeof(wchar_t);
  const LONG error =
      RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
  if (error != ERROR_SUCCESS) return error;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
  const DWORD characters = size / sizeof(wchar_t);
  // Example: "ab" stored with its terminator is 6 bytes, 3 characters, the last one zero; stored
  // as 4 bytes it is refused.
  if (size % sizeof(wchar_t) != 0 || characters == 0 || buffer[characters - 1] != L'\0') {
    return ERROR_INVALID_DATA;
  }
  // Like Windows' own readers of such text, take it only up to its first
  // terminator: what follows an embedded one is not part of it.
  value.assign(buffer.data(), wcsnlen(buffer.data(), characters));
  return ERROR_SUCCESS;
}
