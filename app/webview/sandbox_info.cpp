/*
 * Allocates the block with both services null; FreeSandboxInfo deletes it.
 */
#include "sandbox_info.h"

namespace webview_app {

SandboxInterfaceInfo* CreateSandboxInfo() { return new SandboxInterfaceInfo{nullptr, nullptr}; }

void FreeSandboxInfo(SandboxInterfaceInfo* info) { delete info; }

}  // namespace webview_app
