#!/usr/bin/env bash
# Screenshots of the conversation parts of the design system under Xvfb: every avatar form with
# its colours and poses and the group avatars (both themes side by side), and a conversation
# column in light and dark with chat notices, a Markdown message with its quote bubble, a question
# card, the loading text mid-sweep, an entry mid-rise, the composer card compact and stacked, the
# connection pill and a foreground card; in Chinese and English. Usage: conversation_kit.sh [OUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
out="${1:-build/screenshots/conversation_kit}"
cmake --build build --target design_gallery >/dev/null
mkdir -p "$out"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 2560x2600x24" build/tools/design_gallery/design_gallery --parts "$out"
