#include "office_engine/opc/zip_recovery.h"

#include "office_engine/io/raw_deflate.h"
#include "office_engine/opc/xml_repair.h"
#include "office_engine/xml/utf8_text.h"

#include <algorithm>
#include <cstring>

namespace kivo {

namespace {

uint16_t u16(std::span<const uint8_t> b, size_t p) { return uint16_t(b[p] | (b[p + 1] << 8)); }
uint32_t u32(std::span<const uint8_t> b, size_t p) { return u16(b, p) | (uint32_t(u16(b, p + 2)) << 16); }

bool isLocalHeader(std::span<const uint8_t> b, size_t p) {
    return b[p] == 0x50 && b[p + 1] == 0x4B && b[p + 2] == 3 && b[p + 3] == 4;
}

} // namespace

int64_t ZipRecovery::firstLocalHeader(std::span<const uint8_t> bytes) {
    if (bytes.size() < 4) return -1;
    const uint8_t* begin = bytes.data();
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
    if (offset <= 0) return bytes;
    return bytes.slice(size_t(offset), bytes.size() - size_t(offset));
}

int64_t ZipRecovery::nextSignature(std::span<const uint8_t> bytes, int64_t from) {
    if (from < 0) from = 0;
    for (size_t p = size_t(from); p + 4 <= bytes.size(); ++p) {
        if (bytes[p] != 0x50 || bytes[p + 1] != 0x4B) continue;
        uint8_t a = bytes[p + 2], b = bytes[p + 3];
        if ((a == 3 && b == 4) || (a == 1 && b == 2) || (a == 5 && b == 6) || (a == 6 && b == 6)) return int64_t(p);
    }
    return -1;
}

std::vector<ZipRecovery::Member> ZipRecovery::scanLocalMembers(std::span<const uint8_t> bytes, int64_t inflateBudget) {
    std::vector<Member> members;
    const size_t n = bytes.size();
    size_t p = 0;
    while (n >= 30 && p <= n - 30) {
        if (!isLocalHeader(bytes, p)) {
            ++p;
            continue;
        }
        uint16_t flags = u16(bytes, p + 6);
        uint16_t method = u16(bytes, p + 8);
        uint64_t compressedSize = u32(bytes, p + 18);
        uint64_t uncompressedSize = u32(bytes, p + 22);
        size_t nameLength = u16(bytes, p + 26);
        size_t extraLength = u16(bytes, p + 28);
        size_t dataStart = p + 30 + nameLength + extraLength;
        if (dataStart > n) break;
        uint64_t length = compressedSize;
        if ((flags & 8) && compressedSize == 0) {
            // Sizes follow the data: it runs to the next signature, less a data descriptor.
            int64_t next = nextSignature(bytes, int64_t(dataStart));
            if (next < 0) break;
            length = uint64_t(next) - dataStart;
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
            uint64_t limit = uncompressedSize >= 1 ? std::min<uint64_t>(uncompressedSize, uint64_t(budget)) : uint64_t(budget);
            RawDeflate::Prefix out = RawDeflate::inflatePrefix(data, limit);
            member.complete = out.complete || (uncompressedSize >= 1 && out.bytes.size() == uncompressedSize);
            inflateBudget -= int64_t(out.bytes.size());
            member.data = std::move(out.bytes);
        } else {
            member.data.assign(data.begin(), data.end());
        }
        if (uncompressedSize >= 1 && uncompressedSize < member.data.size()) member.data.resize(size_t(uncompressedSize));
        member.name = utf16ToUtf8(decodeUtf8Lenient(bytes.subspan(p + 30, nameLength)));
        if (!member.name.empty() && member.name.back() != '/') members.push_back(std::move(member));
        p = dataStart + size_t(length);
    }
    return members;
}

} // namespace kivo
