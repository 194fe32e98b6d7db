#!/usr/bin/env bash
# End to end under Xvfb: the program against the local stand-in service with a fresh profile,
# signed in with the demo account. In the demo conversation "/sources" opens the model sources
# (models-sources.png); the "Nimbus AI" provider is authorized with a device code that the node
# approves on its third poll (models-code.png, then models-authorized.png with its models); a
# custom source is saved with a key (models-custom.png) and one of its models picked and tested
# (models-capabilities.png, models-tested.png); back in the conversation "/model" opens the bot's
# model page (models-bot.png) and the composer's reasoning menu opens (models-reasoning.png).
# Usage: models.sh [OUT_DIR]. Needs a built tree (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
out="${1:-build/screenshots/models}"
mkdir -p "$out"
cmake --build build --target vudozor fake_service >/dev/null

source scripts/screenshots/demo_run.sh
demo_tools
demo_service "${VUDOZOR_SCREENSHOT_PORT:-8797}"
export OUT="$out"
demo_session '
  # The demo conversation, then "/sources" sent from its composer.
  demo_open_conversation
  sleep 1
  demo_command "/sources"
  shot models-sources
  # The first provider row: its page, then the device code.
  xdotool mousemove 590 122 click 1
  sleep 1
  xdotool mousemove 824 71 click 1
  sleep 1.5
  shot models-code
  # Approved on the third poll (one every 2 s); its models load.
  sleep 7
  shot models-authorized
  # Back to the list, then a new custom source.
  xdotool mousemove 28 22 click 1
  sleep 1.5
  xdotool mousemove 855 276 click 1
  sleep 1.5
  xdotool mousemove 590 80 click 1
  xdotool type --delay 10 "Office gateway"
  xdotool mousemove 590 130 click 1
  xdotool type --delay 10 "https://office.example/v1"
  xdotool mousemove 590 180 click 1
  xdotool type --delay 10 "sk-demo-0000-4242"
  xdotool mousemove 836 286 click 1
  sleep 2
  shot models-custom
  # Its first model and what the catalog knows of it, then a connection test.
  xdotool mousemove 590 404 click 1
  sleep 1.5
  shot models-capabilities
  xdotool mousemove 836 675 click 1
  sleep 3
  shot models-tested
  # Back to the conversation: the bot model page.
  xdotool mousemove 30 22 click 1
  sleep 1
  xdotool mousemove 30 22 click 1
  sleep 1.5
  demo_command "/model"
  shot models-bot
  xdotool mousemove 30 22 click 1
  sleep 1.5
  # The reasoning control beside the attach button of the composer.
  xdotool mousemove 1015 769 click 1
  sleep 1
  shot models-reasoning
'
echo "screenshots: $out"
