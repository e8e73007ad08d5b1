#!/usr/bin/env bash
# A tree built as scripts/demo builds it, rsmhost alone, installs each
# component alone all the same:
#   demo_tree.sh SOURCE_DIR WORK
set -euo pipefail
source=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$work"
cmake -S "$source" -B "$work/build" -DRAVIDEVI_TESTS=OFF -DRAVIDEVI_BENCH=OFF >/dev/null
cmake --build "$work/build" -j"${BUILD_JOBS:-4}" --target rsmhost >/dev/null
exec "$here/components.sh" "$work/build" "$source" "$work/components"
