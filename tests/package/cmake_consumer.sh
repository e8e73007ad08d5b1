#!/usr/bin/env bash
# Builds the example host as an outside project that finds the installed
# package (find_package(ravidevi 1 REQUIRED)) and runs it on a world file:
#   cmake_consumer.sh native SOURCE_DIR PREFIX WORK WORLD
#   cmake_consumer.sh win32  SOURCE_DIR PREFIX WORK WORLD TOOLCHAIN WINEPREFIX NTMSAPI.dll
set -euo pipefail
kind=$1 source=$2 prefix=$3 work=$4 world=$5
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$work"
toolchain=()
[ "$kind" = win32 ] && toolchain=(-DCMAKE_TOOLCHAIN_FILE="$6")
cmake -S "$source/examples/consumer" -B "$work/build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="-Wall -Wextra -pedantic-errors -Werror" "${toolchain[@]}" >/dev/null
cmake --build "$work/build" >/dev/null

if [ "$kind" = native ]; then
  RSMSIM_WORLD=$world "$work/build/host"
else
  RSMSIM_WORLD=world.json "$here/wine_run.sh" "$7" "$work/run" "$work/build/host.exe" \
    "$prefix/bin/ravidevi.dll" "$8" "$world"
fi
