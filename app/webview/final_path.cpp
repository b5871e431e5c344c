/*
 * Normalises Windows paths in two ways: FinalPathByHandle asks the system where an open handle
 * really leads, and PlainAbsolutePath rewrites a written path into absolute drive or UNC form
 * without following links. RootLength decides which leading part is the root, and
 * PlainAbsolutePath, ParentFolder and the trimming of backslashes never cut into it.
 * IsSameOrInside then compares two paths of the same kind by prefix.
 */
#include "final_path.h"

#include <algorithm>
#include <cwctype>

#include "path_join.h"

namespace webview_app {
namespace {

// The longest path Windows forms, terminator included.
constexpr DWORD kLongestPathSize = 32768;

bool SameLetter(wchar_t a, wchar_t b) { return std::towlower(a) == std::towlower(b); }

bool BeginsWith(const std::wstring& text, const std::wstring& prefix) {
  return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), SameLetter);
}

// The length of the root of an absolute path: "X:\" of a drive path, or
// "\\server\share" of a UNC path; 0 for any other form.
size_t RootLength(const std::wstring& path) {
  if (IsDrivePath(path)) return 3;
  if (path.size() < 3 || path[0] != L'\\' || path[1] != L'\\') return 0;
  const size_t server_end = path.find(L'\\', 2);
  // A missing server name, as in \\\x, or a path that ends right after the server, as in \\srv\,
  // has no root.
  if (server_end == std::wstring::npos || server_end == 2 || server_end + 1 == path.size()) return 0;
  // "\\?\" and "\\.\" name no server: a second prefix.
  const std::wstring server = path.substr(2, server_end - 2);
  if (server == L"?" || server == L".") return 0;
  const size_t share_end = path.find(L'\\', server_end + 1);
  // With no backslash after the share, the whole path is the root: \\srv\share and \\srv\share\a
  // both give 11.
  return share_end == std::wstring::npos ? path.size() : share_end;
}

}  // namespace

std::wstring FinalPathByHandle(HANDLE handle) {
  // A link may lead to a path longer than the one given.
  std::wstring final_path(kLongestPathSize, L'\0');
  const DWORD length =
      GetFinalPathNameByHandleW(handle, final_path.data(), kLongestPathSize, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  // A length at or above the buffer size is a required size rather than a path, and 0 is a
  // failure; in both cases the string ends up empty.
  final_path.resize(length < kLongestPathSize ? length : 0);
  if (final_path.empty()) return {};
  const bool drive_or_unc = BeginsWith(final_path, L"\\\\?\\") &&
                            (BeginsWith(final_path, L"\\\\?\\UNC\\") || IsDrivePath(final_path.substr(4)));
  if (!drive_or_unc) {
    SetLastError(ERROR_BAD_PATHNAME);
    return {};
  }
  while (final_path.back() == L'\\') final_path.pop_back();
  return final_path;
}

HANDLE OpenFolder(const std::wstring& path) {
  // Access 0 with backup semantics opens a folder for metadata queries only, and the full share
  // mode lets others go on using the folder, or even delete it, in the meantime.
  const HANDLE folder = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return folder;
  BY_HANDLE_FILE_INFORMATION information = {};
  // ERROR_DIRECTORY remains the error when the query succeeds but the target is a file; a failed
  // query reports its own error.
  DWORD error = ERROR_DIRECTORY;
  if (!GetFileInformationByHandle(folder, &information)) {
    error = GetLastError();
  } else if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    return folder;
  }
  // Closing first and setting the error afterwards keeps CloseHandle from overwriting the error
  // that the caller reads.
  CloseHandle(folder);
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

std::wstring PlainAbsolutePath(const std::wstring& path) {
  // Windows reads "/" as a backslash in a path.
  std::wstring plain = path;
  std::replace(plain.begin(), plain.end(), L'/', L'\\');
  for (const wchar_t* prefix : {L"\\\\?\\", L"\\\\.\\", L"\\??\\"}) {
    if (!BeginsWith(plain, prefix)) continue;
    plain.erase(0, 4);
    // \\?\UNC\srv\s becomes UNC\srv\s after the erase, then \\srv\s once the three letters are
    // replaced by a single backslash.
    if (BeginsWith(plain, L"UNC\\")) plain.replace(0, 3, L"\\");
    break;
  }
  // Checked before GetFullPathNameW, so relative paths and paths rooted on the current drive are
  // refused rather than resolved against the current directory.
  if (RootLength(plain) == 0) return {};
  std::wstring absolute(kLongestPathSize, L'\0');
  const DWORD length = GetFullPathNameW(plain.c_str(), kLongestPathSize, absolute.data(), nullptr);
  absolute.resize(length < kLongestPathSize ? length : 0);
  const size_t root = RootLength(absolute);
  if (root == 0) return {};
  while (absolute.size() > root && absolute.back() == L'\\') absolute.pop_back();
  return absolute;
}

std::wstring ParentFolder(const std::wstring& path) {
  const size_t root = RootLength(path);
  if (path.size() <= root) return {};
  const size_t last = path.find_last_of(L'\\');
  // max keeps the root intact: for C:\a, last is 2 and root is 3, giving C:\; C:\a\b gives C:\a.
  return path.substr(0, std::max(last, root));
}

bool IsSameOrInside(const std::wstring& path, const std::wstring& folder) {
  if (folder.empty() || path.size() < folder.size() || !std::equal(folder.begin(), folder.end(), path.begin(), SameLetter)) return false;
  // The backslash check keeps C:\ab from counting as inside C:\a.
  return path.size() == folder.size() || path[folder.size()] == L'\\';
}

}  // namespace webview_app
