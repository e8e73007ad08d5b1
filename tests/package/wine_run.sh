#!/usr/bin/env bash
# Runs a Windows program under 32-bit Wine, headless, against the stand-in:
#   wine_run.sh WINEPREFIX RUN_DIR PROGRAM.exe [FILE...] [-- ARGUMENT...]
# PROGRAM and the FILEs (its DLLs, a world file) are copied into RUN_DIR,
# which becomes the current directory; WINEPREFIX is created when missing.
set -euo pipefail
prefix=$1 run=$2 program=$3
shift 3
files=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do files+=("$1"); shift; done
[ "${1:-}" = -- ] && shift
root=$(cd "$(dirname "$0")/../.." && pwd)

if ! command -v wine >/dev/null || ! dpkg-query -W -f='${Status}' wine32 2>/dev/null | grep -q "install ok installed"; then
  "$root/scripts/install-deps" --wine
fi

export WINEPREFIX=$prefix WINEDEBUG=-all WINEARCH=win32
# Our NTMSAPI.dll, never a built-in one; no Mono or Gecko installers.
export WINEDLLOVERRIDES="ntmsapi=n;mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  rm -rf "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1
fi

rm -rf "$run"
mkdir -p "$run"
cp "$program" "${files[@]}" "$run/"
cd "$run"
status=0
wine "$(basename "$program")" "$@" </dev/null || status=$?
wineserver -k 2>/dev/null || true
exit "$status"
