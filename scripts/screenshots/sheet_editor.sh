#!/usr/bin/env bash
# The sheet editor end to end under Xvfb: a corpus workbook opened in the editor (editing mode,
# undo on, formula bar) by tools/office_gallery, driven with xdotool. Numbers are typed into
# B10:B13; "=su" shows the function assist, Tab takes SUM(, a mouse drag over B10:B13 points the
# range (coloured references), Enter commits and the sum shows; a new B11 updates it; D10:F12 is
# merged from the context menu (filtered by typing); B10:B14 is copied and pasted at H10.
# Screenshots in build/screenshots/sheet_editor/ (01-typed … 07-pasted).
# Usage: sheet_editor.sh [OUT_DIR] [WORKBOOK]. Needs a built tree (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
out="${1:-build/screenshots/sheet_editor}"
book="${2:-../shared/corpus/xlsx/xlsxwriter/merge_range01.xlsx}"
mkdir -p "$out"
cmake --build build --target office_gallery >/dev/null
export OUT="$out" BOOK="$book"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1100x760x24" bash -c '
  build/tools/office_gallery/office_gallery --mode sheet-editor "$BOOK" 2>/dev/null &
  pid=$!
  sleep "${VUDOZOR_SCREENSHOT_WAIT:-4}"
  shot() { import -window root -crop 1100x760+0+0 "$OUT/$1.png"; }
  # Default cells 64 x 20 px below the 28 px formula bar and the 20 px column headers, right of
  # the 28 px row headers: column c, row r (from 0) centre at (60 + 64c, 58 + 20r).
  cell() { echo "$((60 + 64 * $1)) $((58 + 20 * $2))"; }
  xdotool mousemove $(cell 1 9) click 1
  xdotool type --delay 30 "12"; xdotool key Return
  xdotool type --delay 30 "30"; xdotool key Return
  xdotool type --delay 30 "45"; xdotool key Return
  xdotool type --delay 30 "7"; xdotool key Return
  shot 01-typed
  xdotool type --delay 60 "=su"
  sleep 0.5
  shot 02-assist
  xdotool key Tab
  xdotool mousemove $(cell 1 9) mousedown 1
  xdotool mousemove $(cell 1 11)
  xdotool mousemove $(cell 1 12) mouseup 1
  sleep 0.5
  shot 03-pointed
  xdotool key Return
  sleep 0.5
  shot 04-sum
  xdotool mousemove $(cell 1 10) click 1
  xdotool type --delay 30 "100"; xdotool key Return
  sleep 0.5
  shot 05-dependent-updated
  xdotool mousemove $(cell 3 9) mousedown 1
  xdotool mousemove $(cell 4 10)
  xdotool mousemove $(cell 5 11) mouseup 1
  xdotool mousemove $(cell 4 10) click 3
  sleep 0.5
  xdotool type --delay 60 "merge"
  sleep 0.3
  shot 06-menu
  xdotool key Return
  # Pauses longer than the double-click time, so that no two presses make a double click.
  sleep 1
  xdotool mousemove $(cell 1 9) mousedown 1
  xdotool mousemove $(cell 1 13) mouseup 1
  sleep 0.5
  xdotool key ctrl+c
  sleep 0.5
  xdotool mousemove $(cell 7 9) click 1
  sleep 0.5
  xdotool key ctrl+v
  sleep 0.5
  shot 07-pasted
  kill $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
'
echo "screenshots: $out"
