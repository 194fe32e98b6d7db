/*
 * Opens an OLE compound file held in memory and extracts its streams. CfbfFile::open parses the
 * header, then loads the FAT, the directory and the mini FAT; the FAT must come first, since the
 * other two are reached by following its chains. Later reads leave these tables unchanged: a name
 * leads to a directory entry, whose type and size decide whether its bytes come from FAT sectors
 * or from the mini stream inside the root's stream. Broken chains raise CfbfException, while a
 * read outside the file raises the byte source's RangeError.
 */
#include "office_engine/io/cfbf_file.h"

#include "office_engine/base/unicode_case.h"
#include "office_engine/io/byte_cursor.h"
#include "office_engine/io/byte_order.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>

namespace kivo {

namespace {

constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr int64_t kHeaderSize = 512;
constexpr int64_t kDirectoryEntrySize = 128;
constexpr int kHeaderDifatEntries = 109;

std::string hex(uint32_t v) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%x", v);
    return buffer;
}

// Either marker as a start sector gives an empty walk. The stream readers below test kEndOfChain
// alone, so there a free marker is taken as a sector number and fails its range check.
bool isChainEnd(uint32_t sector) {
    return sector == CfbfFile::kEndOfChain || sector == CfbfFile::kFreeSector;
}

// Sectors already met on one chain walk. Sector numbers below the table's length are the only ones
// a walk can meet twice (any other fails its index check on the first visit), so a bitmap of that
// length does.
class VisitedSectors {
public:
    explicit VisitedSectors(size_t tableLength) : seen_(tableLength) {}
    // False when the sector was met before.
    bool visit(uint32_t sector) {
        // An out-of-range number counts as new, leaving the caller's own index check to reject it
        // with a precise message.
        if (sector >= seen_.size()) return true;
        if (seen_[sector]) return false;
        seen_[sector] = true;
        return true;
    }

private:
    std::vector<bool> seen_;
};

} // namespace

std::string toString(CfbfObjectType type) {
    switch (type) {
    case CfbfObjectType::empty: return "CfbfObjectType.empty";
    case CfbfObjectType::storage: return "CfbfObjectType.storage";
    case CfbfObjectType::stream: return "CfbfObjectType.stream";
    case CfbfObjectType::root: return "CfbfObjectType.root";
    }
    return "CfbfObjectType.empty";
}

CfbfHeader CfbfHeader::parse(const MemoryByteSource& source) {
    if (source.size() < kHeaderSize) throw CfbfException("CFBF header is shorter than 512 bytes");
    ByteCursor cursor = ByteCursor::view(source, 0, kHeaderSize);
    for (uint8_t expected : kSignature)
        if (cursor.u8() != expected) throw CfbfException("Invalid CFBF signature");
    cursor.skip(16); // class id
    cursor.u16le();  // minor version
    cursor.u16le();  // major version
    uint16_t byteOrder = cursor.u16le();
    if (byteOrder != 0xFFFE) throw CfbfException("Unsupported CFBF byte order 0x" + hex(byteOrder));
    CfbfHeader header;
    header.sectorShift = cursor.u16le();
    header.miniSectorShift = cursor.u16le();
    cursor.skip(6);
    cursor.u32le(); // directory sectors
    header.fatSectorCount = cursor.u32le();
    header.firstDirectorySector = cursor.u32le();
    cursor.u32le(); // transaction signature
    header.miniStreamCutoff = cursor.u32le();
    header.firstMiniFatSector = cursor.u32le();
    header.miniFatSectorCount = cursor.u32le();
    header.firstDifatSector = cursor.u32le();
    cursor.u32le(); // DIFAT sectors
    header.difat.reserve(kHeaderDifatEntries);
    for (int i = 0; i < kHeaderDifatEntries; ++i) header.difat.push_back(cursor.u32le());
    if (header.sectorShift != 9 && header.sectorShift != 12)
        throw CfbfException("Unsupported sector shift " + std::to_string(header.sectorShift));
    // Every writer uses 64-byte mini sectors; other shifts would let a mini sector straddle
    // sectors or make its offsets overflow.
    if (header.miniSectorShift != 6)
        throw CfbfException("Unsupported mini sector shift " + std::to_string(header.miniSectorShift));
    // A zero cut-off would send every non-empty stream to the FAT in readEntry, so it is replaced
    // by the usual 4096.
    if (header.miniStreamCutoff == 0) header.miniStreamCutoff = 4096;
    return header;
}

