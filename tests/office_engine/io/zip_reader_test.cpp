#include "office_engine/io/zip_reader.h"

#include "office_engine/io/crc32.h"
#include "office_engine/io/raw_deflate.h"
#include "office_engine/io/zip_writer.h"
#include "tests/office_engine/support/mutations.h"
#include "tests/office_engine/support/test_bytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using kivo::ByteBuffer;
using kivo::MemoryByteSource;
using kivo::ZipException;
using kivo::ZipReader;
using namespace kivo::testing;

namespace {

// One member of a hand-built archive: what the writer would store, plus every field a damaged
// archive may get wrong.
struct Member {
    std::string name;  // raw name bytes
    ByteBuffer stored; // the data as stored (already deflated for method 8)
    uint16_t method = 0;
    uint16_t flags = 0;
    uint32_t crc = 0;
    uint32_t uncompressedSize = 0;
    std::optional<uint32_t> compressedSize; // as declared; the stored length when absent
    std::optional<uint32_t> localOffset;    // as declared; the real offset when absent
    ByteBuffer centralExtra;
};

Member storedMember(std::string name, std::string_view content) {
    Member m;
    m.name = std::move(name);
    m.stored = bytesOf(content);
    m.crc = kivo::Crc32::compute(m.stored);
    m.uncompressedSize = uint32_t(m.stored.size());
    return m;
}

Member deflatedMember(std::string name, std::string_view content) {
    Member m;
    m.name = std::move(name);
    ByteBuffer plain = bytesOf(content);
    m.stored = kivo::RawDeflate::deflate(plain);
    m.method = 8;
    m.crc = kivo::Crc32::compute(plain);
    m.uncompressedSize = uint32_t(plain.size());
    return m;
}

struct Archive {
    ByteBuffer bytes;
    uint32_t directoryOffset = 0;
};

// Local headers and data, central directory, end record (whose fields `endRecord` may change).
Archive buildArchive(const std::vector<Member>& members, std::string_view comment = {},
                     const std::function<void(ByteBuffer&)>& endRecord = nullptr) {
    Archive archive;
    ByteBuffer& out = archive.bytes;
    std::vector<uint32_t> offsets;
    for (const Member& m : members) {
        offsets.push_back(uint32_t(out.size()));
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, m.flags);
        put16(out, m.method);
        put32(out, 0);
        put32(out, m.crc);
        put32(out, uint32_t(m.stored.size()));
        put32(out, m.uncompressedSize);
        put16(out, uint32_t(m.name.size()));
        put16(out, 0);
        putText(out, m.name);
        putBytes(out, m.stored);
    }
    archive.directoryOffset = uint32_t(out.size());
    for (size_t i = 0; i < members.size(); ++i) {
        const Member& m = members[i];
        put32(out, 0x02014b50);
        put16(out, 20);
        put16(out, 20);
        put16(out, m.flags);
        put16(out, m.method);
        put32(out, 0);
        put32(out, m.crc);
        put32(out, m.compressedSize.value_or(uint32_t(m.stored.size())));
        put32(out, m.uncompressedSize);
        put16(out, uint32_t(m.name.size()));
        put16(out, uint32_t(m.centralExtra.size()));
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put32(out, 0);
        put32(out, m.localOffset.value_or(offsets[i]));
        putText(out, m.name);
        putBytes(out, m.centralExtra);
    }
    ByteBuffer end;
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, uint32_t(members.size()));
    put16(end, uint32_t(members.size()));
    put32(end, uint32_t(out.size()) - archive.directoryOffset);
    put32(end, archive.directoryOffset);
    put16(end, uint32_t(comment.size()));
    if (endRecord) endRecord(end);
    putBytes(out, end);
    putText(out, comment);
    return archive;
}

ZipReader openBytes(ByteBuffer bytes, int64_t budget = ZipReader::kDefaultInflateBudget) {
    return ZipReader::open(MemoryByteSource(std::move(bytes)), budget);
}

