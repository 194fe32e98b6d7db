#!/usr/bin/env bash
# The slide editor's stage as PNG files for review: every slide of chosen corpus decks with its
# notes bar, beside LibreOffice's rendering of the same deck (soffice to PDF, pdftoppm to PNG);
# one shape selected and two with union handles; a move drag with its snap guides; transitions
# half-way; morph frames. Under Xvfb when it is there, else offscreen.
# Then, under Xvfb with xdotool, the editor in a real window (editing mode, handles and undo on):
# a shape of the first deck selected, dragged, resized, rotated, typed into, and the show played
# full screen (edit-*.png).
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

# The editor in a real window, driven by the pointer and the keyboard.
if command -v xvfb-run >/dev/null && command -v xdotool >/dev/null && command -v import >/dev/null; then
  export OUT="$out" DECK="${decks[0]}"
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    set -u
    positions="$(mktemp)"
    build/tools/office_gallery/office_gallery --mode slide-edit "$DECK" >"$positions" 2>/dev/null &
    pid=$!
    for _ in $(seq 1 100); do grep -q "^shape" "$positions" && break; sleep 0.1; done
    read -r _ x y w h scale < <(grep "^shape" "$positions")
    cx=$((x + w / 2)); cy=$((y + h / 2))
    shot() { sleep 0.4; import -window root -crop 1200x800+0+0 "$OUT/edit-$1.png"; }
    xdotool mousemove "$cx" "$cy" click 1
    shot selected
    # Move: press, travel in steps, release; one undo step.
    xdotool mousemove "$cx" "$cy" mousedown 1
    for i in $(seq 1 10); do xdotool mousemove $((cx + 6 * i)) $((cy + 3 * i)); sleep 0.02; done
    xdotool mouseup 1
    shot moved
    x=$((x + 60)); y=$((y + 30)); cx=$((cx + 60)); cy=$((cy + 30))
    # Resize from the bottom-right knob.
    xdotool mousemove $((x + w)) $((y + h)) mousedown 1
    for i in $(seq 1 8); do xdotool mousemove $((x + w + 5 * i)) $((y + h + 4 * i)); sleep 0.02; done
    xdotool mouseup 1
    shot resized
    w=$((w + 40)); h=$((h + 32)); cx=$((x + w / 2)); cy=$((y + h / 2))
    # Rotate by the round handle above the top edge.
    ry=$((y - 18 * scale / 1000))
    xdotool mousemove "$cx" "$ry" mousedown 1
    for i in $(seq 1 8); do xdotool mousemove $((cx + 6 * i)) "$ry"; sleep 0.02; done
    xdotool mouseup 1
    shot rotated
    # Typing replaces the text; Escape would bring it back, a click elsewhere keeps it.
    xdotool type --delay 30 "Typed here"
    shot typed
    xdotool key ctrl+z
    shot undone
    xdotool key ctrl+y
    # The show: F5 from the first slide, a step, then Escape back to the editor.
    xdotool key F5
    sleep 1.2
    import -window root "$OUT/edit-show.png"
    xdotool key Right
    sleep 1.2
    import -window root "$OUT/edit-show-next.png"
    xdotool key Escape
    shot after-show
    kill $pid 2>/dev/null || true
    wait $pid 2>/dev/null || true
    rm -f "$positions"
  '
fi
echo "screenshots: $out"
