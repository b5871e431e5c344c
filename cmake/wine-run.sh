#!/usr/bin/env bash
# Runs a Windows program under 64-bit wine in the prefix named by WINEPREFIX
# (CTest sets it to the prefix of the current test run).
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the wine prefix of this run}"
export WINEDEBUG=${WINEDEBUG:--all}
# Headless: a message box fails at once instead of waiting for a person.
unset DISPLAY WAYLAND_DISPLAY
exec /usr/lib/wine/wine64 "$@"
