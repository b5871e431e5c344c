/*
 * Checks the drive-letter form by hand, then asks the system for the type of that drive's root.
 */
#include "local_drive.h"

#include <windows.h>

bool IsOnLocalFixedDrive(const std::wstring& path) {
  if (path.size() < 3) return false;
  const wchar_t drive = path[0];
  const bool letter = (drive >= L'A' && drive <= L'Z') || (drive >= L'a' && drive <= L'z');
  // A share ("\\host\...") or a device path ("\\?\...") fails here, before any drive query.
  if (!letter || path[1] != L':' || (path[2] != L'\\' && path[2] != L'/')) return false;
  const wchar_t root[] = {drive, L':', L'\\', L'\0'};
  return GetDriveTypeW(root) == DRIVE_FIXED;
}
