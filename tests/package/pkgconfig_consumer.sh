#!/usr/bin/env bash
# Builds the example host with the flags of the installed ravidevi.pc and
# runs it on a world file:
#   pkgconfig_consumer.sh SOURCE_DIR PREFIX WORK WORLD VERSION
set -euo pipefail
source=$1 prefix=$2 work=$3 world=$4 expected=$5

rm -rf "$work"
mkdir -p "$work"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
version=$(pkg-config --modversion ravidevi)
[ "$version" = "$expected" ] || { echo "ravidevi.pc says version $version" >&2; exit 1; }
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -pedantic-errors -Werror $(pkg-config --cflags ravidevi) "$source/examples/host.c" \
  $(pkg-config --libs ravidevi) -Wl,-rpath,"$prefix/lib" -o "$work/host"
RSMSIM_WORLD=$world "$work/host"
