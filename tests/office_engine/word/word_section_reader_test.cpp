/*
 * Reads whole documents and checks how their sections come out: page geometry, headers and
 * footers, frames made from content controls, and where a section break takes effect. Most tests
 * build a body ending in a w:sectPr, read it through the shared fixture and look at the resulting
 * sections. Headers and footers are separate parts reached through relationships, so those tests
 * fill in the reference, the relationship and the part together; a reference with no relationship
 * leads to an empty story.
 */
#include "office_engine/word/word_section_reader.h"

#include "tests/office_engine/word/docx_fixture.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

using testing::blockKinds;
using testing::DocxFixture;
using testing::readDocx;
using testing::text8;

std::shared_ptr<WmlDocument> readBody(const std::string& body) {
    DocxFixture f;
    f.body = body;
    return readDocx(f).document;
}

// Joins the paragraphs with "|", so a story's paragraph boundaries are checked along with its
// text.
std::string texts(const WmlStory& story) {
    std::string out;
    for (const auto& p : story) out += (out.empty() ? "" : "|") + text8(*p);
    return out;
}

TEST(WordSectionReader, PageGeometryColumnsAndFlags) {
    struct Case {
        std::string sectPr;
        WmlPageSize size;
        // The values stand in the order top, bottom, left, right, header, footer.
        WmlPageMargins margins;
        int columns;
        double spacing;
        bool separator;
        WmlSectionBreakKind kind;
    };
    // A section without w:pgMar is expected to keep exactly the margins of a default-constructed
    // object.
    const WmlPageMargins defaults;
    // Plain numbers are twentieths of a point: 12240 / 20 = 612 and 12240.5 / 20 = 612.025. A
    // width or height that is absent or unreadable keeps its own default, 595.28 by 841.89, which
    // is A4, without affecting the other. Once w:pgMar is present, sides it doesn't name become 72
    // and the header and footer distances 36. The column count is held between 1 and 64, so 100000
    // gives 64 and -3 gives 1.
    const std::vector<Case> cases = {
        {"<w:pgSz w:w=\"12240\" w:h=\"15840\"/>", {612, 792}, defaults, 1, 36, false, WmlSectionBreakKind::nextPage},
        {"<w:pgSz w:h=\"15840\"/>", {595.28, 792}, defaults, 1, 36, false, WmlSectionBreakKind::nextPage},
        {"<w:pgSz w:w=\"612pt\" w:h=\"11in\"/>", {612, 792}, defaults, 1, 36, false, WmlSectionBreakKind::nextPage},
        {"<w:pgSz w:w=\"12240.5\"/>", {612.025, 841.89}, defaults, 1, 36, false, WmlSectionBreakKind::nextPage},
        {"<w:pgSz w:w=\"wide\"/>", {595.28, 841.89}, defaults, 1, 36, false, WmlSectionBreakKind::nextPage},
        {"<w:pgMar w:top=\"1440\"/>", {}, {72, 72, 72, 72, 36, 36}, 1, 36, false, WmlSectionBreakKind::nextPage},
        {"<w:pgMar w:top=\"720\" w:left=\"2880\" w:header=\"360\"/>",
         {},
         {36, 72, 144, 72, 18, 36},
         1,
         36,
         false,
         WmlSectionBreakKind::nextPage},
        {"<w:cols w:num=\"2\" w:space=\"720\" w:sep=\"1\"/>", {}, defaults, 2, 36, true, WmlSectionBreakKind::nextPage},
        {"<w:cols w:num=\"2\" w:sep=\"true\"/>", {}, defaults, 2, 36, false, WmlSectionBreakKind::nextPage},
        {"<w:cols w:num=\"100000\"/>", {}, defaults, 64, 36, false, WmlSectionBreakKind::nextPage},
        {"<w:cols w:num=\"-3\" w:space=\"x\"/>", {}, defaults, 1, 36, false, WmlSectionBreakKind::nextPage},
        {"<w:type w:val=\"nextColumn\"/>", {}, defaults, 1, 36, false, WmlSectionBreakKind::nextPage},
        {"<w:type w:val=\"continuous\"/>", {}, defaults, 1, 36, false, WmlSectionBreakKind::continuous},
        {"<w:type w:val=\"evenPage\"/>", {}, defaults, 1, 36, false, WmlSectionBreakKind::evenPage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sectPr);
        // The section properties stand directly in the body, so they describe the last section,
        // which here is the only one.
        auto doc = readBody("<w:p/><w:sectPr>" + c.sectPr + "</w:sectPr>");
        const WmlSection& s = *doc->sections[0];
        // Page sizes such as 595.28 are not exact in binary, so they are compared with a
        // tolerance.
        EXPECT_NEAR(s.pageSize.width, c.size.width, 1e-9);
        EXPECT_NEAR(s.pageSize.height, c.size.height, 1e-9);
        EXPECT_EQ(s.margins.top, c.margins.top);
        EXPECT_EQ(s.margins.bottom, c.margins.bottom);
        EXPECT_EQ(s.margins.left, c.margins.left);
        EXPECT_EQ(s.margins.right, c.margins.right);
        EXPECT_EQ(s.margins.header, c.margins.header);
        EXPECT_EQ(s.margins.footer, c.margins.footer);
        EXPECT_EQ(s.columns, c.columns);
        EXPECT_EQ(s.columnSpacing, c.spacing);
        EXPECT_EQ(s.columnSeparator, c.separator);
        EXPECT_EQ(s.breakKind, c.kind);
    }
    auto flags = readBody("<w:p/><w:sectPr><w:titlePg w:val=\"0\"/><w:lnNumType w:countBy=\"1\"/></w:sectPr>");
    EXPECT_TRUE(flags->sections[0]->titlePage);
    // The presence of w:lnNumType is enough to turn line numbers on.
    EXPECT_TRUE(flags->sections[0]->lineNumbers);
}

