// Holding a file and the folders above it where they are, so that a path
// checked once leads to the same file when it is read again: by the loader,
// which opens a library by its path's text.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace webview_app {

class PathHold {
 public:
  PathHold() = default;
  ~PathHold();
  PathHold(const PathHold&) = delete;
  PathHold& operator=(const PathHold&) = delete;

  // Opens each folder from `top` down to the one that holds `file`, and then
  // `file` for reading, by their final paths (`file` lies inside `top`), so
  // that none can be renamed, moved, deleted or replaced, nor the file
  // written, while they are held: no handle shares deletion, the file's
  // shares no writing either. False, with the last error set, when one
  // cannot be opened so, or is no longer what its final path names (a link
  // now, or something renamed in its place: ERROR_ACCESS_DENIED); nothing is
  // held then.
  bool Hold(const std::wstring& top, const std::wstring& file);

  // The held file's handle; INVALID_HANDLE_VALUE until Hold succeeds.
  HANDLE file() const { return handles_.empty() ? INVALID_HANDLE_VALUE : handles_.back(); }

 private:
  void Release();

  std::vector<HANDLE> handles_;
};

}  // namespace webview_app
