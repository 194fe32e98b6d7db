#!/usr/bin/env bash
# The Word canvas for review: the first pages of chosen corpus Word files as the canvas paints
# them at zoom 1, each beside LibreOffice's rendering of the same page (converted to PDF by
# `soffice --headless`, rasterised at 96 dpi by `pdftoppm`), and editing scenes of the same files:
# a selection across a table, a footer being edited, a selected table with a row band and an
# insert button, a picture with handles and in crop mode, the page readout with a link hint.
# Renders under Xvfb when it is there, else offscreen. Then, under Xvfb with xdotool, the Word
# editor in a real window: typing, a mouse selection, a picture handle drag, the context menu, undo
# and redo (session-*.png).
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

run=(build/tools/office_gallery/office_gallery --mode word --out "$out" --pages "$pages" --peer "$peer" "${files[@]}")
if command -v xvfb-run >/dev/null; then
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" "${run[@]}"
else
  QT_QPA_PLATFORM=offscreen "${run[@]}"
fi

# The Word editor in a real window (editing mode, rulers and undo on), driven by the pointer and
# the keyboard under Xvfb: typing, a selection by mouse, a picture's handle dragged, the context
# menu, undo and redo (session-*.png). The gallery prints where the first line and the first
# picture lie on screen.
session="$corpus/../python-docx/features/shp-inline-shape-access.docx"
if [ -f "$session" ] && command -v xvfb-run >/dev/null; then
  source scripts/screenshots/demo_run.sh && demo_tools
  export OUT="$out" DOC="$session"
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    set -u
    positions="$(mktemp)"
    build/tools/office_gallery/office_gallery --mode word --out "$OUT" --window 60 "$DOC" >"$positions" 2>/dev/null &
    pid=$!
    for _ in $(seq 1 100); do grep -q "^text" "$positions" && break; sleep 0.1; done
    read -r _ tx ty < <(grep "^text" "$positions")
    # A first line that holds the picture: type on the line below it instead.
    if grep -q "^picture" "$positions"; then
      read -r _ qx qy qw qh < <(grep "^picture" "$positions")
      if [ "$ty" -ge "$qy" ] && [ "$ty" -le $((qy + qh)) ]; then tx=$((qx + 20)); ty=$((qy + qh + 12)); fi
    fi
    shot() { sleep 0.5; import -window root -crop 1200x860+0+0 "$OUT/session-$1.png"; }
    shot opened
    # Typing at a click in the first line: each key one character, one undo step per burst.
    xdotool mousemove "$tx" "$ty" click 1
    xdotool type --delay 40 "Typed in the editor. "
    shot typed
    # A selection by mouse: press, drag along the line, release.
    xdotool mousemove "$tx" "$ty" mousedown 1
    for i in $(seq 1 10); do xdotool mousemove $((tx + 25 * i)) "$ty"; sleep 0.02; done
    xdotool mouseup 1
    shot selected
    # The picture: selected by a click, then its bottom-right handle dragged out.
    if grep -q "^picture" "$positions"; then
      read -r _ px py pw ph < <(grep "^picture" "$positions")
      xdotool mousemove $((px + pw / 2)) $((py + ph / 2)) click 1
      shot picture-selected
      xdotool mousemove $((px + pw)) $((py + ph)) mousedown 1
      for i in $(seq 1 8); do xdotool mousemove $((px + pw + 6 * i)) $((py + ph + 4 * i)); sleep 0.03; done
      xdotool mouseup 1
      shot picture-resized
    fi
    # The context menu on the text, then closed with Escape.
    xdotool mousemove "$tx" "$ty" click 3
    shot menu
    xdotool key Escape
    xdotool mousemove $((tx + 100)) $((ty + 200)) click 1
    # Undo everything step by step, then redo one.
    for _ in $(seq 1 6); do xdotool key ctrl+z; sleep 0.1; done
    shot undone
    xdotool key ctrl+y
    shot redone
    kill $pid 2>/dev/null || true
    wait $pid 2>/dev/null || true
    rm -f "$positions"
  '
fi
