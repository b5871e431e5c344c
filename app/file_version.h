// The "FileVersion" text of a file's version resource.
#pragma once

#include <string>

// Reads the FileVersion text of the first translation of the file's version
// resource into version. False (version unchanged) when the file has no
// version resource, no usable translation entry or no FileVersion text.
bool GetFileVersionString(const std::wstring& file, std::wstring& version);

// The same for the executable file itself.
bool GetOwnFileVersion(std::wstring& version);
