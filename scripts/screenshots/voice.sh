#!/usr/bin/env bash
# End to end under Xvfb: the program against the local stand-in service with a fresh profile,
# signed in with the demo account, the microphone played from a WAV file (VUDOZOR_VOICE_WAV).
# In the demo conversation: "/voice" opens the voice page (voice.png); a message recorded
# (voice-recording.png), transcribed by the node (voice-transcript.png) and sent (voice-sent.png);
# listening for the wake phrase, which the node hears after a few feeds and recording begins
# (voice-wake.png). Then "/pets" (pets.png), "/hatch a tiny fox" with two drafts generated
# (hatch.png) and "/subscription" (subscription.png).
# Usage: voice.sh [OUT_DIR]. Needs a built tree (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
out="$(realpath -m "${1:-build/screenshots/voice}")"
mkdir -p "$out"
cmake --build build --target vudozor fake_service >/dev/null

# Two seconds of a soft tone, 16 kHz mono 16-bit.
wav="$out/voice-input.wav"
python3 - "$wav" <<'PY'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(16000)
    w.writeframes(b"".join(struct.pack("<h", int(6000 * math.sin(2 * math.pi * 220 * i / 16000))) for i in range(32000)))
PY
export VUDOZOR_VOICE_WAV="$wav"

source scripts/screenshots/demo_run.sh
demo_tools
demo_service "${VUDOZOR_SCREENSHOT_PORT:-8796}"
export OUT="$out"
demo_session '
  demo_open_conversation
  sleep 1
  demo_command "/voice"
  shot voice
  # Record a message for a second, then stop and transcribe.
  xdotool mousemove ${VUDOZOR_RECORD_X:-537} ${VUDOZOR_BUTTONS_Y:-205} click 1
  sleep 1.2
  shot voice-recording
  xdotool mousemove ${VUDOZOR_RECORD_X:-537} ${VUDOZOR_BUTTONS_Y:-205} click 1
  sleep 3
  shot voice-transcript
  # Listen for the wake phrase: the node hears it after a few feeds and recording begins.
  xdotool mousemove ${VUDOZOR_WAKE_X:-389} ${VUDOZOR_BUTTONS_Y:-205} click 1
  sleep 2
  shot voice-wake
  xdotool mousemove ${VUDOZOR_RECORD_X:-537} ${VUDOZOR_BUTTONS_Y:-205} click 1
  sleep 3
  # Send the transcript to the bot: the page closes on the conversation.
  xdotool mousemove ${VUDOZOR_SEND_X:-817} ${VUDOZOR_SEND_Y:-446} click 1
  sleep 2
  shot voice-sent
  # The reply ends before the next command.
  sleep 5
  demo_command "/pets"
  shot pets
  xdotool mousemove 28 22 click 1
  sleep 1.5
  demo_command "/hatch a tiny fox"
  xdotool mousemove ${VUDOZOR_GENERATE_X:-370} ${VUDOZOR_GENERATE_Y:-457} click 1
  sleep 3
  shot hatch
  xdotool mousemove 28 22 click 1
  sleep 1.5
  demo_command "/subscription"
  shot subscription
'
echo "screenshots: $out"
