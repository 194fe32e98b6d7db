#!/usr/bin/env bash
# End to end under Xvfb: the README's run command (scripts/run-demo.sh) twice in a row with the
# same user profile. Each run signs in with the demo account, sends a message to the demo bot and
# quits with the window's close button (no tray under Xvfb). The second run starts a fresh
# stand-in under a client whose content cache holds the first run's conversation at a later
# position than the new stand-in's log: its message must still get its reply.
#
# Prints, per run, how long scripts/run-demo.sh took to show the window, and checks the
# conversation the client stored when it quit, read back the way the client reads it at its next
# start (tools/content_reader): the run's message, then its finished reply, in seq order, with
# distinct ids, each once, and nothing of the first run's stand-in, whose log is gone. Screenshots: build/screenshots/second-run/run-1.png, run-2.png.
# Usage: second_run.sh [OUT_DIR]. Needs a built tree (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
out="${1:-build/screenshots/second-run}"
mkdir -p "$out"
cmake --build build --target content_reader >/dev/null

source scripts/screenshots/demo_run.sh
demo_tools
profile="$(mktemp -d)"
trap 'rm -rf "$profile"' EXIT
export XDG_DATA_HOME="$profile/data" XDG_CONFIG_HOME="$profile/config"
# Animations stay on, as for a user who has not asked for reduced motion.
export VUDOZOR_SECRET_STORE=memory VUDOZOR_DEMO_PORT="${VUDOZOR_SCREENSHOT_PORT:-8797}"
export OUT="$out"

xvfb-run -a -s "-screen 0 1400x900x24" bash -c '
  set -euo pipefail
  source scripts/screenshots/demo_run.sh
  for run in 1 2; do
    start=$(date +%s%N)
    scripts/run-demo.sh >"$OUT/run-$run.log" 2>&1 &
    demo=$!
    demo_window "run $run"
    shown=$(date +%s%N)
    echo "run $run: window after $(( (shown - start) / 1000000 )) ms"
    sleep 1
    VUDOZOR_SCREENSHOT_WAIT=4 demo_sign_in
    # The demo conversation in the sidebar, then the composer at the foot of the chat page.
    demo_open_conversation
    sleep 1
    xdotool mousemove 700 760 click 1
    xdotool type --delay 20 "Question of run $run"
    xdotool key Return
    # The reply streams a few words every 150 ms.
    sleep 6
    import -window root -crop 1180x800+0+0 "$OUT/run-$run.png"
    # The window'"'"'s close button (top right of the 1180 px window): without a tray it quits,
    # and the client writes its cache on the way out.
    pid=$(xdotool getwindowpid "$wid" 2>/dev/null || true)
    xdotool mousemove 1162 15 click 1
    for _ in $(seq 100); do kill -0 "$demo" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$demo" 2>/dev/null; then
      echo "run $run: the close button did not quit"
      [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
      wait "$demo" 2>/dev/null || true
      exit 1
    fi
    wait "$demo" 2>/dev/null || true
    build/tools/content_reader/content_reader "$XDG_DATA_HOME" messages conv-demo >"$OUT/run-$run.json"
    python3 - "$OUT/run-$run.json" "$run" <<"EOF"
import json, sys
path, run = sys.argv[1], int(sys.argv[2])
stored = json.load(open(path))
assert len(stored) == 1, f"run {run}: the conversation is stored {len(stored)} times: {stored}"
messages = stored[0]["messages"]
seqs = [m["seq"] for m in messages]
ids = [m["messageId"] for m in messages]
assert seqs == sorted(seqs), f"out of order: {seqs}"
assert len(set(ids)) == len(ids), f"repeated ids: {ids}"
texts = [m.get("content", {}).get("text", "") for m in messages]
question = f"Question of run {run}"
asked = [i for i, t in enumerate(texts) if t == question]
assert len(asked) == 1, f"run {run}: the message is stored {len(asked)} times: {texts}"
replies = [i for i, m in enumerate(messages) if i > asked[0] and m["author"]["type"] != "user"
           and m.get("status") == "done" and question in texts[i]]
assert len(replies) == 1, f"run {run}: {len(replies)} finished replies after the message: {texts}"
earlier = [t for t in texts if t.startswith("Question of run") and t != question]
assert not earlier, f"run {run}: messages of a stand-in that is gone are still stored: {earlier}"
print(f"run {run}: the message and its reply are stored in order, once each ({len(messages)} messages)")
EOF
  done
'
echo "screenshots: $out"
