#!/bin/sh
# Runs the display-list benchmark (arguments go to Google Benchmark): installs mutool, its peer,
# when it is missing, and writes the generated 500-page file first.
set -e
if ! command -v mutool >/dev/null 2>&1; then
    apt-get install -y mupdf-tools >/dev/null || sudo apt-get install -y mupdf-tools >/dev/null
fi
dir="${TMPDIR:-/tmp}/kivo_pdf_display_bench"
mkdir -p "$dir"
python3 "$(dirname "$0")/pdf_display_list_pages.py" "$dir/pages-500.pdf"
PDF_DISPLAY_BENCH_FILE="$dir/pages-500.pdf" exec "${PDF_DISPLAY_LIST_BENCH:-build/bench/pdf_display_list_bench}" "$@"
