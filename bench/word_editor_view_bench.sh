#!/usr/bin/env bash
# Builds and runs the Word editor view benchmark (key and wheel to the repainted frame, offscreen)
# on the generated 300-page document of the Word editor benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! /usr/bin/python3 -c "import docx" 2>/dev/null; then
  sudo -n true 2>/dev/null && SUDO=sudo || SUDO=
  $SUDO apt-get install -y python3-docx >/dev/null
fi
out="build/bench/word_editor_300_pages.docx"
mkdir -p "$(dirname "$out")"
[ -f "$out" ] || /usr/bin/python3 bench/word_editor_document.py "$out" "${CHAPTERS:-180}"
cmake --build build --target word_editor_view_bench -j3
./build/bench/word_editor_view_bench "$out" "$@"