bool CfbfFile::isCfbf(std::span<const uint8_t> bytes) {
    return bytes.size() >= 8 && std::memcmp(bytes.data(), kSignature, 8) == 0;
}

CfbfFile CfbfFile::fromBytes(std::shared_ptr<ByteBuffer> bytes) {
    return open(MemoryByteSource(std::move(bytes)));
}

CfbfFile CfbfFile::fromBytes(ByteBuffer bytes) {
    return open(MemoryByteSource(std::move(bytes)));
}

CfbfFile CfbfFile::open(MemoryByteSource source) {
    CfbfFile file(std::move(source));
    file.header_ = CfbfHeader::parse(file.source_);
    file.readFat();
    file.readDirectory();
    file.readMiniFat();
    return file;
}

// Gathers the FAT's sector numbers from the header and the DIFAT chain, then joins those sectors
// into one table. DIFAT sectors link to each other directly, and a set catches cycles because no
// table length is known yet.
void CfbfFile::readFat() {
    const int64_t sectorSize = header_.sectorSize();
    const int64_t perSector = sectorSize / 4;
    std::vector<uint32_t> difat = header_.difat;
    std::unordered_set<uint32_t> seen;
    for (uint32_t sector = header_.firstDifatSector; !isChainEnd(sector);) {
        if (!seen.insert(sector).second) throw CfbfException("DIFAT cycle detected");
        // Sector n starts at (n + 1) * sectorSize, because the header takes up the first slot:
        // with 512-byte sectors, sector 3 starts at byte 2048.
        ByteView bytes = source_.view((int64_t(sector) + 1) * sectorSize, sectorSize);
        // The last slot of a DIFAT sector is the link to the next one: 512 bytes give 127 FAT
        // sector numbers and a link at byte 508.
        for (int64_t i = 0; i < perSector - 1; ++i) difat.push_back(loadU32le(bytes.data() + 4 * i));
        sector = loadU32le(bytes.data() + 4 * (perSector - 1));
    }
    // Entry n of the FAT describes sector n; once the FAT covers every sector the file can hold,
    // further FAT sectors describe only sectors beyond its end. They are left out, so that a DIFAT
    // naming one sector thousands of times cannot multiply the file's size in memory; a chain that
    // reaches past the file then fails its index check instead of its read.
    const int64_t fileSectors = source_.size() / sectorSize;
    for (uint32_t sector : difat) {
        if (isChainEnd(sector)) continue;
        // For a file of 1 MiB with 512-byte sectors, fileSectors is 2048; each FAT sector adds 128
        // entries, so reading stops after 16 of them.
        if (int64_t(fat_.size()) >= fileSectors) break;
        ByteView bytes = source_.view((int64_t(sector) + 1) * sectorSize, sectorSize);
        for (int64_t i = 0; i < perSector; ++i) fat_.push_back(loadU32le(bytes.data() + 4 * i));
    }
}

std::vector<uint32_t> CfbfFile::followChain(uint32_t start) const {
    std::vector<uint32_t> chain;
    VisitedSectors visited(fat_.size());
    for (uint32_t sector = start; !isChainEnd(sector);) {
        if (!visited.visit(sector)) throw CfbfException("Sector chain cycle detected");
        chain.push_back(sector);
        if (sector >= fat_.size()) throw CfbfException("Sector " + std::to_string(sector) + " missing from FAT");
        sector = fat_[sector];
    }
    return chain;
}

