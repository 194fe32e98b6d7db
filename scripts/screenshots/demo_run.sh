# Shared by the end-to-end screenshot scripts (sourced, not run): the tools they drive the
# program with, the standalone stand-in service with a fresh profile, and signing in with the
# demo account through the sign-in page.

# Installs xdotool and imagemagick ("import") when missing.
demo_tools() {
  local need=()
  command -v import >/dev/null || need+=(imagemagick)
  command -v xdotool >/dev/null || need+=(xdotool)
  if [ ${#need[@]} -gt 0 ]; then
    echo "screenshots: installing ${need[*]}"
    local sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q --no-install-recommends "${need[@]}" >/dev/null
  fi
}

# Before a run of the README's run command under Xvfb: the tools, the folder for the pictures in
# $OUT, and a fresh profile in $profile (data, config and cache folders; secrets stay in memory)
# removed when the calling script ends. The demo service listens on the port given, or on
# VUDOZOR_SCREENSHOT_PORT. Animations are reduced unless the third argument is "animated".
demo_run_profile() {
  demo_tools
  export OUT="$1"
  mkdir -p "$OUT"
  profile="$(mktemp -d)"
  trap 'rm -rf "$profile"' EXIT
  export XDG_DATA_HOME="$profile/data" XDG_CONFIG_HOME="$profile/config" XDG_CACHE_HOME="$profile/cache"
  export VUDOZOR_SECRET_STORE=memory VUDOZOR_DEMO_PORT="${VUDOZOR_SCREENSHOT_PORT:-$2}"
  if [ "${3:-}" = animated ]; then
    unset VUDOZOR_REDUCED_MOTION
  else
    export VUDOZOR_REDUCED_MOTION=1
  fi
}

# Starts the stand-in service on a port with a fresh profile for the program (no stored window
# size, no session; secrets stay in memory), both removed when the calling script ends.
demo_service() {
  local port="$1"
  demo_profile="$(mktemp -d)"
  # VUDOZOR_DEMO_COMMAND: the update command the demo computer's account record carries (none when unset).
  local extra=()
  [ -n "${VUDOZOR_DEMO_COMMAND:-}" ] && extra+=(--update-command "$VUDOZOR_DEMO_COMMAND")
  build/tools/fake_service/fake_service --port "$port" "${extra[@]}" >/dev/null 2>&1 &
  demo_service_pid=$!
  trap 'kill $demo_service_pid 2>/dev/null || true; rm -rf "$demo_profile"' EXIT
  sleep 0.5
  export XDG_DATA_HOME="$demo_profile/data" XDG_CONFIG_HOME="$demo_profile/config"
  export VUDOZOR_SERVICE_URL="http://127.0.0.1:$port" VUDOZOR_SECRET_STORE=memory VUDOZOR_REDUCED_MOTION=1
}

# Inside the Xvfb session: waits (about 6 s at most) for the program's window and leaves its id in
# $wid; without one the script ends, saying so under the name given.
demo_window() {
  wid=""
  for _ in $(seq 600); do
    wid=$(xdotool search --onlyvisible --class vudozor 2>/dev/null | head -1 || true)
    [ -n "$wid" ] && break
    sleep 0.01
  done
  [ -n "$wid" ] || { echo "$1: no window"; exit 1; }
}

# Inside the Xvfb session: the e-mail field of the sign-in page in a 1180 x 800 window at the
# corner of the screen; Enter moves on to the password, and Enter there signs in. Then waits for
# the account check, the relay link and the first snapshot.
demo_sign_in() {
  # A busy machine shows the splash for longer: wait (20 s at most) for the black sign-in button.
  for _ in $(seq 100); do
    import -window root -crop 1x1+900+517 txt:- 2>/dev/null | grep -q '#000000' && break
    sleep 0.2
  done
  xdotool mousemove 885 356 click 1
  xdotool type --delay 20 "demo@vudozor.local"
  xdotool key Return
  xdotool type --delay 20 "demo-password"
  xdotool key Return
  sleep "${VUDOZOR_SCREENSHOT_WAIT:-5}"
}

# Inside the Xvfb session on the home page of the 1180 x 800 window: opens the demo bot's
# conversation, the first row of the bots' section, which follows the section of the review group.
demo_open_conversation() {
  xdotool mousemove 150 248 click 1
}

# The same for the review group's conversation, the first row of the groups' section.
demo_open_group() {
  xdotool mousemove 150 128 click 1
}

# Inside the Xvfb session, with a conversation open: sends a text from its composer (a command's
# menu is closed first) and waits for the answer.
demo_command() {
  xdotool mousemove 700 760 click 1
  xdotool type --delay 20 "$1"
  sleep 0.5
  xdotool key Escape
  xdotool key Return
  sleep 3
}

# Runs the program under Xvfb against the stand-in of demo_service, signs in, then runs the steps
# (bash text) with `shot NAME` (the window into $OUT/NAME.png) and demo_command at hand; stops the
# program after the last step.
demo_session() {
  DEMO_STEPS="$1" xvfb-run -a -s "-screen 0 1400x900x24" bash -c '
    set -u
    build/app/vudozor 2>/dev/null &
    pid=$!
    source scripts/screenshots/demo_run.sh
    demo_window "session"
    sleep "${VUDOZOR_SCREENSHOT_WAIT:-3}"
    demo_sign_in
    shot() { import -window root -crop 1180x800+0+0 "$OUT/$1.png"; }
    eval "$DEMO_STEPS"
    kill $pid 2>/dev/null || true
    wait $pid 2>/dev/null || true
  '
}
