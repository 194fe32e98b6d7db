#!/usr/bin/env bash
# The Word canvas for review: the first pages of chosen corpus Word files as the canvas paints
# them at zoom 1, each beside LibreOffice's rendering of the same page (converted to PDF by
# `soffice --headless`, rasterised at 96 dpi by `pdftoppm`), and editing scenes of the same files:
# a selection across a table, a footer being edited, a selected table with a row band and an
# insert button, a picture with handles and in crop mode, the page readout with a link hint.
# Renders under Xvfb when it is there, else offscreen.
# Usage: word_editor.sh [OUT_DIR] [FILE ...]
set -euo pipefail
cd "$(dirname "$0")/../.."
out="${1:-build/screenshots/word_editor}"
shift || true
corpus="../shared/corpus/docx/openxml-sdk"
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  files=(
    "$corpus/TestFiles/Complex01.docx"
    "$corpus/TestFiles/Document.docx"
    "$corpus/TestDataStorage/v2FxTestFiles/wordprocessing/table/2007.docx"
    "$corpus/TestDataStorage/v2FxTestFiles/bvt/complex2005_12rtm.docx"
  )
fi
pages=3
cmake --build build --target office_gallery >/dev/null
mkdir -p "$out"
peer="$(mktemp -d)"
trap 'rm -rf "$peer"' EXIT

# LibreOffice's pages, named <stem>-<page>.png as the gallery expects. A profile of its own keeps
# this run apart from any other soffice on the machine.
for f in "${files[@]}"; do
  stem="$(basename "${f%.*}" | sed 's/[^A-Za-z0-9_-]/_/g')"
  cp "$f" "$peer/$stem.docx"
  if soffice -env:UserInstallation="file://$peer/profile" --headless --convert-to pdf --outdir "$peer" \
      "$peer/$stem.docx" >/dev/null 2>&1 && [ -f "$peer/$stem.pdf" ]; then
    pdftoppm -r 96 -f 1 -l "$pages" -png "$peer/$stem.pdf" "$peer/$stem"
  else
    echo "LibreOffice could not convert $f; its pages stand alone" >&2
  fi
done

run=(build/tools/office_gallery/office_gallery --word --out "$out" --pages "$pages" --peer "$peer" "${files[@]}")
if command -v xvfb-run >/dev/null; then
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" "${run[@]}"
else
  QT_QPA_PLATFORM=offscreen "${run[@]}"
fi
