#!/usr/bin/env bash
# Runs the Windows test host under 32-bit Wine, headless:
#   run_host.sh HOST.exe RAVIDEVI.dll NTMSAPI.dll RUN_DIR WINEPREFIX
# The three files are copied into RUN_DIR, so that Wine's loader finds both
# DLLs beside the program; WINEPREFIX is created when missing.  Installs
# 32-bit Wine first when it is missing (needs root).
set -euo pipefail
host=$1 ravidevi=$2 ntmsapi=$3 run=$4 prefix=$5
root=$(cd "$(dirname "$0")/../.." && pwd)

if ! command -v wine >/dev/null || ! dpkg-query -W -f='${Status}' wine32 2>/dev/null | grep -q "install ok installed"; then
  "$root/scripts/install-deps" --wine
fi

export WINEPREFIX=$prefix WINEDEBUG=-all WINEARCH=win32
# Our NTMSAPI.dll, never a built-in one; no Mono or Gecko installers.
export WINEDLLOVERRIDES="ntmsapi=n;mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

started=$SECONDS
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  rm -rf "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1
  echo "created Wine prefix $WINEPREFIX in $((SECONDS - started)) s"
fi

rm -rf "$run"
mkdir -p "$run"
cp "$host" "$ravidevi" "$ntmsapi" "$run/"
cd "$run"
status=0
wine "$(basename "$host")" </dev/null || status=$?
# Stop this prefix's wineserver now rather than after its idle delay.
wineserver -k 2>/dev/null || true
echo "Wine run took $((SECONDS - started)) s, exit code $status"
exit "$status"
