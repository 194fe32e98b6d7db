#!/usr/bin/env bash
# Runs the runtime download benchmark; its peer downloads with curl, installed here when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v curl >/dev/null; then
  apt-get install -y --no-install-recommends curl
fi
cmake --build --preset default --target runtime_download_bench
build/bench/runtime_download_bench "$@"