std::string text(const ByteBuffer& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(ZipReaderTest, OpensWhatTheWriterWrote) {
    kivo::ZipWriter writer;
    ByteBuffer big(200000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t((i * 7) ^ (i >> 5));
    writer.addEntry("[Content_Types].xml", bytesOf("<Types/>"));
    writer.addEntry("word/document.xml", big);
    writer.addEntry("empty", {});
    writer.addEntry("dir/", {});
    ZipReader zip = openBytes(writer.close());
    ASSERT_EQ(zip.entries().size(), 4u);
    EXPECT_EQ(zip.entries()[1].name, "word/document.xml");
    EXPECT_EQ(zip.entries()[1].method, 8);
    EXPECT_EQ(zip.entries()[1].uncompressedSize, 200000);
    EXPECT_EQ(text(zip.read("[Content_Types].xml")), "<Types/>");
    EXPECT_EQ(zip.read("word/document.xml"), big);
    EXPECT_TRUE(zip.read("empty").empty());
    EXPECT_TRUE(zip.entries()[3].isDirectory());
    EXPECT_TRUE(zip.contains("dir/"));
    EXPECT_FALSE(zip.contains("Dir/"));
    EXPECT_EQ(zip["missing"], nullptr);
}

TEST(ZipReaderTest, EndRecordSearch) {
    // Exactly 22 bytes: an end record and nothing else.
    ZipReader empty = openBytes(buildArchive({}).bytes);
    EXPECT_TRUE(empty.entries().empty());

    EXPECT_EQ(failure([] { openBytes(ByteBuffer(21, 0)); }), "ZipException: Buffer is too small to be a ZIP archive");
    EXPECT_EQ(failure([] { openBytes(ByteBuffer(100, 0x50)); }),
              "ZipException: End of central directory signature not found");

    // Garbage after the end record passes as long as the declared comment fits in the data.
    Archive withTail = buildArchive({storedMember("a", "x")}, "comment");
    withTail.bytes.push_back(0xEE);
    EXPECT_EQ(openBytes(withTail.bytes).entries().size(), 1u);

    // A signature inside the comment whose own comment length does not fit is passed over.
    Archive shadowed = buildArchive({storedMember("a", "x")}, "..PK\x05\x06 and then some more bytes");
    EXPECT_EQ(openBytes(shadowed.bytes).entries().size(), 1u);

    // A comment longer than the rest of the data leaves no candidate.
    Archive longComment = buildArchive({storedMember("a", "x")}, "", [](ByteBuffer& end) { end[20] = 200; });
    EXPECT_EQ(failure([&] { openBytes(longComment.bytes); }),
              "ZipException: End of central directory signature not found");
}

TEST(ZipReaderTest, DirectoryErrors) {
    Archive archive = buildArchive({storedMember("a.txt", "aaa"), storedMember("b.txt", "bb")});
    ByteBuffer badSignature = archive.bytes;
    size_t second = archive.directoryOffset + 46 + 5;
    badSignature[second] = 0x51;
    EXPECT_EQ(failure([&] { openBytes(badSignature); }),
              "ZipException: Invalid central directory signature at " + std::to_string(second) + " (0x2014b51)");

    // A directory running past the data fails with the byte source's range error.
    Archive tooMany = buildArchive({storedMember("a.txt", "aaa")}, "", [](ByteBuffer& end) { end[10] = 2; });
    EXPECT_EQ(failure([&] { openBytes(tooMany.bytes); }).rfind("RangeError: ByteSource read out of range: offset=", 0),
              0u);
    EXPECT_EQ(ZipReader::tryOpen(MemoryByteSource(badSignature)), std::nullopt);
    EXPECT_THROW(ZipReader::tryOpen(MemoryByteSource(tooMany.bytes)), kivo::RangeError);
}

TEST(ZipReaderTest, NamesAndDuplicates) {
    Member latin1 = storedMember("caf\xE9.txt", "x");
    Member utf8 = storedMember("\xE6\x96\x87.txt", "y");
    utf8.flags = 0x0800;
    Member first = storedMember("dup", "first");
    Member second = storedMember("dup", "second one");
    ZipReader zip = openBytes(buildArchive({latin1, first, utf8, second}).bytes);
    ASSERT_EQ(zip.entries().size(), 3u);
    EXPECT_EQ(zip.entries()[0].name, "caf\xC3\xA9.txt"); // the byte E9 is é
    EXPECT_EQ(zip.entries()[1].name, "dup");             // the later record, in the earlier place
    EXPECT_EQ(zip.entries()[2].name, "\xE6\x96\x87.txt");
    EXPECT_EQ(text(zip.read("dup")), "second one");

    Member broken = storedMember("bad\xFF", "z");
    broken.flags = 0x0800;
    EXPECT_THROW(openBytes(buildArchive({broken}).bytes), kivo::FormatException);
}

TEST(ZipReaderTest, ReadChecksSizeAndCrc) {
    Member badCrc = deflatedMember("x.xml", "hello hello hello");
    badCrc.crc ^= 0x00000100;
    Member noCrc = storedMember("nocrc", "abc");
    noCrc.crc = 0;
    Member wrongSize = storedMember("size", "abcd");
    wrongSize.uncompressedSize = 5;
    Member noSize = deflatedMember("nosize", "abcabcabc");
    noSize.uncompressedSize = 0;
    Member method = storedMember("method", "m");
    method.method = 12;
    Member dir = storedMember("folder/", "");
    dir.localOffset = 0x7FFFFFF0; // never looked at
    Member badLocal = storedMember("local", "l");
    badLocal.localOffset = 1;
    ZipReader zip = openBytes(buildArchive({badCrc, noCrc, wrongSize, noSize, method, dir, badLocal}).bytes);

    char expected[64];
    std::snprintf(expected, sizeof expected, "expected 0x%x, got 0x%x", badCrc.crc, badCrc.crc ^ 0x100);
    EXPECT_EQ(failure([&] { zip.read("x.xml"); }), "ZipException: CRC-32 mismatch for x.xml: " + std::string(expected));
    EXPECT_EQ(text(zip.read("nocrc")), "abc");
    EXPECT_EQ(failure([&] { zip.read("size"); }),
              "ZipException: Uncompressed size mismatch for size: expected 5, got 4");
    EXPECT_EQ(text(zip.read("nosize")), "abcabcabc");
    EXPECT_EQ(failure([&] { zip.read("method"); }), "ZipException: Unsupported ZIP compression method 12 for method");
    EXPECT_TRUE(zip.read("folder/").empty());
    EXPECT_EQ(failure([&] { zip.read("local"); }).rfind("ZipException: Invalid local file header for local (sig=0x", 0),
              0u);
    EXPECT_EQ(failure([&] { zip.read("nothing"); }), "ZipException: ZIP entry not found: nothing");
    // The relaxed read takes what is there.
    EXPECT_EQ(text(zip.readRelaxed("x.xml")), "hello hello hello");
    EXPECT_EQ(failure([&] { zip.readRelaxed("nothing"); }), "ZipException: ZIP entry not found: nothing");
}

TEST(ZipReaderTest, RelaxedReadsTakeWhatIsThere) {
    Member pastEnd = storedMember("tail.bin", "0123456789");
    pastEnd.compressedSize = 1000;
    Member corrupt = deflatedMember("corrupt.xml", "some text that deflates");
    corrupt.stored[0] = 0xFF; // block type 3
    Member zeroSize = storedMember("zero", "abc");
    zeroSize.compressedSize = 0;
    Archive archive = buildArchive({corrupt, zeroSize, pastEnd});
    ZipReader zip = openBytes(archive.bytes);

    EXPECT_EQ(failure([&] { zip.read("tail.bin"); }).rfind("RangeError: ByteSource read out of range: offset=", 0), 0u);
    ByteBuffer tail = zip.readRelaxed("tail.bin");
    ASSERT_GE(tail.size(), 10u);
    EXPECT_EQ(text(ByteBuffer(tail.begin(), tail.begin() + 10)), "0123456789");
    EXPECT_EQ(tail.size(), archive.bytes.size() - (archive.directoryOffset - 10)); // up to the end

    EXPECT_EQ(failure([&] { zip.read("corrupt.xml"); }), "ZipDeflateException: Invalid DEFLATE block type");
    EXPECT_EQ(zip.readRelaxed("corrupt.xml"), corrupt.stored);
    // A stored length below 1 means everything up to the end, unless both sizes say empty.
    EXPECT_EQ(zip.readRelaxed("zero").size(), archive.bytes.size() - (archive.directoryOffset - 10 - 8 - 30 - 3));
    Member empty = storedMember("empty", "");
    ZipReader withEmpty = openBytes(buildArchive({empty, storedMember("next", "data")}).bytes);
    EXPECT_TRUE(withEmpty.readRelaxed("empty").empty());
}

TEST(ZipReaderTest, InflationIsBounded) {
    // A bomb that declares a small size stops at it; one that declares nothing stops at the budget.
    std::string zeros(1 << 20, '\0');
    Member liar = deflatedMember("liar", zeros);
    liar.uncompressedSize = 1000;
    Member silent = deflatedMember("silent", zeros);
    silent.uncompressedSize = 0;
    ByteBuffer bytes = buildArchive({liar, silent}).bytes;

    ZipReader zip = openBytes(bytes);
    EXPECT_EQ(failure([&] { zip.read("liar"); }), "ZipDeflateException: DEFLATE output exceeds limit");
    EXPECT_EQ(zip.read("silent").size(), zeros.size());
    EXPECT_EQ(zip.remainingInflateBudget(), ZipReader::kDefaultInflateBudget - int64_t(zeros.size()));

    ZipReader small = openBytes(bytes, 4096);
    EXPECT_EQ(failure([&] { small.read("silent"); }), "ZipDeflateException: DEFLATE output exceeds limit");
    // The relaxed read gives the raw data rather than the partial output.
    EXPECT_EQ(small.readRelaxed("silent"), silent.stored);

    // Every read counts against the one budget.
    ZipReader counted = openBytes(bytes, int64_t(zeros.size()) + 10);
    EXPECT_EQ(counted.read("silent").size(), zeros.size());
    EXPECT_EQ(failure([&] { counted.read("silent"); }), "ZipDeflateException: DEFLATE output exceeds limit");
}

// A ZIP64 archive built by hand: the end record marked, the ZIP64 end record and locator before it.
ByteBuffer zip64Archive(bool withLocator, bool goodRecord, uint16_t count = 0xFFFF, uint64_t entries = 1) {
    Member m = storedMember("big.bin", "payload");
    Member marked = m;
    marked.compressedSize = 0xFFFFFFFF;
    marked.uncompressedSize = 0xFFFFFFFF;
    marked.localOffset = 0xFFFFFFFF;
    put16(marked.centralExtra, 0x5455); // another block first
    put16(marked.centralExtra, 5);
    putText(marked.centralExtra, "TTTTT");
    put16(marked.centralExtra, 1);
    put16(marked.centralExtra, 24);
    put64(marked.centralExtra, 7);
    put64(marked.centralExtra, 7);
    put64(marked.centralExtra, 0);
    Archive plain = buildArchive({marked});
    ByteBuffer out(plain.bytes.begin(), plain.bytes.end() - 22);
    uint64_t recordOffset = out.size();
    put32(out, goodRecord ? 0x06064b50 : 0x06064b51);
    put64(out, 44);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, entries);
    put64(out, entries);
    put64(out, recordOffset - plain.directoryOffset);
    put64(out, plain.directoryOffset);
    if (withLocator) {
        put32(out, 0x07064b50);
        put32(out, 0);
        put64(out, recordOffset);
        put32(out, 1);
    }
    put32(out, 0x06054b50);
    put32(out, 0);
    put16(out, count);
    put16(out, count);
    put32(out, 0xFFFFFFFF);
    put32(out, 0xFFFFFFFF);
    put16(out, 0);
    return out;
}

TEST(ZipReaderTest, Zip64Records) {
    ZipReader zip = openBytes(zip64Archive(true, true));
    ASSERT_EQ(zip.entries().size(), 1u);
    EXPECT_EQ(zip.entries()[0].compressedSize, 7);
    EXPECT_EQ(zip.entries()[0].localHeaderOffset, 0);
    EXPECT_EQ(text(zip.read("big.bin")), "payload");

    // A count of 2^63 or more reads as negative: no record is read, and nothing is reserved for it.
    EXPECT_TRUE(openBytes(zip64Archive(true, true, 0xFFFF, uint64_t(1) << 63)).entries().empty());
    EXPECT_EQ(failure([] { openBytes(zip64Archive(false, true)); }),
              "ZipException: ZIP64 end-of-central-directory locator missing");
    EXPECT_EQ(failure([] { openBytes(zip64Archive(true, false)); }), "ZipException: Invalid ZIP64 EOCD signature");
    ByteBuffer marked =
        buildArchive({}, "", [](ByteBuffer& end) { std::fill(end.begin() + 12, end.begin() + 20, 0xFF); }).bytes;
    EXPECT_EQ(failure([&] { openBytes(marked); }), "ZipException: ZIP64 locator missing");
}

TEST(ZipReaderTest, CountOf65535WithoutZip64RecordsStandsForItself) {
    // Writers leave the ZIP64 records out when exactly 65,535 members fit the classic fields.
    kivo::ZipWriter writer;
    for (int i = 0; i < 0xFFFF; ++i) writer.addEntry("m" + std::to_string(i), {});
    ByteBuffer bytes = writer.close();
    // Replace the ZIP64 end record, locator and end record by a classic end record.
    size_t end = bytes.size() - 22, record = end - 20 - 56;
    uint32_t directoryOffset = uint32_t(bytes[record + 48] | bytes[record + 49] << 8 | bytes[record + 50] << 16 |
                                        uint32_t(bytes[record + 51]) << 24);
    bytes.resize(record);
    put32(bytes, 0x06054b50);
    put32(bytes, 0);
    put16(bytes, 0xFFFF);
    put16(bytes, 0xFFFF);
    put32(bytes, uint32_t(record - directoryOffset));
    put32(bytes, directoryOffset);
    put16(bytes, 0);
    ZipReader zip = openBytes(bytes);
    EXPECT_EQ(zip.entries().size(), 0xFFFFu);
    EXPECT_EQ(zip.entries().back().name, "m65534");
}

TEST(ZipReaderTest, Zip64ExtraBlocks) {
    // An id-1 block running past the extra area is a range error; any other block ends the scan.
    Member broken = storedMember("a", "x");
    broken.compressedSize = 0xFFFFFFFF;
    put16(broken.centralExtra, 1);
    put16(broken.centralExtra, 16);
    put64(broken.centralExtra, 1);
    EXPECT_THROW(openBytes(buildArchive({broken}).bytes), kivo::RangeError);

    Member other = storedMember("b", "y");
    put16(other.centralExtra, 0x7875);
    put16(other.centralExtra, 40);
    put32(other.centralExtra, 0);
    ZipReader zip = openBytes(buildArchive({other}).bytes);
    EXPECT_EQ(text(zip.read("b")), "y");

    // Only marked fields are taken from the block, in order.
    Member partial = storedMember("c", "zz");
    uint32_t realSize = partial.uncompressedSize;
    partial.uncompressedSize = 0xFFFFFFFF;
    put16(partial.centralExtra, 1);
    put16(partial.centralExtra, 8);
    put64(partial.centralExtra, realSize);
    ZipReader partialZip = openBytes(buildArchive({partial}).bytes);
    EXPECT_EQ(partialZip.entries()[0].uncompressedSize, 2);
    EXPECT_EQ(text(partialZip.read("c")), "zz");
}

TEST(ZipReaderTest, PrintedForm) {
    EXPECT_EQ(ZipException("m").toString(), "ZipException: m");
    EXPECT_STREQ(ZipException("m").what(), "m");
}

} // namespace

