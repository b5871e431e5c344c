// Test double of a library that a process-module variant imports from: it
// reports where it was loaded from ("dependency double: loaded <path>").
#include <windows.h>

#include <string>

namespace {

std::string LoadedFrom(HMODULE self) {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(self, path, MAX_PATH);
  return path;
}

}  // namespace

extern "C" __declspec(dllexport) const char* DependencyDoubleName() { return "dependency double"; }

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) OutputDebugStringA(("dependency double: loaded " + LoadedFrom(self) + "\n").c_str());
  return TRUE;
}
