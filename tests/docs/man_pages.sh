#!/usr/bin/env bash
# The pages written by hand: roff raises no warning; rsmsimd(8) shows every
# option that rsmsimd's usage names; rsmworld(5) names every member of a
# world file as export writes it.
#   man_pages.sh RSMSIMD RSMHOST PAGES_DIR WORK_DIR
set -euo pipefail
rsmsimd=$1 rsmhost=$2 pages=$3 work=$4
fail() { echo "$*" >&2; exit 1; }
command -v groff >/dev/null || { echo "groff is missing: scripts/install-deps installs it" >&2; exit 1; }
shown() { groff -man -rHY=0 -rLL=300n -Tutf8 -P-c -P-b -P-u "$1" 2>/dev/null | sed 's/\xe2\x80\x90/-/g'; }

for page in "$pages/rsmsimd.8" "$pages/rsmworld.5"; do
  warnings=$(groff -man -ww -z "$page" 2>&1) || true
  [ -z "$warnings" ] || fail "groff warns about $page: $warnings"
done

daemon=$(shown "$pages/rsmsimd.8")
for option in $("$rsmsimd" --help 2>&1 | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  grep -q -- "$option" <<<"$daemon" || fail "rsmsimd(8) does not show $option, which rsmsimd names"
done

rm -rf "$work" && mkdir -p "$work"
trap 'kill "$(cat "$work/w.db.lock" 2>/dev/null)" 2>/dev/null || true' EXIT
"$rsmhost" --world "$work/w.db" init-world >/dev/null
"$rsmhost" --world "$work/w.db" build-pool LIB1 LTO >/dev/null
"$rsmhost" --world "$work/w.db" allocate >/dev/null
"$rsmhost" --world "$work/w.db" label VOL001 >/dev/null
"$rsmhost" --world "$work/w.db" eject VOL001 >/dev/null
"$rsmhost" --world "$work/w.db" export "$work/w.json"
format=$(shown "$pages/rsmworld.5")
# Member names: every "name": of the document.
for member in $(grep -o '"[A-Za-z]*": ' "$work/w.json" | tr -d '": ' | sort -u); do
  grep -qw -- "$member" <<<"$format" || fail "rsmworld(5) does not name the member $member"
done
echo "rsmsimd(8) and rsmworld(5) render and name what the tools use"
