#!/usr/bin/env bash
# Makes the native packages and checks what they hold:
#   native_packages.sh BUILD_DIR WORK
set -euo pipefail
build=$1 work=$2
fail() { echo "$*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
(cd "$build" && cpack -G "TGZ;DEB" -B "$work" >/dev/null)
arch=$(uname -m)
tgz=$work/ravidevi-1.0.0-linux-$arch.tar.gz
deb=$(ls "$work"/ravidevi_1.0.0_*.deb 2>/dev/null | head -n1)
[ -f "$tgz" ] || fail "cpack made no $tgz"
[ -n "$deb" ] || fail "cpack made no ravidevi_1.0.0_*.deb"

# The files of the native layout, as install.sh checks them.
files=$(cat "$(dirname "$0")/native_layout.txt")
normalize() { grep -v '/$' | sed 's|ravideviTargets-[a-z]*\.cmake|ravideviTargets-CONFIG.cmake|' | sort; }

compare() {
  if [ "$2" != "$3" ]; then
    echo "$1 holds other files than expected:" >&2
    diff <(echo "$2") <(echo "$3") >&2 || true
    exit 1
  fi
}
compare "$tgz" "$(sed "s|^|ravidevi-1.0.0-linux-$arch/|" <<<"$files")" "$(tar tzf "$tgz" | normalize)"
compare "$deb" "$(sed 's|^|./usr/|' <<<"$files")" "$(dpkg-deb -c "$deb" | awk '{print $6}' | normalize)"
[ "$(dpkg-deb -f "$deb" Version)" = 1.0.0 ] || fail "$deb: version is not 1.0.0"
[ "$(dpkg-deb -f "$deb" Package)" = ravidevi ] || fail "$deb: package is not ravidevi"
echo "made $(basename "$tgz") and $(basename "$deb")"
