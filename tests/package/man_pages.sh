#!/usr/bin/env bash
# The library's man pages as the build made them from the header:
#   man_pages.sh SOURCE_DIR MAN3_DIR
# one page for each entry point the header declares and ravidevi(3), no
# other; each renders without a warning; ravidevi(3) names every return
# code; and every page's example compiles against the header.
set -euo pipefail
source=$1 pages=$2
header=$source/include/ravidevi.h
fail() { echo "$*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

entries=$(sed -n 's/^RSM_API int RSM_CDECL \(rsm[A-Za-z]*\)(.*/\1/p' "$header" | sort)
[ "$(wc -l <<<"$entries")" = 17 ] || fail "the header declares $(wc -l <<<"$entries") entry points, not 17"
expected=$(printf '%s\n' ravidevi $entries | sed 's/$/.3/' | sort)
actual=$(cd "$pages" && ls | sort)
[ "$expected" = "$actual" ] || { diff <(echo "$expected") <(echo "$actual") >&2; fail "other pages than the entry points'"; }

for page in "$pages"/*.3; do
  name=$(basename "$page" .3)
  warnings=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "$name(3) renders with warnings: $warnings"
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null)
  [ "$name" = ravidevi ] && continue
  for section in NAME SYNOPSIS DESCRIPTION 'RETURN VALUE' EXAMPLE 'SEE ALSO'; do
    grep -q "^$section\$" <<<"$text" || fail "$name(3) has no $section"
  done
  grep -q "^ *$name - " <<<"$text" || fail "$name(3) does not name $name"
  grep -q "int $name(" <<<"$text" || fail "$name(3) shows no prototype"
done

codes=$(sed -n '/^\/\* Return codes\./,/^\/\* Status locations\./s/^#define \(RSM_[A-Z_]*\) .*/\1/p' "$header")
[ -n "$codes" ] || fail "no return codes found in the header"
overview=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$pages/ravidevi.3" 2>/dev/null)
for code in $codes; do grep -q "($code)" <<<"$overview" || fail "ravidevi(3) does not name $code"; done

for example in "$source"/docs/man/examples/*.c; do
  cc -std=c99 -Wall -Wextra -pedantic-errors -Werror -I"$source/include" -I"$source/sim/include" \
    -c "$example" -o "$work/example.o" || fail "the example $(basename "$example") does not compile"
done
echo "$(wc -l <<<"$actual") pages render; the examples compile"
