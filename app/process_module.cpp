/*
 * Turns the module library's path and wide arguments into a call of the library's CreatePNModule.
 * LoadProcessModule builds the path, CreateModuleWithUtf8Args converts the arguments to UTF-8 and
 * keeps them alive for the call, and CreateModuleFromLibrary loads or reuses the library and wraps
 * the new object with the library's DestroyPNModule as its deleter. Every failure is logged and
 * gives an empty holder.
 */
#include "process_module.h"

#include "debug_log.h"
#include "install_info.h"
#include "library_load.h"
#include "utf8.h"

const wchar_t kProcessModuleFile[] = L"parlane_process.dll";

namespace {

// Gives null when the library lacks the export.
template <typename Fn>
Fn LookUp(HMODULE library, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

}  // namespace

PNModuleHolder LoadProcessModule(const std::wstring& install_dir,
                                 const std::vector<std::wstring>& argv) {
  // Without an installation directory the module beside the executable is
  // taken, by its full path like every client library.
  const std::wstring path = PathBesideInstallation(install_dir, kProcessModuleFile);
  if (path.size() >= MAX_PATH) {
    DebugLogLine("module path too long: ", WideToUtf8(path));
    return nullptr;
  }
  return CreateModuleWithUtf8Args(path, argv);
}

PNModuleHolder CreateModuleWithUtf8Args(const std::wstring& library_path,
                                        const std::vector<std::wstring>& argv) {
  std::vector<std::string> utf8_args;
  utf8_args.reserve(argv.size());
  for (const std::wstring& argument : argv) utf8_args.push_back(WideToUtf8(argument));
  // Filled only after utf8_args is complete, so no later push_back can move the strings these
  // pointers refer to; both vectors live until CreateModuleFromLibrary returns.
  std::vector<const char*> pointers;
  pointers.reserve(utf8_args.size());
  for (const std::string& argument : utf8_args) pointers.push_back(argument.c_str());
  return CreateModuleFromLibrary(WideToUtf8(library_path), static_cast<int>(pointers.size()),
                                 pointers.data());
}

PNModuleHolder CreateModuleFromLibrary(const std::string& library_path, int argc,
                                       const char** argv) {
  DebugLogLine("start module create: ", library_path);
  // A module of that name already in the process is taken, whatever folder it came from; only
  // otherwise is library_path loaded.
  HMODULE library = GetModuleHandleA("parlane_process.dll");
  if (!library) library = LoadLibraryUtf8(library_path);
  if (!library) {
    DebugLogLine("module load failed: ", library_path);
    return nullptr;
  }
  const auto create = LookUp<CreatePNModuleFn>(library, "CreatePNModule");
  if (!create) {
    DebugLogLine("find CreatePNModule func failed: ", library_path);
    return nullptr;
  }
  const auto destroy = LookUp<DestroyPNModuleFn>(library, "DestroyPNModule");
  if (!destroy) {
    DebugLogLine("find DestroyPNModule func failed: ", library_path);
    return nullptr;
  }
  PNModuleHolder module(create(argc, argv), destroy);
  // !module tests the held pointer, so a null object from create counts as failure even though the
  // holder still carries the deleter.
  if (!module) DebugLogLine("module create failed: ", library_path);
  return module;
}

HMODULE LoadLibraryUtf8(const std::string& path) {
  std::wstring wide;
  // Malformed UTF-8 fails here without a log line; a load failure logs the system error code.
  if (!Utf8ToWide(path, wide)) return nullptr;
  HMODULE library = LoadLibraryRestricted(wide);
  if (!library) {
    DebugLogLine("LoadLibrary failed: ", path, ", error: ", static_cast<unsigned long>(GetLastError()));
  }
  return library;
}
