#!/usr/bin/env bash
# Makes the native tarball and checks what it holds: the files of a plain
# `cmake --install`, under ravidevi-VERSION-linux-ARCH/:
#   native_packages.sh BUILD_DIR WORK VERSION
set -euo pipefail
build=$1 work=$2 version=$3
fail() { echo "$*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
(cd "$build" && cpack -G TGZ -B "$work" >/dev/null)
top=ravidevi-$version-linux-$(uname -m)
tgz=$work/$top.tar.gz
[ -f "$tgz" ] || fail "cpack made no $tgz"

expected=$(sed "s|^|$top/|" "$(dirname "$0")/native_layout.txt")
actual=$(tar tzf "$tgz" | grep -v '/$' | sed 's|ravideviTargets-[a-z]*\.cmake|ravideviTargets-CONFIG.cmake|' | sort)
if [ "$expected" != "$actual" ]; then
  echo "$tgz holds other files than the layout:" >&2
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  exit 1
fi
echo "made $(basename "$tgz")"
