// Where a path leads, as written or once links and junctions are followed,
// for checks that a link must not lead around.
#pragma once

#include <windows.h>

#include <string>

namespace webview_app {

// The final path of an open file or folder ("\\?\X:\..." or "\\?\UNC\...";
// links and junctions followed, "." and ".." resolved, short names expanded),
// without a final backslash; empty, with the last error set, when it cannot
// be had in either form.
std::wstring FinalPathByHandle(HANDLE handle);

// A handle on the existing folder at `path` (links followed) that answers
// queries only; INVALID_HANDLE_VALUE, with the last error set, when there is
// none (ERROR_DIRECTORY for a file).
HANDLE OpenFolder(const std::wstring& path);

// `path` made absolute as written, links not followed ("." and ".."
// resolved), in drive-letter ("X:\...") or UNC ("\\server\share...") form, a
// "\\?\", "\\.\" or "\??\" prefix taken off, and without a final backslash
// unless it is a drive's root; empty for any other form (relative, rooted on
// the current drive, a device or volume name).
std::wstring PlainAbsolutePath(const std::wstring& path);

// The folder above an absolute path as PlainAbsolutePath gives it; empty at
// its root (a drive's root or a share).
std::wstring ParentFolder(const std::wstring& path);

// Whether `path` is `folder` or lies inside it; both are final paths, or both
// absolute paths, compared without regard to letter case. Nothing lies inside
// an empty folder path.
bool IsSameOrInside(const std::wstring& path, const std::wstring& folder);

}  // namespace webview_app
