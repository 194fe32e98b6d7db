#!/usr/bin/env bash
# Screenshots of the home page under Xvfb, in Chinese and English: the sidebar with its sections
# and marks, an open conversation, bot details beside the chat (also on their files tab), a file
# preview over it with the scrim, the search palette (also with nothing found), the narrow layout and a computer with
# 2,000 conversations scrolled half way (the tool prints how long that sidebar took to rebuild).
# They run against the in-process stand-in service. Then, end to end, the program itself against
# the stand-in service with a fresh profile, signed in with the demo account through the sign-in
# page: build/screenshots/home/home-demo.png.
# Usage: home.sh [OUT_DIR]. Needs a built tree (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
out="${1:-build/screenshots/home}"
mkdir -p "$out"
cmake --build build --target home_gallery vudozor fake_service >/dev/null

QT_QPA_PLATFORM=xcb VUDOZOR_REDUCED_MOTION=1 xvfb-run -a -s "-screen 0 1600x1000x24" \
  build/tools/home_gallery/home_gallery --out "$out"

# End to end: the demo run, signed in by typing into the sign-in page.
need=()
command -v import >/dev/null || need+=(imagemagick)
command -v xdotool >/dev/null || need+=(xdotool)
if [ ${#need[@]} -gt 0 ]; then
  echo "screenshots: installing ${need[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q --no-install-recommends "${need[@]}" >/dev/null
fi
port="${VUDOZOR_SCREENSHOT_PORT:-8798}"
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
  # The e-mail field of the sign-in page in a 1180 x 800 window at the corner of the screen;
  # Enter moves on to the password, and Enter there signs in.
  xdotool mousemove 885 356 click 1
  xdotool type --delay 20 "demo@vudozor.local"
  xdotool key Return
  xdotool type --delay 20 "demo-password"
  xdotool key Return
  # Signing in, the account check, the relay link and the first snapshot.
  sleep "${VUDOZOR_SCREENSHOT_WAIT:-5}"
  import -window root -crop 1180x800+0+0 "$OUT/home-demo.png"
  kill $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
'
echo "screenshots: $out"
