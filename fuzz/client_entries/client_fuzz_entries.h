#pragma once

// The client's fuzz entries (the bridge to the native library and the library's own readers),
// shared by their libFuzzer programs (fuzz/) and by the client test that replays the inputs kept
// in tests/data/regress_client/<folder>/. An entry returns normally whatever the bytes; a broken
// invariant aborts, as does anything a sanitizer catches.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vudozor::fuzz {

void nativeMessages(const uint8_t* data, size_t size);
void wordEditing(const uint8_t* data, size_t size);

struct ClientFuzzEntry {
    std::string_view folder;
    void (*run)(const uint8_t* data, size_t size);
};

std::span<const ClientFuzzEntry> clientFuzzEntries();
const ClientFuzzEntry* findClientFuzzEntry(std::string_view folder);

} // namespace vudozor::fuzz
