#!/usr/bin/env bash
# Reads the stress feeds (bench/feeds/gen_stress.py) with feeds_bench: a million RDATEs, a
# million EXDATEs, 32 MiB of folded lines (long texts, and one-byte pieces), 100,000 unknown zone
# names, a feed whose window holds many more meetings than it has events, and one of
# never-ending daily rules far over the bound of one feed, and feeds of thousands of minutely rules
# a year old. Usage: [KINDS="minutely ..."] bench/feeds/stress.sh [build dir]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
ninja -C "$build" feeds_bench > /dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for kind in ${KINDS:-rdates exdates folded tiny tzids many hostile minutely bysecond rules200}; do
  python3 bench/feeds/gen_stress.py "$kind" "$work/$kind.ics"
  echo "== $kind"
  "$build/bench/feeds/feeds_bench" "$work/$kind.ics" 3
  rm -f "$work/$kind.ics"
done
