#!/usr/bin/env bash
# End to end under Xvfb: the program against the local stand-in service with a fresh profile,
# signed in with the demo account. In the demo conversation "/settings" opens the bot's Hermes
# settings with the advanced switch off (hermes-top.png) and on (hermes-advanced.png); the "Run"
# group's page (hermes-group.png); a search over all groups (hermes-search.png); the value dialog
# of a select (hermes-value.png) and the model dialog of the scheduled jobs' model
# (hermes-model.png). Then the bot's profile window: its Memory tab with MEMORY.md near its limit
# (memory-tab.png), the editor of MEMORY.md (memory-editor.png) and a refinement followed until it
# is done (memory-refine.png).
# Usage: hermes_settings.sh [OUT_DIR]. Needs a built tree (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
out="${1:-build/screenshots/hermes_settings}"
mkdir -p "$out"
cmake --build build --target vudozor fake_service >/dev/null

source scripts/screenshots/demo_run.sh
demo_tools
demo_service "${VUDOZOR_SCREENSHOT_PORT:-8798}"
export OUT="$out"
demo_session '
  # The demo conversation, then "/settings" sent from its composer.
  demo_open_conversation
  sleep 1
  demo_command "/settings"
  shot hermes-top
  # The advanced switch: the groups and the search field.
  xdotool mousemove 590 80 click 1
  sleep 1.5
  shot hermes-advanced
  # The last group ("Running"), its page listing its settings by category.
  xdotool mousemove 590 ${VUDOZOR_GROUP_Y:-760} click 1
  sleep 2
  shot hermes-group
  xdotool mousemove 28 22 click 1
  sleep 1.5
  # A search over every group.
  xdotool mousemove 590 140 click 1
  xdotool type --delay 30 "model"
  sleep 1.5
  shot hermes-search
  # The value dialog of a select ("approvals.mode"), then cancelled.
  xdotool key ctrl+a
  xdotool type --delay 30 "approvals.mode"
  sleep 1.5
  xdotool mousemove 590 ${VUDOZOR_ROW_Y:-240} click 1
  sleep 1.5
  shot hermes-value
  xdotool key Escape
  sleep 1
  # The model dialog of the scheduled jobs model.
  xdotool mousemove 590 140 click 1
  xdotool key ctrl+a
  xdotool type --delay 30 "cron.model"
  sleep 1.5
  xdotool mousemove 590 ${VUDOZOR_ROW_Y:-240} click 1
  sleep 3
  shot hermes-model
  # A tap outside closes it.
  xdotool mousemove 100 700 click 1
  sleep 1
  # Back to the conversation, then the bot profile window from the bot above it: its Memory tab.
  xdotool mousemove 28 22 click 1
  sleep 1.5
  xdotool mousemove 730 22 click 1
  sleep 2
  xdotool mousemove 980 157 click 1
  sleep 2
  shot memory-tab
  # The editor of MEMORY.md, its meter following the text.
  xdotool mousemove 1010 ${VUDOZOR_DOC_Y:-220} click 1
  sleep 2
  xdotool mousemove 590 400 click 1
  xdotool key ctrl+End
  xdotool type --delay 5 " and one more line"
  sleep 0.5
  shot memory-editor
  xdotool mousemove 28 22 click 1
  sleep 2
  # Refine memory, with a focus, followed until the node reports it done.
  xdotool mousemove ${VUDOZOR_REFINE_X:-920} ${VUDOZOR_REFINE_Y:-407} click 1
  sleep 1.5
  xdotool mousemove 590 100 click 1
  xdotool type --delay 20 "Keep the release dates"
  xdotool mousemove ${VUDOZOR_START_X:-824} ${VUDOZOR_START_Y:-277} click 1
  sleep 5
  shot memory-refine
'
echo "screenshots: $out"
