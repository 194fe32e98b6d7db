#!/usr/bin/env bash
# End to end under Xvfb: the program against the local stand-in service with a fresh profile,
# signed in with the demo account. The demo bot's files are made in code by the stand-in
# (tools/fake_service/file_fixtures.cpp) and listed in the Files tab of its profile, opened from the
# conversation's header. Each office file opens in the file viewer: the report (docx) at its fitted
# width (preview-docx.png) and zoomed in (preview-docx-zoom.png); the deck (pptx) on its first
# slide (preview-pptx.png), stepped to the second (preview-pptx-next.png) and zoomed
# (preview-pptx-zoom.png); the budget (xlsx) on its first sheet (preview-xlsx.png), switched to the
# second (preview-xlsx-sheet.png) and zoomed (preview-xlsx-zoom.png).
# Usage: office_preview.sh [OUT_DIR]. Needs a built tree (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
out="$(realpath -m "${1:-build/screenshots/office_preview}")"
mkdir -p "$out"
cmake --build build --target vudozor fake_service >/dev/null
source scripts/screenshots/demo_run.sh
demo_tools
demo_service "${VUDOZOR_SCREENSHOT_PORT:-8795}"
export OUT="$out"
demo_session '
  # The profile from the header'"'"'s bot chip, its Files tab, then the row at the given height.
  open_file() {
    xdotool mousemove ${VUDOZOR_CHIP_X:-730} ${VUDOZOR_HEADER_Y:-22} click 1
    sleep 2
    xdotool mousemove ${VUDOZOR_FILES_TAB_X:-1038} ${VUDOZOR_FILES_TAB_Y:-158} click 1
    sleep 2
    xdotool mousemove 942 "$1" click 1
    sleep 4
  }
  zoom_in() {
    xdotool mousemove ${VUDOZOR_ZOOM_IN_X:-1157} ${VUDOZOR_TOOLBAR_Y:-60} click 1
    sleep 0.5
    xdotool click 1
    sleep 1
  }
  close_viewer() {
    xdotool mousemove ${VUDOZOR_CLOSE_X:-1046} ${VUDOZOR_HEADER_Y:-22} click 1
    sleep 1.5
  }
  demo_open_conversation
  sleep 2
  open_file ${VUDOZOR_DOCX_Y:-608}
  shot preview-docx
  zoom_in
  shot preview-docx-zoom
  close_viewer
  open_file ${VUDOZOR_PPTX_Y:-726}
  shot preview-pptx
  xdotool mousemove ${VUDOZOR_NEXT_X:-708} ${VUDOZOR_TOOLBAR_Y:-60} click 1
  sleep 1.5
  shot preview-pptx-next
  zoom_in
  shot preview-pptx-zoom
  close_viewer
  open_file ${VUDOZOR_XLSX_Y:-667}
  shot preview-xlsx
  xdotool mousemove ${VUDOZOR_SHEET_X:-724} ${VUDOZOR_SHEET_Y:-780} click 1
  sleep 1.5
  shot preview-xlsx-sheet
  zoom_in
  shot preview-xlsx-zoom
'
echo "screenshots: $out"
