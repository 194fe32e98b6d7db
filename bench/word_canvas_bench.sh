#!/usr/bin/env bash
# Builds and runs the Word canvas benchmark on the generated 300-page document of the Word editor
# benchmark, with LibreOffice's PDF of it for the peer (the platform's PDF renderer).
set -euo pipefail
cd "$(dirname "$0")/.."
if ! /usr/bin/python3 -c "import docx" 2>/dev/null; then
  sudo -n true 2>/dev/null && SUDO=sudo || SUDO=
  $SUDO apt-get install -y python3-docx >/dev/null
fi
out="build/bench/word_editor_300_pages.docx"
mkdir -p "$(dirname "$out")"
[ -f "$out" ] || /usr/bin/python3 bench/word_editor_document.py "$out" "${CHAPTERS:-180}"
pdf="${out%.docx}.pdf"
if [ ! -f "$pdf" ] && command -v soffice >/dev/null; then
  profile="$(mktemp -d)"
  soffice -env:UserInstallation="file://$profile" --headless --convert-to pdf --outdir "$(dirname "$out")" "$out" >/dev/null 2>&1 || true
  rm -rf "$profile"
fi
cmake --build build --target word_canvas_bench -j2
if [ -f "$pdf" ]; then
  ./build/bench/word_canvas_bench "$out" "$pdf" "$@"
else
  ./build/bench/word_canvas_bench "$out" "$@"
fi
