#!/usr/bin/env bash
# Links the example host MSVC-style: lld-link with its defaults (among them
# /safeseh) against ravidevi.lib, and runs it under Wine on a world file:
#   lld_link_host.sh SOURCE_DIR PREFIX WORK WORLD WINEPREFIX NTMSAPI.dll
# clang compiles for the mingw target, whose objects are marked safe for
# exception handlers as cl's are.  There is no MSVC C runtime here: the
# host takes msvcrt.dll through an import library made from
# examples/lld-link/msvcrt.def and starts through
# examples/lld-link/crt_entry.c.  The GNU import library must be refused,
# as it is by link.exe.
set -euo pipefail
source=$1 prefix=$2 work=$3 world=$4 wineprefix=$5 ntmsapi=$6
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "$*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
cd "$work"
cflags=(--target=i686-w64-windows-gnu -std=c99 -Wall -Wextra -pedantic-errors -Werror -D__USE_MINGW_ANSI_STDIO=0)
clang "${cflags[@]}" -I"$prefix/include" -c "$source/examples/host.c" -o host.obj
clang "${cflags[@]}" -c "$source/examples/lld-link/crt_entry.c" -o crt_entry.obj
llvm-dlltool -m i386 -d "$source/examples/lld-link/msvcrt.def" -l msvcrt.lib

if lld-link /out:refused.exe /subsystem:console host.obj crt_entry.obj "$prefix/lib/libravidevi.dll.a" msvcrt.lib \
     >gnu.log 2>&1; then
  fail "lld-link took libravidevi.dll.a under /safeseh; the check proves nothing"
fi
grep -q '/safeseh' gnu.log || { cat gnu.log >&2; fail "lld-link refused libravidevi.dll.a for another reason"; }

lld-link /out:host.exe /subsystem:console host.obj crt_entry.obj "$prefix/lib/ravidevi.lib" msvcrt.lib

RSMSIM_WORLD=world.json "$here/wine_run.sh" "$wineprefix" "$work/run" "$work/host.exe" \
  "$prefix/bin/ravidevi.dll" "$ntmsapi" "$world"
