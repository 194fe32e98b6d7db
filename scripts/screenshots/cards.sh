#!/usr/bin/env bash
# Screenshots under Xvfb, in English and Chinese, against the in-process stand-in service: work
# blocks (closed, open with step details, running), question and approval cards (open, settled,
# multi-select, free answer), file cards of every kind, the file viewer on Markdown, PDF, SVG,
# JSON, a picture, a word-processing document and a file that is gone, the library, and the chat
# page of the work conversation. Usage: cards.sh [OUT_DIR]. Needs a built tree (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
out="${1:-build/screenshots/cards}"
mkdir -p "$out"
cmake --build build --target card_gallery -j3 >/dev/null
QT_QPA_PLATFORM=xcb VUDOZOR_REDUCED_MOTION=1 xvfb-run -a -s "-screen 0 1600x1400x24" \
  build/tools/card_gallery/card_gallery --out "$out"
