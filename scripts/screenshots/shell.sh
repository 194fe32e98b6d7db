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

source scripts/screenshots/demo_run.sh
demo_service "${VUDOZOR_SCREENSHOT_PORT:-8797}"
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
