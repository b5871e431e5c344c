#include "final_path.h"

#include <algorithm>
#include <cwctype>

namespace webview_app {
namespace {

// The longest path Windows forms, terminator included.
constexpr DWORD kLongestPathSize = 32768;

bool SameLetter(wchar_t a, wchar_t b) { return std::towlower(a) == std::towlower(b); }

}  // namespace

std::wstring FinalPathByHandle(HANDLE handle) {
  // A link may lead to a path longer than the one given.
  std::wstring final_path(kLongestPathSize, L'\0');
  const DWORD length =
      GetFinalPathNameByHandleW(handle, final_path.data(), kLongestPathSize, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  final_path.resize(length < kLongestPathSize ? length : 0);
  while (!final_path.empty() && final_path.back() == L'\\') final_path.pop_back();
  return final_path;
}

std::wstring FinalFolderPath(const std::wstring& path) {
  const HANDLE folder = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return {};
  BY_HANDLE_FILE_INFORMATION information = {};
  std::wstring final_path;
  if (GetFileInformationByHandle(folder, &information) && (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    final_path = FinalPathByHandle(folder);
  CloseHandle(folder);
  return final_path;
}

std::wstring AbsolutePath(const std::wstring& path) {
  std::wstring absolute(kLongestPathSize, L'\0');
  const DWORD length = path.empty() ? 0 : GetFullPathNameW(path.c_str(), kLongestPathSize, absolute.data(), nullptr);
  absolute.resize(length < kLongestPathSize ? length : 0);
  while (!absolute.empty() && absolute.back() == L'\\') absolute.pop_back();
  return absolute;
}

bool IsSameOrInside(const std::wstring& path, const std::wstring& folder) {
  if (folder.empty() || path.size() < folder.size() || !std::equal(folder.begin(), folder.end(), path.begin(), SameLetter)) return false;
  return path.size() == folder.size() || path[folder.size()] == L'\\';
}

}  // namespace webview_app
