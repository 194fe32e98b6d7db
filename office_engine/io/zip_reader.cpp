#include "office_engine/io/zip_reader.h"

#include "office_engine/io/byte_cursor.h"
#include "office_engine/io/byte_order.h"
#include "office_engine/io/crc32.h"
#include "office_engine/io/raw_deflate.h"
#include "office_engine/base/utf8_text.h"

#include <algorithm>
#include <cstdio>

namespace kivo {

namespace {

constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kEocdSignature = 0x06054b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kZip64EocdSignature = 0x06064b50;
constexpr uint32_t kMarker32 = 0xFFFFFFFF;
constexpr uint16_t kMarker16 = 0xFFFF;
constexpr int64_t kEocdSize = 22;
constexpr int64_t kMaxCommentLength = 65535;
constexpr int64_t kCentralHeaderSize = 46;
constexpr int64_t kLocalHeaderSize = 30;

std::string hex(uint32_t v) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%x", v);
    return buffer;
}

// Each byte is the character of the same number.
std::string latin1ToUtf8(std::string_view bytes) {
    bool ascii = true;
    for (char c : bytes) ascii = ascii && (static_cast<unsigned char>(c) < 0x80);
    if (ascii) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        if (b < 0x80) {
            out += char(b);
        } else {
            out += char(0xC0 | (b >> 6));
            out += char(0x80 | (b & 0x3F));
        }
    }
    return out;
}

// DEFLATE cannot expand its input by more than 258 bytes for every two bits, so no sound stream
// of n bytes inflates to more than this; a larger limit only helps a bomb.
int64_t maxInflatedSize(int64_t compressed) {
    return compressed > (int64_t(1) << 50) ? INT64_MAX : compressed * 1032 + 1024;
}

} // namespace

ZipReader ZipReader::open(MemoryByteSource source, int64_t inflateBudget) {
    ZipReader reader(std::move(source), std::max<int64_t>(inflateBudget, 0));
    if (reader.source_.size() < kEocdSize) throw ZipException("Buffer is too small to be a ZIP archive");
    Eocd eocd = reader.findEocd();
    // Records are at least 46 bytes long, so the data bounds the count whatever the directory says
    // (a ZIP64 count of 2^63 or more even comes out negative, and then no record is read).
    const size_t most = size_t(std::clamp<int64_t>(eocd.entryCount, 0, reader.source_.size() / kCentralHeaderSize));
    reader.entries_.reserve(most);
    size_t slots = 16;
    while (slots < 2 * most && slots < (size_t(1) << 16)) slots *= 2;
    reader.growIndex(slots);
    int64_t offset = eocd.centralDirectoryOffset;
    const uint8_t* archive = reader.source_.bytes()->data();
    for (int64_t i = 0; i < eocd.entryCount; ++i) offset += reader.readCentralEntry(archive, offset);
    return reader;
}

std::optional<ZipReader> ZipReader::tryOpen(MemoryByteSource source, int64_t inflateBudget) {
    try {
        return open(std::move(source), inflateBudget);
    } catch (const ZipException&) {
        return std::nullopt;
    }
}

ZipReader::Eocd ZipReader::findEocd() const {
    const int64_t size = source_.size();
    const int64_t windowLength = std::min(size, kEocdSize + kMaxCommentLength);
    const int64_t windowStart = size - windowLength;
    ByteView window = source_.view(windowStart, windowLength);
    const uint8_t* w = window.data();
    // The last end record in the file whose comment fits inside the data.
    for (int64_t at = windowLength - kEocdSize; at >= 0; --at) {
        if (w[at] != 0x50 || loadU32le(w + at) != kEocdSignature) continue;
        ByteCursor record(window.slice(size_t(at), size_t(kEocdSize)), 10);
        uint16_t totalEntries = record.u16le();
        uint32_t directorySize = record.u32le();
        uint32_t directoryOffset = record.u32le();
        uint16_t commentLength = record.u16le();
        if (at + kEocdSize + commentLength > windowLength) continue;
        Eocd classic{totalEntries, directoryOffset};
        bool sizesMarked = directoryOffset == kMarker32 || directorySize == kMarker32;
        if (sizesMarked || totalEntries == kMarker16) return readZip64Eocd(windowStart + at, classic, !sizesMarked);
        return classic;
    }
    throw ZipException("End of central directory signature not found");
}

