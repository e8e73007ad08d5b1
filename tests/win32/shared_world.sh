#!/usr/bin/env bash
# A Windows host application that knows only ravidevi.h runs its volume's
# way under 32-bit Wine against a world that a native rsmhost built, and
# rsmhost then shows what it did:
#   shared_world.sh RSMHOST HOST.exe RAVIDEVI.dll NTMSAPI.dll RUN_DIR WINEPREFIX
# The world's native service listens on 127.0.0.1 as well (RSMSIM_TCP=1);
# the host's NTMSAPI.dll finds its port and token beside the world, which
# RSMSIM_WORLD names as a Unix path.  Exit 77 (skipped) without a native
# rsmhost: scripts/test builds the native preset first.
set -euo pipefail
rsmhost=$1 host=$2 ravidevi=$3 ntmsapi=$4 run=$5 prefix=$6
root=$(cd "$(dirname "$0")/../.." && pwd)

if [ ! -x "$rsmhost" ]; then
  echo "no native rsmhost at $rsmhost: build the native preset first"
  exit 77
fi
if ! command -v wine >/dev/null || ! dpkg-query -W -f='${Status}' wine32 2>/dev/null | grep -q "install ok installed"; then
  "$root/scripts/install-deps" --wine
fi

rm -rf "$run"
mkdir -p "$run/world"
world=$run/world/rsmworld.db
cleanup() {
  # The service of this world, which the lock file names.
  if [ -f "$world.lock" ]; then kill "$(cat "$world.lock")" 2>/dev/null || true; fi
  wineserver -k 2>/dev/null || true
}
trap cleanup EXIT

"$rsmhost" --world "$world" init-world -q
RSMSIM_TCP=1 RSMSIM_IDLE_SECONDS=120 "$rsmhost" --world "$world" show -q >/dev/null
test -f "$world.tcp" || { echo "the service names no TCP port beside $world"; exit 1; }
[ "$(stat -c %a "$world.tcp")" = 600 ] || { echo "$world.tcp is readable by others"; exit 1; }

export WINEPREFIX=$prefix WINEDEBUG=-all WINEARCH=win32
export WINEDLLOVERRIDES="ntmsapi=n;mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  rm -rf "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1
fi
cp "$host" "$ravidevi" "$ntmsapi" "$run/"
status=0
(cd "$run" && RSMSIM_WORLD=$world wine "$(basename "$host")" </dev/null) || status=$?
if [ "$status" != 0 ]; then
  echo "the host answered $status"
  exit 1
fi

# What the host did is in the shared world: the library pool it built and
# the label it wrote on the volume it allocated, mounted and released.
"$rsmhost" --world "$world" show
shown=$("$rsmhost" --world "$world" export)
grep -q '"name": "LIB1"' <<<"$shown" || { echo "no pool LIB1 in the world"; exit 1; }
grep -q '"labelId": "VOL001"' <<<"$shown" || { echo "no side labelled VOL001 in the world"; exit 1; }
echo "the Windows host's volume way is in the world that rsmhost shows"
