#!/usr/bin/env bash
# End to end under Xvfb: the README's run command (scripts/run-demo.sh) with a fresh profile. On
# the sign-in page "Check updates" opens the updates page, which finds the stand-in's newer
# release (updates-available.png); Download fetches its installer and checks its SHA-256
# (updates-downloaded.png, offering "Quit & install"); Quit & install quits the program, which
# starts the installer on its way out. The stand-in's installer only writes its marker file: the
# script checks that the program has ended and that the marker is there.
# Usage: updates.sh [OUT_DIR]. Needs a built tree (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/screenshots/demo_run.sh
demo_run_profile "${1:-build/screenshots/updates}" 8799
# The stand-in writes its installer's marker under the temporary folder; the client keeps the
# download in its own cache folder. Both inside the fresh profile.
mkdir -p "$profile/tmp"
export TMPDIR="$profile/tmp" MARKER="$profile/tmp/vudozor-installer-ran"

xvfb-run -a -s "-screen 0 1400x900x24" bash -c '
  set -euo pipefail
  source scripts/screenshots/demo_run.sh
  scripts/run-demo.sh >"$OUT/run.log" 2>&1 &
  demo=$!
  demo_window "updates"
  sleep 1.5
  shot() { import -window root -crop 1180x800+0+0 "$OUT/$1.png"; }
  # "Check updates" under the sign-in form.
  xdotool mousemove 842 648 click 1
  sleep 2
  shot updates-available
  # Download: the installer, then its digest check.
  xdotool mousemove 366 284 click 1
  sleep 3
  shot updates-downloaded
  # Quit & install, in the same place.
  xdotool mousemove 366 284 click 1
  for _ in $(seq 100); do kill -0 "$demo" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$demo" 2>/dev/null; then
    echo "updates: Quit & install did not quit the program"
    pkill -f ^build/app/vudozor || true
    wait "$demo" 2>/dev/null || true
    exit 1
  fi
  wait "$demo" 2>/dev/null || true
  # The installer starts detached as the program ends.
  for _ in $(seq 50); do [ -f "$MARKER" ] && break; sleep 0.1; done
  [ -f "$MARKER" ] || { echo "updates: the installer did not run (no $MARKER)"; exit 1; }
  echo "updates: the program quit and the installer ran"
'
echo "screenshots: $OUT"