ZipReader::Eocd ZipReader::readZip64Eocd(int64_t eocdOffset, const Eocd& classic, bool countOnly) const {
    // An archive of exactly 65,535 members needs no ZIP64 records, and writers leave them out;
    // only a count of 0xFFFF with real offsets can stand for itself like that.
    bool hasLocator = eocdOffset >= 20 && loadU32le(source_.view(eocdOffset - 20, 4).data()) == kZip64LocatorSignature;
    if (countOnly && !hasLocator) return classic;
    if (eocdOffset < 20) throw ZipException("ZIP64 locator missing");
    if (!hasLocator) throw ZipException("ZIP64 end-of-central-directory locator missing");
    ByteCursor locator = ByteCursor::view(source_, eocdOffset - 20, 20);
    locator.skip(8);
    int64_t recordOffset = locator.u64le();
    ByteCursor record = ByteCursor::view(source_, recordOffset, 56);
    if (record.u32le() != kZip64EocdSignature) throw ZipException("Invalid ZIP64 EOCD signature");
    record.seek(32);
    Eocd eocd;
    eocd.entryCount = record.u64le();
    record.skip(8);
    eocd.centralDirectoryOffset = record.u64le();
    return eocd;
}

int64_t ZipReader::readCentralEntry(const uint8_t* archive, int64_t offset) {
    // Bounds are checked here, on the archive's bytes, with the byte source as the one that
    // reports a failure: the directory walk is the hot part of opening a package.
    const int64_t size = source_.size();
    if (offset < 0 || offset > size - kCentralHeaderSize) source_.view(offset, kCentralHeaderSize);
    const uint8_t* header = archive + offset;
    uint32_t signature = loadU32le(header);
    if (signature != kCentralSignature)
        throw ZipException("Invalid central directory signature at " + std::to_string(offset) + " (0x" +
                           hex(signature) + ")");
    uint16_t flags = loadU16le(header + 8);
    ZipEntry entry;
    entry.method = loadU16le(header + 10);
    entry.crc32 = loadU32le(header + 16);
    uint32_t compressed32 = loadU32le(header + 20);
    uint32_t uncompressed32 = loadU32le(header + 24);
    uint16_t nameLength = loadU16le(header + 28);
    uint16_t extraLength = loadU16le(header + 30);
    uint16_t commentLength = loadU16le(header + 32);
    uint32_t local32 = loadU32le(header + 42);

    // Name, extra fields and comment must all lie inside the data.
    const int64_t total = kCentralHeaderSize + nameLength + extraLength + commentLength;
    if (offset > size - total) source_.view(offset, total);
    std::string_view name(reinterpret_cast<const char*>(header + kCentralHeaderSize), nameLength);
    if (flags & 0x0800) {
        if (size_t bad = findInvalidUtf8(name); bad != std::string_view::npos)
            throw FormatException("Invalid UTF-8 in ZIP entry name at byte " + std::to_string(bad));
        entry.name = std::string(name);
    } else {
        entry.name = latin1ToUtf8(name);
    }

    entry.uncompressedSize = uncompressed32;
    entry.compressedSize = compressed32;
    entry.localHeaderOffset = local32;
    // The extra area is always scanned, so that a broken ZIP64 block fails alike whether or not
    // a field needs it.
    ByteCursor extra(ByteView::borrow({header + kCentralHeaderSize + nameLength, extraLength}));
    while (extra.remaining() >= 4) {
        uint16_t id = extra.u16le();
        uint16_t size = extra.u16le();
        if (id != 1) {
            if (size > extra.remaining()) break;
            extra.skip(size);
            continue;
        }
        // Only the first ZIP64 block counts; its values appear only for the fields marked.
        ByteCursor block(extra.bytes(size));
        if (uncompressed32 == kMarker32 && block.remaining() >= 8) entry.uncompressedSize = block.u64le();
        if (compressed32 == kMarker32 && block.remaining() >= 8) entry.compressedSize = block.u64le();
        if (local32 == kMarker32 && block.remaining() >= 8) entry.localHeaderOffset = block.u64le();
        break;
    }
    addEntry(std::move(entry));
    return total;
}

size_t ZipReader::slotOf(std::string_view name) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = std::hash<std::string_view>{}(name)&mask;; i = (i + 1) & mask)
        if (slots_[i] == 0 || entries_[slots_[i] - 1].name == name) return i;
}

