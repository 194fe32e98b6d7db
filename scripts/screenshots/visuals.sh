#!/usr/bin/env bash
# The office painters' work as PNG files for review: every picture, chart and diagram of chosen
# corpus spreadsheets, Word files and decks, each beside its title and source, and every equation
# of the corpus's Word files, plain and selected. Renders offscreen; under Xvfb when it is there.
# Usage: visuals.sh [OUT_DIR] [FILE ...]
set -euo pipefail
cd "$(dirname "$0")/../.."
out="${1:-build/screenshots/visuals}"
shift || true
cmake --build build --target office_gallery >/dev/null
mkdir -p "$out"
if command -v xvfb-run >/dev/null; then
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" build/tools/office_gallery/office_gallery --out "$out" "$@"
else
  QT_QPA_PLATFORM=offscreen build/tools/office_gallery/office_gallery --out "$out" "$@"
fi
