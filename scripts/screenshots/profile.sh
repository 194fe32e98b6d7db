#!/usr/bin/env bash
# End to end under Xvfb: the program against the local stand-in service with a fresh profile,
# signed in with the demo account, whose computer needs one update by hand. The home page shows
# the update notice under its top bar (update-notice.png), then with its command copied
# (update-copied.png). The demo conversation's Details open the bot's profile window in the side
# panel: its Details tab with the role, the model, the sessions and learning rows and the
# routines (profile-details.png), the same with its "Model & compression" group opened
# (profile-details-open.png), its Memory (profile-memory.png), Files (profile-files.png) and
# Settings tabs (profile-settings.png: the model, desktop control, credentials and voice tiles
# with the advanced switch off), and the Settings tab scrolled to its end (profile-settings-end.png).
# Usage: profile.sh [OUT_DIR]. Needs a built tree (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
out="${1:-build/screenshots/profile}"
mkdir -p "$out"
cmake --build build --target vudozor fake_service >/dev/null

source scripts/screenshots/demo_run.sh
demo_tools
export VUDOZOR_DEMO_COMMAND="curl -fsSL http://127.0.0.1/node/install.sh | sh -s -- --update --channel stable"
demo_service "${VUDOZOR_SCREENSHOT_PORT:-8799}"
export OUT="$out"
demo_session '
  shot update-notice
  # The copy icon at the end of the notice.
  xdotool mousemove ${VUDOZOR_COPY_X:-242} ${VUDOZOR_COPY_Y:-184} click 1
  sleep 1
  shot update-copied
  # The demo bot'"'"'s conversation, below the notice in the sidebar.
  xdotool mousemove 150 ${VUDOZOR_BOT_Y:-399} click 1
  sleep 1.5
  # The conversation header'"'"'s Details: the profile window in the side panel.
  xdotool mousemove ${VUDOZOR_DETAILS_X:-730} 22 click 1
  sleep 2.5
  shot profile-details
  # The folded "Model & compression" group under the model row: opened, then folded again.
  xdotool mousemove 1010 ${VUDOZOR_COMPRESSION_Y:-381} click 1
  sleep 1
  shot profile-details-open
  xdotool click 1
  sleep 1
  tab() { xdotool mousemove "$1" ${VUDOZOR_TABS_Y:-170} click 1; sleep 2.5; }
  tab ${VUDOZOR_MEMORY_X:-985}
  shot profile-memory
  tab ${VUDOZOR_FILES_X:-1045}
  shot profile-files
  tab ${VUDOZOR_SETTINGS_X:-1105}
  shot profile-settings
  xdotool mousemove 1010 600
  for _ in $(seq 12); do xdotool click 5; done
  sleep 1
  shot profile-settings-end
'
echo "screenshots: $out"
