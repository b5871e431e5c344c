#pragma once

#include <cstddef>
#include <string>

namespace webview_app {

// "X:\..." with an ASCII drive letter: an absolute path on a drive, not a
// share, a device or a relative path.
bool IsDrivePath(const std::wstring& path);

// Paths are built in buffers of this many characters, terminator included.
constexpr size_t kPathBufferSize = 260;

// Appends `component` to the text in `buffer`, inserting a backslash when the
// text does not end with one. An empty buffer stays empty. Returns false, and
// leaves the buffer unchanged, when the result would not fit `capacity`.
bool AppendPathComponent(wchar_t* buffer, size_t capacity, const wchar_t* component);

// `base` joined with `component` in a path buffer. False when the base is
// empty or the path does not fit; `path` is then empty, so that nothing is
// ever opened or loaded through a bare name or a cut path.
bool JoinPath(const std::wstring& base, const wchar_t* component, std::wstring& path);

}  // namespace webview_app
