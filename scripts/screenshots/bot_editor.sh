#!/usr/bin/env bash
# End to end under Xvfb: the program against the local stand-in service with a fresh profile,
# signed in with the demo account. The sidebar's create menu opens the bot editor
# (bot-editor-new.png), a name fills the handle (bot-editor-named.png); the group editor with two
# members ticked (group-editor.png); in the demo conversation the bot's sign-in request
# (secret-card.png) is answered (secret-typed.png) and the node marks it delivered
# (secret-delivered.png); last a new bot with a model is saved (bot-editor-ready.png) and its
# conversation opens with the bot listed in the sidebar (bot-created.png).
# Usage: bot_editor.sh [OUT_DIR]. Needs a built tree (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
out="${1:-build/screenshots/bot_editor}"
mkdir -p "$out"
cmake --build build --target vudozor fake_service >/dev/null

source scripts/screenshots/demo_run.sh
demo_tools
demo_service "${VUDOZOR_SCREENSHOT_PORT:-8811}"
export OUT="$out"
demo_session '
  # The create menu of the sidebar, its new bot entry, then a name typed (after the shot named $2).
  new_bot() {
    xdotool mousemove ${CREATE_X:-250} ${CREATE_Y:-22} click 1
    sleep 1
    xdotool mousemove ${NEW_BOT_X:-290} ${NEW_BOT_Y:-44} click 1
    sleep 1.5
    [ -z "${2:-}" ] || shot "$2"
    xdotool mousemove ${NAME_X:-595} ${NAME_Y:-375} click 1
    xdotool type --delay 20 "$1"
  }
  new_bot "  @My Cool Bot! " bot-editor-new
  xdotool mousemove ${ADVANCED_X:-337} ${ADVANCED_Y:-617} click 1
  sleep 1
  shot bot-editor-named
  xdotool mousemove ${SHEET_CLOSE_X:-242} ${SHEET_CLOSE_Y:-50} click 1
  sleep 1
  # The group editor: two members ticked, the first one leads.
  xdotool mousemove ${CREATE_X:-250} ${CREATE_Y:-22} click 1
  sleep 1
  xdotool mousemove ${NEW_GROUP_X:-280} ${NEW_GROUP_Y:-92} click 1
  sleep 1.5
  xdotool mousemove ${MEMBER1_X:-835} ${MEMBER1_Y:-215} click 1
  sleep 0.3
  xdotool mousemove ${MEMBER2_X:-835} ${MEMBER2_Y:-265} click 1
  sleep 0.5
  shot group-editor
  xdotool mousemove ${SHEET_CLOSE_X:-242} ${SHEET_CLOSE_Y:-50} click 1
  sleep 1
  # The demo conversation: the bot asks for a sign-in.
  demo_open_conversation
  sleep 2
  shot secret-card
  xdotool mousemove ${SECRET_USER_X:-520} ${SECRET_USER_Y:-611} click 1
  xdotool type --delay 20 "release-bot"
  xdotool mousemove ${SECRET_PASSWORD_X:-480} ${SECRET_PASSWORD_Y:-654} click 1
  xdotool type --delay 20 "not-a-real-password"
  sleep 0.5
  shot secret-typed
  xdotool key Return
  sleep 2
  shot secret-delivered
  # A new bot saved end to end: a name, a shape, a colour and a model, then Save opens its
  # conversation and the sidebar lists it.
  new_bot "Release Helper"
  xdotool mousemove ${LAST_SHAPE_X:-755} ${LAST_SHAPE_Y:-200} click 1
  xdotool mousemove ${PURPLE_X:-565} ${PURPLE_Y:-254} click 1
  xdotool mousemove ${MODEL_X:-572} ${MODEL_Y:-505} click 1
  sleep 1.5
  xdotool mousemove ${MODEL_PICK_X:-436} ${MODEL_PICK_Y:-331} click 1
  sleep 1
  shot bot-editor-ready
  xdotool mousemove ${SAVE_X:-836} ${SAVE_Y:-650} click 1
  sleep 3
  shot bot-created
'
echo "screenshots: $out"
