#!/usr/bin/env bash
# Seeds for the word_editing fuzz program: every corpus docx (or the files given), each behind its
# four-byte little-endian length and followed by one fixed script of steps.
# Usage: fuzz/word_editing_seeds.sh OUT_DIR [DOCX...]
set -euo pipefail
out="$1"; shift
mkdir -p "$out"
if [ "$#" -eq 0 ]; then set -- /work/shared/corpus/docx/*.docx; fi
for f in "$@"; do
  python3 - "$f" "$out/$(basename "$f").seed" <<'PY'
import struct, sys
script = bytes.fromhex("0041010502020300040809010a0b0706030003090a0a0b0501020200050809")
data = open(sys.argv[1], "rb").read()
open(sys.argv[2], "wb").write(struct.pack("<I", len(data)) + data + script)
PY
done
