#!/usr/bin/env bash
# Screenshots of the chat page under Xvfb, in Chinese and English, against the in-process
# stand-in service: a conversation with every kind of entry at its latest end, scrolled away
# (jump button and the asked pill) and at its oldest end, a group conversation, the dark theme,
# and a conversation of 5,000 messages at its oldest end, half way and at its latest end after a
# scroll from top to bottom a screen at a time (the tool prints the rebuild time and the mean and
# slowest scroll step). Usage: chat.sh [OUT_DIR]. Needs a built tree (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
out="${1:-build/screenshots/chat}"
mkdir -p "$out"
cmake --build build --target chat_gallery >/dev/null
QT_QPA_PLATFORM=xcb VUDOZOR_REDUCED_MOTION=1 xvfb-run -a -s "-screen 0 1600x1000x24" \
  build/tools/chat_gallery/chat_gallery --out "$out"
