#!/usr/bin/env bash
# End to end under Xvfb: the program against the local stand-in service with a fresh profile,
# signed in with the demo account. The settings open from the gear at the foot of the sidebar, in
# a sheet beside their navigation (settings-wide.png); each navigation item scrolls to its section
# (settings-nav-bots.png, settings-nav-app.png, settings-nav-account.png). Every link row opens its
# page inside the sheet and comes back: the password page, also with the service's refusal of a
# wrong current password (settings-password.png, settings-password-error.png), the statistics,
# the model sources, "About you", the skills and plugins, the shared Hermes settings and the
# versions page (settings-link-*.png). English switched on in place (settings-english.png). Then
# a window of 600 px: the settings as a page of their own, without the navigation or the first
# heading (settings-narrow.png), scrolled to the end (settings-narrow-end.png), and its password
# page (settings-narrow-password.png).
# Usage: settings.sh [OUT_DIR]. Needs a built tree (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
out="$(realpath -m "${1:-build/screenshots/settings}")"
mkdir -p "$out"
cmake --build build --target vudozor fake_service >/dev/null

source scripts/screenshots/demo_run.sh
demo_tools
demo_service "${VUDOZOR_SCREENSHOT_PORT:-8797}"
export OUT="$out"
demo_session '
  demo_window settings
  narrow_shot() { import -window root -crop 600x800+0+0 "$OUT/$1.png"; }
  # A link row of the sheet at height $2: its page, then back to the settings.
  link() {
    xdotool mousemove 690 "$2" click 1
    sleep 2
    shot "settings-link-$1"
    xdotool mousemove 238 47 click 1
    sleep 1
  }
  # The gear at the foot of the sidebar.
  xdotool mousemove 258 772 click 1
  sleep 2
  shot settings-wide
  # The navigation: all bots, app, then back to the account.
  xdotool mousemove 310 157 click 1
  sleep 1
  shot settings-nav-bots
  xdotool mousemove 310 197 click 1
  sleep 1
  shot settings-nav-app
  xdotool mousemove 310 117 click 1
  sleep 1
  shot settings-nav-account
  # The password page: a wrong current password is refused and both fields keep their text.
  xdotool mousemove 690 205 click 1
  sleep 1.5
  shot settings-password
  xdotool mousemove 690 100 click 1
  xdotool type --delay 10 "not-my-password"
  xdotool mousemove 690 152 click 1
  xdotool type --delay 10 "a-new-password"
  xdotool mousemove 836 201 click 1
  sleep 1.5
  shot settings-password-error
  xdotool mousemove 238 47 click 1
  sleep 1
  link statistics 255
  link sources 394
  link user-memory 443
  link extensions 492
  link shared-hermes 541
  # The versions page from the app section.
  xdotool mousemove 310 197 click 1
  sleep 1
  link updates 647
  # English, in place.
  xdotool mousemove 914 485 click 1
  sleep 1.5
  shot settings-english
  # A narrow window: the settings as a page of their own.
  xdotool mousemove 238 47 click 1
  sleep 1
  xdotool windowsize "$wid" 600 800
  sleep 1.5
  xdotool mousemove 578 772 click 1
  sleep 2
  narrow_shot settings-narrow
  xdotool mousemove 300 500
  for _ in $(seq 12); do xdotool click 5; sleep 0.05; done
  sleep 1
  narrow_shot settings-narrow-end
  for _ in $(seq 12); do xdotool click 4; sleep 0.05; done
  sleep 1
  xdotool mousemove 300 140 click 1
  sleep 1.5
  narrow_shot settings-narrow-password
'
echo "screenshots: $out"
