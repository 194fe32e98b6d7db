#pragma once

// What the fuzz entries do with one input, shared with the test that replays the inputs they once
// crashed on (tests/data/regress). Only the engine's exceptions may come out; anything else, or a
// broken invariant, aborts.

#include "office_engine/crypto/office_crypto.h"
#include "office_engine/io/zip_reader.h"
#include "office_engine/io/cfbf_file.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace kivo::testing {

// Reads the directory, then every member strictly and tolerantly, within a small budget.
inline void exerciseZipReader(const uint8_t* data, size_t size) {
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

// Reads the header, FAT, directory and mini FAT, every entry's stream, and runs the encryption
// test. No stream can be longer than the file that holds it.
inline void exerciseCfbReader(const uint8_t* data, size_t size) {
    auto bytes = std::make_shared<ByteBuffer>(data, data + size);
    try {
        CfbfFile file = CfbfFile::fromBytes(bytes);
        for (const CfbfDirectoryEntry& entry : file.directory()) {
            try {
                if (file.readEntry(entry).size() > size) std::abort();
            } catch (const EngineException&) {
            }
        }
    } catch (const EngineException&) {
    }
    OfficeCrypto::isEncrypted(bytes);
}

} // namespace kivo::testing