void ZipReader::growIndex(size_t slots) {
    slots_.assign(slots, 0);
    for (size_t i = 0; i < entries_.size(); ++i) slots_[slotOf(entries_[i].name)] = uint32_t(i + 1);
}

void ZipReader::addEntry(ZipEntry entry) {
    if (2 * (entries_.size() + 1) > slots_.size()) growIndex(2 * slots_.size());
    size_t slot = slotOf(entry.name);
    if (slots_[slot]) {
        // The later record replaces the earlier one in its place.
        entries_[slots_[slot] - 1] = std::move(entry);
        return;
    }
    entries_.push_back(std::move(entry));
    slots_[slot] = uint32_t(entries_.size());
}

const ZipEntry* ZipReader::operator[](std::string_view name) const {
    if (slots_.empty()) return nullptr;
    uint32_t at = slots_[slotOf(name)];
    return at ? &entries_[at - 1] : nullptr;
}

const ZipEntry& ZipReader::requireEntry(std::string_view name) const {
    const ZipEntry* entry = (*this)[name];
    if (!entry) throw ZipException("ZIP entry not found: " + std::string(name));
    return *entry;
}

int64_t ZipReader::localDataStart(const ZipEntry& entry) const {
    ByteCursor header = ByteCursor::view(source_, entry.localHeaderOffset, kLocalHeaderSize);
    uint32_t signature = header.u32le();
    if (signature != kLocalSignature)
        throw ZipException("Invalid local file header for " + entry.name + " (sig=0x" + hex(signature) + ")");
    header.seek(26);
    int64_t nameLength = header.u16le();
    int64_t extraLength = header.u16le();
    return entry.localHeaderOffset + kLocalHeaderSize + nameLength + extraLength;
}

ByteBuffer ZipReader::inflateCharged(ByteView data, int64_t limit) const {
    limit = std::clamp<int64_t>(limit, 0, std::min(inflateBudget_, maxInflatedSize(int64_t(data.size()))));
    ByteBuffer out = RawDeflate::inflate(data, uint64_t(limit));
    inflateBudget_ -= int64_t(out.size());
    return out;
}

ByteBuffer ZipReader::read(std::string_view name) const {
    const ZipEntry& entry = requireEntry(name);
    if (entry.isDirectory()) return {};
    ByteView data = source_.view(localDataStart(entry), entry.compressedSize);
    ByteBuffer out;
    if (entry.method == 0)
        out = data.toBuffer();
    else if (entry.method == 8)
        out = inflateCharged(data, entry.uncompressedSize != 0 ? entry.uncompressedSize : INT64_MAX);
    else
        throw ZipException("Unsupported ZIP compression method " + std::to_string(entry.method) + " for " + entry.name);
    if (entry.uncompressedSize != 0 && entry.uncompressedSize != int64_t(out.size()))
        throw ZipException("Uncompressed size mismatch for " + entry.name + ": expected " +
                           std::to_string(entry.uncompressedSize) + ", got " + std::to_string(out.size()));
    if (entry.crc32 != 0) {
        uint32_t crc = Crc32::compute(out);
        if (crc != entry.crc32)
            throw ZipException("CRC-32 mismatch for " + entry.name + ": expected 0x" + hex(entry.crc32) + ", got 0x" +
                               hex(crc));
    }
    return out;
}

ByteBuffer ZipReader::readRelaxed(std::string_view name) const {
    const ZipEntry& entry = requireEntry(name);
    if (entry.isDirectory()) return {};
    int64_t start = localDataStart(entry);
    int64_t available = source_.size() - start;
    // A length below 1 stands for one that was never recorded, so the data runs to the end; but a
    // member declared empty in both sizes is empty, not the rest of the archive.
    if (available <= 0 || (entry.compressedSize == 0 && entry.uncompressedSize == 0)) return {};
    int64_t length = entry.compressedSize < 1 || entry.compressedSize > available ? available : entry.compressedSize;
    ByteView data = source_.view(start, length);
    if (entry.method == 8) {
        try {
            // The declared size may be as damaged as the rest, so only the budget limits the output.
            return inflateCharged(data, INT64_MAX);
        } catch (const ZipDeflateException&) {}
    }
    return data.toBuffer();
}

} // namespace kivo
