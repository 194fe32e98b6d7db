#!/usr/bin/env bash
# The slide editor's stage as PNG files for review: every slide of chosen corpus decks with its
# notes bar, beside LibreOffice's rendering of the same deck (soffice to PDF, pdftoppm to PNG);
# one shape selected and two with union handles; a move drag with its snap guides; transitions
# half-way; morph frames. Under Xvfb when it is there, else offscreen.
# Usage: slide_editor.sh [OUT_DIR] [DECK ...]
set -euo pipefail
cd "$(dirname "$0")/../.."
out="${1:-build/screenshots/slide_editor}"
shift || true
corpus="../shared/corpus/pptx"
decks=("$@")
if [ ${#decks[@]} -eq 0 ]; then
  decks=(
    "$corpus/openxml-sdk/TestDataStorage/v2FxTestFiles/bvt/O12Typical.pptx"
    "$corpus/openxml-sdk/TestDataStorage/v2FxTestFiles/ForTestCase/typical.pptx"
    "$corpus/python-pptx/features/tbl-cell.pptx"
    "$corpus/python-pptx/features/cht-chart-type.pptx"
    "$corpus/openxml-sdk/TestFiles/Presentation.pptx"
  )
fi
cmake --build build --target office_gallery >/dev/null
mkdir -p "$out/peer"
# LibreOffice's pages: one PDF per deck, one PNG per page ("<stem>-<n>.png").
if command -v soffice >/dev/null && command -v pdftoppm >/dev/null; then
  profile="$(mktemp -d)"
  for deck in "${decks[@]}"; do
    [ -f "$deck" ] || continue
    stem="$(basename "${deck%.*}")"
    timeout 120 soffice -env:UserInstallation="file://$profile" --headless --convert-to pdf --outdir "$out/peer" "$deck" >/dev/null 2>&1 || true
    [ -f "$out/peer/$stem.pdf" ] && pdftoppm -r 60 -png "$out/peer/$stem.pdf" "$out/peer/$stem" || true
    rm -f "$out/peer/$stem.pdf"
  done
  rm -rf "$profile"
fi
if command -v xvfb-run >/dev/null; then
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
    build/tools/office_gallery/office_gallery --mode slide --out "$out" --peer "$out/peer" "${decks[@]}"
else
  QT_QPA_PLATFORM=offscreen build/tools/office_gallery/office_gallery --mode slide --out "$out" --peer "$out/peer" "${decks[@]}"
fi
