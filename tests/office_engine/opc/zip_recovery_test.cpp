#include "office_engine/opc/zip_recovery.h"

#include "office_engine/io/crc32.h"
#include "office_engine/io/raw_deflate.h"

#include <gtest/gtest.h>

#include <string>

namespace kivo {
namespace {

ByteBuffer bytesOf(std::string_view s) {
    return ByteBuffer(s.begin(), s.end());
}

// Local members written by hand, so that flags, sizes and descriptors can be chosen freely.
struct LocalWriter {
    ByteBuffer out;

    void u16(uint32_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    void u32(uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void raw(const ByteBuffer& b) { out.insert(out.end(), b.begin(), b.end()); }

    // A member; with `descriptor` its header has zero sizes and a data descriptor follows.
    void member(std::string_view name, std::string_view text, bool deflate = true, bool descriptor = false) {
        ByteBuffer data = bytesOf(text);
        ByteBuffer stored = deflate ? RawDeflate::deflate(data) : data;
        uint32_t crc = Crc32::compute(data);
        u32(0x04034b50);
        u16(20);
        u16(descriptor ? 8 : 0);
        u16(deflate ? 8 : 0);
        u16(0);
        u16(0);
        u32(descriptor ? 0 : crc);
        u32(descriptor ? 0 : uint32_t(stored.size()));
        u32(descriptor ? 0 : uint32_t(data.size()));
        u16(uint16_t(name.size()));
        u16(0);
        raw(bytesOf(name));
        raw(stored);
        if (descriptor) {
            u32(0x08074b50);
            u32(crc);
            u32(uint32_t(stored.size()));
            u32(uint32_t(data.size()));
        }
    }
    // A central record and an end record that a scan must step over.
    void trailer() {
        u32(0x02014b50);
        for (int i = 0; i < 42; ++i) out.push_back(0);
        u32(0x06054b50);
        for (int i = 0; i < 18; ++i) out.push_back(0);
    }
};

std::string text(const ByteBuffer& b) {
    return std::string(b.begin(), b.end());
}

TEST(ZipRecovery, FindsTheFirstLocalHeader) {
    EXPECT_EQ(ZipRecovery::firstLocalHeader(bytesOf("PK\x03\x04rest")), 0);
    EXPECT_EQ(ZipRecovery::firstLocalHeader(bytesOf("xxPKPK\x03\x04")), 4);
    EXPECT_EQ(ZipRecovery::firstLocalHeader(bytesOf("PK\x03")), -1);
    EXPECT_EQ(ZipRecovery::firstLocalHeader(bytesOf("")), -1);
    auto buffer = std::make_shared<ByteBuffer>(bytesOf("junkPK\x03\x04zz"));
    ByteView stripped = ZipRecovery::stripLeadingJunk(ByteView(buffer));
    EXPECT_EQ(std::string(stripped.begin(), stripped.end()), "PK\x03\x04zz");
    auto clean = std::make_shared<ByteBuffer>(bytesOf("PK\x03\x04zz"));
    EXPECT_EQ(ZipRecovery::stripLeadingJunk(ByteView(clean)).data(), clean->data());
    EXPECT_EQ(ZipRecovery::nextSignature(bytesOf("..PK\x05\x06"), 0), 2);
    EXPECT_EQ(ZipRecovery::nextSignature(bytesOf("..PK\x07\x08"), 0), -1);
}

TEST(ZipRecovery, ScanSalvagesEveryCompleteMember) {
    LocalWriter w;
    w.out = bytesOf("leading junk PK");
    w.member("[Content_Types].xml", "<Types/>");
    w.member("word/", "", false); // a folder: passed over, the scan goes on
    w.member("word/document.xml", std::string(3000, 'a') + "<w:document/>", true, true);
    w.member("word/stored.txt", "stored bytes", false);
    w.member("docProps/core.xml", "<core/>", true, true);
    w.trailer();
    auto members = ZipRecovery::scanLocalMembers(w.out);
    ASSERT_EQ(members.size(), 4u);
    EXPECT_EQ(members[0].name, "[Content_Types].xml");
    EXPECT_EQ(text(members[0].data), "<Types/>");
    EXPECT_EQ(members[1].name, "word/document.xml");
    EXPECT_EQ(text(members[1].data), std::string(3000, 'a') + "<w:document/>");
    EXPECT_EQ(text(members[2].data), "stored bytes");
    EXPECT_EQ(text(members[3].data), "<core/>");
    for (const auto& m : members) EXPECT_TRUE(m.complete) << m.name;

    // The central directory cut off: every member before the cut is found.
    ByteBuffer cut(w.out.begin(), w.out.end() - 60);
    EXPECT_EQ(ZipRecovery::scanLocalMembers(cut).size(), 4u);
}

TEST(ZipRecovery, TruncatedAndCorruptMembers) {
    LocalWriter w;
    w.member("a.xml", std::string(500, 'x'));
    size_t second = w.out.size();
    w.member("b.xml", "<b>" + std::string(2000, 'y') + "</b>");
    // Truncated inside the second member's data: its header is taken as false, the first stays.
    ByteBuffer truncated(w.out.begin(), w.out.begin() + ptrdiff_t(second + 40));
    auto members = ZipRecovery::scanLocalMembers(truncated);
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].name, "a.xml");

    // Corrupt deflate data gives what inflated before the fault, never the compressed bytes.
    LocalWriter broken;
    broken.u32(0x04034b50);
    broken.u16(20);
    broken.u16(0);
    broken.u16(8);
    broken.u32(0);
    broken.u32(0);
    ByteBuffer stream = {0x00, 0x05, 0x00, 0xFA, 0xFF, 'h',
                         'e',  'l',  'l',  'o',  0x07}; // stored "hello", then block type 3
    broken.u32(uint32_t(stream.size()));
    broken.u32(0);
    broken.u16(5);
    broken.u16(0);
    broken.raw(bytesOf("c.xml"));
    broken.raw(stream);
    auto salvaged = ZipRecovery::scanLocalMembers(broken.out);
    ASSERT_EQ(salvaged.size(), 1u);
    EXPECT_EQ(text(salvaged[0].data), "hello");
    EXPECT_FALSE(salvaged[0].complete);
}

TEST(ZipRecovery, DeclaredSizeCutsTheOutputAndTheBudgetBoundsIt) {
    LocalWriter w;
    w.member("big.xml", std::string(100000, 'z'));
    // Declare a smaller size: the output is cut to it.
    w.out[22] = 10;
    w.out[23] = w.out[24] = w.out[25] = 0;
    auto members = ZipRecovery::scanLocalMembers(w.out);
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].data.size(), 10u);
    EXPECT_TRUE(members[0].complete);
    // Without a declared size the budget decides.
    w.out[22] = 0;
    members = ZipRecovery::scanLocalMembers(w.out, 4096);
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].data.size(), 4096u);
    EXPECT_FALSE(members[0].complete);
}

} // namespace
} // namespace kivo
