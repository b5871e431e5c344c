/*
 * Turns the Windows version into one comparable number. GetWindowsVersionCode reads the running
 * system's version from RtlGetVersion, looked up in ntdll at run time, and passes it to
 * WindowsVersionCode. IsWindows10OrLater compares the result with the code for 10.0.
 */
#include "windows_version.h"

#include <windows.h>

namespace {

constexpr uint32_t kWindows10Code = 10100000;
constexpr uint32_t kWindows11FirstBuild = 22000;

using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);

}  // namespace

uint32_t WindowsVersionCode(uint32_t major, uint32_t minor, uint32_t build,
                            uint32_t service_pack_major) {
  // Windows 11 still reports 10.0, so builds from 22000 onward count as minor 1. For example, 10.0
  // build 22000 gives 10100100, above the 10100000 of earlier 10.0 builds.
  if (major == 10 && minor == 0 && build >= kWindows11FirstBuild) minor = 1;
  return major * 10000 + minor * 100 + service_pack_major + 10000000;
}

uint32_t GetWindowsVersionCode() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  // A result of 0 is below every real code, so IsWindows10OrLater reads it as false.
  if (!ntdll) return 0;
  const auto rtl_get_version = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  if (!rtl_get_version) return 0;
  OSVERSIONINFOEXW info = {};
  info.dwOSVersionInfoSize = sizeof(info);
  rtl_get_version(&info);
  return WindowsVersionCode(info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber,
                            info.wServicePackMajor);
}

// Version 10.0 without a service pack gives exactly 10100000, while 6.3 gives 10060300, below it.
bool IsWindows10OrLater() { return GetWindowsVersionCode() >= kWindows10Code; }
