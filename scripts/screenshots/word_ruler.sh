#!/usr/bin/env bash
# The Word canvas's rulers for review. First the gallery's ruler scenes of a corpus file (a hovered
# marker, a dragged left indent with its guide and readout, a tab stop being dragged, the caret in a
# table cell), then the same file in a real window under Xvfb: the top margin is dragged down on
# the vertical ruler with xdotool (the page's text moves with it), and one Ctrl+Z puts it back.
# Screenshots: <stem>_ruler_*.png from the gallery, and window-before.png, window-dragging.png,
# window-dragged.png and window-undone.png from the window.
# Usage: word_ruler.sh [OUT_DIR] [DOCX]
set -euo pipefail
cd "$(dirname "$0")/../.."
out="${1:-build/screenshots/word_ruler}"
file="${2:-../shared/corpus/docx/openxml-sdk/TestDataStorage/v2FxTestFiles/wordprocessing/table/2007.docx}"
mkdir -p "$out"
cmake --build build --target office_gallery >/dev/null
gallery=build/tools/office_gallery/office_gallery

QT_QPA_PLATFORM=offscreen "$gallery" --mode word --out "$out" --pages 1 "$file" | grep ruler || true

export OUT="$out" GALLERY="$gallery" FILE="$file"
xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
  QT_QPA_PLATFORM=xcb "$GALLERY" --mode word --out "$OUT" --window 30 "$FILE" >/dev/null 2>&1 &
  pid=$!
  sleep "${VUDOZOR_SCREENSHOT_WAIT:-4}"
  window=$(xdotool search --sync --name "Kivo Word canvas" | head -1)
  xdotool windowmove "$window" 0 0
  xdotool windowactivate --sync "$window" 2>/dev/null || true
  sleep 0.5
  shot() { import -window root -crop 1200x860+0+0 "$OUT/$1"; }
  shot window-before.png
  # The top margin of the first page: page top 24 px down, 72 pt (96 px) below it, on the
  # vertical ruler (x 12).
  xdotool mousemove 12 120
  sleep 0.3
  xdotool mousedown 1
  for y in 130 150 170 190 200; do xdotool mousemove 12 $y; sleep 0.1; done
  shot window-dragging.png
  xdotool mouseup 1
  sleep 0.5
  shot window-dragged.png
  xdotool key ctrl+z
  sleep 0.5
  shot window-undone.png
  kill $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
'
echo "screenshots: $out"
