#!/usr/bin/env bash
# Screenshot of the spreadsheet chrome under Xvfb: the formula bar with coloured references and
# the column and row headers (one of each selected), left-to-right, then right-to-left.
# Usage: office_chrome.sh [OUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
out="${1:-build/screenshots/office_chrome}"
cmake --build build --target kivo_editor_tests >/dev/null
mkdir -p "$out"
KIVO_SCREENSHOT_DIR="$out" QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" \
  build/tests/kivo_editor_tests --gtest_also_run_disabled_tests --gtest_filter=OfficeChromeScreenshot.*
