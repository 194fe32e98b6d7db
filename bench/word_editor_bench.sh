#!/usr/bin/env bash
# Builds and runs the Word editor benchmark on a generated 300-page document (python-docx, from
# Debian's python3-docx, installed here when missing).
set -euo pipefail
cd "$(dirname "$0")/.."
if ! /usr/bin/python3 -c "import docx" 2>/dev/null; then
  sudo -n true 2>/dev/null && SUDO=sudo || SUDO=
  $SUDO apt-get install -y python3-docx >/dev/null
fi
mkdir -p build/bench
# CHAPTER_PAGES=1: every chapter starts on a new page, so an edit that adds or removes a page meets
# the earlier layout again at the next chapter.
if [ -n "${CHAPTER_PAGES:-}" ]; then
  out="build/bench/word_editor_300_pages_chapters.docx"
  /usr/bin/python3 bench/word_editor_document.py "$out" "${CHAPTERS:-180}" --chapter-pages
else
  out="build/bench/word_editor_300_pages.docx"
  /usr/bin/python3 bench/word_editor_document.py "$out" "${CHAPTERS:-180}"
fi
cmake --build build --target word_editor_bench -j2
./build/bench/word_editor_bench "$out" "$@"
