#include "file_version.h"

#include <windows.h>

#include <cwchar>
#include <vector>

#include "command_line.h"
#include "debug_log.h"

namespace {

struct Translation {
  WORD language;
  WORD code_page;
};

}  // namespace

bool GetFileVersionString(const std::wstring& file, std::wstring& version) {
  if (file.empty()) return false;
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
  if (size == 0) return false;
  std::vector<BYTE> data(size);
  if (!GetFileVersionInfoW(file.c_str(), 0, size, data.data())) return false;

  void* translations = nullptr;
  UINT translations_size = 0;
  if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &translations,
                      &translations_size) ||
      translations_size < sizeof(Translation)) {
    return false;
  }
  const Translation first = *static_cast<const Translation*>(translations);
  const unsigned long language_code_page = first.language * 65536UL + first.code_page;
  const std::wstring key =
      FormatBounded(MAX_PATH, L"\\StringFileInfo\\%08lx\\%s", language_code_page, L"FileVersion");

  void* text = nullptr;
  UINT text_length = 0;
  if (!VerQueryValueW(data.data(), key.c_str(), &text, &text_length) || text_length == 0) {
    return false;
  }
  // The text ends at its stated length even where the resource holds no
  // terminator there.
  const wchar_t* characters = static_cast<const wchar_t*>(text);
  version.assign(characters, wcsnlen(characters, text_length));
  return true;
}

bool GetOwnFileVersion(std::wstring& version) {
  const std::wstring path = GetExecutablePath();
  if (path.empty()) return false;
  return GetFileVersionString(path, version);
}
