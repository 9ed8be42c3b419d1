#!/usr/bin/env bash
# The tablet build's speed beside the native build's: start-up to first frame, tap to partial
# update, a notebook build through the notebook screen and peak memory, the aarch64 package under
# qemu-aarch64 and this machine's almara. Build both first (scripts/build-tablet; ninja -C build
# almara shim-sim). Figures go to bench/RESULTS.md by hand, with the load average printed here.
#
#   bench/tablet/run.sh [RUNS]   (default 5)
#
# TABLET_PACKAGE names another unpacked package folder (default build-tablet/package/almara);
# MEETINGS the meetings on every weekday of the notebook's year (default 6; 0 for an empty year).
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-5}
meetings=(--meetings "${MEETINGS:-6}")
shim=$PWD/build/tools/shim-sim/shim-sim
package=${TABLET_PACKAGE:-$PWD/build-tablet/package/almara}
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== native ($(uname -m)): build/src/cmd/almara/almara"
scripts/tablet-sandbox python3 bench/tablet/startup_tap.py "${meetings[@]}" "$shim" "$runs" \
  "$PWD/build/src/cmd/almara/almara"
echo "== aarch64 under qemu-aarch64: $package/almara"
ALMARA_EMULATOR=qemu-aarch64-static HOME=/tmp scripts/tablet-sandbox python3 \
  bench/tablet/startup_tap.py "${meetings[@]}" "$shim" "$runs" "$package/almara"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
