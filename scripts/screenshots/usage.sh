#!/usr/bin/env bash
# End to end under Xvfb: the program against the local stand-in service with a fresh profile,
# signed in with the demo account. From the sidebar's settings: the statistics page over 30
# days (usage-30.png), 7 days (usage-7.png), all of the history with its year switcher
# (usage-all.png) and the year before (usage-all-previous.png), one computer (usage-node.png), a
# refresh that finds a computer not synced (usage-refresh.png); the CSV export through the save
# dialog (usage-export-dialog.png), which LibreOffice then opens and renders (usage-export.png,
# when LibreOffice is installed: bench/install_libreoffice.sh). Then "About you", the memory all
# bots share, with its imports and a conflict (user-memory.png) and an import expanded
# (user-memory-import.png).
# Usage: usage.sh [OUT_DIR]. Needs a built tree (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
out="$(realpath -m "${1:-build/screenshots/usage}")"
mkdir -p "$out"
cmake --build build --target vudozor fake_service >/dev/null

source scripts/screenshots/demo_run.sh
demo_tools
demo_service "${VUDOZOR_SCREENSHOT_PORT:-8797}"
export OUT="$out"
rm -f "$out"/vudozor-*.csv
demo_session '
  # The settings button at the foot of the sidebar, then the "Statistics" row.
  xdotool mousemove ${VUDOZOR_SETTINGS_X:-258} ${VUDOZOR_SETTINGS_Y:-772} click 1
  sleep 2
  shot settings
  xdotool mousemove 590 ${VUDOZOR_STATISTICS_Y:-255} click 1
  sleep 3
  shot usage-30
  # The periods: 7 days, then all of the history and the year before.
  xdotool mousemove ${VUDOZOR_SPAN7_X:-256} ${VUDOZOR_SPAN_Y:-97} click 1
  sleep 2
  shot usage-7
  xdotool mousemove ${VUDOZOR_SPANALL_X:-521} ${VUDOZOR_SPAN_Y:-97} click 1
  sleep 2
  shot usage-all
  xdotool mousemove ${VUDOZOR_PREVIOUS_X:-840} ${VUDOZOR_PREVIOUS_Y:-191} click 1
  sleep 1
  shot usage-all-previous
  # One computer from the drop-down.
  xdotool mousemove ${VUDOZOR_NODE_X:-642} ${VUDOZOR_SPAN_Y:-97} click 1
  sleep 1
  xdotool key Down Return
  sleep 2
  shot usage-node
  # Refresh: the laptop has not synced.
  xdotool mousemove ${VUDOZOR_REFRESH_X:-818} ${VUDOZOR_ACTIONS_Y:-138} click 1
  sleep 3
  shot usage-refresh
  # Export CSV: the save dialog, a file in the output folder.
  xdotool mousemove ${VUDOZOR_EXPORT_X:-893} ${VUDOZOR_ACTIONS_Y:-138} click 1
  sleep 2
  shot usage-export-dialog
  # The suggested name kept, put in the output folder.
  xdotool key Home
  xdotool type --delay 10 "$OUT/"
  sleep 0.5
  xdotool key Return
  sleep 2
  # Back to the settings, then "About you".
  xdotool mousemove ${VUDOZOR_BACK_X:-238} ${VUDOZOR_BACK_Y:-47} click 1
  sleep 1.5
  xdotool mousemove 590 ${VUDOZOR_MEMORY_Y:-443} click 1
  sleep 3
  shot user-memory
  xdotool mousemove 590 ${VUDOZOR_IMPORT_Y:-150} click 1
  sleep 1
  shot user-memory-import
'
# The exported file as a spreadsheet program shows it.
csv="$(ls "$out"/vudozor-*.csv 2>/dev/null | head -1 || true)"
if [ -n "$csv" ] && command -v soffice >/dev/null; then
  profile="$(mktemp -d)"
  soffice -env:UserInstallation=file://$profile --headless --infilter=CSV:44,34,76,1 --convert-to png \
    --outdir "$out" "$csv" >/dev/null 2>&1 || true
  rm -rf "$profile"
  [ -f "${csv%.csv}.png" ] && mv "${csv%.csv}.png" "$out/usage-export.png"
fi
echo "screenshots: $out"
