// Direct3D pre-detection: probes the display adapters on a thread of its own,
// for the debug output only.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <cstdint>

using Direct3DCreate9Fn = IDirect3D9*(WINAPI*)(UINT sdk_version);

// The Direct3D 9 runtime of one probe.
struct D3D9Library {
  HMODULE library = nullptr;
  Direct3DCreate9Fn create = nullptr;
};

// Starts the probe thread at most once per process.
void StartPreDetectD3D();

// One probe with the given library holder (loading the system's d3d9.dll when
// it holds none), timed and logged; frees the library afterwards.
void RunD3DProbe(D3D9Library& holder);

// 1 when adapter 0 cannot be identified or is not an AMD adapter, else 0 (also
// on every failure). For an AMD adapter 0 the record ends up describing the
// first other adapter, named after the primary display device.
uint8_t DetectD3DAdapter(D3D9Library& holder, D3DADAPTER_IDENTIFIER9& identifier);

// Steady-clock microseconds.
int64_t SteadyMicros();