TEST(WordSectionReader, HeadersAndFootersAreFlatStories) {
    DocxFixture f;
    f.body =
        "<w:p/><w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH\"/>"
        "<w:footerReference w:type=\"default\" r:id=\"rIdF\"/><w:headerReference w:type=\"first\" r:id=\"rIdH2\"/>"
        "<w:headerReference w:type=\"even\" r:id=\"rIdMissing\"/></w:sectPr>";
    // The even header's id is left out on purpose, so that its reference can't be resolved.
    f.relationships = {{"rIdH", "header", "header1.xml"},
                       {"rIdF", "footer", "footer1.xml"},
                       {"rIdH2", "header", "header2.xml"},
                       {"rIdImg", "image", "media/image1.png"}};
    // The footer has a relationships part of its own, in which its image id is defined. The extent
    // of 12700 units is one point.
    f.parts = {
        {"word/header1.xml", f.xml("w:hdr",
                                   "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>left</w:t></w:r></w:p></w:tc><w:tc>"
                                   "<w:p><w:r><w:t>right</w:t></w:r></w:p></w:tc></w:tr></w:tbl>")},
        {"word/footer1.xml",
         f.xml("w:ftr",
               "<w:p><w:r><w:t>foot</w:t></w:r><m:oMath><m:r><m:t>x</m:t></m:r></m:oMath><w:r><w:drawing>"
               "<wp:inline><wp:extent cx=\"12700\" cy=\"12700\"/><a:graphic><a:graphicData><pic:pic>"
               "<pic:blipFill><a:blip r:embed=\"rIdImg\"/></pic:blipFill></pic:pic></a:graphicData>"
               "</a:graphic></wp:inline></w:drawing></w:r><w:r><w:drawing><wp:anchor><a:graphic>"
               "<a:graphicData><wps:wsp><wps:txbx><w:txbxContent><w:p><w:r><w:t>boxed page</w:t></w:r></w:p>"
               "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing>"
               "</w:r></w:p>")},
        {"word/header2.xml", f.xml("w:hdr", "<w:p><w:r><w:t>first</w:t></w:r></w:p>")},
        {"word/_rels/footer1.xml.rels",
         std::string(testing::kDeclaration) +
             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rIdImg\" Type=\"urn:image\" Target=\"media/image1.png\"/></Relationships>"},
        {"word/media/image1.png", testing::pngOf(2, 2)},
    };
    auto doc = readDocx(f).document;
    const WmlSection& s = *doc->sections[0];
    // A header story is a flat list of paragraphs, so the table is dissolved and its cells follow
    // one another in reading order.
    EXPECT_EQ(texts(s.header), "left|right");
    // The text box's paragraph follows the paragraph it is anchored in. The equation and the
    // picture add nothing to the text.
    EXPECT_EQ(texts(s.footer), "foot|boxed page");
    EXPECT_EQ(s.footerVisuals.size(), 1u);
    EXPECT_EQ(texts(s.firstHeader), "first");
    EXPECT_TRUE(s.evenHeader.empty());
    // Nothing of the footer leaks into the body.
    EXPECT_EQ(blockKinds(s), "p");
}

