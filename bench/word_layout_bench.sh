#!/usr/bin/env bash
# Builds and runs the Word layout benchmark with its peer, LibreOffice's PDF conversion.
set -euo pipefail
cd "$(dirname "$0")/.."
bash bench/install_libreoffice.sh >/dev/null
cmake --build build --target word_layout_bench -j3
./build/bench/word_layout_bench "$@"
