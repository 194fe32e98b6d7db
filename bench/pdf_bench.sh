#!/bin/sh
# Runs the PDF benchmarks after installing their peers when missing: qpdf (the object layer's) and
# libtiff-dev (the CCITT decoder's; the build must be configured again after it is installed).
# Arguments go to Google Benchmark.
set -e
BUILD=${BUILD:-build}
install() { apt-get install -y "$@" >/dev/null 2>&1 || sudo apt-get install -y "$@" >/dev/null; }
command -v qpdf >/dev/null 2>&1 || install qpdf
if [ ! -e /usr/include/tiffio.h ] && [ ! -e /usr/include/x86_64-linux-gnu/tiffio.h ]; then
    install libtiff-dev
    cmake "$BUILD" >/dev/null
fi
cmake --build "$BUILD" --target pdf_file_bench pdf_ccitt_bench -j3
"$BUILD/bench/pdf_file_bench" "$@"
"$BUILD/bench/pdf_ccitt_bench" "$@"
