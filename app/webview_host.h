// Entry points of the embedded web-core host.
#pragma once

#include <windows.h>

#include <string>

// True when the process is an embedded-browser sub-process and has been run
// to its end; false otherwise, after recording install_dir for the web core.
bool RunWebviewSubprocess(const wchar_t* command_line, const std::wstring& install_dir);

namespace webview_app {

// Starts the web broker; a negative HRESULT on failure.
HRESULT InitWebviewBroker(const std::wstring& install_dir);

}  // namespace webview_app
