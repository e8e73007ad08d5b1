#!/usr/bin/env bash
# The guide's table of commands is the one rsmhost makes from its command
# table (rsmhost help --markdown), between its two markers.
#   command_table.sh RSMHOST GUIDE
set -euo pipefail
rsmhost=$1 guide=$2
shown=$(sed -n '/^<!-- commands: begin -->$/,/^<!-- commands: end -->$/p' "$guide" | sed '1d;$d')
[ -n "$shown" ] || { echo "$guide has no table between <!-- commands: begin --> and <!-- commands: end -->" >&2; exit 1; }
if ! diff -u <(printf '%s\n' "$shown") <("$rsmhost" help --markdown) >&2; then
  echo "the table of commands in $guide differs from rsmhost help --markdown: scripts/docs-update writes it again" >&2
  exit 1
fi
