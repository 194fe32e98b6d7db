/*
 * These tests cover the strict opening of a package, with no repair. openBytes lists the parts and
 * reads content types and relationships at once, while the data of a part is loaded when getPart
 * asks for it. Names are brought to one normal form, which decides look-ups and which of two equal
 * entries wins. Errors from the ZIP, XML and text layers come out unchanged, at opening or at
 * reading, depending on when the member is decoded.
 */
#include "office_engine/opc/opc_package.h"

#include "office_engine/opc/office_document_properties.h"
#include "office_engine/xml/xml_pull_reader.h"
#include "tests/office_engine/support/package_builder.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

using testing::Members;
using testing::textOf;
using testing::zipOf;

TEST(OpcPackage, ListsPartsAndLoadsThemOnlyWhenAsked) {
    auto package = OpcPackage::openBytes(zipOf(testing::wordPackage()));
    EXPECT_EQ(package->kind(), OpcPackageKind::word);
    std::vector<std::string> names;
    for (const auto& part : package->parts()) {
        names.push_back(part->name());
        EXPECT_FALSE(part->loaded()) << part->name();
        // Reading a part that came from the list does not load it: the result is empty, not an
        // error. Callers must go through getPart to get the data.
        EXPECT_TRUE(part->readBytes().empty());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"/word/document.xml", "/word/media/image1.png", "/docProps/core.xml"}));

    // The backslash and the missing leading slash are both put right before the look-up, so this
    // finds /word/document.xml.
    PackagePart* document = package->getPart("word\\document.xml");
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(document->loaded());
    EXPECT_NE(textOf(document->readBytes()).find("<w:t>Hello</w:t>"), std::string::npos);
    EXPECT_EQ(document->contentType(),
              "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml");
    // Loading one part leaves the others alone.
    EXPECT_FALSE(package->parts()[1]->loaded());
    EXPECT_EQ(package->parts()[1]->contentType(), "application/octet-stream"); // no png default here
    EXPECT_EQ(package->getPart("/word/missing.xml"), nullptr);

    const RelationshipCollection& rels = package->relationshipsFor("/word/document.xml");
    ASSERT_EQ(rels.relationships.size(), 1u);
    // Targets are resolved against the part that owns the relationships, which gives an absolute
    // name that getPart accepts.
    EXPECT_EQ(rels.resolve(rels.relationships[0]), "/word/media/image1.png");
    // The package's own relationships are not found under "/"; rootRelationships is the way to
    // them.
    EXPECT_TRUE(package->relationshipsFor("/").relationships.empty());
    EXPECT_TRUE(package->relationshipsFor("/docProps/core.xml").relationships.empty());
    EXPECT_EQ(package->rootRelationships().relationships.size(), 2u);

    auto properties = OfficeDocumentProperties::fromPackage(*package);
    EXPECT_EQ(properties.title, u"Report");
    EXPECT_EQ(properties.creator, u"Ann");
}

TEST(OpcPackage, WriteBytesReplacesInMemory) {
    auto package = OpcPackage::openBytes(zipOf(testing::wordPackage()));
    PackagePart* core = package->getPart("/docProps/core.xml");
    ByteView before = core->bytes();
    core->writeBytes(ByteBuffer{'<', 'x', '/', '>'});
    // Asking for the part again returns the written bytes and does not go back to the archive.
    EXPECT_EQ(textOf(package->getPart("/docProps/core.xml")->readBytes()), "<x/>");
    EXPECT_NE(textOf(before.toBuffer()).find("Report"), std::string::npos); // an older view stays valid
    EXPECT_EQ(package->parts().size(), 3u);
}

TEST(OpcPackage, NamesThatAreNotNormalAreListedAndReadUnderTheirNormalName) {
    Members members = testing::wordPackage();
    // Three spellings are tried: a backslash, a leading slash and "." segments. All are asked for
    // below under the plain absolute name.
    members[2].first = "word\\document.xml";
    members[5].first = "/docProps/core.xml";
    members.push_back({"./word/./styles.xml", "<w:styles/>"});
    auto package = OpcPackage::openBytes(zipOf(members));
    PackagePart* document = package->getPart("/word/document.xml");
    ASSERT_NE(document, nullptr);
    // The name as stored is kept beside the normal one, because the archive knows the member by
    // that spelling.
    EXPECT_EQ(document->zipName(), "word\\document.xml");
    EXPECT_NE(textOf(document->readBytes()).find("Hello"), std::string::npos);
    EXPECT_EQ(textOf(package->getPart("/word/styles.xml")->readBytes()), "<w:styles/>");
    EXPECT_EQ(OfficeDocumentProperties::fromPackage(*package).title, u"Report");
}

