#!/usr/bin/env bash
# Builds the Debian packages from a copy of the source tree as Debian builds
# them (dpkg-buildpackage, debian/), checks them with lintian and what they
# hold, and uses them unpacked: rsmhost makes a world database, and a host
# built on libravidevi-dev reaches it through the packaged rsmsimd.
#   debian_packages.sh SOURCE_DIR WORK VERSION
set -euo pipefail
source=$1 work=$2 version=$3
fail() { echo "$*" >&2; exit 1; }
unset RSMSIM_SERVICE RSMSIM_WORLD
export RSMSIM_IDLE_SECONDS=1

rm -rf "$work"
mkdir -p "$work/ravidevi"
# The tracked files and the new ones not ignored: no build tree.  A tree
# that is no checkout is copied without its build/.
if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$source" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$work/ravidevi")
else
  tar -C "$source" --exclude=./build -cf - . | tar -C "$work/ravidevi" -xf -
fi
(cd "$work/ravidevi" && DEB_BUILD_OPTIONS="parallel=${DEB_PARALLEL:-4}" dpkg-buildpackage -b -us -uc \
  >"$work/build.log" 2>&1) || { tail -n 40 "$work/build.log" >&2; fail "dpkg-buildpackage failed"; }

arch=$(dpkg-architecture -qDEB_HOST_ARCH)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
deb() { echo "$work/${1}_${version}_$arch.$2"; }
for package in libravidevi1 libravidevi-dev ravidevi-tools; do
  [ -f "$(deb $package deb)" ] || fail "no $(deb $package deb)"
done
for package in libravidevi1 ravidevi-tools; do
  [ -f "$(deb $package-dbgsym deb)" ] || fail "no debug symbols apart: $(deb $package-dbgsym deb)"
done

# lintian, tags of every level to the pedantic ones; overrides say why.
lintian --fail-on error,warning --suppress-tags-from-file /dev/null "$work"/*.deb \
  >"$work/lintian.txt" 2>&1 || { cat "$work/lintian.txt" >&2; fail "lintian failed"; }
if grep -E '^[EW]: ' "$work/lintian.txt" >&2; then fail "lintian reports errors or warnings"; fi

contents() { dpkg-deb -c "$(deb "$1" deb)" | awk '{print $6}' | grep -v '/$' | sed 's|^\./||' | sort; }
lib=usr/lib/$multiarch
check_holds() {
  local package=$1; shift
  for file in "$@"; do contents "$package" | grep -qx "$file" || fail "$package holds no $file"; done
}
check_holds libravidevi1 "$lib/libravidevi.so.$version" "$lib/librsmsim.so.$version" "$lib/ravidevi/rsmsimd" \
  usr/lib/systemd/user/rsmsimd@.service usr/lib/systemd/user/rsmsimd@.socket \
  usr/share/doc/libravidevi1/copyright usr/share/doc/libravidevi1/changelog.gz
check_holds libravidevi-dev usr/include/ravidevi.h usr/include/rsmsim/platform.h "$lib/libravidevi.so" \
  "$lib/cmake/ravidevi/ravideviConfig.cmake" "$lib/pkgconfig/ravidevi.pc" usr/share/man/man3/ravidevi.3.gz \
  usr/share/man/man3/rsmMountMedia.3.gz
check_holds ravidevi-tools usr/bin/rsmhost usr/share/man/man1/rsmhost.1.gz usr/share/man/man8/rsmsimd.8.gz \
  usr/share/man/man5/rsmworld.5.gz usr/share/zsh/vendor-completions/_rsmhost \
  usr/share/bash-completion/completions/rsmhost
! contents libravidevi-dev | grep -q '\.so\.' || fail "libravidevi-dev holds a shared object of libravidevi1"
! contents ravidevi-tools | grep -q '^usr/lib/' || fail "ravidevi-tools holds files of libravidevi1"

control=$work/control
dpkg-deb -e "$(deb libravidevi1 deb)" "$control"
grep -qx "libravidevi 1 libravidevi1 (>= $version)" "$control/shlibs" || { cat "$control/shlibs" >&2; fail "no shlibs for libravidevi"; }
grep -qx "librsmsim 1 libravidevi1 (>= $version)" "$control/shlibs" || fail "no shlibs for librsmsim"
grep -q '^activate-noawait ldconfig$' "$control/triggers" || fail "libravidevi1 does not trigger ldconfig"

root=$work/root
for package in libravidevi1 libravidevi-dev ravidevi-tools libravidevi1-dbgsym; do
  dpkg-deb -x "$(deb $package deb)" "$root"
done
# Stripped, and the debug file found by its build id.
library=$root/$lib/libravidevi.so.$version
! readelf -S "$library" | grep -q '\.debug_info' || fail "libravidevi is not stripped"
id=$(readelf -n "$library" | awk '/Build ID/ {print $3}')
[ -f "$root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" ] || fail "no debug file for build id $id"
! readelf -d "$library" | grep -q 'R.*PATH' || fail "the packaged libravidevi has a run path"

export LD_LIBRARY_PATH=$root/$lib
world=$work/world.db
"$root/usr/bin/rsmhost" --world "$world" init-world >/dev/null
export PKG_CONFIG_PATH=$root/$lib/pkgconfig
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror $(pkg-config --cflags ravidevi) "$source/examples/host.c" \
  $(pkg-config --libs ravidevi) -o "$work/host"
"$(dirname "$0")/host_on_world.sh" "$work/host" "$world" "^$root/$lib/ravidevi/rsmsimd"
echo "built $(cd "$work" && ls ./*.deb | wc -l) packages; lintian: $(grep -c . "$work/lintian.txt" || true) lines"