// Keeps every record, empty ones included, so an entry's position in directory_ equals its record
// number in the file.
void CfbfFile::readDirectory() {
    const int64_t sectorSize = header_.sectorSize();
    std::vector<ByteView> sectors;
    for (uint32_t sector : followChain(header_.firstDirectorySector))
        sectors.push_back(source_.view((int64_t(sector) + 1) * sectorSize, sectorSize));
    // Sectors hold whole records (4 or 32), so each can be parsed by itself.
    for (const ByteView& bytes : sectors) {
        for (int64_t at = 0; at + kDirectoryEntrySize <= sectorSize; at += kDirectoryEntrySize) {
            const uint8_t* record = bytes.data() + at;
            CfbfDirectoryEntry entry;
            // The length at byte 64 is in bytes and is capped at the 32 units of the name field,
            // so a false length cannot run into the fields after it. A stored length of 10 gives 5
            // units, the last normally the terminator that ends the loop.
            size_t units = std::min<size_t>(loadU16le(record + 64) / 2, 32);
            for (size_t i = 0; i < units; ++i) {
                char16_t unit = char16_t(loadU16le(record + 2 * i));
                if (unit == 0) break;
                entry.name += unit;
            }
            switch (record[66]) {
            case 1: entry.type = CfbfObjectType::storage; break;
            case 2: entry.type = CfbfObjectType::stream; break;
            case 5: entry.type = CfbfObjectType::root; break;
            default: entry.type = CfbfObjectType::empty; break;
            }
            entry.startSector = loadU32le(record + 116);
            // The halves are widened first, since shifting a 32-bit value by 32 is undefined. Low
            // 0x10 and high 1 give 4294967312; a set top bit gives a negative size, which
            // readEntry rejects.
            entry.size = int64_t(uint64_t(loadU32le(record + 120)) | uint64_t(loadU32le(record + 124)) << 32);
            directory_.push_back(std::move(entry));
        }
    }
}

void CfbfFile::readMiniFat() {
    if (header_.miniFatSectorCount == 0 || header_.firstMiniFatSector == kEndOfChain) return;
    const int64_t sectorSize = header_.sectorSize();
    std::vector<ByteView> sectors;
    for (uint32_t sector : followChain(header_.firstMiniFatSector))
        sectors.push_back(source_.view((int64_t(sector) + 1) * sectorSize, sectorSize));
    // Sized from the sectors actually found, not from the header's count, so a false count cannot
    // cause a large allocation.
    miniFat_.reserve(sectors.size() * size_t(sectorSize / 4));
    for (const ByteView& bytes : sectors)
        for (int64_t i = 0; i < sectorSize / 4; ++i) miniFat_.push_back(loadU32le(bytes.data() + 4 * i));
}

// Stored lengths are compared first, so names of different length do not match even where their
// upper-case forms are equal. The returned pointer refers into directory_.
const CfbfDirectoryEntry* CfbfFile::entryByName(std::u16string_view name) const {
    std::u16string wanted = toUpper16(name);
    for (const CfbfDirectoryEntry& entry : directory_)
        if (entry.type != CfbfObjectType::empty && entry.name.size() == name.size() && toUpper16(entry.name) == wanted)
            return &entry;
    return nullptr;
}

std::optional<ByteBuffer> CfbfFile::readStream(std::u16string_view name) const {
    const CfbfDirectoryEntry* entry = entryByName(name);
    if (!entry || entry->type != CfbfObjectType::stream) return std::nullopt;
    return readEntry(*entry);
}

// With a cut-off of 4096, a stream of 4095 bytes comes from the mini stream and one of 4096 from
// the FAT. The root uses the FAT at any size, since its stream is the container that holds the
// mini sectors.
ByteBuffer CfbfFile::readEntry(const CfbfDirectoryEntry& entry) const {
    if (entry.size == 0) return {};
    if (entry.size < 0) throw CfbfException("Invalid stream size " + std::to_string(uint64_t(entry.size)));
    if (entry.type == CfbfObjectType::root || entry.size >= int64_t(header_.miniStreamCutoff))
        return readFatStream(entry.startSector, entry.size);
    return readMiniStream(entry);
}

const CfbfDirectoryEntry& CfbfFile::root() const {
    for (const CfbfDirectoryEntry& entry : directory_)
        if (entry.type == CfbfObjectType::root) return entry;
    throw CfbfException("No root entry");
}

