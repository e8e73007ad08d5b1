#!/usr/bin/env bash
# Checks that the DLL carries the project's version: its image version in
# the PE header, and its version resource as Windows reads it (under Wine):
#   dll_version.sh RAVIDEVI.dll VERSION_INFO.exe VERSION WINEPREFIX WORK
# OBJDUMP names the objdump for PE files.
set -euo pipefail
dll=$1 reader=$2 version=$3 wineprefix=$4 work=$5
here=$(cd "$(dirname "$0")" && pwd)
IFS=. read -r major minor patch <<<"$version"
fail() { echo "$*" >&2; exit 1; }

header=$("${OBJDUMP:-objdump}" -p "$dll")
grep -qE "^MajorImageVersion[[:space:]]+$major\$" <<<"$header" || fail "image version is not $major.$minor"
grep -qE "^MinorImageVersion[[:space:]]+$minor\$" <<<"$header" || fail "image version is not $major.$minor"

expected="fixed file version $major.$minor.$patch.0
fixed product version $major.$minor.$patch.0
FileVersion $version
ProductVersion $version
ProductName ravidevi"
actual=$("$here/wine_run.sh" "$wineprefix" "$work" "$reader" "$dll" -- "$(basename "$dll")" | tr -d '\r')
if [ "$expected" != "$actual" ]; then
  echo "version resource of $dll:" >&2
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  exit 1
fi
echo "$actual"