TEST(WordSectionReader, SectionsWithoutDefaultsTakeTheFirstHeaderOfThePackage) {
    DocxFixture f;
    f.body =
        "<w:p><w:pPr><w:sectPr><w:headerReference w:type=\"first\" r:id=\"rIdH2\"/></w:sectPr></w:pPr></w:p>"
        "<w:p/><w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH1\"/></w:sectPr>";
    // header2.xml is referenced and related first, while header1.xml is first by name and in the
    // list of parts. That makes the two possible meanings of "first" give different texts.
    f.relationships = {{"rIdH2", "header", "header2.xml"}, {"rIdH1", "header", "header1.xml"}};
    f.parts = {{"word/header1.xml", f.xml("w:hdr", "<w:p><w:r><w:t>one</w:t></w:r></w:p>")},
               {"word/header2.xml", f.xml("w:hdr", "<w:p><w:r><w:t>two</w:t></w:r></w:p>")}};
    auto doc = readDocx(f).document;
    ASSERT_EQ(doc->sections.size(), 2u);
    EXPECT_EQ(texts(doc->sections[0]->firstHeader), "two");
    // The section has a first-page header but no default one, so it borrows "two"; neither the
    // part's name nor its place among the parts decides.
    EXPECT_EQ(texts(doc->sections[0]->header), "two");
    // A section with a default header of its own keeps it and borrows nothing.
    EXPECT_EQ(texts(doc->sections[1]->header), "one");
}

TEST(WordSectionReader, HeaderNamingItselfInASectionBreakEnds) {
    DocxFixture f;
    // A header reference without a type counts as the default one.
    f.body = "<w:p/><w:sectPr><w:headerReference r:id=\"rIdH\"/></w:sectPr>";
    f.relationships = {{"rIdH", "header", "header1.xml"}};
    // The header's paragraph holds a section break that refers to the same header, so following it
    // without a stop would never end.
    f.parts = {{"word/header1.xml", f.xml("w:hdr",
                                          "<w:p><w:pPr><w:sectPr><w:headerReference r:id=\"rIdH\"/>"
                                          "</w:sectPr></w:pPr><w:r><w:t>loop</w:t></w:r></w:p>")}};
    auto doc = readDocx(f).document;
    // A section break inside a header starts no section in the document, and the header's text is
    // there once, not repeated.
    ASSERT_EQ(doc->sections.size(), 1u);
    EXPECT_EQ(texts(doc->sections[0]->header), "loop");
}

