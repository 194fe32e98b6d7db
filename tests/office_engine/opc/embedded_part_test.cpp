/*
 * These tests pull a nested Office package out of an OLE embedding, using compound files built in
 * memory. Each one feeds bytes to extractPackageBytes, to look at what was found, or to unpack
 * through unpackError, to see whether the find opens and which error comes out. The inputs run
 * from a bare archive through named streams to containers with no package or a broken chain.
 */
#include "office_engine/opc/embedded_part.h"

#include "office_engine/io/cfbf_file.h"
#include "tests/office_engine/support/package_builder.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

using testing::CompoundBuilder;
using testing::textOf;

std::string workbook() {
    auto zip = testing::zipOf({{"xl/workbook.xml", "<workbook/>"}});
    return textOf(*zip);
}

// Drops the unpacked package and returns a fixed word on success, so success and error text can be
// compared alike. Exceptions outside EngineException pass through and fail the test.
std::string unpackError(std::span<const uint8_t> bytes) {
    try {
        EmbeddedPart::unpack(bytes);
    } catch (const EngineException& e) {
        return e.toString();
    }
    return "unpacked";
}

TEST(EmbeddedPart, PlainPackageAndPackageStream) {
    std::string zip = workbook();
    ByteBuffer plain(zip.begin(), zip.end());
    EXPECT_EQ(unpackError(plain), "unpacked");
    EXPECT_EQ(EmbeddedPart::extractPackageBytes(plain), plain);

    CompoundBuilder ole;
    // The name is split in two literals because a hex escape takes every hex digit after it:
    // "\x01C" would be the single character 0x1C.
    ole.stream(
        u"\x01"
        u"CompObj",
        "compobj");
    ole.stream(u"\x02OlePres000", "presentation");
    ole.stream(u"Package", zip);
    ByteBuffer bytes = ole.build();
    EXPECT_EQ(unpackError(bytes), "unpacked");
    auto found = EmbeddedPart::extractPackageBytes(bytes);
    ASSERT_TRUE(found);
    EXPECT_EQ(textOf(*found).substr(0, zip.size()), zip);
}

TEST(EmbeddedPart, NativeDataStreamIsCutAtTheSignature) {
    std::string zip = workbook();
    // The explicit length 4 keeps the two zero bytes; built from a plain C string, the prefix
    // would end after \x27.
    std::string native = std::string("\x10\x27\x00\x00", 4) + "label.xlsx\0C:\\tmp\\label.xlsx\0" + zip;
    CompoundBuilder ole;
    ole.stream(u"\x01Ole10Native", native);
    ByteBuffer bytes = ole.build();
    auto found = EmbeddedPart::extractPackageBytes(bytes);
    ASSERT_TRUE(found);
    EXPECT_EQ(textOf(*found).substr(0, 4), "PK\x03\x04");
    EXPECT_EQ(textOf(*found).substr(0, zip.size()), zip);
    EXPECT_EQ(unpackError(bytes), "unpacked");

    // Found by the walk over every stream when it sits under another name.
    CompoundBuilder other;
    // The archive starts six bytes into the stream, so the signature has to be searched for here
    // too.
    other.stream(u"Data", "prefix" + zip);
    EXPECT_EQ(unpackError(other.build()), "unpacked");
}

TEST(EmbeddedPart, NoPackageAndDamagedContainers) {
    CompoundBuilder empty;
    empty.stream(u"Contents", "no archive in here");
    EXPECT_EQ(unpackError(empty.build()), "CfbfException: No nested OOXML package found in OLE embedding");
    ByteBuffer text = {'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't'};
    EXPECT_EQ(unpackError(text), "CfbfException: No nested OOXML package found in OLE embedding");
    EXPECT_FALSE(EmbeddedPart::extractPackageBytes(ByteBuffer{}).has_value());

    // A sound package stream, but a CompObj stream whose chain is broken: the compound-file
    // reader's error (a sector beyond the file is its range error) reaches the caller.
    CompoundBuilder broken;
    broken.stream(u"Package", workbook());
    broken.stream(
        u"\x01"
        u"CompObj",
        "compobj");
    broken.breakChain(1);
    std::string error = unpackError(broken.build());
    EXPECT_TRUE(error.rfind("CfbfException: ", 0) == 0 || error.rfind("RangeError: ", 0) == 0) << error;
}

} // namespace
} // namespace kivo
