#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (unit, net and ui), headless.
# --full: the developers' full run: the long corpus sweeps look at every file of the corpus instead
# of their evenly spread sample (VUDOZOR_CORPUS_FULL=1), and the benchmark programs and the
# galleries, which no test runs, are built as well. Other arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
targets=()
if [ "${1:-}" = --full ]; then
  shift
  export VUDOZOR_CORPUS_FULL=1
  targets=(all benchmarks galleries)
fi
scripts/setup.sh "${targets[@]}"
export QT_QPA_PLATFORM=offscreen
preset="${VUDOZOR_PRESET:-default}"
ctest --preset "$preset" -j "$(nproc)" "$@"
