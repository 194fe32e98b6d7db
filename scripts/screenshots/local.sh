#!/usr/bin/env bash
# End to end under Xvfb: the README's run command (scripts/run-demo.sh) with a fresh profile,
# signed in with the demo account. The computer menu's "Add computer" opens the chooser
# (local-chooser.png); "Run on this computer" the setup page (local-setup.png); "Install and
# start" downloads the stand-in's Node.js, runtime and node program, checks their digests, pairs
# this computer and starts it (local-installing.png); once it is online the page closes to home
# with the new computer selected (local-home.png, local-computers.png). The script then quits
# with the window's close button and checks the selection the client stored, read back the way
# the client reads it (tools/content_reader): the new computer.
# Usage: local.sh [OUT_DIR]. Needs a built tree (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --build build --target content_reader >/dev/null
source scripts/screenshots/demo_run.sh
demo_run_profile "${1:-build/screenshots/local-run}" 8801
trap 'pkill -f "$profile/data" 2>/dev/null || true; rm -rf "$profile"' EXIT

xvfb-run -a -s "-screen 0 1400x900x24" bash -c '
  set -euo pipefail
  source scripts/screenshots/demo_run.sh
  scripts/run-demo.sh >"$OUT/run.log" 2>&1 &
  demo=$!
  demo_window "local"
  sleep 1.5
  VUDOZOR_SCREENSHOT_WAIT=4 demo_sign_in
  shot() { import -window root -crop 1180x800+0+0 "$OUT/$1.png"; }
  # The computer menu at the top of the sidebar, then "Add computer".
  xdotool mousemove 195 28 click 1
  sleep 1.5
  xdotool mousemove 86 115 click 1
  sleep 2
  shot local-chooser
  xdotool mousemove 410 102 click 1
  sleep 3
  shot local-setup
  # Install and start.
  xdotool mousemove 817 288 click 1
  sleep 2
  shot local-installing
  # The page closes to home once the new computer is online.
  sleep 14
  shot local-home
  xdotool mousemove 195 28 click 1
  sleep 1.5
  shot local-computers
  xdotool key Escape
  sleep 1
  # The close button quits (no tray under Xvfb); the client stores its state on the way out.
  xdotool mousemove 1162 15 click 1
  for _ in $(seq 150); do kill -0 "$demo" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$demo" 2>/dev/null; then
    echo "local: the close button did not quit"
    pkill -f "^build/app/vudozor" || true
    wait "$demo" 2>/dev/null || true
    exit 1
  fi
  wait "$demo" 2>/dev/null || true
'
build/tools/content_reader/content_reader "$XDG_DATA_HOME" account >"$OUT/account.json"
python3 - "$OUT/account.json" <<'EOF'
import json, sys
stored = json.load(open(sys.argv[1]))
assert len(stored) == 1 and stored[0]["account"], f"the account is not stored once: {stored}"
selected = stored[0]["account"].get("selectedNodeId")
assert selected and selected.startswith("node-local-"), f"the selected computer is {selected!r}, not this one"
print(f"local: this computer ({selected}) was set up, started and selected")
EOF
echo "screenshots: $OUT"