TEST(WordSectionReader, FrameTags) {
    struct Case {
        std::u16string tag;
        double x, y, width, height;
        WmlFrameAnchor anchor;
        WmlFrameWrap wrap;
        std::optional<std::u16string> fill, border;
    };
    // The fields are x, y, width, height, anchor, wrap, fill and border. Each one falls back
    // separately: in "abc,5" x becomes 72 while y stays 5. Keywords must match exactly, so
    // "Margin" and " square" with its leading space give the defaults, and an empty colour means
    // no colour at all.
    const std::vector<Case> cases = {
        {u"kivoFrame:10,20,300,150,margin,square,FFFF00,000000", 10, 20, 300, 150, WmlFrameAnchor::margin,
         WmlFrameWrap::square, u"FFFF00", u"000000"},
        {u"kivoFrame:", 72, 72, 200, 120, WmlFrameAnchor::page, WmlFrameWrap::none, std::nullopt, std::nullopt},
        {u"kivoFrame:abc,5", 72, 5, 200, 120, WmlFrameAnchor::page, WmlFrameWrap::none, std::nullopt, std::nullopt},
        {u"kivoFrame:1.5,2,,,Margin, square,,", 1.5, 2, 200, 120, WmlFrameAnchor::page, WmlFrameWrap::none,
         std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf16ToUtf8(c.tag));
        auto frame = WordSectionReader::frameFromTag(c.tag, {});
        EXPECT_EQ(frame->x, c.x);
        EXPECT_EQ(frame->y, c.y);
        EXPECT_EQ(frame->width, c.width);
        EXPECT_EQ(frame->height, c.height);
        EXPECT_EQ(frame->anchor, c.anchor);
        EXPECT_EQ(frame->wrap, c.wrap);
        EXPECT_EQ(frame->fillColor, c.fill);
        EXPECT_EQ(frame->borderColor, c.border);
    }
}

TEST(WordSectionReader, ContentControlsAreTransparentUnlessTheyCarryAFrame) {
    auto doc = readBody(
        "<w:sdt><w:sdtPr><w:tag w:val=\"plain\"/></w:sdtPr><w:sdtContent><w:p><w:r><w:t>a</w:t>"
        "</w:r></w:p><w:sdt><w:sdtPr><w:tag w:val=\"kivoFrame:1,2\"/></w:sdtPr><w:sdtContent><w:p>"
        "<w:r><w:t>in frame</w:t></w:r></w:p></w:sdtContent></w:sdt></w:sdtContent></w:sdt>"
        "<w:p><w:r><w:t>b</w:t></w:r></w:p>");
    const WmlSection& s = *doc->sections[0];
    // The plain control disappears and its paragraph joins the body; the control nested in it
    // becomes a frame at the same level, between the two paragraphs.
    ASSERT_EQ(blockKinds(s), "pfp");
    auto frame = wmlAs<WmlFrame>(s.blocks[1]);
    EXPECT_EQ(frame->x, 1);
    EXPECT_EQ(frame->y, 2);
    ASSERT_EQ(frame->blocks.size(), 1u);
    // The framed paragraph is found inside the frame and not a second time in the body.
    EXPECT_EQ(text8(*wmlAs<WmlParagraph>(frame->blocks[0])), "in frame");
}

TEST(WordSectionReader, SectionBreakInsideAControlWaitsForTheNextBodyParagraph) {
    auto doc = readBody(
        "<w:sdt><w:sdtContent><w:p><w:pPr><w:sectPr><w:pgSz w:w=\"10000\"/></w:sectPr></w:pPr>"
        "<w:r><w:t>in control</w:t></w:r></w:p></w:sdtContent></w:sdt>"
        "<w:p><w:r><w:t>next</w:t></w:r></w:p><w:p><w:r><w:t>later</w:t></w:r></w:p><w:sectPr/>");
    ASSERT_EQ(doc->sections.size(), 2u);
    // 10000 / 20 = 500, which shows that the break's own properties went to the first section
    // although it closed later.
    EXPECT_EQ(doc->sections[0]->pageSize.width, 500);
    // The break sits in the control's paragraph, but the section ends after the following body
    // paragraph, so "next" still belongs to it and "later" opens the second section.
    EXPECT_EQ(blockKinds(*doc->sections[0]), "pp");
    EXPECT_EQ(text8(*wmlAs<WmlParagraph>(doc->sections[0]->blocks[1])), "next");
    EXPECT_EQ(blockKinds(*doc->sections[1]), "p");
}

} // namespace
} // namespace kivo
