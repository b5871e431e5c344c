#pragma once

#include <string>

#include <windows.h>

#include "tern_core_proxy.h"

// The entry function and the run phase reach these through webview_host.h,
// on the process-wide proxy.
namespace webview_app {

// Runs the process as an embedded-browser sub-process when its arguments (the
// text after the program name) carry the browser's process type and no
// meeting link; returns true once the core has run, from the core path of the
// arguments when that folder, and the one in it that holds the core library,
// lie inside install_dir (links followed), and only when the core library
// itself does too; a refused core path is not started, and its reason and
// error go to the debugger output. Otherwise records the install directory as
// the core's path and returns false.
bool RunWebviewSubprocess(const wchar_t* arguments, const std::wstring& install_dir, TernCoreProxy& proxy);

// Loads the web broker from the install directory and hands it the proxy
// with a callback that sets the proxy's observer. E_ACCESSDENIED when the
// broker does not load, E_NOTIMPL when it lacks its entry point, each with a
// debugger line.
HRESULT InitWebviewBroker(const std::wstring& install_dir, TernCoreProxy& proxy);

}  // namespace webview_app
