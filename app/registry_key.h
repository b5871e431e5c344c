// A small owner of an open registry key with the typed queries the start-up
// needs.
#pragma once

#include <windows.h>

#include <string>

class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey() { Close(); }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  LONG Open(HKEY parent, const wchar_t* sub_key, REGSAM access);
  void Close();

  // ERROR_INVALID_DATA when the value is not a REG_DWORD of four bytes.
  LONG QueryDword(const wchar_t* name, DWORD& value) const;

  // Reads a REG_SZ or REG_EXPAND_SZ value (references left unexpanded) of at
  // most capacity characters with its terminator; the text ends at its first
  // terminator. ERROR_INVALID_DATA for another type, an odd byte length or a
  // text without its terminator; ERROR_MORE_DATA when it does not fit.
  LONG QueryString(const wchar_t* name, std::wstring& value, DWORD capacity) const;

 private:
  HKEY key_ = nullptr;
};
