// Where the installation lives, which version runs and which feature flags
// are set: read once while the application object is constructed.
#pragma once

#include <cstdint>
#include <string>

#include <windows.h>

struct StartStamps {
  int64_t creation_time = 0;    // steady-clock milliseconds at process start
  int64_t main_start_time = 0;  // steady-clock milliseconds at construction
};

StartStamps RecordStartStamps();

constexpr uint32_t kDefaultFlags = 4;

struct InstallInfo {
  std::wstring app_version;
  std::wstring install_dir;
  std::wstring exe_dir;
  uint32_t flags = kDefaultFlags;
};

// The registry key read under the machine-wide, then the per-user hive.
extern const wchar_t kSettingsKey[];

// Fills the whole record: own version, registry settings, the fallback
// installation directory and the executable's directory.
void ReadInstallInfo(InstallInfo& info);

// The registry step: "flags" of every hive read, and the "Dependence" of the
// first hive whose "Version" equals app_version, when it names an existing
// directory (not a file) on a local fixed drive.
void ReadRegistrySettings(const std::wstring& app_version, InstallInfo& info);

// install_dir (or the executable's own folder when it is empty) + "\" + file;
// the bare file name when neither is known.
std::wstring PathBesideInstallation(const std::wstring& install_dir, const wchar_t* file);

// exe_dir\version when that directory exists, else empty.
std::wstring ResolveDefaultInstallDir(const std::wstring& version);

// The directory of the executable file, empty when unknown.
std::wstring ResolveExeDir();
