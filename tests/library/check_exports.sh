#!/usr/bin/env bash
# Checks that a built library exports exactly the entry points that
# include/ravidevi.h declares, under their plain names.
#   check_exports.sh so  LIBRARY.so  HEADER
#   check_exports.sh dll LIBRARY.dll HEADER
#   check_exports.sh def EXPORTS.def HEADER   (the names after EXPORTS)
# OBJDUMP names the objdump to use for a DLL (default: objdump).
set -euo pipefail
kind=$1 library=$2 header=$3

expected=$(grep -oE 'RSM_API int RSM_CDECL rsm[A-Za-z]+' "$header" | awk '{print $4}' | sort)
case "$kind" in
  so)  actual=$(nm -D --defined-only "$library" | awk '{print $3}' | sort) ;;
  dll) actual=$("${OBJDUMP:-objdump}" -p "$library" |
                awk '/\[Ordinal\/Name Pointer\] Table/ {t=1; next} t && /^[ \t]*\[/ {print $NF} t && /^$/ {t=0}' |
                sort) ;;
  def) actual=$(awk '/^EXPORTS/ {t=1; next} t && NF && $1 !~ /^;/ {print $1}' "$library" | sort) ;;
  *)   echo "unknown kind $kind" >&2; exit 2 ;;
esac

if [ "$expected" != "$actual" ]; then
  echo "exports of $library differ from the header's entry points:" >&2
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  exit 1
fi
echo "$(echo "$actual" | wc -l) entry points exported, nothing else"
