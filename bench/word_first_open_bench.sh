#!/bin/sh
# Runs the Word first-open benchmark (arguments go to Google Benchmark), built with the driver it runs.
set -e
BUILD=${BUILD:-build}
cmake --build "$BUILD" --target word_first_open_bench -j3
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} exec "$BUILD/bench/word_first_open_bench" "$@"
