#!/bin/sh
# Runs the text benchmark (arguments go to Google Benchmark): installs its peers (mutool,
# pdftotext) and reportlab when they are missing, and writes the generated 1,000-page file first.
set -e
need() { command -v "$1" >/dev/null 2>&1 || apt-get install -y "$2" >/dev/null || sudo apt-get install -y "$2" >/dev/null; }
need mutool mupdf-tools
need pdftotext poppler-utils
/usr/bin/python3 -c "import reportlab" 2>/dev/null || apt-get install -y python3-reportlab >/dev/null || sudo apt-get install -y python3-reportlab >/dev/null
dir="${TMPDIR:-/tmp}/kivo_pdf_text_bench"
mkdir -p "$dir"
/usr/bin/python3 "$(dirname "$0")/pdf_text_pages.py" "$dir/text-1000.pdf"
PDF_TEXT_BENCH_FILE="$dir/text-1000.pdf" exec "${PDF_TEXT_BENCH:-build/bench/pdf_text_bench}" "$@"
