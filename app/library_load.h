// Loading the client's own libraries (process module, crash agent, web broker,
// browser core) so that neither they nor their dependencies come from a
// folder an attacker may write to.
#pragma once

#include <windows.h>

#include <string>

// Loads the library at an absolute path; its dependencies are searched in its
// own folder, the system folder and the registered library folders only.
// Systems that lack that restricted search refuse its flags as invalid: only
// there is the standard search order used. Null, with the last error set, on failure (a
// relative path gives ERROR_BAD_PATHNAME).
HMODULE LoadLibraryRestricted(const std::wstring& path);

// Loads the library at an absolute path; its dependencies are searched in its
// own folder and the system folder only. Where that restricted search is
// refused, the search begins in its own folder and goes on in the standard
// order. Null, with the last error set, on failure (a relative path gives
// ERROR_BAD_PATHNAME).
HMODULE LoadLibrarySelfContained(const std::wstring& path);

// From now on a library that any code of the process loads by a bare name
// (the crash agent, the client's libraries) is searched in the executable's
// folder, the registered library folders and the system folder, never in the
// folders of the search path. Nothing changes on systems that lack that
// restricted search.
void RestrictDefaultLibrarySearch();
