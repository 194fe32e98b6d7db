#!/bin/sh
# Runs the first-open benchmark (arguments go to Google Benchmark): installs its peers, mutool and
# qpdf, when they are missing, and builds it with the driver it runs.
set -e
BUILD=${BUILD:-build}
need() { command -v "$1" >/dev/null 2>&1 || apt-get install -y "$2" >/dev/null || sudo apt-get install -y "$2" >/dev/null; }
need mutool mupdf-tools
need qpdf qpdf
cmake --build "$BUILD" --target pdf_first_open_bench -j3
exec "$BUILD/bench/pdf_first_open_bench" "$@"
