#!/usr/bin/env bash
# Screenshots of the design-system gallery under Xvfb: the whole kit in both themes (Chinese and
# English), and the navigator's routes (sheet, inner sheet page with a notice, an open select,
# a narrow window's pushed page) in light and dark. Usage: design_system.sh [OUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
out="${1:-build/screenshots/design_system}"
cmake --build build --target design_gallery >/dev/null
mkdir -p "$out"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 2560x2600x24" build/tools/design_gallery/design_gallery --out "$out"
