#!/usr/bin/env bash
# The example host application under 32-bit Wine against a world whose
# library sits behind a virtual tape library: its volume's way moves a
# real tape, and the changer's element map agrees with the world after it.
#   changer_world.sh RSMHOST VTL_SERVE HOST.exe RAVIDEVI.dll NTMSAPI.dll RUN_DIR WINEPREFIX
# Exit 77 (skipped) without the native build's tools, or where the
# virtual tape library cannot run (tgt missing, not root).
set -euo pipefail
rsmhost=$1 vtl=$2 host=$3 ravidevi=$4 ntmsapi=$5 run=$6 prefix=$7
root=$(cd "$(dirname "$0")/../.." && pwd)

for tool in "$rsmhost" "$vtl"; do
  if [ ! -x "$tool" ]; then
    echo "no native $tool: build the native preset first"
    exit 77
  fi
done
if ! command -v wine >/dev/null || ! dpkg-query -W -f='${Status}' wine32 2>/dev/null | grep -q "install ok installed"; then
  "$root/scripts/install-deps" --wine
fi

rm -rf "$run"
mkdir -p "$run/world"
world=$run/world/rsmworld.db
mkfifo "$run/vtl.in"
"$vtl" <"$run/vtl.in" >"$run/vtl.out" 2>"$run/vtl.err" &
vtl_pid=$!
exec 3>"$run/vtl.in"
cleanup() {
  if [ -f "$world.lock" ]; then kill "$(cat "$world.lock")" 2>/dev/null || true; fi
  wineserver -k 2>/dev/null || true
  # Its standard input closed, the library takes its target down.
  exec 3>&-
  wait "$vtl_pid" 2>/dev/null || true
}
trap cleanup EXIT

for _ in $(seq 200); do
  grep -q '^changer ' "$run/vtl.out" && break
  if ! kill -0 "$vtl_pid" 2>/dev/null; then
    status=0
    wait "$vtl_pid" || status=$?
    cat "$run/vtl.err"
    exit "$status"
  fi
  sleep 0.1
done
changer=$(sed -n 's/^changer //p' "$run/vtl.out")
[ -n "$changer" ] || { echo "the virtual tape library did not start"; cat "$run/vtl.err"; exit 1; }

# An empty LIB1, served over TCP as well; attached, it pairs with the
# changer's drives and slots and finds its tapes.
"$rsmhost" --world "$world" init-world -q --cartridges 0 --slots 0 --drives 0
RSMSIM_TCP=1 RSMSIM_IDLE_SECONDS=120 "$rsmhost" --world "$world" attach LIB1 - \
  --drives '\\.\Tape0=1,\\.\Tape1=2' --timeout 10 <<<"$changer"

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

shown=$("$rsmhost" --world "$world" export)
grep -q '"labelId": "VOL001"' <<<"$shown" || { echo "no side labelled VOL001 in the world"; exit 1; }
# The tape went into a drive and home again: a fresh look at the changer
# finds the world right.
inventory=$("$rsmhost" --world "$world" inventory LIB1)
echo "$inventory"
grep -q 'the world was right' <<<"$inventory" || { echo "the changer and the world disagree"; exit 1; }
echo "the Windows host's volume way moved a tape in the virtual tape library"
