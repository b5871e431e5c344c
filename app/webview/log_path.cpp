#include "log_path.h"

#include <cwctype>
#include <vector>

#include "path_join.h"

namespace webview_app {
namespace {

constexpr wchar_t kNtPrefix[] = L"\\??\\";
constexpr wchar_t kDosDevicePrefix[] = L"\\\\.\\";
constexpr wchar_t kDevicePrefix[] = L"\\Device\\";

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
  size_t i = 0;
  for (; prefix[i] != L'\0'; ++i) {
    if (i >= text.size() || std::towlower(text[i]) != std::towlower(prefix[i])) return false;
  }
  return true;
}

bool IsPipePath(const std::wstring& path) {
  const size_t start = StartsWithNoCase(path, kNtPrefix) ? 4 : 0;
  return StartsWithNoCase(path.substr(start), L"pipe\\");
}

bool IsMissingPathError(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME;
}

// The long form of a path whose leading part exists; missing trailing parts
// are kept as they are.
bool LongForm(const std::wstring& path, std::wstring& long_form) {
  if (path.empty()) return false;
  std::vector<wchar_t> buffer(260);
  DWORD length;
  // A return at or above the buffer size is the size needed, so the buffer doubles until the path
  // fits; 0 means failure.
  while ((length = GetLongPathNameW(path.c_str(), buffer.data(), DWORD(buffer.size()))) >= buffer.size())
    buffer.resize(buffer.size() * 2);
  if (length != 0) {
    long_form.assign(buffer.data(), length);
    return true;
  }
  const size_t split = path.rfind(L'\\');
  // Only a missing part leads upward: for C:\logs\new\a.log with new absent, C:\logs\new is
  // normalised recursively and \a.log is appended unchanged.
  if (!IsMissingPathError(GetLastError()) || split == std::wstring::npos) return false;
  std::wstring head = path.substr(0, split);
  if (!NormalizeLogPath(head)) return false;
  long_form = head + path.substr(split);
  return true;
}

}  // namespace

bool NormalizeLogPath(std::wstring& path) {
  if (IsPipePath(path)) return true;

  const bool nt_form = StartsWithNoCase(path, kNtPrefix);
  bool added_dos_device = false;
  std::wstring working;
  if (nt_form) {
    working = path.substr(4);
    if (!IsDrivePath(working)) {
      working = kDosDevicePrefix + working;
      added_dos_device = true;
    }
  } else if (StartsWithNoCase(path, kDevicePrefix)) {
    return false;
  } else {
    working = path;
  }

  std::wstring long_form;
  if (!LongForm(working, long_form)) return false;
  if (added_dos_device && StartsWithNoCase(long_form, kDosDevicePrefix)) long_form.erase(0, 4);
  path = nt_form ? kNtPrefix + long_form : long_form;
  return true;
}

DWORD FindReparsePointOnPath(const std::wstring& path) {
  if (IsPipePath(path)) return ERROR_NOT_A_REPARSE_POINT;

  std::wstring current = path;
  const bool nt_form = StartsWithNoCase(current, kNtPrefix);
  if (nt_form) current.erase(0, 4);
  bool device_form = false;
  if (current.size() >= 8 && StartsWithNoCase(current, kDevicePrefix)) {
    current.erase(0, 8);
    device_form = true;
  }
  const bool drive_form = IsDrivePath(current);
  if (!drive_form && !device_form && !nt_form) return ERROR_INVALID_NAME;
  // Non-drive forms are reached through \\.\, so \Device\X\a becomes \\.\X\a.
  if (!drive_form) current = kDosDevicePrefix + current;

  bool moved_up = false;
  for (;;) {
    const DWORD attributes = GetFileAttributesW(current.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      // The first reparse attribute found, whether on the path itself or on any existing parent,
      // ends the walk.
      if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return ERROR_SUCCESS;
    } else {
      const DWORD error = GetLastError();
      // Missing parts are skipped, so a log file or folder not yet created is checked through the
      // parents that do exist.
      if (!IsMissingPathError(error)) {
        // A device right under "\\.\" cannot be queried like a folder.
        const bool names_device = moved_up && !drive_form && current.rfind(L'\\') == 3;
        return names_device ? ERROR_NOT_A_REPARSE_POINT : error;
      }
    }
    const size_t cut = current.rfind(L'\\');
    // A cut at index 2 or lower would leave only a drive letter or part of the prefix, so the walk
    // ends there; for C:\a the cut is 2.
    if (cut == std::wstring::npos || cut <= 2) return ERROR_NOT_A_REPARSE_POINT;
    current.resize(cut);
    moved_up = true;
  }
}

bool IsLogPathUsable(std::wstring& path) {
  // The result is ignored: a path that cannot be lengthened is still checked as written.
  NormalizeLogPath(path);
  return FindReparsePointOnPath(path) == ERROR_NOT_A_REPARSE_POINT;
}

}  // namespace webview_app
