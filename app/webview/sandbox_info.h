#pragma once

namespace webview_app {

// The block the browser core expects from the process's sandbox: its broker
// and target services. No sandbox library is linked into this program, so
// both are always null and no process runs sandboxed.
struct SandboxInterfaceInfo {
  void* broker_services;
  void* target_services;
};

SandboxInterfaceInfo* CreateSandboxInfo();
void FreeSandboxInfo(SandboxInterfaceInfo* info);

}  // namespace webview_app