// Collects views of a stream, cutting the last to what is left: 1300 bytes in 512-byte sectors
// give 512, 512 and 276. The walk stops once the size is met, even if the chain goes on, but the
// final sector must still have a FAT entry.
std::vector<ByteView> CfbfFile::fatStreamPieces(uint32_t start, int64_t size) const {
    const int64_t sectorSize = header_.sectorSize();
    std::vector<ByteView> pieces;
    VisitedSectors visited(fat_.size());
    int64_t wanted = size;
    for (uint32_t sector = start; wanted > 0 && sector != kEndOfChain;) {
        if (!visited.visit(sector)) throw CfbfException("FAT cycle detected");
        int64_t length = std::min(wanted, sectorSize);
        pieces.push_back(source_.view((int64_t(sector) + 1) * sectorSize, length));
        wanted -= length;
        if (sector >= fat_.size())
            throw CfbfException("FAT index " + std::to_string(sector) + " out of range (" +
                                std::to_string(fat_.size()) + ")");
        sector = fat_[sector];
    }
    if (wanted > 0) throw CfbfException("Truncated FAT stream: " + std::to_string(wanted) + " bytes missing");
    return pieces;
}

ByteBuffer CfbfFile::readFatStream(uint32_t start, int64_t size) const {
    std::vector<ByteView> pieces = fatStreamPieces(start, size);
    // Allocated only after the walk has shown that the file backs the full size; the pieces'
    // lengths add up to size, so the copy fills the buffer exactly.
    ByteBuffer out(static_cast<size_t>(size));
    uint8_t* at = out.data();
    for (const ByteView& piece : pieces) at = std::copy(piece.begin(), piece.end(), at);
    return out;
}

ByteBuffer CfbfFile::readMiniStream(const CfbfDirectoryEntry& entry) const {
    // The mini stream is the root's stream; its pieces are whole sectors but for the last, and a
    // mini sector never straddles two of them.
    const CfbfDirectoryEntry& rootEntry = root();
    // A negative size would make fatStreamPieces return no pieces without an error, so it is
    // caught here; readEntry has checked only the requested entry.
    if (rootEntry.size < 0) throw CfbfException("Invalid stream size " + std::to_string(uint64_t(rootEntry.size)));
    std::vector<ByteView> container = fatStreamPieces(rootEntry.startSector, rootEntry.size);
    const int64_t containerSize = rootEntry.size;
    const int64_t sectorSize = header_.sectorSize();
    const int64_t miniSize = header_.miniSectorSize();

    std::vector<std::pair<int64_t, int64_t>> pieces; // offset in the mini stream, length
    VisitedSectors visited(miniFat_.size());
    int64_t wanted = entry.size;
    for (uint32_t sector = entry.startSector; wanted > 0 && sector != kEndOfChain;) {
        if (!visited.visit(sector)) throw CfbfException("MiniFAT cycle detected");
        int64_t length = std::min(wanted, miniSize);
        int64_t offset = int64_t(sector) * miniSize;
        // Only the bytes wanted have to fit, so the container may end inside a stream's last mini
        // sector: 36 bytes in mini sector 1 fit a container of 100.
        if (offset + length > containerSize) throw CfbfException("Mini stream exceeds container");
        pieces.emplace_back(offset, length);
        wanted -= length;
        if (sector >= miniFat_.size()) throw CfbfException("MiniFAT index " + std::to_string(sector) + " out of range");
        sector = miniFat_[sector];
    }
    if (wanted > 0) throw CfbfException("Truncated MiniFAT stream: " + std::to_string(wanted) + " bytes missing");

    ByteBuffer out(static_cast<size_t>(entry.size));
    uint8_t* at = out.data();
    for (auto [offset, length] : pieces) {
        // Mini sectors count from the container's start, with no header slot: number 9 is at
        // offset 576, which with 512-byte sectors is piece 1, byte 64. The container check above
        // keeps both the index and the copy in bounds.
        const ByteView& piece = container[size_t(offset / sectorSize)];
        const uint8_t* from = piece.data() + offset % sectorSize;
        at = std::copy(from, from + length, at);
    }
    return out;
}

} // namespace kivo
