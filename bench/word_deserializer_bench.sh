#!/usr/bin/env bash
# Builds and runs the Word reader benchmark with its peer, python-docx from Debian's python3-docx.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! /usr/bin/python3 -c 'import docx' 2>/dev/null; then
  apt-get install -y python3-docx >/dev/null
fi
cmake --build build --target word_deserializer_bench -j3
VUDOZOR_PYTHON=/usr/bin/python3 ./build/bench/word_deserializer_bench "$@"
