#!/usr/bin/env bash
# End to end under Xvfb: the program against the local stand-in service with a fresh profile,
# signed in with the demo account; a message typed into the demo bot's composer goes through the
# outbox, and the simulated node streams its reply into the timeline. Screenshots:
# build/screenshots/composer/composer-typed.png (the message in the composer),
# composer-streaming.png (the reply growing), composer-replied.png (the finished reply) and
# composer-palette*.png (the demo bot's commands, all and filtered by "/mo").
# Usage: composer.sh [OUT_DIR]. Needs a built tree (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
out="${1:-build/screenshots/composer}"
mkdir -p "$out"
cmake --build build --target vudozor fake_service >/dev/null

source scripts/screenshots/demo_run.sh
demo_tools
demo_service "${VUDOZOR_SCREENSHOT_PORT:-8799}"
export OUT="$out"
xvfb-run -a -s "-screen 0 1400x900x24" bash -c '
  build/app/vudozor 2>/dev/null &
  pid=$!
  sleep "${VUDOZOR_SCREENSHOT_WAIT:-3}"
  source scripts/screenshots/demo_run.sh && demo_sign_in
  # The demo conversation in the sidebar, then the composer at the foot of the chat page.
  demo_open_conversation
  sleep 1
  xdotool mousemove 700 760 click 1
  xdotool type --delay 20 "What can you do?"
  import -window root -crop 1180x800+0+0 "$OUT/composer-typed.png"
  xdotool key Return
  # The reply streams a few words every 150 ms.
  sleep 1.2
  import -window root -crop 1180x800+0+0 "$OUT/composer-streaming.png"
  sleep 4
  import -window root -crop 1180x800+0+0 "$OUT/composer-replied.png"
  # The command palette of the demo bot, filtered by what is typed.
  xdotool type --delay 20 "/"
  sleep 1
  import -window root -crop 1180x800+0+0 "$OUT/composer-palette.png"
  xdotool type --delay 20 "mo"
  sleep 0.5
  import -window root -crop 1180x800+0+0 "$OUT/composer-palette-mo.png"
  kill $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
'
echo "screenshots: $out"
