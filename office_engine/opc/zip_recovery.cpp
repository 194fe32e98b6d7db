/*
 * Recovers the members of a ZIP archive that has foreign bytes before it or a central directory
 * that cannot be read. tryOpen goes by the directory and gives none when that fails;
 * rebuildFromLocalHeaders does without it, letting scanLocalMembers walk the local headers and
 * writing what it finds into a new archive. readSalvaged stands between the two: it needs a reader
 * that did open, but puts up with damage in the member's own data. Nothing is kept between calls,
 * and the inflate budget is passed in or taken from the reader.
 */
#include "office_engine/opc/zip_recovery.h"

#include "office_engine/io/byte_cursor.h"
#include "office_engine/io/byte_order.h"
#include "office_engine/io/raw_deflate.h"
#include "office_engine/io/zip_writer.h"
#include "office_engine/opc/xml_repair.h"
#include "office_engine/base/utf8_text.h"

#include <algorithm>
#include <cstring>

namespace kivo {

namespace {

// Reads four bytes without a bounds check, so the caller must know that p + 3 lies inside the
// data.
bool isLocalHeader(std::span<const uint8_t> b, size_t p) {
    return b[p] == 0x50 && b[p + 1] == 0x4B && b[p + 2] == 3 && b[p + 3] == 4;
}

} // namespace

int64_t ZipRecovery::firstLocalHeader(std::span<const uint8_t> bytes) {
    if (bytes.size() < 4) return -1;
    const uint8_t* begin = bytes.data();
    // The last three bytes cannot start a signature; leaving them out keeps p[3] readable. Four
    // bytes of input give exactly one position to try.
    const uint8_t* end = begin + bytes.size() - 3;
    for (const uint8_t* p = begin; p < end;) {
        p = static_cast<const uint8_t*>(std::memchr(p, 0x50, size_t(end - p)));
        if (!p) return -1;
        if (p[1] == 0x4B && p[2] == 3 && p[3] == 4) return p - begin;
        ++p;
    }
    return -1;
}

ByteView ZipRecovery::stripLeadingJunk(const ByteView& bytes) {
    int64_t offset = firstLocalHeader(bytes.span());
    // Covers both −1 (no header) and 0 (nothing in front).
    if (offset <= 0) return bytes;
    return bytes.slice(size_t(offset), bytes.size() - size_t(offset));
}

int64_t ZipRecovery::nextSignature(std::span<const uint8_t> bytes, int64_t from) {
    if (from < 0) from = 0;
    for (size_t p = size_t(from); p + 4 <= bytes.size(); ++p) {
        if (bytes[p] != 0x50 || bytes[p + 1] != 0x4B) continue;
        uint8_t a = bytes[p + 2], b = bytes[p + 3];
        // The data descriptor's signature (7, 8) is not among these, so a search for the end of a
        // member's data runs past it and the caller takes it off.
        if ((a == 3 && b == 4) || (a == 1 && b == 2) || (a == 5 && b == 6) || (a == 6 && b == 6)) return int64_t(p);
    }
    return -1;
}

std::vector<ZipRecovery::Member> ZipRecovery::scanLocalMembers(std::span<const uint8_t> bytes, int64_t inflateBudget) {
    std::vector<Member> members;
    const size_t n = bytes.size();
    size_t p = 0;
    // The size is tested first because n - 30 would wrap round for a shorter input.
    while (n >= 30 && p <= n - 30) {
        if (!isLocalHeader(bytes, p)) {
            ++p;
            continue;
        }
        uint16_t flags = loadU16le(bytes.data() + p + 6);
        uint16_t method = loadU16le(bytes.data() + p + 8);
        uint64_t compressedSize = loadU32le(bytes.data() + p + 18);
        uint64_t uncompressedSize = loadU32le(bytes.data() + p + 22);
        size_t nameLength = loadU16le(bytes.data() + p + 26);
        size_t extraLength = loadU16le(bytes.data() + p + 28);
        size_t dataStart = p + 30 + nameLength + extraLength;
        if (dataStart > n) break;
        uint64_t length = compressedSize;
        // A size given in the header is used even when the flag is set; only a zero size leads to
        // the search.
        if ((flags & 8) && compressedSize == 0) {
            // Sizes follow the data: it runs to the next signature, less a data descriptor.
            int64_t next = nextSignature(bytes, int64_t(dataStart));
            if (next < 0) break;
            length = uint64_t(next) - dataStart;
            // A descriptor with a signature takes 16 bytes: signature, CRC and two sizes of four
            // bytes each. With data from 100, a descriptor at 300 and the next header at 316, the
            // length goes from 216 to 200.
            if (length >= 16 && bytes[size_t(next) - 16] == 0x50 && bytes[size_t(next) - 15] == 0x4B &&
                bytes[size_t(next) - 14] == 7 && bytes[size_t(next) - 13] == 8)
                length -= 16;
        }
        if (length > n - dataStart) {
            ++p; // taken as a false header
            continue;
        }
        std::span<const uint8_t> data = bytes.subspan(dataStart, size_t(length));
        Member member;
        if (method == 8) {
            // The declared size bounds the output (the data past it would be cut anyway); the
            // archive's budget bounds it when none is declared.
            int64_t budget = std::max<int64_t>(inflateBudget, 0);
            uint64_t limit =
                uncompressedSize >= 1 ? std::min<uint64_t>(uncompressedSize, uint64_t(budget)) : uint64_t(budget);
            RawDeflate::Prefix out = RawDeflate::inflatePrefix(data, limit);
            // Output cut at the declared size counts as whole even if the stream has not reported
            // its end.
            member.complete = out.complete || (uncompressedSize >= 1 && out.bytes.size() == uncompressedSize);
            // The budget is shared by the whole scan: of 1000 bytes, a member that inflates to 600
            // leaves 400 for those after it.
            inflateBudget -= int64_t(out.bytes.size());
            member.data = std::move(out.bytes);
        } else {
            member.data.assign(data.begin(), data.end());
        }
        // A declared size of 0 is taken as unknown and cuts nothing.
        if (uncompressedSize >= 1 && uncompressedSize < member.data.size())
            member.data.resize(size_t(uncompressedSize));
        member.name = utf16ToUtf8(decodeUtf8Lenient(bytes.subspan(p + 30, nameLength)));
        if (!member.name.empty() && member.name.back() != '/') members.push_back(std::move(member));
        // Going on behind the data keeps the headers of an archive stored inside a member from
        // being taken for members of this one.
        p = dataStart + size_t(length);
    }
    return members;
}

std::optional<ZipReader> ZipRecovery::tryOpen(const ByteView& bytes, int64_t inflateBudget) {
    // The reader wants an owned buffer; a view of the whole of one is used as it is.
    std::shared_ptr<ByteBuffer> buffer;
    auto owner = std::static_pointer_cast<const ByteBuffer>(bytes.owner());
    // A slice that starts later in the buffer, as stripLeadingJunk gives after cutting, fails this
    // test and is copied.
    if (owner && owner->data() == bytes.data() && owner->size() == bytes.size())
        buffer = std::const_pointer_cast<ByteBuffer>(owner);
    else
        buffer = std::make_shared<ByteBuffer>(bytes.toBuffer());
    try {
        return ZipReader::open(MemoryByteSource(std::move(buffer)), inflateBudget);
    } catch (const EngineException&) {
        return std::nullopt;
    }
}

std::optional<ByteBuffer> ZipRecovery::rebuildFromLocalHeaders(std::span<const uint8_t> bytes, int64_t inflateBudget) {
    std::vector<Member> members = scanLocalMembers(bytes, inflateBudget);
    if (members.empty()) return std::nullopt;
    ZipWriter writer;
    // The complete flag is not looked at: a member that inflated only in part goes in with the
    // part it has.
    for (const Member& member : members) writer.addEntry(member.name, member.data);
    return writer.close();
}

ZipRecovery::Member ZipRecovery::readSalvaged(const ZipReader& zip, std::string_view name) {
    const ZipEntry* entry = zip[name];
    if (!entry) throw ZipException("ZIP entry not found: " + std::string(name));
    Member member;
    member.name = entry->name;
    if (entry->isDirectory()) return member;
    const MemoryByteSource& source = zip.source();
    ByteCursor header = ByteCursor::view(source, entry->localHeaderOffset, 30);
    if (header.u32le() != 0x04034b50) throw ZipException("Invalid local file header for " + entry->name);
    // The name and extra lengths come from the local header, since its extra field may differ in
    // length from the directory's; size and method come from the directory entry.
    header.seek(26);
    int64_t nameLength = header.u16le();
    int64_t extraLength = header.u16le();
    int64_t start = entry->localHeaderOffset + 30 + nameLength + extraLength;
    int64_t available = source.size() - start;
    if (available <= 0) {
        // With no bytes left, the member is whole only if the directory declares no data for it.
        member.complete = entry->compressedSize <= 0;
        return member;
    }
    int64_t length = entry->compressedSize;
    if (length < 1 || length > available) {
        // Data cut short is incomplete; with no declared length only DEFLATE's own end tells.
        member.complete = length < 1 && entry->method == 8;
        // If 500 bytes are declared and 200 are left, the 200 are read and the member stays
        // incomplete, however the inflating ends.
        length = available;
    }
    ByteView data = source.view(start, length);
    if (entry->method == 8) {
        // DEFLATE expands at most about 1032 times; the declared size may be as damaged as the
        // rest, so only that bound and the reader's budget limit the output.
        int64_t limit = std::min<int64_t>(zip.remainingInflateBudget(), length * 1032 + 1024);
        // A negative limit would become a huge one in the cast, hence the floor of 0. Ten bytes of
        // input allow at most 10 * 1032 + 1024 = 11344 bytes of output.
        RawDeflate::Prefix out = RawDeflate::inflatePrefix(data, uint64_t(std::max<int64_t>(limit, 0)));
        member.complete = member.complete && out.complete;
        member.data = std::move(out.bytes);
    } else {
        member.data = data.toBuffer();
    }
    return member;
}

} // namespace kivo
