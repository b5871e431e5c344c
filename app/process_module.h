// Loading the process-module library and creating its module object.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "pn_module.h"

// Shared holder whose deleter is the library's DestroyPNModule (called once,
// also for a null object).
using PNModuleHolder = std::shared_ptr<parlane_process::PNModule>;

extern const wchar_t kProcessModuleFile[];

// install_dir\parlane_process.dll (beside the executable when install_dir is
// empty), created with the UTF-8 arguments. Empty when the path does not fit
// 260 characters.
PNModuleHolder LoadProcessModule(const std::wstring& install_dir,
                                 const std::vector<std::wstring>& argv);

PNModuleHolder CreateModuleWithUtf8Args(const std::wstring& library_path,
                                        const std::vector<std::wstring>& argv);

PNModuleHolder CreateModuleFromLibrary(const std::string& library_path, int argc,
                                       const char** argv);

// Loads a library by its full path; a relative path or malformed UTF-8 gives
// nothing.
HMODULE LoadLibraryUtf8(const std::string& path);
