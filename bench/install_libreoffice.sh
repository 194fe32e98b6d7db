#!/usr/bin/env bash
# Installs LibreOffice's headless spreadsheet and presentation programs, the peers of the
# workbook-reading and presentation-reading benchmarks. Only the benchmarks need them; tests never do.
set -euo pipefail
packages=()
dpkg -s libreoffice-calc-nogui >/dev/null 2>&1 || packages+=(libreoffice-calc-nogui)
dpkg -s libreoffice-impress-nogui >/dev/null 2>&1 || packages+=(libreoffice-impress-nogui)
[ ${#packages[@]} -eq 0 ] && exit 0
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo_cmd apt-get update -q
$sudo_cmd apt-get install -y -q --no-install-recommends "${packages[@]}"
