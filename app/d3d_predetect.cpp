#include "d3d_predetect.h"

#include <process.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "debug_log.h"

namespace {

constexpr DWORD kAmdVendorId = 0x1002;
constexpr UINT kD3DSdkVersion = 32;

// Written only by the main thread; -1 (a failed start) also counts as started.
uintptr_t probe_thread = 0;

void __cdecl PreDetectD3D(void*) {
  D3D9Library holder;
  RunD3DProbe(holder);
}

template <size_t N>
void Terminate(char (&text)[N]) {
  text[N - 1] = '\0';
}

// Names the record after the primary display device (at most 31 characters);
// false when the walk fails first.
bool NamePrimaryDisplay(D3DADAPTER_IDENTIFIER9& identifier) {
  DISPLAY_DEVICEW device = {};
  device.cb = sizeof(device);
  for (DWORD index = 0; EnumDisplayDevicesW(nullptr, index, &device, 0); ++index) {
    if (device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) {
      char name[sizeof(device.DeviceName)] = {};
      WideCharToMultiByte(CP_ACP, 0, device.DeviceName, -1, name, sizeof(name), nullptr, nullptr);
      Terminate(name);
      std::snprintf(identifier.DeviceName, sizeof(identifier.DeviceName), "%s", name);
      return true;
    }
  }
  return false;
}

}  // namespace

int64_t SteadyMicros() {
  using std::chrono::duration_cast;
  using std::chrono::microseconds;
  return duration_cast<microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void StartPreDetectD3D() {
  if (probe_thread == 0) probe_thread = _beginthread(&PreDetectD3D, 0, nullptr);
}

uint8_t DetectD3DAdapter(D3D9Library& holder, D3DADAPTER_IDENTIFIER9& identifier) {
  wchar_t system_dir[MAX_PATH] = {};
  GetSystemDirectoryW(system_dir, MAX_PATH);
  if (!holder.library) {
    const std::wstring path = std::wstring(system_dir) + L"\\d3d9.dll";
    // The runtime's own dependencies come from the system folder too, never
    // from beside the executable or the search path. The probe runs only on
    // Windows 10 and later, which all know the flag.
    holder.library = path.size() < MAX_PATH ? LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)
                                            : nullptr;
    if (!holder.library) {
      DebugLogFormat(L"PreDetectD3D : Load d3d9.dll failed(%d)\n", static_cast<int>(GetLastError()));
      return 0;
    }
  }
  holder.create = reinterpret_cast<Direct3DCreate9Fn>(
      reinterpret_cast<void*>(GetProcAddress(holder.library, "Direct3DCreate9")));
  if (!holder.create) {
    DebugLogFormat(L"PreDetectD3D : GetProc Direct3DCreate9 failed(%d)\n",
                   static_cast<int>(GetLastError()));
    return 0;
  }
  IDirect3D9* d3d = holder.create(kD3DSdkVersion);
  if (!d3d) {
    DebugLogFormat(L"PreDetectD3D : Call Direct3DCreate9 failed(%d)\n",
                   static_cast<int>(GetLastError()));
    return 0;
  }

  uint8_t result = 1;
  if (SUCCEEDED(d3d->GetAdapterIdentifier(0, 0, &identifier)) &&
      identifier.VendorId == kAmdVendorId) {
    result = 0;
    const UINT count = d3d->GetAdapterCount();
    for (UINT adapter = 1; adapter < count; ++adapter) {
      if (SUCCEEDED(d3d->GetAdapterIdentifier(adapter, 0, &identifier)) &&
          identifier.VendorId != kAmdVendorId) {
        NamePrimaryDisplay(identifier);
        break;
      }
    }
  }
  d3d->Release();
  return result;
}

void RunD3DProbe(D3D9Library& holder) {
  const int64_t start = SteadyMicros();
  D3DADAPTER_IDENTIFIER9 identifier = {};
  const uint8_t result = DetectD3DAdapter(holder, identifier);
  const int elapsed = static_cast<int>(SteadyMicros() - start);
  // The runtime's texts are not trusted to be terminated.
  Terminate(identifier.Driver);
  Terminate(identifier.Description);
  Terminate(identifier.DeviceName);
  DebugLogFormat(
      L"PreDetectD3D : detect result(%d), dlt(%d.%d ms) VendorId(%d) Driver(%S) "
      L"Description(%S) DeviceName(%S)\n",
      result, elapsed / 1000, elapsed % 1000, static_cast<int>(identifier.VendorId),
      identifier.Driver, identifier.Description, identifier.DeviceName);
  if (holder.library) FreeLibrary(holder.library);
  holder = D3D9Library{};
}
