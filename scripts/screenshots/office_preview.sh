#!/usr/bin/env bash
# The office preview inside the file viewer, against the in-process stand-in service that serves
# the demo files made in code (tools/fake_service/file_fixtures.cpp): the report (docx) at its
# fitted width and zoomed in, the deck (pptx) on its first slide, stepped to the second and zoomed,
# and the budget (xlsx) on its first sheet, switched to the second and zoomed. The gallery prints
# how long each took from opening the viewer to its editor view.
# Usage: office_preview.sh [OUT_DIR]. Needs a built tree (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
out="${1:-build/screenshots/office_preview}"
mkdir -p "$out"
cmake --build build --target card_gallery -j3 >/dev/null
if command -v xvfb-run >/dev/null; then
  QT_QPA_PLATFORM=xcb VUDOZOR_REDUCED_MOTION=1 xvfb-run -a -s "-screen 0 1400x1000x24" \
    build/tools/card_gallery/card_gallery --out "$out" --office
else
  QT_QPA_PLATFORM=offscreen build/tools/card_gallery/card_gallery --out "$out" --office
fi
echo "screenshots: $out"
