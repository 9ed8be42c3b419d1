#!/usr/bin/env bash
# Generates the benchmark feed and reads it with Almara's reader and with Debian's
# python3-recurring-ical-events, side by side. Usage: bench/feeds/run.sh [build dir]
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/need-packages python3-recurring-ical-events
build=${1:-build}
ninja -C "$build" feeds_bench > /dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 bench/feeds/gen_feed.py "$work/feed.ics"
echo "== almara (best of 5)"
"$build/bench/feeds/feeds_bench" "$work/feed.ics" 5 | tee "$work/almara.txt"
# Debian's interpreter, where the Debian package lives (a pyenv python3 may come first).
echo "== python3-recurring-ical-events (one run)"
/usr/bin/python3 bench/feeds/rie_bench.py "$work/feed.ics" | tee "$work/python.txt"
a=$(awk '/best_seconds/{print $2}' "$work/almara.txt")
p=$(awk '/best_seconds/{print $2}' "$work/python.txt")
echo "speedup $(python3 -c "print(round($p / $a, 1))")x"
