// Where a pure-virtual call of this program lands. Code built with g++ calls
// the C++ runtime's __cxa_pure_virtual, never the C runtime's _purecall, so a
// handler set through _set_purecall_handler would never run.
#pragma once

#include <cstdlib>

// Installs the handler run on a pure-virtual call (before the process is
// terminated); returns the previous one. Null removes it.
_purecall_handler __cdecl SetPureCallHandler(_purecall_handler handler);
