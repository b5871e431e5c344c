#pragma once

#include <string>

#include <windows.h>

namespace webview_app {

// Rewrites a log path to its long form in place. Pipe paths stay as they are;
// a "\??\" prefix is kept; "\Device\" paths fail. On failure the path is
// unchanged.
bool NormalizeLogPath(std::wstring& path);

// ERROR_SUCCESS when the path or one of its existing parent folders is a
// reparse point (junction, symbolic link), ERROR_NOT_A_REPARSE_POINT when none
// is, ERROR_INVALID_NAME for a relative path, or the error that stopped the
// walk.
DWORD FindReparsePointOnPath(const std::wstring& path);

// Normalises `path` in place and accepts it when nothing on it is a reparse
// point, so that the log cannot be redirected to another place.
bool IsLogPathUsable(std::wstring& path);

}  // namespace webview_app
