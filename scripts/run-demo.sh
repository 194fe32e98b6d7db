#!/usr/bin/env bash
# Starts the local stand-in service with its demo account and one simulated node, then the
# client pointed at it. Without a display the client runs under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
port="${VUDOZOR_DEMO_PORT:-8787}"
demo_email="demo@vudozor.local"
build/tools/fake_service/fake_service --port "$port" --email "$demo_email" &
service_pid=$!
trap 'kill $service_pid 2>/dev/null || true' EXIT
sleep 0.5
export VUDOZOR_SERVICE_URL="http://127.0.0.1:$port"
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
  exec xvfb-run -a build/app/vudozor "$@"
fi
build/app/vudozor "$@"
