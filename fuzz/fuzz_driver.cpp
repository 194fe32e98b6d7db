// The libFuzzer program of one entry, chosen when the program is built (VUDOZOR_FUZZ_ENTRY names
// its folder); the entries themselves live in fuzz/entries, shared with the replay test.
#include "fuzz/entries/fuzz_entries.h"

#include <cstdio>
#include <cstdlib>

namespace {

const kivo::fuzz::FuzzEntry& entry() {
    static const kivo::fuzz::FuzzEntry* found = kivo::fuzz::findFuzzEntry(VUDOZOR_FUZZ_ENTRY);
    if (!found) {
        std::fprintf(stderr, "no fuzz entry named %s\n", VUDOZOR_FUZZ_ENTRY);
        std::abort();
    }
    return *found;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    entry().run(data, size);
    return 0;
}
