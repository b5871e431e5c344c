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

// The version functions of the system's own VERSION.dll. That library is not
// one of Windows' known libraries: imported by name, a copy beside the
// executable would be loaded in its place, before any of our code runs.
struct VersionFunctions {
  decltype(&GetFileVersionInfoSizeW) get_info_size = nullptr;
  decltype(&GetFileVersionInfoW) get_info = nullptr;
  decltype(&VerQueryValueW) query_value = nullptr;
};

template <typename Function>
void LookUp(HMODULE library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

// Loaded once, by full path from the system folder, and kept; all null when
// that fails.
const VersionFunctions& SystemVersionFunctions() {
  static const VersionFunctions functions = [] {
    VersionFunctions found;
    wchar_t system_dir[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(system_dir, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return found;
    const HMODULE library = LoadLibraryW((std::wstring(system_dir, length) + L"\\version.dll").c_str());
    if (!library) return found;
    LookUp(library, "GetFileVersionInfoSizeW", found.get_info_size);
    LookUp(library, "GetFileVersionInfoW", found.get_info);
    LookUp(library, "VerQueryValueW", found.query_value);
    if (!found.get_info_size || !found.get_info || !found.query_value) found = VersionFunctions();
    return found;
  }();
  return functions;
}

}  // namespace

bool GetFileVersionString(const std::wstring& file, std::wstring& version) {
  const VersionFunctions& version_dll = SystemVersionFunctions();
  if (file.empty() || !version_dll.get_info_size) return false;
  DWORD handle = 0;
  const DWORD size = version_dll.get_info_size(file.c_str(), &handle);
  if (size == 0) return false;
  std::vector<BYTE> data(size);
  if (!version_dll.get_info(file.c_str(), 0, size, data.data())) return false;

  void* translations = nullptr;
  UINT translations_size = 0;
  if (!version_dll.query_value(data.data(), L"\\VarFileInfo\\Translation", &translations,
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
  if (!version_dll.query_value(data.data(), key.c_str(), &text, &text_length) || text_length == 0) {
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
