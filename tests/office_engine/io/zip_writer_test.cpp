/*
 * Pins the bytes that ZipWriter produces, where a round trip through the reader alone would miss a
 * mistake shared by both sides. Each test adds its members, calls close for the finished archive
 * and compares that with hex text or fixed offsets. The smallest archives are compared whole; the
 * deflated one is checked in part and then read back through ZipReader.
 */
#include "office_engine/io/zip_writer.h"

#include "office_engine/io/raw_deflate.h"
#include "office_engine/io/zip_reader.h"
#include "tests/office_engine/support/test_bytes.h"

#include <gtest/gtest.h>

using kivo::ByteBuffer;
using kivo::ZipWriter;
using namespace kivo::testing;

namespace {

TEST(ZipWriterTest, OneEmptyMemberIsStoredWithoutZip64) {
    ZipWriter writer;
    writer.addEntry("a", {});
    ByteBuffer archive = writer.close();
    std::string expected =
        // local header: version 20, UTF-8 flag, stored, time and date 0, CRC 0, sizes 0, name "a"
        "504b0304"
        "1400"
        "0008"
        "0000"
        "00000000"
        "00000000"
        "00000000"
        "00000000"
        "0100"
        "0000"
        "61"
        // central record at offset 31
        "504b0102"
        "1400"
        "1400"
        "0008"
        "0000"
        "00000000"
        "00000000"
        "00000000"
        "00000000"
        "0100"
        "0000"
        "0000"
        "0000"
        "0000"
        "00000000"
        "00000000"
        "61"
        // end record: one member, directory of 47 bytes at 31
        "504b0506"
        "0000"
        "0000"
        "0100"
        "0100"
        "2f000000"
        "1f000000"
        "0000";
    // Comparing the whole archive also fixes its length: 31 bytes of local header and name, 47 of
    // directory and 22 of end record make 100.
    EXPECT_EQ(hexOf(archive), expected);
}

TEST(ZipWriterTest, DeflatesEveryNonEmptyMember) {
    ZipWriter writer;
    ByteBuffer content = bytesOf("aaaa");
    writer.addEntry("x.xml", content);
    writer.addEntry("y", bytesOf("q"));
    ByteBuffer archive = writer.close();
    // The deflater's fixed output for "aaaa" follows the 35-byte local header.
    EXPECT_EQ(archive[8], 8);
    // This ties the test to the deflater's choices: another valid encoding of the same text would
    // fail here.
    EXPECT_EQ(hexOf(std::span(archive).subspan(35, 4)), "4b040200");
    kivo::ZipReader zip = kivo::ZipReader::open(kivo::MemoryByteSource(archive));
    ASSERT_EQ(zip.entries().size(), 2u);
    // Four bytes deflate to four, so the member stays deflated even when nothing is saved.
    EXPECT_EQ(zip.entries()[0].compressedSize, 4);
    EXPECT_EQ(zip.entries()[0].uncompressedSize, 4);
    EXPECT_EQ(zip.entries()[0].crc32, 0xad98e545u);
    EXPECT_EQ(zip.read("x.xml"), content);
    EXPECT_EQ(zip.read("y"), bytesOf("q"));
}

TEST(ZipWriterTest, NoMembers) {
    ZipWriter writer;
    // With no members the archive is the 22-byte end record alone, its counts, size and offset all
    // zero.
    EXPECT_EQ(hexOf(writer.close()),
              "504b0506"
              "0000"
              "0000"
              "0000"
              "0000"
              "00000000"
              "00000000"
              "0000");
}

} // namespace
