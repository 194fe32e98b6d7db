#!/usr/bin/env bash
# The sheet grid as PNG files for review: every sheet of chosen corpus workbooks (frozen panes,
# merges, charts, an auto-filter, number formats) with the formula bar, beside LibreOffice's
# rendering of the same workbook (soffice to PDF, pdftoppm to PNG); one sheet right to left; a
# formula being typed with its coloured references and the function suggestions. Under Xvfb when
# it is there, else offscreen.
# Usage: sheet_grid.sh [OUT_DIR] [WORKBOOK ...]
set -euo pipefail
cd "$(dirname "$0")/../.."
out="${1:-build/screenshots/sheet_grid}"
shift || true
corpus="../shared/corpus/xlsx"
books=("$@")
if [ ${#books[@]} -eq 0 ]; then
  books=(
    "$corpus/xlsxwriter/panes01.xlsx"
    "$corpus/xlsxwriter/merge_range01.xlsx"
    "$corpus/xlsxwriter/merge_range05.xlsx"
    "$corpus/poi/spreadsheet/47737.xlsx"
    "$corpus/xlsxwriter/autofilter02.xlsx"
    "$corpus/xlsxwriter/chart_combined02.xlsx"
    "$corpus/poi/spreadsheet/WithThreeCharts.xlsx"
    "$corpus/poi/spreadsheet/DateFormatTests.xlsx"
  )
fi
cmake --build build --target office_gallery >/dev/null
mkdir -p "$out/peer"
# LibreOffice's pages: one PDF per workbook, one PNG per page ("<stem>-<n>.png").
if command -v soffice >/dev/null && command -v pdftoppm >/dev/null; then
  profile="$(mktemp -d)"
  for book in "${books[@]}"; do
    [ -f "$book" ] || continue
    stem="$(basename "${book%.*}")"
    timeout 120 soffice -env:UserInstallation="file://$profile" --headless --convert-to pdf --outdir "$out/peer" "$book" >/dev/null 2>&1 || true
    [ -f "$out/peer/$stem.pdf" ] && pdftoppm -r 60 -png "$out/peer/$stem.pdf" "$out/peer/$stem" || true
    rm -f "$out/peer/$stem.pdf"
  done
  rm -rf "$profile"
fi
if command -v xvfb-run >/dev/null; then
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
    build/tools/office_gallery/office_gallery --mode sheet --out "$out" --peer "$out/peer" "${books[@]}"
else
  QT_QPA_PLATFORM=offscreen build/tools/office_gallery/office_gallery --mode sheet --out "$out" --peer "$out/peer" "${books[@]}"
fi
