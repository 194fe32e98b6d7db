#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (unit, net and ui), headless.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
preset="${VUDOZOR_PRESET:-default}"
ctest --preset "$preset" -j "$(nproc)" "$@"
