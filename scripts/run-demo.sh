#!/usr/bin/env bash
# Starts the local stand-in service with its demo account and one simulated node, then the
# client pointed at it. Without a display the client runs under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
# Only the two programs the demo runs: on a built tree this is a quick check.
scripts/setup.sh vudozor fake_service
port="${VUDOZOR_DEMO_PORT:-8787}"
demo_email="demo@vudozor.local"
digest_file="$(mktemp)"
# VUDOZOR_DEMO_SERVICE_ARGS: more options of the stand-in (see fake_service --help), word-split.
# shellcheck disable=SC2086
build/tools/fake_service/fake_service --port "$port" --email "$demo_email" --node-digest-file "$digest_file" \
  ${VUDOZOR_DEMO_SERVICE_ARGS:-} &
service_pid=$!
trap 'kill $service_pid 2>/dev/null || true; rm -f "$digest_file"' EXIT
# The client starts as soon as the stand-in accepts connections (at most 5 s).
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  kill -0 "$service_pid" 2>/dev/null || { echo "The stand-in service did not start." >&2; exit 1; }
  sleep 0.05
done
export VUDOZOR_SERVICE_URL="http://127.0.0.1:$port"
# "Run on this computer" installs from the stand-in: its Node.js archive (checked against the
# digest it reports) and its runtime, node program and pairing.
export VUDOZOR_NODE_SITE="http://127.0.0.1:$port"
export VUDOZOR_NODE_SHA256="$(cat "$digest_file")"
# The sign-in page shows the demo account's address as the e-mail field's example.
export VUDOZOR_EMAIL_HINT="$demo_email"
# The session token belongs in the system keyring, which needs a session bus. Without one (a
# headless machine) the demo keeps the session in memory; it is never written to a file.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -z "${VUDOZOR_SECRET_STORE:-}" ]; then
  echo "No session bus (no system keyring): the demo keeps the session in memory only."
  export VUDOZOR_SECRET_STORE=memory
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running the client under Xvfb (nothing will be visible)."
  # Not exec'd: the stand-in is stopped when the client ends, so the next run can take its port.
  xvfb-run -a build/app/vudozor "$@"
  exit
fi
build/app/vudozor "$@"
