#!/usr/bin/env bash
# Compares the Word layout's page counts and page starts with LibreOffice's: the break and section
# documents written here with python-docx, then every word-processing package of the shared corpus
# that our reader reads. Installs its peers (LibreOffice Writer, poppler-utils, python-docx) first;
# the tests never need them. Arguments go to bench/word_layout_compare.py (--skip-corpus, --keep).
set -euo pipefail
cd "$(dirname "$0")/.."
bash bench/install_libreoffice.sh >/dev/null
cmake --build build --target word_layout_bench -j3 >/dev/null
/usr/bin/python3 bench/word_layout_compare.py --ours ./build/bench/word_layout_bench "$@"
