#!/usr/bin/env bash
# Installs LibreOffice's headless spreadsheet, word-processing and presentation programs, the peers
# of the workbook-reading, Word layout and presentation-reading benchmarks, the PDF tools and
# python-docx that the layout comparison uses, and openpyxl, which reads the usage export back as
# a workbook. Only the benchmarks, that comparison and the export's file test (skipped without
# them) need them.
set -euo pipefail
packages=(libreoffice-calc-nogui libreoffice-writer-nogui libreoffice-impress-nogui poppler-utils python3-docx python3-openpyxl)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo_cmd apt-get update -q
$sudo_cmd apt-get install -y -q --no-install-recommends "${missing[@]}"
