// Test double of the system's VERSION.dll, planted beside the executable: it
// knows no version resource and reports every call as a "version double: ..."
// debugger line.
#include <windows.h>

#include <string>

namespace {

void Record(const std::string& line) { OutputDebugStringA(("version double: " + line + "\n").c_str()); }

DWORD NoVersionResource(const char* function) {
  Record(function);
  SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
  return 0;
}

}  // namespace

extern "C" {

__declspec(dllexport) DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR, LPDWORD handle) {
  if (handle) *handle = 0;
  return NoVersionResource("GetFileVersionInfoSizeW");
}

__declspec(dllexport) BOOL WINAPI GetFileVersionInfoW(LPCWSTR, DWORD, DWORD, LPVOID) {
  return NoVersionResource("GetFileVersionInfoW");
}

__declspec(dllexport) BOOL WINAPI VerQueryValueW(LPCVOID, LPCWSTR, LPVOID*, PUINT) {
  return NoVersionResource("VerQueryValueW");
}

}  // extern "C"
