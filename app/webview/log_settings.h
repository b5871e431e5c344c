#pragma once

#include <cstdint>
#include <string>

#include "browsing_service.h"

namespace webview_app {

// Log files at or above this size are started afresh.
constexpr uint64_t kLogFileSizeLimit = 10 * 1024 * 1024;

// Gives the core its log file ("log-file", "log-severity" 3) when the path is
// usable, else only "log-severity" 99 (no logging). The path is checked
// before anything is removed or created through it. An empty path writes
// nothing.
void ApplyLogSettings(const std::wstring& log_file, BrowserSettings& settings);

// Removes the file when its size can be read and is at least `limit`.
bool DeleteFileIfLarger(const std::wstring& path, uint64_t limit);

// Creates the missing folders of the path and, when it names a file, the
// empty file.
bool EnsureLogFile(const std::wstring& path);

}  // namespace webview_app
