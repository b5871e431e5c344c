// The process's library search path: the installation directory first, and
// no entries into other versions beside the executable.
#pragma once

#include <string>
#include <vector>

// Pieces of text between delimiters; two delimiters in a row give an empty
// piece, a delimiter at the very end gives none.
std::vector<std::wstring> SplitWide(const std::wstring& text, wchar_t delimiter);

// Keeps the non-empty entries of a PATH text, each followed by ";", except
// those inside exe_dir that are not inside install_dir (compared without
// letter case, at folder boundaries). Logs the two directories and every
// removed entry.
std::wstring FilterPathEntries(const std::wstring& path, const std::wstring& exe_dir,
                               const std::wstring& install_dir);

// Stores install_dir + ";" + the filtered PATH as the process's PATH (without
// the leading entry when install_dir is empty).
void PrependInstallDirToPath(const std::wstring& exe_dir, const std::wstring& install_dir);
