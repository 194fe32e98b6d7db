#!/usr/bin/env bash
# Screenshots of the local computer pages, the updates page and the remote screen page, in English
# and Chinese, under Xvfb: the page tests that set each state up save their window when
# VUDOZOR_SHOTS_DIR is set. Chooser (supported, unsupported), setup page (pending, downloading,
# cancelled, no space), the "This computer" panel (shown alone until the settings page places it),
# updates (available with progress, up to date, no release) and the screen page (disconnected, bot
# in control, you in control with the keyboard).
# Usage: local_pages.sh [OUT_DIR]. Needs a built tree (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
out="$(realpath -m "${1:-build/screenshots/local}")"
mkdir -p "$out"
cmake --build build --target vudozor_ui_tests >/dev/null
VUDOZOR_SHOTS_DIR="$out" QT_QPA_PLATFORM=xcb TZ=UTC xvfb-run -a -s "-screen 0 1400x1000x24" \
  build/tests/vudozor_ui_tests --gtest_filter='LocalPagesTest.*:UpdatesNetTest.PageScreens:ScreenPageNetTest.PageScreens' \
  --gtest_brief=1
ls "$out"
