// Entry of every client process and of the embedded browser's sub-processes.
#include <windows.h>

#include "app_module.h"
#include "run_frame.h"
#include "webview_host.h"

CAppModule g_app_module;

namespace {

using ChangeWindowMessageFilterFn = BOOL(WINAPI*)(UINT, DWORD);

// Lets copy-data messages from processes of lower integrity reach our windows.
void AllowCopyDataMessages() {
  HMODULE user32 = LoadLibraryW(L"User32.dll");
  if (!user32) return;
  const auto change_filter = reinterpret_cast<ChangeWindowMessageFilterFn>(
      reinterpret_cast<void*>(GetProcAddress(user32, "ChangeWindowMessageFilter")));
  if (change_filter) change_filter(WM_COPYDATA, MSGFLT_ADD);
  FreeLibrary(user32);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR command_line, int show_command) {
  AllowCopyDataMessages();
  if (RunWebviewSubprocess(command_line, g_app_module.install_dir())) return 0;
  const HRESULT result = RunInComFrame(g_app_module, show_command);
  g_app_module.ReleaseProcessModule();
  return result;
}
