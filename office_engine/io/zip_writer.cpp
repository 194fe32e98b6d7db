#include "office_engine/io/zip_writer.h"

#include "office_engine/io/crc32.h"
#include "office_engine/io/raw_deflate.h"

namespace kivo {

namespace {

constexpr uint64_t kMarker32 = 0xFFFFFFFF;
constexpr uint64_t kMarker16 = 0xFFFF;
constexpr uint16_t kUtf8Flag = 0x0800;

void addBytes(ByteSink& sink, std::string_view text) {
    sink.add(ByteBuffer(text.begin(), text.end()));
}

} // namespace

void ZipWriter::addEntry(std::string_view name, std::span<const uint8_t> bytes) {
    uint32_t crc = Crc32::compute(bytes);
    if (bytes.empty()) return writeLocalAndRecord({}, crc, name, 0, 0);
    writeLocalAndRecord(RawDeflate::deflate(bytes), crc, name, 8, bytes.size());
}

void ZipWriter::writeLocalAndRecord(ByteBuffer data, uint32_t crc, std::string_view name, uint16_t method,
                                    uint64_t uncompressedSize) {
    PendingEntry entry;
    entry.name = std::string(name);
    entry.method = method;
    entry.crc32 = crc;
    entry.compressedSize = data.size();
    entry.uncompressedSize = uncompressedSize;
    entry.localHeaderOffset = uint64_t(sink_.length());
    entry.zip64 = entry.compressedSize >= kMarker32 || uncompressedSize >= kMarker32;

    sink_.u32le(0x04034b50);
    sink_.u16le(entry.zip64 ? 45 : 20);
    sink_.u16le(kUtf8Flag);
    sink_.u16le(method);
    sink_.u16le(0); // time
    sink_.u16le(0); // date
    sink_.u32le(crc);
    sink_.u32le(entry.zip64 ? kMarker32 : entry.compressedSize);
    sink_.u32le(entry.zip64 ? kMarker32 : uncompressedSize);
    sink_.u16le(entry.name.size());
    sink_.u16le(entry.zip64 ? 20 : 0);
    addBytes(sink_, entry.name);
    if (entry.zip64) {
        sink_.u16le(1);
        sink_.u16le(16);
        sink_.u64le(uncompressedSize);
        sink_.u64le(entry.compressedSize);
    }
    if (!data.empty()) sink_.add(std::move(data));
    entries_.push_back(std::move(entry));
}

void ZipWriter::writeCentral(const PendingEntry& entry) {
    // A member whose sizes fit but whose local header starts at 4 GiB or later still needs the
    // ZIP64 block in its central record, the only place its offset can be written.
    bool zip64 = entry.zip64 || entry.localHeaderOffset >= kMarker32;
    sink_.u32le(0x02014b50);
    sink_.u16le(zip64 ? 45 : 20); // version made by
    sink_.u16le(zip64 ? 45 : 20); // version needed
    sink_.u16le(kUtf8Flag);
    sink_.u16le(entry.method);
    sink_.u16le(0); // time
    sink_.u16le(0); // date
    sink_.u32le(entry.crc32);
    sink_.u32le(zip64 ? kMarker32 : entry.compressedSize);
    sink_.u32le(zip64 ? kMarker32 : entry.uncompressedSize);
    sink_.u16le(entry.name.size());
    sink_.u16le(zip64 ? 28 : 0);
    sink_.u16le(0); // comment length
    sink_.u16le(0); // starting disk
    sink_.u16le(0); // internal attributes
    sink_.u32le(0); // external attributes
    sink_.u32le(zip64 ? kMarker32 : entry.localHeaderOffset);
    addBytes(sink_, entry.name);
    if (zip64) {
        sink_.u16le(1);
        sink_.u16le(24);
        sink_.u64le(entry.uncompressedSize);
        sink_.u64le(entry.compressedSize);
        sink_.u64le(entry.localHeaderOffset);
    }
}

ByteBuffer ZipWriter::close() {
    const uint64_t directoryOffset = uint64_t(sink_.length());
    bool zip64 = false;
    for (const PendingEntry& entry : entries_) {
        zip64 = zip64 || entry.compressedSize >= kMarker32 || entry.uncompressedSize >= kMarker32 ||
                entry.localHeaderOffset >= kMarker32;
        writeCentral(entry);
    }
    const uint64_t directorySize = uint64_t(sink_.length()) - directoryOffset;
    const uint64_t count = entries_.size();
    zip64 = zip64 || count >= kMarker16 || directoryOffset >= kMarker32 || directorySize >= kMarker32;

    if (zip64) {
        const uint64_t recordOffset = uint64_t(sink_.length());
        sink_.u32le(0x06064b50);
        sink_.u64le(44); // size of the rest of the record
        sink_.u16le(45); // version made by
        sink_.u16le(45); // version needed
        sink_.u32le(0);  // this disk
        sink_.u32le(0);  // disk with the central directory
        sink_.u64le(count);
        sink_.u64le(count);
        sink_.u64le(directorySize);
        sink_.u64le(directoryOffset);
        sink_.u32le(0x07064b50);
        sink_.u32le(0); // disk with the ZIP64 end record
        sink_.u64le(recordOffset);
        sink_.u32le(1); // total disks
    }
    sink_.u32le(0x06054b50);
    sink_.u16le(0); // this disk
    sink_.u16le(0); // disk with the central directory
    sink_.u16le(zip64 ? kMarker16 : count);
    sink_.u16le(zip64 ? kMarker16 : count);
    sink_.u32le(zip64 ? kMarker32 : directorySize);
    sink_.u32le(zip64 ? kMarker32 : directoryOffset);
    sink_.u16le(0); // comment length
    entries_.clear();
    return sink_.takeBytes();
}

} // namespace kivo
