#!/usr/bin/env bash
# Screenshots of the program's window under Xvfb, run against the local stand-in service with a
# fresh user profile: build/screenshots/shell-*.png. Needs a built tree (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
out="${1:-build/screenshots}"
mkdir -p "$out"
if ! command -v import >/dev/null; then
  echo "screenshots: installing imagemagick for 'import'"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q --no-install-recommends imagemagick
fi

port="${VUDOZOR_SCREENSHOT_PORT:-8797}"
profile="$(mktemp -d)"
build/tools/fake_service/fake_service --port "$port" >/dev/null 2>&1 &
service_pid=$!
trap 'kill $service_pid 2>/dev/null || true; rm -rf "$profile"' EXIT
sleep 0.5

# A fresh profile: no stored window size, no session; secrets stay in memory (no keyring here).
export XDG_DATA_HOME="$profile/data" XDG_CONFIG_HOME="$profile/config"
export VUDOZOR_SERVICE_URL="http://127.0.0.1:$port" VUDOZOR_SECRET_STORE=memory VUDOZOR_REDUCED_MOTION=1
export OUT="$out"
xvfb-run -a -s "-screen 0 1400x900x24" bash -c '
  build/app/vudozor 2>/dev/null &
  pid=$!
  sleep "${VUDOZOR_SCREENSHOT_WAIT:-3}"
  import -window root -crop 1180x800+0+0 "$OUT/shell-window.png"
  kill $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
'
echo "screenshots: $out/shell-window.png"
