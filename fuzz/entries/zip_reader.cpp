// Feeds arbitrary bytes to the ZIP reader as an archive: the directory is read, then every member
// strictly and tolerantly, within a small decompression budget. Only the engine's exceptions may
// come out; a member longer than the budget, or a budget overdrawn, aborts.
#include "fuzz/entries/fuzz_entries.h"
#include "office_engine/io/zip_reader.h"

#include <cstdint>
#include <cstdlib>

void kivo::fuzz::zipReader(const uint8_t* data, size_t size) {
    constexpr int64_t kBudget = 8 << 20;
    try {
        ZipReader zip = ZipReader::open(MemoryByteSource(ByteBuffer(data, data + size)), kBudget);
        for (const ZipEntry& entry : zip.entries()) {
            try {
                if (zip.read(entry.name).size() > size_t(kBudget)) std::abort();
            } catch (const EngineException&) {
            }
            try {
                zip.readRelaxed(entry.name);
            } catch (const EngineException&) {
            }
        }
        if (zip.remainingInflateBudget() < 0) std::abort();
    } catch (const EngineException&) {
    }
}
