// Feeds arbitrary bytes to the inflater with a small output limit, and checks that the fast
// decoder and the plain reference one agree on every input (output or printed exception).
#include "fuzz/entries/fuzz_entries.h"
#include "office_engine/io/raw_deflate.h"
#include "office_engine/io/raw_inflate_reference.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

template <typename F>
std::string outcome(F&& f) {
    try {
        kivo::ByteBuffer out = f();
        return std::string(out.begin(), out.end());
    } catch (const kivo::EngineException& e) {
        return "error: " + e.toString();
    }
}

} // namespace

void kivo::fuzz::inflate(const uint8_t* data, size_t size) {
    if (size < 2) return;
    // The first byte picks the limit, so that both small and roomy limits are explored.
    uint64_t limit = uint64_t(data[0]) << (data[0] & 0x0F);
    std::span<const uint8_t> stream(data + 1, size - 1);
    std::string fast = outcome([&] { return kivo::RawDeflate::inflate(stream, limit); });
    std::string plain = outcome([&] { return kivo::detail::inflateReference(stream, limit); });
    if (fast != plain) std::abort();
}
