#!/usr/bin/env bash
# Runs a Windows program under 64-bit wine in the prefix named by WINEPREFIX
# (CTest sets it to the prefix of the current test run).
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the wine prefix of this run}"
export WINEDEBUG=${WINEDEBUG:--all}
# Headless: a message box fails at once instead of waiting for a person.
unset DISPLAY WAYLAND_DISPLAY
# A program that crashes must fail its test. Wine hands an unhandled
# exception to its debugger, and when that debugger ends the program its exit
# code is at times 0; without the debugger it is the exception's code.
export WINEDLLOVERRIDES="winedbg.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
exec /usr/lib/wine/wine64 "$@"
