#!/usr/bin/env bash
# Installs the Debian packages the project needs (only the missing ones), then configures and
# builds. Safe to run again: with everything present it only rebuilds what changed.
# Usage: setup.sh [TARGET...]: with targets, builds only those (and what they need).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build ccache lld pkg-config git clang-format
  qt6-base-dev qt6-base-dev-tools qt6-websockets-dev qt6-svg-dev qt6-pdf-dev qt6-multimedia-dev
  qcoro-qt6-dev qtkeychain-qt6-dev nlohmann-json3-dev libssl-dev zlib1g-dev libxml2-dev libpugixml-dev libdeflate-dev
  libcmark-gfm-dev libcmark-gfm-extensions-dev libgl-dev libxcb1-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev libicu-dev libfreetype-dev
  python3 xvfb xauth imagemagick poppler-utils mupdf-tools
  unzip python3-olefile python3-msoffcrypto-tool
  python3-fonttools qpdf libtiff-tools jbig2dec
  fonts-jetbrains-mono fonts-noto-cjk fonts-liberation2 fonts-noto-core fonts-dejavu fonts-crosextra-carlito
  fonts-quicksand fonts-material-design-icons-iconfont fonts-noto-color-emoji
)

# One query for all of them: on a machine that has everything this takes milliseconds, where a
# query per package took seconds.
declare -A installed=()
while read -r name state; do
  [ "$state" = "ii" ] && installed["${name%%:*}"]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -q
  $sudo_cmd apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The compiler cache lives outside the checkout so that fresh clones on this machine reuse it.
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/vudozor-ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# Paths relative to the checkout, so that a fresh clone in another folder hits the same entries.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
preset="${VUDOZOR_PRESET:-default}"
binary_dir=build
[ "$preset" = default ] || binary_dir="build-$preset"
# A configured tree re-runs CMake by itself when a CMakeLists.txt changes.
[ -f "$binary_dir/build.ninja" ] || cmake --preset "$preset" >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build --preset "$preset" -j "$(nproc)" "${targets[@]}"
