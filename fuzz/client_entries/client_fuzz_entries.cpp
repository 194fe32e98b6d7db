/*
 * Pairs folder names with the functions to run in a compile-time table; lookup scans it by exact
 * name and returns a pointer into it, or null.
 */
#include "fuzz/client_entries/client_fuzz_entries.h"

#include <array>

namespace vudozor::fuzz {

namespace {

constexpr std::array kEntries{
    ClientFuzzEntry{"native_messages", &nativeMessages},
    ClientFuzzEntry{"word_editing", &wordEditing},
};

} // namespace

std::span<const ClientFuzzEntry> clientFuzzEntries() { return kEntries; }

const ClientFuzzEntry* findClientFuzzEntry(std::string_view folder) {
    for (const ClientFuzzEntry& entry : kEntries)
        if (entry.folder == folder) return &entry;
    return nullptr;
}

} // namespace vudozor::fuzz
