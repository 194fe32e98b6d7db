#!/usr/bin/env bash
# End to end under Xvfb: the README's run command (scripts/run-demo.sh) with a fresh profile,
# signed in with the demo account. The demo conversation's Screen button opens the remote screen
# page, disconnected (screen-off.png); "Start screen" starts the demo node's screen service and
# the stand-in's generated picture comes through the tunnel with the bot in control
# (screen-bot.png); "Take over" gives the user control, and a click and typed keys go to the
# remote screen (screen-you.png). The script checks that the picture moves (two captures a second
# apart differ) and that the stand-in's input log holds the typed keys.
# Usage: screen.sh [OUT_DIR]. Needs a built tree (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/screenshots/demo_run.sh
demo_run_profile "${1:-build/screenshots/screen}" 8800
export INPUT_LOG="$profile/screen-input.jsonl"
export VUDOZOR_DEMO_SERVICE_ARGS="--screen 1280x720@15 --screen-input-log $INPUT_LOG"

xvfb-run -a -s "-screen 0 1400x900x24" bash -c '
  set -euo pipefail
  source scripts/screenshots/demo_run.sh
  scripts/run-demo.sh >"$OUT/run.log" 2>&1 &
  demo=$!
  trap "pkill -f ^build/app/vudozor || true; wait $demo 2>/dev/null || true" EXIT
  demo_window "screen"
  sleep 1.5
  VUDOZOR_SCREENSHOT_WAIT=4 demo_sign_in
  shot() { import -window root -crop 1180x800+0+0 "$OUT/$1.png"; }
  # The demo conversation, then the Screen button of the chat header.
  demo_open_conversation
  sleep 1.5
  xdotool mousemove 1041 22 click 1
  sleep 3
  shot screen-off
  # Start screen: the node starts the service; the page polls the operation, then connects.
  xdotool mousemove 1124 67 click 1
  sleep 5
  shot screen-bot
  # The picture moves: the middle of the view, a second apart.
  import -window root -crop 600x400+300+200 "$OUT/move-1.png"
  sleep 1
  import -window root -crop 600x400+300+200 "$OUT/move-2.png"
  if cmp -s "$OUT/move-1.png" "$OUT/move-2.png"; then echo "screen: the picture does not move"; exit 1; fi
  rm -f "$OUT/move-1.png" "$OUT/move-2.png"
  # Take over, then a click into the picture and typed keys.
  xdotool mousemove 1130 67 click 1
  sleep 2
  xdotool mousemove 590 440 click 1
  sleep 0.5
  xdotool type --delay 60 "hello"
  xdotool key Return
  sleep 1.5
  shot screen-you
  [ -s "$INPUT_LOG" ] || { echo "screen: the stand-in received no input"; exit 1; }
  python3 - "$INPUT_LOG" <<"EOF"
import json, sys
inputs = [json.loads(line) for line in open(sys.argv[1]) if line.strip()]
pressed = [i["key"] for i in inputs if i.get("kind") == "key" and i.get("down")]
# X keysyms: Latin-1 letters are their code points, Return is 0xFF0D.
typed = [ord(c) for c in "hello"] + [0xFF0D]
assert pressed[-len(typed):] == typed, f"keys pressed on the remote screen: {pressed}"
assert any(i.get("kind") == "pointer" for i in inputs), "no pointer input"
print(f"screen: the stand-in received {len(inputs)} inputs, the typed keys among them")
EOF
'
echo "screenshots: $OUT"
