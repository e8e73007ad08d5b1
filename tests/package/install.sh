#!/usr/bin/env bash
# Installs a build into a fresh prefix and checks what lies there:
#   install.sh native|win32 BUILD_DIR PREFIX
# Exactly the files of the layout; natively the shared objects carry their
# versioned sonames and find the stand-in beside them ($ORIGIN), never in
# the build tree; the world's service has no run path, needing none.
set -euo pipefail
kind=$1 build=$2 prefix=$3

rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "$*" >&2; exit 1; }

case "$kind" in
  native|win32) expected=$(cat "$(dirname "$0")/${kind}_layout.txt") ;;
  *) fail "unknown kind $kind" ;;
esac

actual=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||; s|ravideviTargets-[a-z]*\.cmake|ravideviTargets-CONFIG.cmake|' | sort)
if [ "$expected" != "$actual" ]; then
  echo "$prefix holds other files than the layout:" >&2
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  exit 1
fi

if [ "$kind" = native ]; then
  real=$(cd "$prefix/lib" && ls libravidevi.so.*.*.*)
  stand_in=$(cd "$prefix/lib" && ls librsmsim.so.*.*.*)
  dynamic() { readelf -d "$prefix/lib/$1"; }
  dynamic "$real" | grep -q 'Library soname: \[libravidevi.so.1\]' || fail "libravidevi: soname is not libravidevi.so.1"
  dynamic "$stand_in" | grep -q 'Library soname: \[librsmsim.so.1\]' || fail "librsmsim: soname is not librsmsim.so.1"
  dynamic "$real" | grep -q 'Shared library: \[librsmsim.so.1\]' || fail "libravidevi does not need librsmsim.so.1"
  runpath=$(dynamic "$real" | sed -n 's/.*R\(UN\)\{0,1\}PATH.*\[\(.*\)\]/\2/p')
  [ "$runpath" = '$ORIGIN' ] || fail "libravidevi's run path is '$runpath', not \$ORIGIN"
  ! dynamic "$stand_in" | grep -q 'PATH' || fail "librsmsim has a run path"
  ! readelf -d "$prefix/lib/ravidevi/rsmsimd" | grep -q 'PATH' || fail "rsmsimd has a run path"
fi
echo "installed into $prefix: $(echo "$actual" | wc -l) files as laid out"
