#!/usr/bin/env bash
# create|remove PREFIX: the throw-away wine prefix shared by one test run.
set -euo pipefail
action=$1
export WINEPREFIX=$2 WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
case $action in
  create)
    if [ -d "$WINEPREFIX" ]; then
      /usr/lib/wine/wineserver -k 2>/dev/null || true
      rm -rf "$WINEPREFIX"
    fi
    mkdir -p "$WINEPREFIX"
    # One server for the whole run: starting wine's services again for every
    # test program would cost seconds each.
    /usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1
    /usr/lib/wine/wine64 wineboot --init </dev/null >/dev/null 2>&1
    # N: is a network drive (a folder of the prefix), for the tests of folders
    # that must lie on a local fixed drive. Wine reads drive types when its
    # services start, so the server and the services start once more.
    mkdir -p "$WINEPREFIX/network_share"
    ln -s ../network_share "$WINEPREFIX/dosdevices/n:"
    # S: is a second drive letter for the folder of C:, as "subst" makes one,
    # for the tests of paths spelled through another drive.
    ln -s ../drive_c "$WINEPREFIX/dosdevices/s:"
    # \\localhost\c$ and \\localhost\z$ reach C: and Z: as Windows'
    # administrative shares do, for the tests of paths spelled through a share.
    mkdir -p "$WINEPREFIX/dosdevices/unc/localhost"
    ln -s ../../../drive_c "$WINEPREFIX/dosdevices/unc/localhost/c\$"
    ln -s / "$WINEPREFIX/dosdevices/unc/localhost/z\$"
    /usr/lib/wine/wine64 reg add 'HKLM\Software\Wine\Drives' /v n: /d network /f </dev/null >/dev/null 2>&1
    /usr/lib/wine/wineserver -k
    /usr/lib/wine/wineserver -w
    /usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1
    /usr/lib/wine/wine64 wineboot </dev/null >/dev/null 2>&1
    # Wine gives a drive's files their volume serial number from its mount
    # manager, one of the services just started; until it answers they have
    # serial 0, and tests that tell folders apart by identity would pass or
    # fail by how busy the machine is. Wait until C: reports its serial.
    for _ in $(seq 300); do
      serial=$(LC_ALL=C /usr/lib/wine/wine64 cmd /c vol c: </dev/null 2>/dev/null |
               sed -n 's/.*Serial Number is \([0-9A-F]\{4\}-[0-9A-F]\{4\}\).*/\1/p' || true)
      case $serial in
        ''|0000-0000) sleep 0.1 ;;
        *) exit 0 ;;
      esac
    done
    echo "$0: C: of $WINEPREFIX reports no volume serial number" >&2
    exit 1
    ;;
  remove)
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    ;;
  *) echo "usage: $0 create|remove PREFIX" >&2; exit 2 ;;
esac
