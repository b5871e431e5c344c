#include "folder_identity.h"

#include <cstring>

#include "final_path.h"

namespace webview_app {
namespace {

// FileIdInfo and its record, known from Windows 8 on; the build targets
// Windows 7, where the query fails and the older one answers.
constexpr auto kFileIdInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);
struct FileIdRecord {
  ULONGLONG volume_serial;
  FILE_ID_128 file_id;
};

bool IsZero(const FILE_ID_128& id) {
  static const FILE_ID_128 zero = {};
  return std::memcmp(&id, &zero, sizeof(id)) == 0;
}

// Whether the folder that `found` is, or one above it on its final path, is
// `folder`.
bool IsFoundInside(const FoundFolder& found, const FoundFolder& folder, FolderFinder find) {
  if (IsSameOrInside(found.final_path, folder.final_path)) return true;
  if (!folder.identified) return false;
  if (found.identified && found.identity == folder.identity) return true;
  for (std::wstring above = ParentFolder(PlainAbsolutePath(found.final_path)); !above.empty();
       above = ParentFolder(above)) {
    const FoundFolder on_path = find(above);
    if (on_path.identified && on_path.identity == folder.identity) return true;
  }
  return false;
}

}  // namespace

bool operator==(const FileIdentity& a, const FileIdentity& b) {
  return a.volume_serial == b.volume_serial && std::memcmp(&a.file_id, &b.file_id, sizeof(a.file_id)) == 0;
}

bool IdentityByHandle(HANDLE file, FileIdentity& identity) {
  identity = {};
  FileIdRecord record = {};
  BY_HANDLE_FILE_INFORMATION information = {};
  if (GetFileInformationByHandleEx(file, kFileIdInfo, &record, sizeof(record))) {
    identity.volume_serial = record.volume_serial;
    identity.file_id = record.file_id;
  } else if (GetFileInformationByHandle(file, &information)) {
    identity.volume_serial = information.dwVolumeSerialNumber;
    const ULONGLONG index = (ULONGLONG{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    std::memcpy(identity.file_id.Identifier, &index, sizeof(index));
  }
  return identity.volume_serial != 0 && !IsZero(identity.file_id);
}

FoundFolder FindFolder(const std::wstring& path) {
  FoundFolder found;
  const HANDLE folder = OpenFolder(path);
  if (folder != INVALID_HANDLE_VALUE) {
    found.final_path = FinalPathByHandle(folder);
    const DWORD error = GetLastError();
    found.identified = IdentityByHandle(folder, found.identity);
    CloseHandle(folder);
    SetLastError(error);
  }
  // A folder not found always says why, for the refusals that name it.
  if (found.final_path.empty() && GetLastError() == 0) SetLastError(ERROR_PATH_NOT_FOUND);
  return found;
}

bool LeadsFromInside(const std::wstring& path, const FoundFolder& folder, FolderFinder find) {
  for (std::wstring written = PlainAbsolutePath(path); !written.empty(); written = ParentFolder(written)) {
    if (IsFoundInside(find(written), folder, find)) return true;
  }
  return false;
}

}  // namespace webview_app
