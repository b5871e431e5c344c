/*
 * Rebuilds the process's Path. PrependInstallDirToPath reads it, FilterPathEntries drops each
 * entry lying inside the executable's folder but outside the installation directory, and the
 * result is stored behind the installation directory. Folder tests compare lower-cased text, so
 * "C:\App" matches "c:\app\bin".
 */
#include "search_path.h"

#include <windows.h>

#include <cstdlib>
#include <cwctype>
#include <sstream>

namespace {

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Whether the lower-case entry holds the lower-case folder followed by a
// folder boundary (C:\Apps does not lie in C:\App).
bool LiesInFolder(const std::wstring& entry, const std::wstring& folder) {
  // Every occurrence of folder is tried, wherever it sits in the entry, so one that fails the
  // boundary test does not hide a later one.
  for (size_t at = entry.find(folder); at != std::wstring::npos; at = entry.find(folder, at + 1)) {
    const size_t end = at + folder.size();
    // Example: folder "c:\app" matches "c:\app" and "c:\app\bin" but not "c:\apps"; a folder
    // ending in a separator needs no check after it.
    if (end == entry.size() || IsSeparator(entry[end]) || IsSeparator(folder.back())) return true;
  }
  return false;
}

}  // namespace

std::vector<std::wstring> SplitWide(const std::wstring& text, wchar_t delimiter) {
  std::vector<std::wstring> pieces;
  std::wistringstream stream(text);
  std::wstring piece;
  while (std::getline(stream, piece, delimiter)) pieces.push_back(piece);
  return pieces;
}

std::wstring FilterPathEntries(const std::wstring& path, const std::wstring& exe_dir,
                               const std::wstring& install_dir) {
  const std::wstring exe_lower = Lower(exe_dir);
  const std::wstring install_lower = Lower(install_dir);
  OutputDebugStringW((L"parlaneapp_path:" + exe_dir).c_str());
  OutputDebugStringW((L"install_dir_:" + install_dir).c_str());

  std::wstring kept;
  for (const std::wstring& piece : SplitWide(path, L';')) {
    if (piece.empty()) continue;
    const std::wstring lower = Lower(piece);
    // Without both directories there is no other version to keep out.
    const bool other_version = !exe_lower.empty() && !install_lower.empty() &&
                               LiesInFolder(lower, exe_lower) &&
                               !LiesInFolder(lower, install_lower);
    // Example: exe_dir C:\App and install_dir C:\App\2.0 remove C:\App\1.0 but keep C:\App\2.0\bin
    // and D:\Tools.
    if (other_version) {
      OutputDebugStringW(L"remove:");
      OutputDebugStringW(piece.c_str());
      OutputDebugStringW(L"\n");
      continue;
    }
    // Each kept entry is followed by ';', so a non-empty result always ends with one.
    kept += piece;
    kept += L';';
  }
  return kept;
}

void PrependInstallDirToPath(const std::wstring& exe_dir, const std::wstring& install_dir) {
  size_t size = 0;
  // With no buffer the call only reports the size needed, terminator included; zero means Path is
  // unset.
  _wgetenv_s(&size, nullptr, 0, L"Path");
  std::wstring value;
  if (size != 0) {
    std::wstring buffer(size, L'\0');
    _wgetenv_s(&size, buffer.data(), buffer.size(), L"Path");
    value = buffer.c_str();
  }
  if (!value.empty()) value = FilterPathEntries(value, exe_dir, install_dir);
  // Example: install_dir C:\App\2.0 and filtered "D:\Tools;" give "C:\App\2.0;D:\Tools;".
  const std::wstring new_path = install_dir.empty() ? value : install_dir + L";" + value;
  _wputenv_s(L"Path", new_path.c_str());
}
