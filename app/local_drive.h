// Folders that may hold code the process loads: only absolute paths on a
// local fixed drive, never a share, a mapped network drive, removable media
// or a device path.
#pragma once

#include <string>

// True for "X:\..." (or "X:/...") when drive X: is a local fixed drive.
bool IsOnLocalFixedDrive(const std::wstring& path);
