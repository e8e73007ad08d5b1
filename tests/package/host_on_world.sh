#!/usr/bin/env bash
# Runs a host built on an installed tree against a world database and
# waits for the service it started from that tree to end (it does once
# idle), so that the tree can be removed:
#   host_on_world.sh HOST WORLD SERVICE_PATTERN
# SERVICE_PATTERN matches the command line of that tree's rsmsimd.
set -euo pipefail
host=$1 world=$2 service=$3
log=$host.txt
fail() { echo "$*" >&2; exit 1; }
export RSMSIM_IDLE_SECONDS=${RSMSIM_IDLE_SECONDS:-1}

RSMSIM_WORLD=$world "$host" >"$log" 2>&1 || { cat "$log" >&2; fail "the host did not reach the world"; }
grep -q '^done' "$log" || { cat "$log" >&2; fail "the host did not finish its way"; }
for _ in $(seq 100); do
  pgrep -f "$service" >/dev/null || break
  sleep 0.1
done
