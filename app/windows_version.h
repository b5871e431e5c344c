// The Windows version as one comparable number.
#pragma once

#include <cstdint>

// major * 10000 + minor * 100 + service-pack major + 10000000, Windows 11
// (10.0, build 22000 or later) counting as minor 1.
uint32_t WindowsVersionCode(uint32_t major, uint32_t minor, uint32_t build,
                            uint32_t service_pack_major);

// The code of the running system (from RtlGetVersion), 0 when unavailable.
uint32_t GetWindowsVersionCode();

bool IsWindows10OrLater();
