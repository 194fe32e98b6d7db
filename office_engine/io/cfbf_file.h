#pragma once

#include "office_engine/base/engine_exception.h"
#include "office_engine/io/byte_view.h"
#include "office_engine/io/memory_byte_source.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// A malformed compound file; printed "CfbfException: <message>".
KIVO_DECLARE_EXCEPTION(CfbfException, EngineException)

// Declaration order is the index order.
enum class CfbfObjectType { empty, storage, stream, root };

// "CfbfObjectType.stream" and so on.
std::string toString(CfbfObjectType type);

// The fields of the 512-byte header that reading needs.
struct CfbfHeader {
    uint16_t sectorShift = 9;
    uint16_t miniSectorShift = 6;
    uint32_t fatSectorCount = 0;
    uint32_t firstDirectorySector = 0;
    uint32_t miniStreamCutoff = 4096;
    uint32_t firstMiniFatSector = 0;
    uint32_t miniFatSectorCount = 0;
    uint32_t firstDifatSector = 0;
    std::vector<uint32_t> difat; // the header's 109 entries

    // Checks the signature, byte order and sector shifts (9 or 12; mini sectors of 64 bytes).
    static CfbfHeader parse(const MemoryByteSource& source);

    int64_t sectorSize() const noexcept { return int64_t(1) << sectorShift; }
    int64_t miniSectorSize() const noexcept { return int64_t(1) << miniSectorShift; }
};

// One 128-byte directory record. The tree links are not kept: the directory is a flat list.
struct CfbfDirectoryEntry {
    std::u16string name;
    CfbfObjectType type = CfbfObjectType::empty;
    uint32_t startSector = 0;
    int64_t size = 0;
};

// A read-only reader of OLE compound files. The header, FAT, directory and mini FAT are read and
// checked once, at open; afterwards any stream can be read by name. Every chain is walked with a
// visited set, every index checked against its table, and a stream's chain is walked and checked
// before its output is allocated, so a size declared far beyond the file ends in an error, not in
// an exhausted process.
class CfbfFile {
public:
    static constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
    static constexpr uint32_t kFreeSector = 0xFFFFFFFF;

    // At least 8 bytes that begin with the compound-file signature.
    static bool isCfbf(std::span<const uint8_t> bytes);
    static CfbfFile fromBytes(std::shared_ptr<ByteBuffer> bytes);
    static CfbfFile fromBytes(ByteBuffer bytes);
    static CfbfFile open(MemoryByteSource source);

    const CfbfHeader& header() const noexcept { return header_; }
    std::span<const uint32_t> fat() const noexcept { return fat_; }
    std::span<const uint32_t> miniFat() const noexcept { return miniFat_; }
    std::span<const CfbfDirectoryEntry> directory() const noexcept { return directory_; }

    // The first non-empty entry with this name, ignoring case (both names upper-cased in full).
    const CfbfDirectoryEntry* entryByName(std::u16string_view name) const;
    // The bytes of the stream of this name; none when there is no such entry or it is no stream.
    std::optional<ByteBuffer> readStream(std::u16string_view name) const;
    // Exactly the entry's size in bytes, from the FAT (the root, and streams of at least the
    // cut-off size) or from the mini stream.
    ByteBuffer readEntry(const CfbfDirectoryEntry& entry) const;
    // The first root entry; CfbfException when there is none.
    const CfbfDirectoryEntry& root() const;

private:
    explicit CfbfFile(MemoryByteSource source) : source_(std::move(source)) {}

    void readFat();
    void readDirectory();
    void readMiniFat();
    // The sectors of a FAT chain, with cycle and index checks (directory and mini FAT).
    std::vector<uint32_t> followChain(uint32_t start) const;
    // The pieces of the file that hold the first `size` bytes of the FAT chain from `start`, each
    // checked against the file, before anything is copied.
    std::vector<ByteView> fatStreamPieces(uint32_t start, int64_t size) const;
    ByteBuffer readFatStream(uint32_t start, int64_t size) const;
    ByteBuffer readMiniStream(const CfbfDirectoryEntry& entry) const;

    MemoryByteSource source_;
    CfbfHeader header_;
    std::vector<uint32_t> fat_;
    std::vector<uint32_t> miniFat_;
    std::vector<CfbfDirectoryEntry> directory_;
};

} // namespace kivo
