#!/usr/bin/env bash
# The operator's tools as installed: rsmhost runs from the prefix and finds
# its libraries and its service there, the man page names every command,
# and the bash completion completes commands, options and operations.
#   installed_tools.sh BUILD_DIR PREFIX
set -euo pipefail
build=$1 prefix=$2
fail() { echo "$*" >&2; exit 1; }

rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
cmake --install "$build" --prefix "$prefix" --component tools >/dev/null
rsmhost=$prefix/bin/rsmhost
man=$prefix/share/man/man1/rsmhost.1
completion=$prefix/share/bash-completion/completions/rsmhost
[ -x "$rsmhost" ] || fail "no $rsmhost"
[ -f "$man" ] || fail "no $man"
[ -f "$completion" ] || fail "no $completion"

text=$(sed 's/\\-/-/g' "$man") # roff writes a hyphen \-
for command in $("$rsmhost" --help | sed -n '/^Commands:/,/^$/p' | awk 'NR > 1 && NF {print $1}'); do
  grep -q -- "$command" <<<"$text" || fail "the man page does not name $command"
done
grep -qi "exit status" <<<"$text" || fail "the man page has no exit statuses"
# The page as man shows it: roff raises no warning, and every option that
# --help names, a command's own included, is there as typed.
if command -v groff >/dev/null; then
  warnings=$(groff -man -ww -z "$man" 2>&1) || true
  [ -z "$warnings" ] || fail "groff warns about the man page: $warnings"
  shown=$(groff -man -Tutf8 -P-c -P-b -P-u "$man" 2>/dev/null | sed 's/\xe2\x80\x90/-/g')
  for command in $("$rsmhost" help --markdown | sed -n 's/^| `\([a-z-]*\).*/\1/p'); do
    for option in $("$rsmhost" help "$command" | grep -o -- '^  --[a-z-]*'); do
      grep -q -- "$option" <<<"$shown" || fail "the man page does not show $command's $option"
    done
  done
fi

world=$(mktemp -d)/world.db
trap 'kill "$(cat "$world.lock" 2>/dev/null)" 2>/dev/null || true; rm -rf "$(dirname "$world")"' EXIT
"$rsmhost" --world "$world" show -q >/dev/null 2>&1 || fail "the installed rsmhost does not reach its world's service"

completes() { # WORDS... -- EXPECTED
  local words=() expected
  while [ "$1" != -- ]; do words+=("$1"); shift; done
  expected=$2
  got=$(bash -c 'source "$0"; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _rsmhost; echo "${COMPREPLY[*]}"' \
    "$completion" "${words[@]}")
  [[ " $got " == *" $expected "* ]] || fail "completing '${words[*]}' gives '$got', not $expected"
}
completes rsmhost sat -- satisfy
completes rsmhost fail Allo -- AllocateNtmsMedia
completes rsmhost show --m -- --map
completes rsmhost --world w.db inject --s -- --slot
completes rsmhost --js -- --json
echo "rsmhost, rsmsimd, the man page and the completion install and work"
