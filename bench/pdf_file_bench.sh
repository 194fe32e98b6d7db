#!/bin/sh
# Runs the PDF object-layer benchmark (arguments go to Google Benchmark); qpdf, its peer, is
# installed first when it is missing.
set -e
if ! command -v qpdf >/dev/null 2>&1; then
    apt-get install -y qpdf >/dev/null || sudo apt-get install -y qpdf >/dev/null
fi
exec "${PDF_FILE_BENCH:-build/bench/pdf_file_bench}" "$@"
