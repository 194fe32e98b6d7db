#include "office_engine/word/word_deserializer.h"

#include "office_engine/base/engine_exception.h"
#include "office_engine/word/word_style_registry.h"
#include "office_engine/xml/xml_pull_reader.h"
#include "tests/office_engine/support/mutations.h"
#include "tests/office_engine/word/docx_fixture.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

using testing::blockKinds;
using testing::DocxFixture;
using testing::readDocx;
using testing::text8;

std::string para(const std::string& text, const std::string& pPr = "") {
    return "<w:p>" + (pPr.empty() ? "" : "<w:pPr>" + pPr + "</w:pPr>") + "<w:r><w:t xml:space=\"preserve\">" + text +
           "</w:t></w:r></w:p>";
}

std::string inlinePicture(const std::string& rid) {
    return "<w:r><w:drawing><wp:inline><wp:extent cx=\"1270000\" cy=\"635000\"/><wp:docPr id=\"1\" name=\"P\"/>"
           "<a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip r:embed=\"" + rid +
           "\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
}

std::string textBox(const std::string& text) {
    return "<w:r><w:drawing><wp:anchor behindDoc=\"0\"><wp:docPr id=\"2\" name=\"Box\"/><a:graphic><a:graphicData>"
           "<wps:wsp><wps:txbx><w:txbxContent>" + para(text) +
           "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r>";
}

DocxFixture withImage(std::string body) {
    DocxFixture f;
    f.body = std::move(body);
    f.relationships = {{"rIdImg", "image", "media/image1.png"}};
    f.parts = {{"word/media/image1.png", testing::pngOf(4, 3)}};
    return f;
}

TEST(WordDeserializer, PackageWithoutMainPartIsOneEmptySectionWithCoreProperties) {
    DocxFixture f;
    f.withMainPart = false;
    auto result = readDocx(f);
    ASSERT_EQ(result.document->sections.size(), 1u);
    EXPECT_TRUE(result.document->sections[0]->blocks.empty());
    EXPECT_EQ(result.document->properties.title, u"Report");
    EXPECT_EQ(result.document->properties.creator, u"Ann");
}

TEST(WordDeserializer, StrictNamespacesReadLikeTransitionalOnes) {
    for (bool strict : {false, true}) {
        SCOPED_TRACE(strict);
        DocxFixture f;
        f.strict = strict;
        f.body = para("Hello", "<w:jc w:val=\"center\"/><w:spacing w:after=\"240\"/>") +
                 "<w:p><m:oMath><m:r><m:t>x</m:t></m:r></m:oMath></w:p>" +
                 "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr>";
        auto doc = readDocx(f).document;
        ASSERT_EQ(doc->sections.size(), 1u);
        const auto& section = *doc->sections[0];
        EXPECT_EQ(blockKinds(section), "pe");
        auto p = wmlAs<WmlParagraph>(section.blocks[0]);
        EXPECT_EQ(text8(*p), "Hello");
        EXPECT_EQ(p->properties->justification, WmlJustification::center);
        EXPECT_EQ(p->properties->spacingAfter, 12);
        EXPECT_EQ(section.pageSize.width, 612);
    }
}

