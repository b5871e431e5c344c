// Test double of a third party's in-process component (a virtual camera, an
// input method) that a client process may load: it imports from a library of
// its own, the dependency double built as component_dependency.dll, and
// answers COM's class lookup with no class.
#include <windows.h>

extern "C" __declspec(dllimport) const char* DependencyDoubleName();

extern "C" __declspec(dllexport) HRESULT WINAPI DllGetClassObject(REFCLSID, REFIID, void** object) {
  *object = nullptr;
  return DependencyDoubleName() != nullptr ? CLASS_E_CLASSNOTAVAILABLE : E_UNEXPECTED;
}

extern "C" __declspec(dllexport) HRESULT WINAPI DllCanUnloadNow() { return S_FALSE; }
