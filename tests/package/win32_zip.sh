#!/usr/bin/env bash
# Makes the Windows package, checks what it holds, and builds the example
# host against it with mingw-w64 as the README shows, then runs it under
# Wine on a world file:
#   win32_zip.sh BUILD_DIR SOURCE_DIR WORK WORLD WINEPREFIX NTMSAPI.dll
# OBJDUMP names the objdump for PE files.
set -euo pipefail
build=$1 source=$2 work=$3 world=$4 wineprefix=$5 ntmsapi=$6
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "$*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
(cd "$build" && cpack -G ZIP -B "$work/cpack" >/dev/null)
zip=$work/cpack/ravidevi-1.0.0-win32.zip
[ -f "$zip" ] || fail "cpack made no $zip"

top=ravidevi-1.0.0-win32
expected="$top/README.txt
$top/bin/ravidevi.dll
$top/include/ravidevi.h
$top/lib/cmake/ravidevi/ravideviConfig.cmake
$top/lib/cmake/ravidevi/ravideviConfigVersion.cmake
$top/lib/cmake/ravidevi/ravideviTargets-CONFIG.cmake
$top/lib/cmake/ravidevi/ravideviTargets.cmake
$top/lib/libravidevi.dll.a
$top/lib/pkgconfig/ravidevi.pc
$top/lib/ravidevi.def
$top/lib/ravidevi.lib"
actual=$(cmake -E tar tf "$zip" | grep -v '/$' | sed 's|ravideviTargets-[a-z]*\.cmake|ravideviTargets-CONFIG.cmake|' | sort)
if [ "$expected" != "$actual" ]; then
  echo "$zip holds other files than expected:" >&2
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  exit 1
fi
(cd "$work" && cmake -E tar xf "$zip")
unpacked=$work/$top

# The README's MinGW line, -static so that no compiler runtime DLL is needed.
i686-w64-mingw32-gcc -std=c99 -Wall -Wextra -pedantic-errors -Werror -I"$unpacked/include" \
  "$source/examples/host.c" "$unpacked/lib/libravidevi.dll.a" -static -o "$work/host.exe"
needs=$("${OBJDUMP:-objdump}" -p "$work/host.exe" | awk '/DLL Name:/ {print tolower($3)}' | sort | tr '\n' ' ')
[ "$needs" = "kernel32.dll msvcrt.dll ravidevi.dll " ] || fail "host.exe needs $needs"

RSMSIM_WORLD=world.json "$here/wine_run.sh" "$wineprefix" "$work/run" "$work/host.exe" \
  "$unpacked/bin/ravidevi.dll" "$ntmsapi" "$world"
