#!/usr/bin/env bash
# End to end under Xvfb: the program against the local stand-in service with a fresh profile,
# signed in with the demo account; a message typed into the demo bot's composer goes through the
# outbox, and the simulated node streams its reply into the timeline. Screenshots:
# build/screenshots/composer/composer-typed.png (the message in the composer),
# composer-streaming.png (the reply growing) and composer-replied.png (the finished reply).
# Usage: composer.sh [OUT_DIR]. Needs a built tree (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
out="${1:-build/screenshots/composer}"
mkdir -p "$out"
cmake --build build --target vudozor fake_service >/dev/null

need=()
command -v import >/dev/null || need+=(imagemagick)
command -v xdotool >/dev/null || need+=(xdotool)
if [ ${#need[@]} -gt 0 ]; then
  echo "screenshots: installing ${need[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q --no-install-recommends "${need[@]}" >/dev/null
fi
port="${VUDOZOR_SCREENSHOT_PORT:-8799}"
profile="$(mktemp -d)"
build/tools/fake_service/fake_service --port "$port" >/dev/null 2>&1 &
service_pid=$!
trap 'kill $service_pid 2>/dev/null || true; rm -rf "$profile"' EXIT
sleep 0.5
export XDG_DATA_HOME="$profile/data" XDG_CONFIG_HOME="$profile/config"
export VUDOZOR_SERVICE_URL="http://127.0.0.1:$port" VUDOZOR_SECRET_STORE=memory VUDOZOR_REDUCED_MOTION=1
export OUT="$out"
xvfb-run -a -s "-screen 0 1400x900x24" bash -c '
  build/app/vudozor 2>/dev/null &
  pid=$!
  sleep "${VUDOZOR_SCREENSHOT_WAIT:-3}"
  # The sign-in page in a 1180 x 800 window at the corner of the screen.
  xdotool mousemove 885 356 click 1
  xdotool type --delay 20 "demo@vudozor.local"
  xdotool key Return
  xdotool type --delay 20 "demo-password"
  xdotool key Return
  sleep "${VUDOZOR_SCREENSHOT_WAIT:-5}"
  # The demo conversation in the sidebar, then the composer at the foot of the chat page.
  xdotool mousemove 150 143 click 1
  sleep 1
  xdotool mousemove 700 760 click 1
  xdotool type --delay 20 "What can you do?"
  import -window root -crop 1180x800+0+0 "$OUT/composer-typed.png"
  xdotool key Return
  # The reply streams a few words every 150 ms.
  sleep 1.2
  import -window root -crop 1180x800+0+0 "$OUT/composer-streaming.png"
  sleep 4
  import -window root -crop 1180x800+0+0 "$OUT/composer-replied.png"
  kill $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
'
echo "screenshots: $out"
