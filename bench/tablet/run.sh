#!/usr/bin/env bash
# The tablet build's speed beside the native build's: start-up to first frame and tap to partial
# update, the aarch64 package under qemu-aarch64 and this machine's almara. Build both first
# (scripts/build-tablet; ninja -C build almara shim-sim). Figures go to bench/RESULTS.md by hand.
#
#   bench/tablet/run.sh [RUNS]   (default 5)
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-5}
shim=$PWD/build/tools/shim-sim/shim-sim
echo "== native ($(uname -m)): build/src/cmd/almara/almara"
scripts/tablet-sandbox python3 bench/tablet/startup_tap.py "$shim" "$runs" \
  "$PWD/build/src/cmd/almara/almara"
echo "== aarch64 under qemu-aarch64: build-tablet/package/almara/almara"
ALMARA_EMULATOR=qemu-aarch64-static HOME=/tmp scripts/tablet-sandbox python3 \
  bench/tablet/startup_tap.py "$shim" "$runs" "$PWD/build-tablet/package/almara/almara"
