// Exports the browser core expects from the executable's sandbox library.
// The sandbox itself is not available on this platform: no process of the
// executable runs sandboxed.
#pragma once

extern "C" {
__declspec(dllexport) bool IsSandboxedProcess();
__declspec(dllexport) void* GetHandleVerifier();
}
