#!/usr/bin/env bash
# End to end under Xvfb: starts the standalone stand-in service and the program with a fresh
# profile, takes screenshots of the sign-in page (wide and narrow window, Chinese and English),
# then types the demo account into the running program with xdotool and checks against the
# service's request log that it signed in: build/screenshots/sign-in-*.png.
# Needs a built tree (scripts/setup.sh); installs xdotool and imagemagick when missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
out="${1:-build/screenshots}"
mkdir -p "$out"
need=()
command -v xdotool >/dev/null || need+=(xdotool)
command -v import >/dev/null || need+=(imagemagick)
if [ ${#need[@]} -gt 0 ]; then
  echo "sign-in e2e: installing ${need[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q --no-install-recommends "${need[@]}"
fi

port="${VUDOZOR_SCREENSHOT_PORT:-8798}"
profile="$(mktemp -d)"
log="$profile/service.log"
build/tools/fake_service/fake_service --port "$port" --auto-pair-ms 0 --log-requests >"$log" 2>&1 &
service_pid=$!
trap 'kill $service_pid 2>/dev/null || true; rm -rf "$profile"' EXIT
for _ in $(seq 50); do grep -q "listening" "$log" && break; sleep 0.1; done

export XDG_DATA_HOME="$profile/data" XDG_CONFIG_HOME="$profile/config"
export VUDOZOR_SERVICE_URL="http://127.0.0.1:$port" VUDOZOR_SECRET_STORE=memory VUDOZOR_REDUCED_MOTION=1
export VUDOZOR_EMAIL_HINT="demo@vudozor.local"
export OUT="$out" SERVICE_LOG="$log"
xvfb-run -a -s "-screen 0 1400x900x24" bash -euo pipefail -c '
  build/app/vudozor >/dev/null 2>&1 &
  pid=$!
  trap "kill $pid 2>/dev/null || true" EXIT
  wid=""
  for _ in $(seq 100); do
    wid=$(xdotool search --onlyvisible --class vudozor 2>/dev/null | head -1 || true)
    [ -n "$wid" ] && break
    sleep 0.1
  done
  [ -n "$wid" ] || { echo "sign-in e2e: no window" >&2; exit 1; }
  shot() { sleep 0.6; import -window "$wid" "$OUT/sign-in-$1.png"; }
  size() { xdotool windowsize --sync "$wid" "$1" "$2" 2>/dev/null || xdotool windowsize "$wid" "$1" "$2"; sleep 0.4; }
  # Clicks at a point given in window coordinates.
  click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; sleep 0.3; }
  sleep "${VUDOZOR_SCREENSHOT_WAIT:-2}"
  size 1024 760; shot wide-zh
  size 1023 760; shot narrow-zh
  # The language switch: 8 px from the top, left of the window buttons.
  click 880 22; shot narrow-en
  size 1024 760; shot wide-en
  # Signing in on the narrow form: a wrong password first, then the demo account.
  size 1023 760
  click 511 362; xdotool type --delay 20 " demo@vudozor.local "
  click 511 451; xdotool type --delay 20 "wrong-password"; xdotool key Return
  for _ in $(seq 50); do grep -q "POST /api/auth/login 401" "$SERVICE_LOG" && break; sleep 0.1; done
  shot narrow-en-refused
  # The error line moved the centred form up by half its height.
  click 511 432; xdotool key ctrl+a; xdotool type --delay 20 "demo-password"; xdotool key Return
  for _ in $(seq 100); do grep -q "POST /api/auth/login 200" "$SERVICE_LOG" && break; sleep 0.1; done
  grep -q "POST /api/auth/login 200" "$SERVICE_LOG" || { echo "sign-in e2e: the demo account did not sign in" >&2; exit 1; }
  shot signed-in
'
echo "sign-in e2e: signed in as the demo account"
echo "screenshots: $(ls "$out"/sign-in-*.png | tr '\n' ' ')"
cat "$log"
