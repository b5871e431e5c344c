#!/usr/bin/env bash
# core_load_race.sh BUILD [STARTS]: the race between the main client's check
# of its core and the load, under wine. BUILD is the x86-64 build of app/
# (build/app-x86_64, its doubles included); STARTS main-client starts (100
# by default) run while the installation's "webview" folder is exchanged for
# a link to a folder outside it, and the counts of the cores loaded are
# printed (core_load_race.cpp).
set -euo pipefail
build=$(cd "$1" && pwd)
starts=${2:-100}
here=$(cd "$(dirname "$0")" && pwd)
version=$(sed -n 's/^PARLANE_APP_VERSION:STRING=//p' "$build/CMakeCache.txt")
prefix=$build/core_load_race_prefix
export WINEPREFIX=$prefix WINEDEBUG=-all

bash "$here/../../cmake/wine-prefix.sh" create "$prefix"
trap 'bash "$here/../../cmake/wine-prefix.sh" remove "$prefix"' EXIT

race=$prefix/drive_c/race
install=$race/$version
mkdir -p "$install/webview" "$race/outside/webview"
cp "$build/bin/ParlaneApp.exe" "$race/"
cp "$build/bin/pn_double.dll" "$install/parlane_process.dll"
cp "$build/bin/web_broker_double_starting_core.dll" "$install/ParlaneWebBroker.dll"
cp "$build/bin/web_core_double.dll" "$install/webview/ParlaneWebCore.dll"
cp "$build/bin/web_core_double_without_exports.dll" "$race/outside/webview/ParlaneWebCore.dll"
ln -s "$race/outside/webview" "$install/webview_link"

/usr/lib/wine/wine64 "$build/bin/bench_core_load_race.exe" 'C:\race' "$version" "$starts" \
  "$install/webview" "$install/webview_link"
