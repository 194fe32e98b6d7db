/*
 * Pins down how the part names, content type table and relationship lists of an Office package are
 * read and written. Names are brought to one absolute form with forward slashes, and the content
 * type lookups and relationship targets checked further down expect that form, so a change to it
 * can show up in several tests at once. The XML inputs are literals parsed directly, with no
 * package file behind them. The tests build their own objects and share no state, so they can run
 * in any order.
 */
#include "office_engine/opc/content_types.h"
#include "office_engine/opc/opc_uris.h"
#include "office_engine/opc/relationship_collection.h"
#include "office_engine/base/utf8_text.h"
#include "office_engine/xml/xml_pull_reader.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

TEST(OpcUris, Normalize) {
    // The path is worked out segment by segment: in /word/../xl//a.xml the two dots take word away
    // and the empty segment between the slashes vanishes, which leaves /xl/a.xml. Going up from
    // the root stays at the root, so ../../x gives /x. Percent escapes and fragments pass through
    // as they are.
    const std::pair<const char*, const char*> cases[] = {
        {"word\\document.xml", "/word/document.xml"},
        {"/word/../xl//a.xml", "/xl/a.xml"},
        {"a/", "/a"},
        {"", "/"},
        {"/", "/"},
        {"..", "/"},
        {"./x/./y", "/x/y"},
        {"/Word/Document.XML", "/Word/Document.XML"}, // case stays
        {"a%20b#frag", "/a%20b#frag"},
        {"../../x", "/x"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(OpcUris::normalize(input), expected) << input;
    EXPECT_EQ(OpcUris::toZipName("/word/document.xml"), "word/document.xml");
    // The root has no entry name of its own, so nothing is left once the leading slash is gone.
    EXPECT_EQ(OpcUris::toZipName("/"), "");
}

TEST(OpcUris, Resolve) {
    // A relative target starts from the folder of the base part: /word/document.xml gives /word,
    // and ../customXml/item1.xml climbs from there to /customXml/item1.xml. A target with a
    // leading slash ignores the base.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"/word/document.xml", "media/image1.png", "/word/media/image1.png"},
        {"/word/document.xml", "../customXml/item1.xml", "/customXml/item1.xml"},
        {"/", "word/document.xml", "/word/document.xml"},
        {"/word/document.xml", "/xl/a.xml", "/xl/a.xml"},
        {"/xl/workbook.xml", "worksheets\\sheet1.xml", "/xl/worksheets/sheet1.xml"},
    };
    for (const auto& [base, target, expected] : cases) EXPECT_EQ(OpcUris::resolve(base, target), expected) << target;
}

TEST(OpcUris, SourcePartForRelationships) {
    EXPECT_EQ(OpcUris::sourcePartForRelationships("/word/_rels/document.xml.rels"), "/word/document.xml");
    EXPECT_EQ(OpcUris::sourcePartForRelationships("_rels/.rels"), "/");
    EXPECT_EQ(OpcUris::sourcePartForRelationships("xl\\worksheets\\_rels\\sheet1.xml.rels"),
              "/xl/worksheets/sheet1.xml");
    // Both marks are required: this name has neither the _rels folder nor the .rels ending, the
    // next has the folder alone.
    EXPECT_EQ(OpcUris::sourcePartForRelationships("/word/document.xml"), std::nullopt);
    EXPECT_EQ(OpcUris::sourcePartForRelationships("/word/_rels/document.xml"), std::nullopt);
}

TEST(ContentTypes, StandardDefaultsAndLookups) {
    ContentTypes standard = ContentTypes::standard();
    EXPECT_EQ(standard.contentTypeFor("/word/document.xml"), "application/xml");
    EXPECT_EQ(standard.contentTypeFor("/word/README"), "application/octet-stream");
    // The extension is matched without regard to case, so PNG finds the png entry.
    EXPECT_EQ(standard.contentTypeFor("/word/media/a.PNG"), "image/png");
    EXPECT_EQ(standard.contentTypeFor("/dir.png/file"), "application/octet-stream"); // last "." of the whole name
    EXPECT_EQ(standard.contentTypeFor("/a."), "application/octet-stream");
    // The whole text is compared, so the order of extensions and attributes and the absence of
    // white space between elements are all fixed here.
    EXPECT_EQ(utf16ToUtf8(standard.toXml()),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
              "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
              "<Default Extension=\"bin\" ContentType=\"application/vnd.openxmlformats-officedocument.oleObject\"/>"
              "<Default Extension=\"emf\" ContentType=\"image/x-emf\"/>"
              "<Default Extension=\"gif\" ContentType=\"image/gif\"/>"
              "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"
              "<Default Extension=\"jpg\" ContentType=\"image/jpeg\"/>"
              "<Default Extension=\"png\" ContentType=\"image/png\"/>"
              "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
              "<Default Extension=\"svg\" ContentType=\"image/svg+xml\"/>"
              "<Default Extension=\"wmf\" ContentType=\"image/x-wmf\"/>"
              "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
              "</Types>");
}

TEST(ContentTypes, ParseAndRoundTrip) {
    ContentTypes types = ContentTypes::parse(
        u"<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        u"<Default Extension=\"XML\" ContentType=\"application/xml\"/><Default Extension=\"png\"/>"
        u"<Override PartName=\"word\\document.xml\" ContentType=\"main\"/>"
        u"<Override PartName=\"/a&amp;b.xml\" ContentType=\"amp\"/>"
        u"<Override PartName=\"/word/document.xml\" ContentType=\"later\"/><Other/></Types>");
    // The png default has no ContentType and is dropped, which leaves the xml entry alone.
    EXPECT_EQ(types.defaults.size(), 1u);
    EXPECT_EQ(types.contentTypeFor("/x.xml"), "application/xml");
    // The override written with a backslash and the one written with slashes normalize to the same
    // key, so the later one wins.
    EXPECT_EQ(types.contentTypeFor("word/document.xml"), "later");
    EXPECT_EQ(types.contentTypeFor("/a&b.xml"), "amp");
    EXPECT_EQ(types.contentTypeFor("/img.png"), "application/octet-stream");
    // The ampersand in /a&b.xml has to be escaped again on writing, or this second parse would not
    // give back the same overrides.
    ContentTypes again = ContentTypes::parse(types.toXml());
    EXPECT_EQ(again.defaults, types.defaults);
    EXPECT_EQ(again.overrides, types.overrides);

    ContentTypes overridesOnly =
        ContentTypes::parse(u"<Types><Override PartName=\"/word/document.xml\" ContentType=\"main\"/></Types>");
    // Parsing does not bring in the standard defaults, so even an xml part without an override of
    // its own falls back to octet-stream.
    EXPECT_EQ(overridesOnly.contentTypeFor("/word/styles.xml"), "application/octet-stream");
    // The byte FF cannot occur in UTF-8; it is reported as an error, not replaced.
    EXPECT_THROW(ContentTypes::parseUtf8("<Types><Default Extension=\"\xFF\" ContentType=\"x\"/></Types>"),
                 FormatException);
    EXPECT_THROW(ContentTypes::parse(u"<Types><Default Extension=x/></Types>"), XmlParseException);
}

TEST(ContentTypes, SortsInCodeUnitOrder) {
    ContentTypes types;
    // Compared as UTF-8 bytes, F0 comes after EE and the two names would change places. The
    // written order has to come from comparing D83D with E000.
    types.overrides["/\xF0\x9F\x98\x80.xml"] = "astral"; // U+1F600: D83D DE00 in UTF-16
    types.overrides["/\xEE\x80\x80.xml"] = "private";    // U+E000 sorts after it in UTF-16
    std::string xml = utf16ToUtf8(types.toXml());
    EXPECT_LT(xml.find("astral"), xml.find("private"));
}

TEST(RelationshipCollection, ParseLookUpAndResolve) {
    // Five Relationship elements go in and four come out, because rId4 lacks a Target. rId5 counts
    // although it sits inside another element and has prefixes on its name and Id.
    RelationshipCollection rels = RelationshipCollection::parse(
        u"<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        u"<Relationship Id=\"rId1\" Type=\"urn:styles\" Target=\"styles.xml\"/>"
        u"<Relationship Id=\"rId2\" Type=\"urn:link\" Target=\"https://example.com/a b\" TargetMode=\"EXTERNAL\"/>"
        u"<Relationship Id=\"rId3\" Type=\"urn:styles\" Target=\"../customXml/item1.xml\" TargetMode=\"Internal\"/>"
        u"<Relationship Id=\"rId4\" Type=\"urn:missing-target\"/>"
        u"<x:Group xmlns:x=\"urn:x\"><x:Relationship x:Id=\"rId5\" Type=\"urn:deep\" Target=\"/deep.xml\"/></x:Group>"
        u"</Relationships>",
        "word\\document.xml");
    EXPECT_EQ(rels.sourcePart, "/word/document.xml");
    ASSERT_EQ(rels.relationships.size(), 4u);
    EXPECT_EQ(rels.byId("rId4"), nullptr);
    EXPECT_EQ(rels.byId("rid1"), nullptr);
    // Asserted, since the next line dereferences the pointer. rId1 and rId3 share this type, and
    // the first in document order is expected.
    ASSERT_NE(rels.firstByType("urn:styles"), nullptr);
    EXPECT_EQ(rels.firstByType("urn:styles")->id, "rId1");
    EXPECT_EQ(rels.resolve(*rels.byId("rId1")), "/word/styles.xml");
    // The mode is matched without regard to case: the input says EXTERNAL.
    EXPECT_EQ(rels.byId("rId2")->targetMode, RelationshipTargetMode::external);
    // An external target comes back as written, space included, and is not joined to the folder of
    // the source part.
    EXPECT_EQ(rels.resolve(*rels.byId("rId2")), "https://example.com/a b");
    EXPECT_EQ(rels.resolve(*rels.byId("rId3")), "/customXml/item1.xml");
    EXPECT_EQ(rels.resolve(*rels.byId("rId5")), "/deep.xml");
    EXPECT_EQ(toString(RelationshipTargetMode::external), "RelationshipTargetMode.external");
    EXPECT_THROW(RelationshipCollection::parse(u"<Relationships><Relationship Id=>", "/"), XmlParseException);
}

} // namespace
} // namespace kivo
