#!/usr/bin/env bash
# End to end under Xvfb: the README's run command (scripts/run-demo.sh) with a fresh profile and
# animations on (no reduced-motion setting), signed in with the demo account. In the demo
# conversation one click on the bot chip of the header opens the bot's profile beside the chat
# (profile.png); its close button closes it, and one click on the Flow button opens the flowchart
# (flowchart.png). Each panel must be there 1.5 s after its single click, beside the chat (the
# script reads the window at a point of the chat's composer that the panel takes), or the script
# fails. Then the flowchart's close button closes it, the window narrows to 480 x 800 and the
# conversation opens as a page of its own, with a Back button, the title and the actions in one
# header (narrow.png). Then the program quits through the window's close button.
# Usage: header_panels.sh [OUT_DIR]. Needs a built tree (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/screenshots/demo_run.sh
demo_run_profile "${1:-build/screenshots/header-panels}" 8803 animated

xvfb-run -a -s "-screen 0 1400x900x24" bash -c '
  set -euo pipefail
  source scripts/screenshots/demo_run.sh
  scripts/run-demo.sh >"$OUT/run.log" 2>&1 &
  demo=$!
  demo_window "header panels"
  pid=$(xdotool getwindowpid "$wid" 2>/dev/null || true)
  quit() {
    # The window'"'"'s close button, 18 px in from its right edge: without a tray it quits.
    local width
    width=$(xdotool getwindowgeometry --shell "$wid" 2>/dev/null | sed -n "s/^WIDTH=//p")
    xdotool mousemove $(( ${width:-1180} - 18 )) 15 click 1
    for _ in $(seq 100); do kill -0 "$demo" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$demo" 2>/dev/null && [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
    wait "$demo" 2>/dev/null || true
  }
  trap quit EXIT
  sleep 1.5
  VUDOZOR_SCREENSHOT_WAIT=4 demo_sign_in
  shot() { import -window root -crop "${2:-1180}x800+0+0" "$OUT/$1.png"; }
  # The side panel sits beside the chat: the composer, white across the chat area when no
  # panel is open, gives up the panel'"'"'s room, and the point at x 940 at its height shows the
  # panel instead; a black screen means the window is gone.
  panel_state() {
    local pixel
    pixel=$(import -window root -crop 1x1+940+768 txt:- 2>/dev/null | grep -o "#[0-9A-F]\{6\}" | head -1)
    case "$pixel" in
      "#FFFFFF") echo closed ;;
      "#000000" | "") echo "not shown (no window)" ;;
      *) echo open ;;
    esac
  }
  # Fails unless the side panel is open ("open") or closed ("closed") as the step says.
  expect() {
    local state
    state=$(panel_state)
    if [ "$state" != "$1" ]; then
      echo "header panels: FAILED: $2 (the side panel is $state)"
      exit 1
    fi
    echo "header panels: $2 (the side panel is $state)"
  }
  demo_open_conversation
  sleep 1.5
  shot conversation
  expect closed "the conversation opens without a panel"
  # One click on the bot chip (the title pill in the middle of the chat header).
  xdotool mousemove ${CHIP_X:-730} 22 click 1
  sleep 1.5
  shot profile
  expect open "one click on the bot chip opens the profile"
  # The profile'"'"'s close button, then one click on Flow.
  xdotool mousemove ${PROFILE_CLOSE_X:-1049} ${PROFILE_CLOSE_Y:-22} click 1
  sleep 1.5
  expect closed "the close button closes the profile"
  xdotool mousemove ${FLOW_X:-1011} 22 click 1
  sleep 1.5
  shot flowchart
  expect open "one click on Flow opens the flowchart"
  # The flowchart'"'"'s close button; narrowed, the list stands alone and the conversation opens
  # as a page of its own.
  xdotool mousemove ${FLOW_CLOSE_X:-1049} 22 click 1
  sleep 1.5
  expect closed "the close button closes the flowchart"
  xdotool windowsize "$wid" 480 800
  sleep 1.5
  demo_open_conversation
  sleep 1.5
  shot narrow 480
'
echo "screenshots: $OUT"
