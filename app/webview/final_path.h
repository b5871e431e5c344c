// Where a path leads, as written or once links and junctions are followed,
// for checks that a link must not lead around.
#pragma once

#include <windows.h>

#include <string>

namespace webview_app {

// The final path of an open file or folder ("\\?\" form; links and junctions
// followed, "." and ".." resolved, short names expanded), without a final
// backslash; empty when it cannot be had.
std::wstring FinalPathByHandle(HANDLE handle);

// The final path of an existing folder, as FinalPathByHandle gives it; empty
// when the path names no folder or cannot be resolved.
std::wstring FinalFolderPath(const std::wstring& path);

// `path` made absolute as written, links not followed ("." and ".." resolved),
// without a final backslash; empty when it cannot be formed.
std::wstring AbsolutePath(const std::wstring& path);

// Whether `path` is `folder` or lies inside it; both are final paths, or both
// absolute paths, compared without regard to letter case. Nothing lies inside
// an empty folder path.
bool IsSameOrInside(const std::wstring& path, const std::wstring& folder);

}  // namespace webview_app
