#!/usr/bin/env bash
# Screenshots of the home page under Xvfb, in Chinese and English: the sidebar with its sections
# and marks, an open conversation, bot details beside the chat (also on their files tab), a file
# preview over it with the scrim, the search palette (also with nothing found), the narrow layout and a computer with
# 2,000 conversations scrolled half way (the tool prints how long that sidebar took to rebuild).
# They run against the in-process stand-in service. Then, end to end, the program itself against
# the stand-in service with a fresh profile, signed in with the demo account through the sign-in
# page: build/screenshots/home/home-demo.png.
# Usage: home.sh [OUT_DIR]. Needs a built tree (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
out="${1:-build/screenshots/home}"
mkdir -p "$out"
cmake --build build --target home_gallery vudozor fake_service >/dev/null

QT_QPA_PLATFORM=xcb VUDOZOR_REDUCED_MOTION=1 xvfb-run -a -s "-screen 0 1600x1000x24" \
  build/tools/home_gallery/home_gallery --out "$out"

# End to end: the demo run, signed in by typing into the sign-in page.
source scripts/screenshots/demo_run.sh
demo_tools
demo_service "${VUDOZOR_SCREENSHOT_PORT:-8798}"
export OUT="$out"
xvfb-run -a -s "-screen 0 1400x900x24" bash -c '
  build/app/vudozor 2>/dev/null &
  pid=$!
  sleep "${VUDOZOR_SCREENSHOT_WAIT:-3}"
  source scripts/screenshots/demo_run.sh && demo_sign_in
  import -window root -crop 1180x800+0+0 "$OUT/home-demo.png"
  kill $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
'
echo "screenshots: $out"
