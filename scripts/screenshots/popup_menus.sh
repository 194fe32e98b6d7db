#!/usr/bin/env bash
# End to end under Xvfb, which runs no compositing manager: the program against the local
# stand-in service with a fresh profile, signed in with the demo account, in the light and the
# dark palette. On the home page the "+" create menu (create-menu-<palette>.png), the computer
# picker's menu (node-menu-<palette>.png) and the account menu (account-menu-<palette>.png) are
# opened and shot as the X server shows them: a menu must stand on no black rectangle.
# Usage: popup_menus.sh [OUT_DIR]. Needs a built tree (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
out="$(realpath -m "${1:-build/screenshots/popup_menus}")"
mkdir -p "$out"
cmake --build build --target vudozor fake_service >/dev/null

source scripts/screenshots/demo_run.sh
demo_tools
demo_service "${VUDOZOR_SCREENSHOT_PORT:-8793}"
export OUT="$out"
for palette in light dark; do
  if [ "$palette" = dark ]; then export VUDOZOR_PREFERS_DARK=1; else export VUDOZOR_PREFERS_DARK=0; fi
  export PALETTE="$palette"
  demo_session '
    shot "home-$PALETTE"
    # The sidebar header: the computer picker on the left, "+" at its right end; the account
    # button at the foot of the sidebar.
    xdotool mousemove ${VUDOZOR_CREATE_X:-258} ${VUDOZOR_HEADER_Y:-28} click 1
    sleep 1
    shot "create-menu-$PALETTE"
    xdotool key Escape
    sleep 0.5
    xdotool mousemove ${VUDOZOR_PICKER_X:-90} ${VUDOZOR_HEADER_Y:-28} click 1
    sleep 1
    shot "node-menu-$PALETTE"
    xdotool key Escape
    sleep 0.5
    xdotool mousemove ${VUDOZOR_ACCOUNT_X:-70} ${VUDOZOR_ACCOUNT_Y:-772} click 1
    sleep 1
    shot "account-menu-$PALETTE"
    xdotool key Escape
  '
done
echo "screenshots: $out"
