/*
 * Turns the proxy's log file path into core settings. The path is first normalised and checked for
 * reparse points; then an oversized log is deleted, and the file and its folders are created,
 * before the core is told to use it. A path that fails the check turns logging off instead.
 */
#include "log_settings.h"

#include "log_path.h"

namespace webview_app {
namespace {

constexpr int kLogSeverityInfo = 3;
constexpr int kLogSeverityDisabled = 99;

bool IsDirectory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Creates every missing folder of `path`; folders that cannot be created are
// noticed at the end, when `path` itself is not a folder.
bool CreateDirectories(const std::wstring& path) {
  for (size_t separator = path.find(L'\\'); separator != std::wstring::npos;
       separator = path.find(L'\\', separator + 1)) {
    // Index 0 is skipped so a path that starts with a backslash does not ask for an empty name;
    // C:\a\b tries C: and C:\a, then the call after the loop creates C:\a\b.
    if (separator > 0) CreateDirectoryW(path.substr(0, separator).c_str(), nullptr);
  }
  CreateDirectoryW(path.c_str(), nullptr);
  return IsDirectory(path);
}

}  // namespace

bool DeleteFileIfLarger(const std::wstring& path, uint64_t limit) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
  const uint64_t size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  // A file below the limit is never deleted; with the 10 MiB limit, a file of exactly 10485760
  // bytes is deleted.
  return size >= limit && DeleteFileW(path.c_str());
}

bool EnsureLogFile(const std::wstring& path) {
  const size_t separator = path.rfind(L'\\');
  // A path ending in a backslash names a folder, so only the folders are created.
  const bool names_file = separator == std::wstring::npos || separator + 1 < path.size();
  if (!names_file) return CreateDirectories(path.substr(0, separator));
  if (separator != std::wstring::npos && separator > 0 && !CreateDirectories(path.substr(0, separator)))
    return false;
  // OPEN_ALWAYS creates an empty file or opens the existing one without truncating it.
  const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

void ApplyLogSettings(const std::wstring& log_file, BrowserSettings& settings) {
  if (log_file.empty()) return;
  std::wstring path = log_file;
  if (!IsLogPathUsable(path)) {
    settings.SetInt("log-severity", kLogSeverityDisabled);
    return;
  }
  // The results of both calls are ignored, so the core still receives the path when deletion or
  // creation fails.
  DeleteFileIfLarger(path, kLogFileSizeLimit);
  EnsureLogFile(path);
  settings.SetWideString("log-file", path.c_str());
  settings.SetInt("log-severity", kLogSeverityInfo);
}

}  // namespace webview_app
