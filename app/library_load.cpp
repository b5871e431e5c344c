#include "library_load.h"

#include <shlwapi.h>

namespace {

// Loads with the restricted search `search`; the search `fallback` (0: the
// standard order) is tried only where the system refuses those flags as
// invalid. Any other failure (a dependency missing: 126) stands, as the
// fallback would take the dependency from beside the executable or the search
// path.
HMODULE LoadAbsolute(const std::wstring& path, DWORD search, DWORD fallback) {
  // A bare or relative name would be searched for in places an attacker may
  // control.
  if (path.empty() || PathIsRelativeW(path.c_str())) {
    SetLastError(ERROR_BAD_PATHNAME);
    return nullptr;
  }
  HMODULE library = LoadLibraryExW(path.c_str(), nullptr, search);
  if (!library && GetLastError() == ERROR_INVALID_PARAMETER) library = LoadLibraryExW(path.c_str(), nullptr, fallback);
  return library;
}

}  // namespace

HMODULE LoadLibraryRestricted(const std::wstring& path) {
  // Every such library lies in the installation directory, or beside the
  // executable in a flat installation, which registers no library folder:
  // its own folder is searched for that.
  return LoadAbsolute(path, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_USER_DIRS,
                      0);
}

HMODULE LoadLibrarySelfContained(const std::wstring& path) {
  return LoadAbsolute(path, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32,
                      LOAD_WITH_ALTERED_SEARCH_PATH);
}

void RestrictDefaultLibrarySearch() {
  using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
  const auto set_default = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
  if (set_default) set_default(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}
