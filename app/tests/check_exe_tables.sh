#!/usr/bin/env bash
# objdump EXE: the executable is a GUI program (no console window opens for
# any client process), exports what the browser core looks up and imports
# only system libraries (no mingw runtime DLL that a client machine would
# lack) that Windows loads from the system folder whatever lies beside the
# executable: its known libraries, the API sets and ntdll. Any other system
# library (VERSION.dll, for one) is loaded by full path at run time.
set -euo pipefail
objdump=$1 exe=$2
tables=$("$objdump" -p "$exe")
status=0
if ! grep -Eq '^Subsystem[[:space:]]+00000002[[:space:]]' <<<"$tables"; then
  echo "not a Windows GUI program: $(grep -E '^Subsystem' <<<"$tables")" >&2
  status=1
fi
for name in IsSandboxedProcess GetHandleVerifier; do
  if ! grep -Eq "^[[:space:]]*\[[[:space:]]*[0-9]+\][[:space:]]+$name\$" <<<"$tables"; then
    echo "missing export: $name" >&2
    status=1
  fi
done
allowed='^(kernel32|user32|advapi32|shell32|shlwapi|ole32|oleaut32|msvcrt|api-ms-win-crt-.*|ntdll)\.dll$'
while read -r dll; do
  if ! grep -Eiq "$allowed" <<<"$dll"; then
    echo "unexpected import: $dll" >&2
    status=1
  fi
done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$tables")
exit $status
