#include "library_load.h"

#include <shlwapi.h>

HMODULE LoadLibraryRestricted(const std::wstring& path) {
  // A bare or relative name would be searched for in places an attacker may
  // control.
  if (path.empty() || PathIsRelativeW(path.c_str())) {
    SetLastError(ERROR_BAD_PATHNAME);
    return nullptr;
  }
  HMODULE library =
      LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_USER_DIRS);
  // Any other failure (a dependency missing: 126) stands: the standard order
  // would take the dependency from beside the executable or the search path.
  if (!library && GetLastError() == ERROR_INVALID_PARAMETER) library = LoadLibraryW(path.c_str());
  return library;
}