TEST(OpcPackage, ContentTypesAndKinds) {
    // Without [Content_Types].xml the standard defaults type the parts.
    Members members = testing::wordPackage();
    // The first member is [Content_Types].xml. With it gone, png is typed as image/png, which the
    // package's own table in the first test did not do, and README without an extension gets the
    // general binary type.
    members.erase(members.begin());
    members.push_back({"word/README", "x"});
    auto package = OpcPackage::openBytes(zipOf(members));
    EXPECT_EQ(package->getPart("/word/document.xml")->contentType(), "application/xml");
    EXPECT_EQ(package->getPart("/word/README")->contentType(), "application/octet-stream");
    EXPECT_EQ(package->getPart("/word/media/image1.png")->contentType(), "image/png");

    // The archive holds just a root relationship and a content type table. The main part itself is
    // absent, so the kind has to come from the target path or from the override.
    auto kindOf = [](std::string target, std::string override) {
        Members m = {{"_rels/.rels",
                      "<Relationships><Relationship Id=\"r\" "
                      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                      "Target=\"" +
                          target + "\"/></Relationships>"},
                     {"[Content_Types].xml", "<Types>" + override + "</Types>"}};
        return OpcPackage::openBytes(zipOf(m))->kind();
    };
    EXPECT_EQ(kindOf("xl/workbook.xml", ""), OpcPackageKind::sheet);
    // The folder is recognised whatever its case, so PPT counts as ppt.
    EXPECT_EQ(kindOf("PPT/presentation.xml", ""), OpcPackageKind::slide);
    // This path has no telling folder, so the content type of the override decides.
    EXPECT_EQ(kindOf("main.xml", "<Override PartName=\"/main.xml\" ContentType=\"x.wordprocessingml.main\"/>"),
              OpcPackageKind::word);
    EXPECT_EQ(kindOf("Main.xml", "<Override PartName=\"/Main.xml\" ContentType=\"x.wordprocessingml.main\"/>"),
              OpcPackageKind::unknown); // the look-up is made with the lower-cased name
    EXPECT_EQ(OpcPackage::openBytes(zipOf({{"a.xml", "<a/>"}}))->kind(), OpcPackageKind::unknown);
    EXPECT_EQ(toString(OpcPackageKind::sheet), "OpcPackageKind.sheet");
}

TEST(OpcPackage, LaterEntriesReplaceEarlierOnes) {
    Members members = {
        {"a.xml", "first"},
        {"b.xml", "b"},
        {"/a.xml", "second"},
        {"x/_rels/y.xml.rels", "<Relationships><Relationship Id=\"1\" Type=\"t\" Target=\"one\"/></Relationships>"},
        {"x\\_rels\\y.xml.rels", "<Relationships><Relationship Id=\"2\" Type=\"t\" Target=\"two\"/></Relationships>"}};
    auto package = OpcPackage::openBytes(zipOf(members));
    // Five members give two parts: a.xml and /a.xml share one normal name, and the relationship
    // members are not listed. The replaced part keeps the first one's place but has the later
    // data.
    ASSERT_EQ(package->parts().size(), 2u);
    EXPECT_EQ(package->parts()[0]->name(), "/a.xml");
    EXPECT_EQ(textOf(package->getPart("/a.xml")->readBytes()), "second");
    // The later relationship member replaces the earlier one instead of being added to it, so its
    // entry stands at index 0.
    EXPECT_EQ(package->relationshipsFor("/x/y.xml").relationships.at(0).id, "2");
}

TEST(OpcPackage, ErrorsOfTheLayersBelowPassThrough) {
    EXPECT_THROW(OpcPackage::openBytes(std::make_shared<ByteBuffer>(ByteBuffer(7, 'x'))), ZipException);
    // Content types and root relationships are parsed during openBytes, so damage in either stops
    // the opening itself.
    EXPECT_THROW(OpcPackage::openBytes(zipOf({{"[Content_Types].xml", "<Types><Default Extension=>"}})),
                 XmlParseException);
    EXPECT_THROW(OpcPackage::openBytes(zipOf({{"_rels/.rels", "<Relationships>\xFF</Relationships>"}})),
                 FormatException);
    // 0xC3 starts a two-byte UTF-8 sequence and "(" cannot continue it. Opening and getPart still
    // succeed, because the text is decoded in readText.
    auto package = OpcPackage::openBytes(zipOf({{"bad.xml", "\xC3("}}));
    EXPECT_THROW(package->getPart("/bad.xml")->readText(), FormatException);
    // Core properties that are not UTF-8 leave title and creator empty instead of failing.
    auto damaged = OpcPackage::openBytes(zipOf({{"docProps/core.xml", "<c><title>\xFF</title></c>"}}));
    EXPECT_EQ(OfficeDocumentProperties::fromPackage(*damaged).title, u"");
}

} // namespace
} // namespace kivo
