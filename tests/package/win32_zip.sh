#!/usr/bin/env bash
# Makes the Windows zip, checks what it holds, and follows each recipe of
# its README.txt inside the unpacked zip alone (MinGW, CMake, lld-link),
# each printing what docs/windows-hosts.md shows, and runs each host under
# Wine with the zip's own stand-in NTMSAPI.dll (DOC_CHECK: the native
# build's tests/docs/doc_check):
#   win32_zip.sh BUILD_DIR WORK WORLD WINEPREFIX VERSION DOC_CHECK
# OBJDUMP and OBJCOPY name the tools for PE files.
set -euo pipefail
build=$1 work=$2 world=$3 wineprefix=$4 version=$5 doc_check=$6
here=$(cd "$(dirname "$0")" && pwd)
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
fail() { echo "$*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
(cd "$build" && cpack -G ZIP -B "$work/cpack" >/dev/null)
top=ravidevi-$version-win32
zip=$work/cpack/$top.zip
[ -f "$zip" ] || fail "cpack made no $zip"

expected=$(cat "$here/win32_layout.txt")
actual=$(cmake -E tar tf "$zip" | grep -v '/$' | sed "s|^$top/||; s|ravideviTargets-[a-z]*\.cmake|ravideviTargets-CONFIG.cmake|" | sort)
if [ "$expected" != "$actual" ]; then
  echo "$zip holds other files than expected:" >&2
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  exit 1
fi
# Unpacked away from the source and build trees, which the recipes must
# not need.
(cd "$work" && cmake -E tar xf "$zip")
unpacked=$work/$top

# The texts for Windows: every line ends with CR LF.
for text in README.txt LICENSE.txt rsm-stand-in/README.txt; do
  lines=$(wc -l <"$unpacked/$text")
  crlf=$(grep -c $'\r$' "$unpacked/$text" || true)
  [ "$lines" -gt 0 ] && [ "$lines" = "$crlf" ] || fail "$text: $crlf of $lines lines end with CR LF"
done

# The DLLs stripped, each with its debug information apart and linked to it.
for dll in bin/ravidevi.dll rsm-stand-in/NTMSAPI.dll; do
  sections=$("$objdump" -h "$unpacked/$dll")
  ! grep -q '\.debug_' <<<"$sections" || fail "$dll carries debug sections"
  grep -q '\.gnu_debuglink' <<<"$sections" || fail "$dll has no debug link"
  "$objdump" -h "$unpacked/$dll.debug" | grep -q '\.debug_info' || fail "$dll.debug holds no debug information"
  link=$("${OBJCOPY:-i686-w64-mingw32-objcopy}" --dump-section .gnu_debuglink=/dev/stdout "$unpacked/$dll" | tr -d '\0' | head -c 64)
  [[ $link == $(basename "$dll").debug* ]] || fail "$dll links to '$link'"
done
# The stand-in says what it is where Windows shows it: its version resource.
strings -e l "$unpacked/rsm-stand-in/NTMSAPI.dll" | grep -qxF 'ravidevi RSM stand-in, not the Windows Removable Storage Manager' \
  || fail "NTMSAPI.dll does not call itself the stand-in"

# Each recipe as README.txt and the Windows guide write it, run in the
# unpacked zip by doc_check, which fails when it prints other than what
# the guide's marked block shows after it.  The guide shows no other line.
guide=$here/../../docs/windows-hosts.md
block=windows-zip
[ -x "$doc_check" ] || fail "$doc_check is missing: build the native preset first"
guide_lines=$("$doc_check" --list "$guide" "$block") || exit 1
ran_lines=()
recipe() {
  grep -qF -- "  $1" "$unpacked/README.txt" || fail "README.txt shows no recipe line: $1"
  "$doc_check" "$guide" "$block" "$unpacked" "$1" || fail "the recipe differs from docs/windows-hosts.md: $1"
  ran_lines+=("$1")
}
run_host() {
  RSMSIM_WORLD=world.json "$here/wine_run.sh" "$wineprefix" "$work/run-$1" "$unpacked/$2" \
    "$unpacked/bin/ravidevi.dll" "$unpacked/rsm-stand-in/NTMSAPI.dll" "$world" >"$work/run-$1.log" 2>&1 \
    || { cat "$work/run-$1.log" >&2; fail "the $1 host failed"; }
  grep -q '^done' "$work/run-$1.log" || { cat "$work/run-$1.log" >&2; fail "the $1 host did not finish"; }
}

recipe 'i686-w64-mingw32-gcc -Iinclude examples/host.c lib/libravidevi.dll.a -static -o host.exe'
needs=$("$objdump" -p "$unpacked/host.exe" | awk '/DLL Name:/ {print tolower($3)}' | sort | tr '\n' ' ')
[ "$needs" = "kernel32.dll msvcrt.dll ravidevi.dll " ] || fail "host.exe needs $needs"
run_host mingw host.exe

# The Linux form of the CMake recipe, $PWD being the unpacked zip.
recipe 'cmake -S examples/consumer -B build -DCMAKE_PREFIX_PATH=$PWD -DCMAKE_TOOLCHAIN_FILE=$PWD/examples/toolchain-i686-w64-mingw32.cmake'
recipe 'cmake --build build'
run_host cmake build/host.exe

recipe 'clang --target=i686-w64-windows-gnu -D__USE_MINGW_ANSI_STDIO=0 -Iinclude -c examples/host.c -o host.obj'
recipe 'clang --target=i686-w64-windows-gnu -c examples/lld-link/crt_entry.c -o crt_entry.obj'
recipe 'llvm-dlltool -m i386 -d examples/lld-link/msvcrt.def -l msvcrt.lib'
recipe 'lld-link /out:host.exe /subsystem:console host.obj crt_entry.obj lib/ravidevi.lib msvcrt.lib'
run_host lld-link host.exe
while IFS= read -r line; do
  printf '%s\n' "${ran_lines[@]}" | grep -qxF -- "$line" || fail "docs/windows-hosts.md shows a recipe line that is not run: $line"
done <<<"$guide_lines"
echo "$zip: its recipes built three hosts that ran on the zip's own stand-in"
