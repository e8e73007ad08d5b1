#!/usr/bin/env bash
# Builds the example host in a project that takes the source tree through
# add_subdirectory, with nlohmann-json hidden (rsmhost needs it, the tests
# and benchmarks GoogleTest and Google Benchmark, which are never looked
# for): only the library and the stand-in are built.
#   subdirectory_consumer.sh SOURCE_DIR WORK [TOOLCHAIN [WORLD]]
# (TOOLCHAIN empty: the native build, whose host runs on the world file WORLD)
set -euo pipefail
source=$1 work=$2 toolchain=${3:-} world=${4:-}
fail() { echo "$*" >&2; exit 1; }

rm -rf "$work"
args=(-DRAVIDEVI_SOURCE_DIR="$source"
      -DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON)
[ -n "$toolchain" ] && args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
cmake -S "$(dirname "$0")/subdir" -B "$work" "${args[@]}" >/dev/null
cmake --build "$work" -j4 >/dev/null
[ ! -e "$work/ravidevi/tools" ] || fail "rsmhost was configured"
[ ! -e "$work/ravidevi/tests" ] || fail "the tests were configured"
[ ! -e "$work/ravidevi/bench" ] || fail "the benchmarks were configured"

if [ -z "$toolchain" ]; then
  # Without a JSON parser the stand-in reads no world: the host finds no
  # library and says so, and the stand-in reports the world it cannot read.
  status=0
  RSMSIM_WORLD=$world "$work/host" >"$work/out.txt" 2>&1 || status=$?
  [ "$status" = 1 ] || { cat "$work/out.txt" >&2; fail "host exited with $status, not 1"; }
  grep -q 'reads no world files' "$work/out.txt" || { cat "$work/out.txt" >&2; fail "no report of the world"; }
fi
echo "built the library and the stand-in alone in $work"
