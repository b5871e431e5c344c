#pragma once

#include <windows.h>

namespace webview_app {

// The export `name` of `library` as a function pointer, or null.
template <typename Function>
Function FindExport(HMODULE library, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

}  // namespace webview_app