namespace {

// Truncated and bit-flipped archives fail with the engine's exceptions only: no crash, no other
// exception (an allocation sized by a damaged field would surface as std::bad_alloc or
// std::length_error), and inflation stays within the budget.
TEST(ZipReaderTest, TruncatedAndBitFlippedArchivesFailCleanly) {
    kivo::ZipWriter writer;
    std::string xml;
    for (int i = 0; i < 300; ++i)
        xml += "<row r=\"" + std::to_string(i) + "\"><c><v>" + std::to_string(i * i) + "</v></c></row>";
    writer.addEntry("[Content_Types].xml", bytesOf("<Types/>"));
    writer.addEntry("xl/worksheets/sheet1.xml", bytesOf(xml));
    writer.addEntry("empty", {});
    ByteBuffer sound = writer.close();
    size_t opened = 0;
    forEachMutation(sound, 2000, 3000, [&](const ByteBuffer& bytes) {
        try {
            ZipReader zip = openBytes(bytes, 1 << 20);
            ++opened;
            for (const auto& entry : zip.entries()) {
                try {
                    EXPECT_LE(zip.read(entry.name).size(), size_t(1 << 20));
                } catch (const kivo::EngineException&) {}
                try {
                    zip.readRelaxed(entry.name);
                } catch (const kivo::EngineException&) {}
            }
            EXPECT_GE(zip.remainingInflateBudget(), 0);
        } catch (const kivo::EngineException&) {}
    });
    EXPECT_GT(opened, 100u);
}

} // namespace
