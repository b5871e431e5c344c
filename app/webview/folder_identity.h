// Telling a folder by what it is rather than by how a path spells it: a
// share, a mapped drive and a drive letter reach one folder through final
// paths that differ.
#pragma once

#include <windows.h>

#include <string>

namespace webview_app {

// A file's volume serial number and its identifier on that volume.
struct FileIdentity {
  ULONGLONG volume_serial = 0;
  FILE_ID_128 file_id = {};
};

bool operator==(const FileIdentity& a, const FileIdentity& b);

// The identity of an open file; false when the file system gives none to go
// by: a serial number or an identifier of 0 (wine gives serial 0, and the
// same identifier to several folders, on file systems other than those of
// its drives).
bool IdentityByHandle(HANDLE file, FileIdentity& identity);

// A folder as one of its paths found it.
struct FoundFolder {
  // As FinalPathByHandle gives it; empty when not found.
  std::wstring final_path;
  bool identified = false;
  FileIdentity identity;
};

// The existing folder at `path`, links followed; an empty final path, with
// the last error set (ERROR_PATH_NOT_FOUND where the system gave none), when
// there is none or its final path cannot be had.
FoundFolder FindFolder(const std::wstring& path);

using FolderFinder = FoundFolder (*)(const std::wstring& path);

// Whether `path`, or a folder above it as written, resolves (links followed)
// to `folder` or inside it: its final path lies in the folder's, or a folder
// on that final path is `folder` by identity. So every spelling of either
// path counts (short names, letter case, another drive letter, a share or a
// mapped drive), and so does a link on the path that leads out of the
// folder.
bool LeadsFromInside(const std::wstring& path, const FoundFolder& folder, FolderFinder find = FindFolder);

}  // namespace webview_app