TEST(WordDeserializer, SectionBreaksMakeAsManySectionsWithoutATrailingEmptyOne) {
    struct Case {
        std::string body;
        size_t sections;
        std::vector<double> widths;
    };
    const std::string brk = "<w:sectPr><w:pgSz w:w=\"10000\"/></w:sectPr>";
    const std::vector<Case> cases = {
        {"", 1, {595.28}},
        {para("a") + "<w:sectPr><w:pgSz w:w=\"12240\"/></w:sectPr>", 1, {612}},
        {para("a", brk) + para("b") + "<w:sectPr><w:pgSz w:w=\"12240\"/></w:sectPr>", 2, {500, 612}},
        {para("a", brk) + para("b", brk) + para("c") + "<w:sectPr/>", 3, {500, 500, 595.28}},
        {para("a") + para("b", brk), 1, {500}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        DocxFixture f;
        f.body = c.body;
        auto doc = readDocx(f).document;
        ASSERT_EQ(doc->sections.size(), c.sections);
        for (size_t i = 0; i < c.sections; ++i) EXPECT_NEAR(doc->sections[i]->pageSize.width, c.widths[i], 1e-9);
    }
}

TEST(WordDeserializer, DrawingsAndEquationsFollowOrReplaceTheirParagraph) {
    struct Case {
        std::string paragraph;
        std::string kinds;
    };
    const std::vector<Case> cases = {
        {"<w:p>" + inlinePicture("rIdImg") + "</w:p>", "v"},
        {"<w:p><w:r><w:t>see</w:t></w:r>" + inlinePicture("rIdImg") + "</w:p>", "pv"},
        {"<w:p><w:r><w:t>x</w:t></w:r>" + inlinePicture("rIdImg") + textBox("box") + inlinePicture("rIdImg") + "</w:p>",
         "pfvv"},
        {"<w:p><m:oMath><m:r><m:t>y</m:t></m:r></m:oMath></w:p>", "e"},
        {"<w:p><w:r><w:t>x</w:t></w:r><m:oMath><m:r><m:t>y</m:t></m:r></m:oMath></w:p>", "pe"},
        {"<m:oMathPara><m:oMath><m:r><m:t>z</m:t></m:r></m:oMath></m:oMathPara>", "e"},
        {"<q:oMathPara xmlns:q=\"urn:other\"><q:oMath/></q:oMathPara>", ""},
        {"<w:customXml><w:p><w:r><w:t>wrapped</w:t></w:r></w:p></w:customXml>", "p"},
        // An external picture leaves nothing, so the blank paragraph stays.
        {"<w:p>" + inlinePicture("rIdExt") + "</w:p>", "p"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.paragraph);
        DocxFixture f = withImage(c.paragraph);
        f.relationships.push_back({"rIdExt", "image", "http://example.com/a.png", true});
        auto doc = readDocx(f).document;
        EXPECT_EQ(blockKinds(*doc->sections[0]), c.kinds);
    }
    auto doc = readDocx(withImage("<m:oMathPara><m:oMath><m:r><m:t>z</m:t></m:r></m:oMath></m:oMathPara>"
                                  "<w:p><m:oMath><m:r><m:t>y</m:t></m:r></m:oMath></w:p>"))
                   .document;
    EXPECT_EQ(wmlAs<WmlEquation>(doc->sections[0]->blocks[0])->equation->display, OmmlDisplay::display);
    EXPECT_EQ(wmlAs<WmlEquation>(doc->sections[0]->blocks[1])->equation->display, OmmlDisplay::inline_);
}

TEST(WordDeserializer, TrackRevisionsFollowsItsOwnElement) {
    struct Case {
        std::string settings; // "" for no settings part
        bool bodyTracked;
        bool expected;
    };
    const std::string ins = "<w:p><w:ins w:author=\"Ann\"><w:r><w:t>new</w:t></w:r></w:ins></w:p>";
    const std::vector<Case> cases = {
        {"<w:trackRevisions/>", false, true},
        {"<w:trackRevisions/><w:zoom w:val=\"0\"/><w:defaultTabStop w:val=\"0\"/>", false, true},
        {"<w:trackRevisions w:val=\"0\"/>", true, false},
        {"<w:trackRevisions w:val=\"false\"/>", false, false},
        {"<w:zoom w:percent=\"100\"/>", true, true},
        {"<w:zoom w:percent=\"100\"/>", false, false},
        {"", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        DocxFixture f;
        f.body = c.bodyTracked ? ins : para("plain");
        if (!c.settings.empty()) {
            f.relationships.push_back({"rIdS", "settings", "settings.xml"});
            f.parts.push_back({"word/settings.xml", f.xml("w:settings", c.settings)});
        }
        EXPECT_EQ(readDocx(f).document->trackRevisions, c.expected);
    }
}

TEST(WordDeserializer, EvenAndOddHeadersComeFromTheSettings) {
    for (auto [settings, expected] : {std::pair{"<w:evenAndOddHeaders/>", true},
                                      std::pair{"<w:evenAndOddHeaders w:val=\"0\"/>", false},
                                      std::pair{"<w:zoom/>", false}}) {
        SCOPED_TRACE(settings);
        DocxFixture f;
        f.body = para("a", "<w:sectPr/>") + para("b");
        f.parts.push_back({"word/settings.xml", f.xml("w:settings", settings)});
        auto doc = readDocx(f).document;
        ASSERT_EQ(doc->sections.size(), 2u);
        for (const auto& section : doc->sections) EXPECT_EQ(section->evenAndOddHeaders, expected);
    }
}

TEST(WordDeserializer, TrackedChangesAreRecordedAtTheirParagraphIndex) {
    DocxFixture f;
    f.body = para("first") +
             "<w:p><w:r><w:t>abc</w:t></w:r><w:ins w:id=\"1\" w:author=\"Ann\" w:date=\"2020-01-01T00:00:00Z\">"
             "<w:r><w:t>xyz</w:t></w:r></w:ins><w:del w:id=\"2\"><w:r><w:delText>gone</w:delText></w:r></w:del></w:p>";
    auto doc = readDocx(f).document;
    EXPECT_TRUE(doc->trackRevisions);
    ASSERT_EQ(doc->revisions.size(), 2u);
    const WmlRevision& ins = doc->revisions[0];
    EXPECT_EQ(ins.kind, WmlRevisionKind::insert);
    EXPECT_EQ(ins.paragraphIndex, 1);
    EXPECT_EQ(ins.start, 3);
    EXPECT_EQ(ins.end, 6);
    EXPECT_EQ(ins.text, u"xyz");
    EXPECT_EQ(ins.author, u"Ann");
    const WmlRevision& del = doc->revisions[1];
    EXPECT_EQ(del.kind, WmlRevisionKind::delete_);
    EXPECT_EQ(del.start, 6);
    EXPECT_EQ(del.end, 10);
    EXPECT_EQ(del.author, u"Kivo Office");
    EXPECT_EQ(text8(*wmlAs<WmlParagraph>(doc->sections[0]->blocks[1])), "abcxyzgone");
}

TEST(WordDeserializer, WatermarkFromItsPartThenFromAHeaderShape) {
    DocxFixture f;
    f.body = para("a", "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH\"/></w:sectPr>");
    f.relationships = {{"rIdH", "header", "header1.xml"}};
    f.parts = {{"word/watermark.xml", "<w:watermark w:x=\"1\">Draft &amp;lt; one</w:watermark>"},
               {"word/header1.xml", f.xml("w:hdr", "<w:p><w:r><w:pict><v:shape><v:textpath string=\"CONFIDENTIAL\"/>"
                                                   "</v:shape></w:pict></w:r></w:p>")},
               {"word/header2.xml", f.xml("w:hdr", "<w:p><w:r><w:pict><v:textpath string=\"UNREAD\"/></w:pict></w:r></w:p>")}};
    EXPECT_EQ(readDocx(f).document->watermarkText, u"CONFIDENTIAL");

    f.body = para("a");
    f.relationships.clear();
    // Unreferenced headers were never loaded and say nothing; each entity is decoded once.
    EXPECT_EQ(readDocx(f).document->watermarkText, u"Draft &lt; one");
    EXPECT_EQ(WordDeserializer::unescapeWatermark("a&amp;gt;b&lt;&gt;"), u"a&gt;b<>");
}

TEST(WordDeserializer, TableOfContentsFieldsCollapseIntoOneBlock) {
    auto entry = [](const std::string& style, const std::string& text, const std::string& extra = "") {
        return "<w:p><w:pPr><w:pStyle w:val=\"" + style + "\"/>" + extra + "</w:pPr><w:r><w:t xml:space=\"preserve\">" +
               text + "</w:t></w:r></w:p>";
    };
    DocxFixture f;
    f.body = entry("TOCHeading", "Contents") +
             "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> TOC \\o \"1-2\" \\h </w:instrText>"
             "</w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r></w:p>" +
             entry("TOC1", "Intro</w:t><w:tab/><w:t>12") + entry("TOC2", "Scope 3") + entry("TOC3", "Deep", "<w:ind w:left=\"720\"/>") +
             "<w:p><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>" + para("Body") +
             entry("TOC1", "Again") + "<w:p><w:pPr><w:ind w:left=\"720\"/></w:pPr><w:r><w:fldChar w:fldCharType=\"begin\"/>"
             "</w:r><w:r><w:t>Indented</w:t></w:r></w:p>";
    auto doc = readDocx(f).document;
    const WmlSection& s = *doc->sections[0];
    ASSERT_EQ(blockKinds(s), "cpc");
    auto toc = wmlAs<WmlToc>(s.blocks[0]);
    EXPECT_EQ(toc->minLevel, 1);
    EXPECT_EQ(toc->maxLevel, 2);
    EXPECT_EQ(toc->title, u"Contents");
    ASSERT_EQ(toc->entries.size(), 3u);
    EXPECT_EQ(toc->entries[0].text, u"Intro");
    EXPECT_EQ(toc->entries[0].page, 12);
    EXPECT_EQ(text8(*toc->itemParagraphs[0]), "Intro");
    EXPECT_EQ(toc->entries[1].page, 3);
    EXPECT_EQ(toc->entries[2].level, 3);
    auto second = wmlAs<WmlToc>(s.blocks[2]);
    EXPECT_EQ(second->minLevel, 1);
    EXPECT_EQ(second->maxLevel, 3);
    ASSERT_EQ(second->entries.size(), 2u);
    EXPECT_EQ(second->entries[1].level, 3); // no contents style: 36 pt of indent
}

TEST(WordDeserializer, DeepNestingEndsInADocumentWithAnIssue) {
    struct Case {
        std::string open, close;
    };
    const std::vector<Case> cases = {
        {"<w:sdt><w:sdtContent>", "</w:sdtContent></w:sdt>"},
        {"<w:p><w:r><w:drawing><wp:anchor><a:graphic><a:graphicData><wps:wsp><wps:txbx><w:txbxContent>",
         "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r></w:p>"},
        {"<w:p><w:hyperlink w:anchor=\"x\">", "</w:hyperlink></w:p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.open);
        std::string body;
        for (int i = 0; i < 300; ++i) body += c.open;
        body += para("deep");
        for (int i = 0; i < 300; ++i) body += c.close;
        DocxFixture f;
        f.body = body + para("after");
        auto result = readDocx(f);
        bool capped = false;
        for (const auto& issue : result.issues) capped |= issue.code == OfficeIssueCode::nestingTooDeep;
        EXPECT_TRUE(capped);
        auto last = wmlAs<WmlParagraph>(result.document->sections.back()->blocks.back());
        ASSERT_TRUE(last);
        EXPECT_EQ(text8(*last), "after");
    }
}

TEST(WordDeserializer, MalformedPartsEndTheRead) {
    DocxFixture f;
    f.body = "<w:p><w:r><w:t>open";
    EXPECT_THROW(readDocx(f), XmlParseException);
    f.body = para("ok");
    f.parts.push_back({"word/settings.xml", "<w:settings><w:trackRevisions></w:settings>"});
    EXPECT_THROW(readDocx(f), XmlParseException);
}

TEST(WordDeserializer, MutatedPackagesEndInADocumentOrAnEngineException) {
    DocxFixture f = withImage(para("Title", "<w:pStyle w:val=\"Heading1\"/>") + "<w:p>" + inlinePicture("rIdImg") +
                              textBox("box") + "</w:p>" +
                              para("x", "<w:sectPr><w:headerReference r:id=\"rIdH\"/><w:cols w:num=\"2\"/></w:sectPr>") +
                              "<w:sectPr/>");
    f.relationships.push_back({"rIdH", "header", "header1.xml"});
    f.parts.push_back({"word/header1.xml", f.xml("w:hdr", para("head"))});
    auto zip = f.zip();
    size_t documents = 0, failures = 0;
    testing::forEachMutation(*zip, 60, 300, [&](const std::vector<uint8_t>& bytes) {
        try {
            auto package = OpcPackage::open(MemoryByteSource(ByteBuffer(bytes)));
            WordStyleRegistry styles;
            WordDeserializer reader(styles);
            auto doc = reader.read(*package);
            EXPECT_FALSE(doc->sections.empty());
            ++documents;
        } catch (const EngineException&) {
            ++failures;
        }
    });
    EXPECT_GT(documents, 0u);
    EXPECT_GT(failures, 0u);
}

} // namespace
} // namespace kivo
