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
  shown=$(groff -man -rHY=0 -rLL=300n -Tutf8 -P-c -P-b -P-u "$man" 2>/dev/null | sed 's/\xe2\x80\x90/-/g')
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
  got=$(PATH=$prefix/bin:$PATH bash -c 'source "$0"; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _rsmhost; echo "${COMPREPLY[*]}"' \
    "$completion" "${words[@]}")
  [[ " $got " == *" $expected "* ]] || fail "completing '${words[*]}' gives '$got', not $expected"
}
completes rsmhost sat -- satisfy
completes rsmhost fail Allo -- AllocateNtmsMedia
completes rsmhost show --m -- --map
completes rsmhost --world w.db inject --s -- --slot
completes rsmhost --js -- --json
# From the world the command line names: bar codes, volumes, drives.
"$rsmhost" --world "$world" build-pool LIB1 LTO >/dev/null
"$rsmhost" --world "$world" allocate >/dev/null
"$rsmhost" --world "$world" label VOL001 >/dev/null
completes rsmhost --world "$world" describe VR -- VRX001
completes rsmhost --world "$world" mount V -- VOL001
completes rsmhost --world "$world" mount --drive "" -- "Drive 0"
completes rsmhost --world "$world.none" describe "" -- "" # a world that is not there offers nothing, and is not made
[ ! -e "$world.none" ] || fail "completing made a world"

# zsh and fish, where they are installed: the same answers.
zsh_completion=$prefix/share/zsh/vendor-completions/_rsmhost
fish_completion=$prefix/share/fish/vendor_completions.d/rsmhost.fish
[ -f "$zsh_completion" ] || fail "no $zsh_completion"
[ -f "$fish_completion" ] || fail "no $fish_completion"
if command -v zsh >/dev/null; then
  zsh_completes() { # WORDS... -- EXPECTED
    local words=() expected
    while [ "$1" != -- ]; do words+=("$1"); shift; done
    expected=$2
    got=$(PATH=$prefix/bin:$PATH zsh -c 'compadd() { [[ $1 == -- ]] && shift; print -r -- "$@"; }
      compdef() { :; }; _files() { :; }; source "$0"; words=("$@"); CURRENT=$#; _rsmhost' \
      "$zsh_completion" "${words[@]}")
    [[ " $got " == *" $expected "* ]] || fail "zsh completing '${words[*]}' gives '$got', not $expected"
  }
  zsh_completes rsmhost sh -- show
  zsh_completes rsmhost show --m -- --map
  zsh_completes rsmhost --world "$world" describe VR -- VRX001
fi
if command -v fish >/dev/null; then
  fish_completes() { # LINE EXPECTED
    got=$(PATH=$prefix/bin:$PATH fish -c 'source $argv[1]; complete -C $argv[2]' "$fish_completion" "$1" | cut -f1)
    grep -qx -- "$2" <<<"$got" || fail "fish completing '$1' gives '$got', not $2"
  }
  fish_completes "rsmhost sat" satisfy
  fish_completes "rsmhost show --m" --map
  fish_completes "rsmhost --world $world describe VR" VRX001
  fish_completes "rsmhost --world $world mount --drive " "Drive 0"
fi
echo "rsmhost, rsmsimd, the man page and the completions install and work"
