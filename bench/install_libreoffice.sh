#!/usr/bin/env bash
# Installs LibreOffice's headless spreadsheet program, the peer of the workbook-reading benchmark.
# Only the benchmark needs it; tests never do.
set -euo pipefail
if command -v soffice >/dev/null 2>&1; then exit 0; fi
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo_cmd apt-get update -q
$sudo_cmd apt-get install -y -q --no-install-recommends libreoffice-calc-nogui
