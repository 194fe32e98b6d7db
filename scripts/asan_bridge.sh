#!/usr/bin/env bash
# The bridge's decoding under AddressSanitizer and UndefinedBehaviorSanitizer: the wire tests
# (golden buffers, truncated replies, frames a byte short), the screen page's picture wrapping,
# every kept input of the native_messages fuzz entry, and the library's own tests (the asan
# preset's vudozor_screen_tests). Only the files these need are compiled, so it runs in minutes
# where the whole client under the sanitizers takes an hour.
# Usage: scripts/asan_bridge.sh. Needs a built tree's dependencies (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
out=build-asan/bridge-decoding
mkdir -p "$out"

# The library's own tests through the asan preset.
cmake --preset asan >/dev/null
cmake --build --preset asan -j"${JOBS:-2}" --target vudozor_screen_tests >/dev/null
build-asan/tests/vudozor_screen_tests --gtest_brief=1

# The replay of the fuzz entry's kept inputs, as one more test of the program below.
cat > "$out/native_messages_replay.cpp" <<'CPP'
#include "fuzz/client_entries/client_fuzz_entries.h"
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <iterator>
TEST(NativeMessagesReplay, EveryKeptInputPasses) {
    const auto folder = std::filesystem::path(VUDOZOR_SOURCE_DIR) / "tests/data/regress_client/native_messages";
    int count = 0;
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(file.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        vudozor::fuzz::nativeMessages(bytes.data(), bytes.size());
        ++count;
    }
    EXPECT_GT(count, 0);
}
CPP

flags=(-std=gnu++20 -g -O1 -fPIC -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
       -ffp-contract=off -I. -DVUDOZOR_SOURCE_DIR="\"$PWD\"" -DQT_NO_KEYWORDS)
read -r -a qt <<<"$(pkg-config --cflags --libs Qt6Core Qt6Gui)"
sources=(app/screen/bridge/native_wire.cpp app/screen/bridge/native_records.cpp app/data/errors.cpp
         app/screen/screen_picture.cpp fuzz/client_entries/native_messages.cpp native/rfb_session.cpp
         native/wire_codec.cpp tests/app/screen/bridge/native_wire_test.cpp tests/app/screen/screen_picture_test.cpp
         "$out/native_messages_replay.cpp")
objects=()
for src in "${sources[@]}"; do
  obj="$out/$(basename "${src%.cpp}").o"
  if [[ ! -f "$obj" || "$src" -nt "$obj" ]]; then
    g++ "${flags[@]}" "${qt[@]}" -c "$src" -o "$obj"
  fi
  objects+=("$obj")
done
g++ "${flags[@]}" "${objects[@]}" -o "$out/bridge_decoding_tests" "${qt[@]}" -lgtest -lgtest_main -lssl -lcrypto -lpthread
QT_QPA_PLATFORM=offscreen "$out/bridge_decoding_tests" --gtest_brief=1
