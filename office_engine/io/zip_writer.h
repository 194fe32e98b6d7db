#pragma once

#include "office_engine/io/byte_sink.h"
#include "office_engine/io/byte_view.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// Builds a ZIP archive in memory, member by member: every non-empty member deflated, names
// flagged UTF-8, times zero. Members of 4 GiB or more, and archives whose directory needs it,
// take the ZIP64 forms.
class ZipWriter {
public:
    // `name` is UTF-8.
    void addEntry(std::string_view name, std::span<const uint8_t> bytes);
    // The whole archive; the writer is spent afterwards.
    ByteBuffer close();

private:
    struct PendingEntry {
        std::string name;
        uint16_t method = 0;
        uint32_t crc32 = 0;
        uint64_t compressedSize = 0;
        uint64_t uncompressedSize = 0;
        uint64_t localHeaderOffset = 0;
        bool zip64 = false;
    };

    void writeLocalAndRecord(ByteBuffer data, uint32_t crc, std::string_view name, uint16_t method,
                             uint64_t uncompressedSize);
    void writeCentral(const PendingEntry& entry);

    ByteSink sink_;
    std::vector<PendingEntry> entries_;
};

} // namespace kivo
