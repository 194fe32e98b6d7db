#!/usr/bin/env bash
# End to end under Xvfb: the program against the local stand-in service with a fresh profile,
# signed in with the demo account. In the demo conversation the header's Sessions action opens the
# bot's sessions (sessions.png); a search narrows them (sessions-search.png); a row opens its
# transcript without the hidden messages (session-transcript.png); back on the list a Switch is
# done and the page closes (session-switched.png). Then the demo's "created" line opens the "both"
# routine: its schedule, runs and webhook (routine.png), its actions, examples, receipts and
# executions further down (routine-lower.png); the editor (routine-editor.png); a webhook test with
# its dialog (routine-test.png) and receipt (routine-receipt.png); and "Discuss result" of a finished
# execution, which opens the conversation with the follow-up chip (routine-followup.png).
# Usage: routines.sh [OUT_DIR]. Needs a built tree (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
out="${1:-build/screenshots/routines}"
mkdir -p "$out"
cmake --build build --target vudozor fake_service >/dev/null

source scripts/screenshots/demo_run.sh
demo_tools
demo_service "${VUDOZOR_SCREENSHOT_PORT:-8799}"
export OUT="$out"
demo_session '
  # The demo conversation, then its header'"'"'s Sessions action.
  demo_open_conversation
  sleep 1.5
  xdotool mousemove ${VUDOZOR_SESSIONS_X:-982} ${VUDOZOR_HEADER_Y:-22} click 1
  sleep 2
  shot sessions
  # A search by title.
  xdotool mousemove 590 ${VUDOZOR_SEARCH_Y:-200} click 1
  xdotool type --delay 30 "trip"
  sleep 1
  shot sessions-search
  xdotool key ctrl+a BackSpace
  sleep 1
  # The current session'"'"'s transcript (its hidden messages left out), then back.
  xdotool mousemove 500 ${VUDOZOR_FIRST_ROW_Y:-265} click 1
  sleep 2
  shot session-transcript
  xdotool mousemove 28 22 click 1
  sleep 1.5
  # Switch to the running session: the command goes through the queue and the page closes.
  xdotool mousemove ${VUDOZOR_SWITCH_X:-834} ${VUDOZOR_SECOND_ROW_Y:-312} click 1
  sleep 3
  shot session-switched
  # The routine card in the conversation opens the "both" routine.
  xdotool mousemove ${VUDOZOR_CARD_X:-730} ${VUDOZOR_CARD_Y:-432} click 1
  sleep 2.5
  shot routine
  xdotool mousemove 590 500
  for i in $(seq 1 12); do xdotool click 5; done
  sleep 1
  shot routine-lower
  # The editor from the action row now at the top, then back to the same place.
  xdotool mousemove ${VUDOZOR_EDIT_X:-510} ${VUDOZOR_BUTTONS_Y:-96} click 1
  sleep 2
  shot routine-editor
  xdotool mousemove 28 22 click 1
  sleep 2
  # A webhook test: its dialog, then its receipt.
  xdotool mousemove ${VUDOZOR_TEST_X:-346} ${VUDOZOR_BUTTONS_Y:-96} click 1
  sleep 1.5
  shot routine-test
  xdotool mousemove ${VUDOZOR_SEND_X:-766} ${VUDOZOR_SEND_Y:-534} click 1
  sleep 3
  shot routine-receipt
  # A finished execution at the foot of the page: "Discuss result" opens the conversation with
  # the follow-up chip.
  xdotool mousemove 590 500
  for i in $(seq 1 40); do xdotool click 5; done
  sleep 1
  xdotool mousemove 380 ${VUDOZOR_EXECUTION_Y:-644} click 1
  sleep 1.5
  for i in $(seq 1 10); do xdotool click 5; done
  sleep 1
  xdotool mousemove ${VUDOZOR_DISCUSS_X:-375} ${VUDOZOR_DISCUSS_Y:-656} click 1
  sleep 2.5
  shot routine-followup
'
echo "screenshots: $out"
