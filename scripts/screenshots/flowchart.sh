#!/usr/bin/env bash
# End to end under Xvfb: the README's run command (scripts/run-demo.sh) with a fresh profile,
# signed in with the demo account. In the demo conversation the Flow button opens the flowchart in
# the home side panel; a message starts a turn, and the demo node plays its flow while the bot
# replies: tool steps in lanes under a plan (flow-tools.png), the plan folded once done and the
# reply step followed (flow-done.png). The review group's flow shows its queued bots
# (flow-group.png). A window narrower than 840 shows the conversation as a page of its own, where
# the flowchart is an overlay over the whole width (flow-narrow.png).
# Usage: flowchart.sh [OUT_DIR]. Needs a built tree (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/screenshots/demo_run.sh
demo_run_profile "${1:-build/screenshots/flowchart}" 8801

xvfb-run -a -s "-screen 0 1400x900x24" bash -c '
  set -euo pipefail
  source scripts/screenshots/demo_run.sh
  scripts/run-demo.sh >"$OUT/run.log" 2>&1 &
  demo=$!
  trap "pkill -f ^build/app/vudozor || true; wait $demo 2>/dev/null || true" EXIT
  demo_window "flowchart"
  sleep 1.5
  VUDOZOR_SCREENSHOT_WAIT=4 demo_sign_in
  shot() { import -window root -crop 1180x800+0+0 "$OUT/$1.png"; }
  # The demo conversation, then the Flow button of the chat header.
  demo_open_conversation
  sleep 1.5
  xdotool mousemove ${FLOW_X:-1011} 22 click 1
  sleep 1.5
  shot flow-empty
  # A message: the demo node plays a turn beside the streamed reply, one step every 0.7 s.
  xdotool mousemove 500 760 click 1
  xdotool type --delay 20 "Prepare the quarterly review"
  xdotool key Return
  sleep 2.6
  shot flow-tools
  sleep 3.5
  shot flow-done
  # The review group: its lead works, two bots wait.
  demo_open_group
  sleep 1.5
  xdotool mousemove ${FLOW_X:-1011} 22 click 1
  sleep 1.5
  shot flow-group
  # A narrow window: the conversation as its own page, the flowchart over it.
  xdotool windowsize "$wid" 800 800
  sleep 1.5
  demo_open_conversation
  sleep 1.5
  shot flow-narrow-page
  xdotool mousemove ${NARROW_FLOW_X:-631} 22 click 1
  sleep 1.5
  shot flow-narrow
'
echo "screenshots: $OUT"
