#!/usr/bin/env bash
# End to end under Xvfb: the README's run command (scripts/run-demo.sh) with a fresh profile,
# signed in with the demo account. The home page's create menu opens the skills
# (extensions-skills.png: a drawn SVG icon, an emoji, the symbol of an entry without one), the
# segment switches to the plugins (extensions-plugins.png); a skill opens its page with its
# document and files (extension-page.png); Install / manage, a bot ticked and a folder of four
# files (one under ".git", left out) imported: the progress line reaches "3/3" and the identifier
# field shows the folder's name (extension-upload.png); Install runs until the node says "done"
# (extension-installed.png). In the demo conversation "/journey" opens the learning journey
# (journey.png) and an entry (journey-entry.png).
# Usage: extensions.sh [OUT_DIR]. Needs a built tree (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/screenshots/demo_run.sh
demo_run_profile "${1:-build/screenshots/extensions}" 8802
# The folder to import: three files and a ".git" folder the upload leaves out.
export SKILL_DIR="$profile/review-skill"
mkdir -p "$SKILL_DIR/scripts" "$SKILL_DIR/.git"
printf "# Review\n\nReads a diff.\n" >"$SKILL_DIR/SKILL.md"
printf "print(1)\n" >"$SKILL_DIR/scripts/run.py"
head -c 600000 /dev/urandom >"$SKILL_DIR/model.bin"
printf "[core]\n" >"$SKILL_DIR/.git/config"

xvfb-run -a -s "-screen 0 1400x900x24" bash -c '
  set -euo pipefail
  source scripts/screenshots/demo_run.sh
  scripts/run-demo.sh >"$OUT/run.log" 2>&1 &
  demo=$!
  trap "pkill -f ^build/app/vudozor || true; wait $demo 2>/dev/null || true" EXIT
  demo_window "extensions"
  sleep 1.5
  VUDOZOR_SCREENSHOT_WAIT=4 demo_sign_in
  shot() { import -window root -crop 1180x800+0+0 "$OUT/$1.png"; }
  # The create menu of the sidebar, then its skills and plugins entry.
  xdotool mousemove ${CREATE_X:-250} ${CREATE_Y:-22} click 1
  sleep 1
  shot create-menu
  xdotool mousemove ${PLUGINS_X:-290} ${PLUGINS_Y:-120} click 1
  sleep 2
  shot extensions-skills
  xdotool mousemove ${SEGMENT_X:-908} ${SEGMENT_Y:-44} click 1
  sleep 2
  shot extensions-plugins
  xdotool mousemove ${SEGMENT_SKILLS_X:-856} ${SEGMENT_Y:-44} click 1
  sleep 2
  # The first skill: its page.
  xdotool mousemove ${TILE_X:-400} ${TILE_Y:-160} click 1
  sleep 2
  shot extension-page
  # Install / manage, the demo bot ticked, then the folder import.
  xdotool mousemove ${INSTALL_X:-590} ${INSTALL_Y:-182} click 1
  sleep 2
  xdotool mousemove ${CHECK_X:-850} ${CHECK_Y:-172} click 1
  xdotool mousemove ${FOLDER_X:-947} ${FOLDER_Y:-47} click 1
  sleep 2
  xdotool type --delay 10 "$SKILL_DIR"
  xdotool key Return
  sleep 1
  xdotool key Return
  sleep 3
  shot extension-upload
  xdotool mousemove ${RUN_X:-590} ${RUN_Y:-322} click 1
  sleep 5
  shot extension-installed
  # Back through the sheet (install, extension, extensions) to the conversation: "/journey" and
  # its first entry.
  for _ in 1 2 3; do
    xdotool mousemove ${BACK_X:-238} ${BACK_Y:-47} click 1
    sleep 1.5
  done
  demo_open_conversation
  sleep 1
  demo_command "/journey"
  shot journey
  xdotool mousemove ${ENTRY_X:-590} ${ENTRY_Y:-260} click 1
  sleep 2
  shot journey-entry
'
echo "screenshots: $OUT"
