#!/usr/bin/env bash
# Installs each component alone into a prefix of its own and uses it there:
#   components.sh BUILD_DIR SOURCE_DIR WORK
# runtime: the shared objects and the world's service; tools: an rsmhost
# that runs from its prefix and makes a world database; dev: a host built
# on it with find_package reaches that world through the service that the
# stand-in starts from its own prefix.
set -euo pipefail
build=$1 source=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "$*" >&2; exit 1; }
unset RSMSIM_SERVICE RSMSIM_WORLD
export RSMSIM_IDLE_SECONDS=1

rm -rf "$work"
mkdir -p "$work"
files() { (cd "$1" && find . -type f -o -type l | sed 's|^\./||; s|ravideviTargets-[a-z]*\.cmake|ravideviTargets-CONFIG.cmake|' | sort); }
runtime=$(grep -E '^lib/(lib[a-z]+\.so\.[0-9]|ravidevi/|systemd/)' "$here/native_layout.txt")

for component in runtime dev tools; do
  cmake --install "$build" --prefix "$work/$component" --component "$component" >/dev/null \
    || fail "the $component component does not install alone"
done
[ "$(files "$work/runtime")" = "$runtime" ] || { files "$work/runtime" >&2; fail "runtime holds other files"; }
[ "$(files "$work/dev")" = "$(cat "$here/native_layout.txt")" ] || {
  diff <(cat "$here/native_layout.txt") <(files "$work/dev") >&2; fail "dev holds other files than the layout"; }
expected_tools=$(printf '%s\n' "$runtime" bin/rsmhost share/bash-completion/completions/rsmhost share/man/man1/rsmhost.1 \
  share/man/man5/rsmworld.5 share/man/man8/rsmsimd.8 share/zsh/vendor-completions/_rsmhost \
  share/fish/vendor_completions.d/rsmhost.fish | sort)
[ "$(files "$work/tools")" = "$expected_tools" ] || {
  diff <(echo "$expected_tools") <(files "$work/tools") >&2; fail "tools holds other files"; }

world=$work/world.db
"$work/tools/bin/rsmhost" --world "$world" init-world >/dev/null
"$work/tools/bin/rsmhost" --world "$world" show >/dev/null

cmake -S "$source/examples/consumer" -B "$work/host" -DCMAKE_PREFIX_PATH="$work/dev" \
  -DCMAKE_C_FLAGS="-Wall -Wextra -pedantic-errors -Werror" >/dev/null
cmake --build "$work/host" >/dev/null
# The services end on their own once idle; the prefixes go only after.
"$here/host_on_world.sh" "$work/host/host" "$world" "^$work/[a-z]*/lib/ravidevi/rsmsimd"
echo "each component works alone; a host built on dev reached $world"
