#include "path_hold.h"

#include "final_path.h"

namespace webview_app {
namespace {

// The share mode is kept only by handles with read, write or delete access;
// a folder's read access is listing it.
HANDLE OpenHeld(const std::wstring& path, bool folder) {
  return CreateFileW(path.c_str(), folder ? FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES : GENERIC_READ,
                     folder ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     folder ? FILE_FLAG_BACKUP_SEMANTICS : 0, nullptr);
}

bool SamePath(const std::wstring& a, const std::wstring& b) { return a.size() == b.size() && IsSameOrInside(a, b); }

}  // namespace

PathHold::~PathHold() { Release(); }

void PathHold::Release() {
  for (HANDLE handle : handles_) CloseHandle(handle);
  handles_.clear();
}

bool PathHold::Hold(const std::wstring& top, const std::wstring& file) {
  Release();
  if (!IsSameOrInside(file, top) || SamePath(file, top)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  // From the top down, so that each folder is held before the one inside it
  // is looked up through it.
  std::vector<std::wstring> paths;
  for (size_t end = top.size(); end != std::wstring::npos; end = file.find(L'\\', end + 1))
    paths.push_back(file.substr(0, end));
  paths.push_back(file);
  for (const std::wstring& path : paths) {
    const bool folder = &path != &paths.back();
    // A drive's root is named with its backslash, without it the volume.
    const HANDLE handle = OpenHeld(path.back() == L':' ? path + L"\\" : path, folder);
    DWORD error = GetLastError();
    if (handle != INVALID_HANDLE_VALUE) {
      handles_.push_back(handle);
      if (SamePath(FinalPathByHandle(handle), path)) continue;
      error = ERROR_ACCESS_DENIED;
    }
    Release();
    SetLastError(error);
    return false;
  }
  return true;
}

}  // namespace webview_app
