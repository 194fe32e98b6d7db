// The libFuzzer program of one client entry, chosen when the program is built (VUDOZOR_FUZZ_ENTRY
// names its folder); the entries live in fuzz/client_entries, shared with the replay test.
#include "fuzz/client_entries/client_fuzz_entries.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const vudozor::fuzz::ClientFuzzEntry* entry = vudozor::fuzz::findClientFuzzEntry(VUDOZOR_FUZZ_ENTRY);
    if (!entry) {
        std::fprintf(stderr, "no client fuzz entry named %s\n", VUDOZOR_FUZZ_ENTRY);
        std::abort();
    }
    entry->run(data, size);
    return 0;
}
