/*
 * Reads single paragraphs from XML snippets and checks the runs, breaks, fields, links, notes and
 * objects that come out, together with the paragraph properties. Most tests go through Probe,
 * which calls the paragraph reader directly and keeps the read context, because some results land
 * there and not in the paragraph: reported issues, explicitly disabled bold and frames waiting to
 * be placed. The embedded object test reads a whole document instead, since it needs extra parts
 * in the package. Many tests are tables of cases, with the XML as trace text so that a failure
 * names its input.
 */
#include "office_engine/word/word_paragraph_reader.h"

#include "tests/office_engine/word/docx_fixture.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

using testing::DocxFixture;
using testing::text8;

// One paragraph read on its own, with the context that reading it leaves.
struct Probe {
    // The context is built on the package, so the package is declared first and thereby destroyed
    // last.
    std::unique_ptr<OpcPackage> package;
    std::unique_ptr<WordReadContext> context;
    std::shared_ptr<WmlParagraph> paragraph;

    // The XML has to contain a w:p element: reading stops after the first one, and without any the
    // paragraph stays null and run() and props() can't be used.
    explicit Probe(const std::string& paragraphXml, std::vector<testing::Relationship> rels = {}) {
        DocxFixture f;
        f.body = paragraphXml;
        f.relationships = std::move(rels);
        package = OpcPackage::openBytes(f.zip());
        // The context gets an empty document, so no styles or numbering have been loaded and the
        // values seen come from the paragraph and the reader's defaults.
        context = std::make_unique<WordReadContext>(*package, "/word/document.xml", std::make_shared<WmlDocument>());
        PackagePart* main = package->getPart("/word/document.xml");
        auto reader = XmlPullReader::fromUtf8(main->bytes());
        while (reader.next())
            if (reader.eventType() == XmlEventType::startElement && reader.localName() == "p") {
                // The reader is handed over while it stands on the paragraph's start element.
                paragraph = WordParagraphReader::readParagraph(*context, reader, "/word/document.xml");
                return;
            }
    }

    // The index counts inlines, not runs: a break takes a place too, so the run after "ab" and a
    // break is number 2. An index past the end throws.
    std::shared_ptr<WmlRun> run(size_t index) const { return wmlAs<WmlRun>(paragraph->inlines.at(index)); }
    const WmlParagraphProps& props() const { return *paragraph->properties; }
};

// Puts one run in one paragraph, so the run under test is always run(0).
std::string runWith(const std::string& rPr, const std::string& text = "x") {
    return "<w:p><w:r><w:rPr>" + rPr + "</w:rPr><w:t>" + text + "</w:t></w:r></w:p>";
}

TEST(WordParagraphReader, OnOffAndJustificationValues) {
    // The first pair spells out its types so that the bare braces after it can take them over. An
    // absent, empty or unknown value counts as on, because the element's presence already switches
    // the property on; "0", "off" and "false" switch it off whatever their case.
    for (auto [value, expected] : {std::pair<std::optional<std::u16string>, bool>{std::nullopt, true},
                                   {u"", true},
                                   {u"1", true},
                                   {u"on", true},
                                   {u"true", true},
                                   {u"0", false},
                                   {u"OFF", false},
                                   {u"False", false},
                                   {u"junk", true}}) {
        SCOPED_TRACE(value ? utf16ToUtf8(*value) : "absent");
        EXPECT_EQ(WordParagraphReader::onOff(value), expected);
    }
    EXPECT_EQ(WordParagraphReader::jc(u"both"), WmlJustification::justify);
    EXPECT_EQ(WordParagraphReader::jc(u"distribute"), WmlJustification::distributed);
    EXPECT_EQ(WordParagraphReader::jc(u"end"), WmlJustification::left);
}

TEST(WordParagraphReader, RunProperties) {
    struct Case {
        std::string rPr;
        bool bold, italic, strike;
        WmlUnderline underline;
        int halfPoints;
        std::u16string color;
        // Bold written as off and bold not mentioned both leave the bold flag false; this tells
        // the two apart.
        bool boldOff;
    };
    // The defaults are 22 half-points, which is 11 points, and black. A size with a unit is
    // converted, so "12pt" becomes 24 half-points, while the unreadable "big" leaves 22. When w:sz
    // and w:szCs are both present, the 28 of w:szCs is the one kept.
    const std::vector<Case> cases = {
        {"<w:b w:val=\"0\"/>", false, false, false, WmlUnderline::none, 22, u"000000", true},
        {"<w:b/>", true, false, false, WmlUnderline::none, 22, u"000000", false},
        {"<w:b w:val=\"on\"/><w:i w:val=\"1\"/>", true, true, false, WmlUnderline::none, 22, u"000000", false},
        {"<w:strike w:val=\"0\"/>", false, false, true, WmlUnderline::none, 22, u"000000", false},
        {"<w:u w:val=\"thick\"/>", false, false, false, WmlUnderline::single, 22, u"000000", false},
        {"<w:u/>", false, false, false, WmlUnderline::single, 22, u"000000", false},
        {"<w:u w:val=\"wave\"/>", false, false, false, WmlUnderline::wavy, 22, u"000000", false},
        {"<w:sz w:val=\"24\"/><w:szCs w:val=\"28\"/>", false, false, false, WmlUnderline::none, 28, u"000000", false},
        {"<w:sz w:val=\"12pt\"/>", false, false, false, WmlUnderline::none, 24, u"000000", false},
        {"<w:sz w:val=\"big\"/>", false, false, false, WmlUnderline::none, 22, u"000000", false},
        {"<w:color w:val=\"auto\"/>", false, false, false, WmlUnderline::none, 22, u"auto", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rPr);
        Probe probe(runWith(c.rPr));
        const WmlRunProps& p = *probe.run(0)->properties;
        EXPECT_EQ(p.bold, c.bold);
        EXPECT_EQ(p.italic, c.italic);
        EXPECT_EQ(p.strike, c.strike);
        EXPECT_EQ(p.underline, c.underline);
        EXPECT_EQ(p.halfPoints, c.halfPoints);
        EXPECT_EQ(p.color, c.color);
        // The context records explicit off by the address of the properties object, so the lookup
        // needs the very object the run holds, not an equal copy.
        EXPECT_EQ(probe.context->boldOff.count(probe.run(0)->properties.get()) == 1, c.boldOff);
    }
    // Naming the ascii font alone leaves the complex script font at its default.
    Probe fonts(runWith("<w:rFonts w:ascii=\"Calibri\"/><w:vertAlign w:val=\"superscript\"/>"));
    EXPECT_EQ(fonts.run(0)->properties->asciiFont, u"Calibri");
    EXPECT_EQ(fonts.run(0)->properties->csFont, u"Arial");
    EXPECT_EQ(fonts.run(0)->properties->vertAlign, WmlVertAlign::superscript);
}

TEST(WordParagraphReader, IndentsAndSpacingWithTolerantMeasures) {
    struct Case {
        std::string pPr;
        // The values stand in the order left, right, first line, hanging.
        WmlIndent indent;
        double lineSpacing;
        WmlLineSpacingRule rule;
        double after;
        // True when the value can't be read; the default then stays in place and the context
        // receives an issue.
        bool issue;
    };
    // Plain numbers are twentieths of a point, so 720 gives 36 and 12.5 gives 0.625; units are
    // converted, so 1cm gives 72 / 2.54. w:left beats w:start when both are present, hence 72 and
    // not 36 in the first case. The meaning of w:line depends on its rule: 360 is 360 / 240 = 1.5
    // lines under the automatic rule but 360 / 20 = 18 points under the exact one.
    const std::vector<Case> cases = {
        {"<w:ind w:start=\"720\" w:left=\"1440\"/>", {72, 0, 0, 0}, 1.15, WmlLineSpacingRule::auto_, 8, false},
        {"<w:ind w:start=\"720\"/>", {36, 0, 0, 0}, 1.15, WmlLineSpacingRule::auto_, 8, false},
        {"<w:ind w:end=\"360\"/>", {0, 18, 0, 0}, 1.15, WmlLineSpacingRule::auto_, 8, false},
        {"<w:ind w:left=\"12.5\" w:hanging=\"360\"/>", {0.625, 0, 0, 18}, 1.15, WmlLineSpacingRule::auto_, 8, false},
        {"<w:ind w:left=\"0.5in\" w:firstLine=\"1cm\"/>",
         {36, 0, 72 / 2.54, 0},
         1.15,
         WmlLineSpacingRule::auto_,
         8,
         false},
        {"<w:ind w:left=\"wide\"/>", {0, 0, 0, 0}, 1.15, WmlLineSpacingRule::auto_, 8, true},
        {"<w:spacing w:line=\"360\"/>", {}, 1.5, WmlLineSpacingRule::auto_, 8, false},
        {"<w:spacing w:line=\"360\" w:lineRule=\"exact\"/>", {}, 18, WmlLineSpacingRule::exact, 8, false},
        {"<w:spacing w:line=\"240\" w:lineRule=\"atLeast\" w:after=\"0\"/>",
         {},
         12,
         WmlLineSpacingRule::atLeast,
         0,
         false},
        {"<w:spacing w:after=\"6pt\"/>", {}, 1.15, WmlLineSpacingRule::auto_, 6, false},
        {"<w:spacing w:after=\"lots\"/>", {}, 1.15, WmlLineSpacingRule::auto_, 8, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pPr);
        Probe probe("<w:p><w:pPr>" + c.pPr + "</w:pPr></w:p>");
        const WmlParagraphProps& p = probe.props();
        // Converted measures such as 72 / 2.54 have no exact binary form, so they are compared
        // with a tolerance.
        EXPECT_NEAR(p.indent.left, c.indent.left, 1e-9);
        EXPECT_NEAR(p.indent.right, c.indent.right, 1e-9);
        EXPECT_NEAR(p.indent.firstLine, c.indent.firstLine, 1e-9);
        EXPECT_NEAR(p.indent.hanging, c.indent.hanging, 1e-9);
        EXPECT_NEAR(p.lineSpacing, c.lineSpacing, 1e-9);
        EXPECT_EQ(p.lineSpacingRule, c.rule);
        EXPECT_EQ(p.spacingAfter, c.after);
        EXPECT_EQ(!probe.context->issues.empty(), c.issue);
        if (c.issue) {
            // A measure that can't be read is reported as an invalid attribute and does not stop
            // the paragraph from being read.
            EXPECT_EQ(probe.context->issues[0].code, OfficeIssueCode::invalidAttribute);
        }
    }
}

TEST(WordParagraphReader, ParagraphProperties) {
    Probe probe(
        "<w:p><w:pPr><w:pStyle w:val=\"Heading2\"/><w:keepLines/><w:pageBreakBefore/><w:bidi w:val=\"0\"/>"
        "<w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"x\"/></w:numPr><w:shd w:fill=\"FFFF00\"/>"
        "<w:pBdr><w:top w:val=\"single\" w:color=\"FF0000\"/><w:bottom w:val=\"single\"/></w:pBdr>"
        "<w:framePr w:dropCap=\"drop\" w:lines=\"x\"/><w:tabs><w:tab w:val=\"right\" w:leader=\"dot\" "
        "w:pos=\"9360\"/><w:tab w:val=\"clear\" w:pos=\"720\"/></w:tabs></w:pPr>"
        "<w:bookmarkStart w:id=\"1\" w:name=\"first\"/><w:bookmarkStart w:id=\"2\" w:name=\"second\"/></w:p>");
    const WmlParagraphProps& p = probe.props();
    EXPECT_EQ(p.styleId, u"Heading2");
    // The level is taken from the style id itself, since no style definitions are loaded here.
    EXPECT_EQ(p.headingLevel, 2);
    EXPECT_TRUE(p.keepTogether);
    EXPECT_TRUE(p.pageBreakBefore);
    EXPECT_EQ(p.rightToLeft, false);
    EXPECT_EQ(p.ilvl, 1);
    // The unreadable list id is left unset instead of becoming 0, and the valid level beside it is
    // still kept.
    EXPECT_EQ(p.numId, std::nullopt);
    EXPECT_EQ(p.shadingFill, u"FFFF00");
    // The colour comes from the top border; the bottom one names none and doesn't clear it.
    EXPECT_EQ(p.borderColor, u"FF0000");
    // The line count "x" can't be read, so the drop cap falls back to three lines.
    EXPECT_EQ(p.dropCapLines, 3);
    ASSERT_EQ(p.tabs.size(), 2u);
    // 9360 twentieths of a point are 468 points.
    EXPECT_EQ(p.tabs[0].position, 468);
    EXPECT_EQ(p.tabs[0].alignment, WmlTabAlignment::right);
    EXPECT_EQ(p.tabs[0].leader, WmlTabLeader::dot);
    EXPECT_EQ(p.tabs[1].alignment, WmlTabAlignment::left);
    // With several bookmarks in a paragraph, the first name is the one kept.
    EXPECT_EQ(p.bookmarkName, u"first");

    Probe outline("<w:p><w:pPr><w:outlineLvl w:val=\"2\"/></w:pPr></w:p>");
    // Outline levels count from 0 and heading levels from 1, so 2 becomes heading 3. The matching
    // style id is filled in as well, although the paragraph names no style.
    EXPECT_EQ(outline.props().headingLevel, 3);
    EXPECT_EQ(outline.props().styleId, u"Heading3");
}

TEST(WordParagraphReader, PageFieldDropsStoredDigitsAfterIt) {
    Probe probe(
        "<w:p><w:r><w:t xml:space=\"preserve\">Page </w:t></w:r><w:r><w:fldChar w:fldCharType=\"begin\"/>"
        "</w:r><w:r><w:instrText xml:space=\"preserve\"> PAGE \\* MERGEFORMAT </w:instrText></w:r><w:r>"
        "<w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t xml:space=\"preserve\"> 4 </w:t></w:r><w:r>"
        "<w:fldChar w:fldCharType=\"end\"/></w:r><w:r><w:t xml:space=\"preserve\"> of 10</w:t></w:r>"
        "<w:r><w:t>10</w:t></w:r></w:p>");
    // The stored result " 4 " is dropped, as is the last run, which is nothing but digits after a
    // page field. " of 10" also holds digits but has other text, so it stays, and the two spaces
    // come from "Page " and " of 10" meeting.
    EXPECT_EQ(text8(*probe.paragraph), "Page  of 10");
    EXPECT_TRUE(probe.props().pageNumberField);
    EXPECT_TRUE(probe.props().fieldBegin);
    EXPECT_TRUE(probe.props().fieldEnd);
    EXPECT_EQ(probe.props().fieldInstruction, u" PAGE \\* MERGEFORMAT ");

    // The first word has to be exactly PAGE, in either case. Longer words that merely contain it
    // are other fields, and switches after it don't matter.
    for (auto [instruction, page] : {std::pair{"PAGEREF _Toc1 \\h", false}, std::pair{"NUMPAGES", false},
                                     std::pair{"page \\* Arabic", true}, std::pair{"xPAGE", false}}) {
        SCOPED_TRACE(instruction);
        EXPECT_EQ(WordParagraphReader::isPageField(utf8ToUtf16(instruction)), page);
    }
}

// A complex field as Word writes it: begin, instruction, separator, stored result, end.
std::string complexField(const std::string& instruction, const std::string& result) {
    return "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\">" + instruction +
           "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>" + result +
           "</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
}

// Writes each site as instruction@start+length=stored result, so one string comparison covers the
// order of the fields as well as their contents.
std::string sites8(const WmlParagraphProps& props) {
    std::string out;
    for (const auto& site : props.fields)
        out += (out.empty() ? "" : ";") + utf16ToUtf8(site.instruction) + "@" + std::to_string(site.start) + "+" +
               std::to_string(site.length) + "=" + utf16ToUtf8(site.storedResult);
    return out;
}

// Positions are offsets into the paragraph's resulting text. In the first case "Page " takes 5
// units and the page number is left out, so its site is 5+0 with "2" kept as the stored result; "
// of " adds 4, which puts NUMPAGES at 9+0. A simple field keeps its result in the text, so its
// PAGE site has length 1.
TEST(WordParagraphReader, FieldSitesKeepWhereEachResultStands) {
    const std::string plain = "<w:r><w:t xml:space=\"preserve\">";
    const struct {
        const char* name;
        std::string xml;
        std::string text, sites;
        // Ends without a begin in this paragraph, and begins without an end. They let a field that
        // spans paragraphs be matched up, and neither kind yields a site here.
        int closedFromBefore, leftOpen;
    } cases[] = {
        {"page and page count in one paragraph",
         "<w:p>" + plain + "Page </w:t></w:r>" + complexField(" PAGE ", "2") + plain + " of </w:t></w:r>" +
             complexField(" NUMPAGES ", "9") + "</w:p>",
         "Page  of ", " PAGE @5+0=2; NUMPAGES @9+0=9", 0, 0},
        {"a kept result takes its units", "<w:p>" + complexField(" AUTHOR ", "Ann") + plain + "!</w:t></w:r></w:p>",
         "Ann!", " AUTHOR @0+3=Ann", 0, 0},
        {"a simple field",
         "<w:p>" + plain +
             "p. </w:t></w:r><w:fldSimple w:instr=\" PAGE \"><w:r><w:t>1</w:t></w:r>"
             "</w:fldSimple></w:p>",
         "p. 1", " PAGE @3+1=1", 0, 0},
        {"a nested field inside a link",
         "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> HYPERLINK \\l x </w:instrText></w:r>"
         "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" +
             plain + "Intro\t</w:t></w:r>" + complexField(" PAGEREF x ", "4") +
             "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>",
         "Intro\t4", " PAGEREF x @6+1=4; HYPERLINK \\l x @0+7=Intro\t", 0, 0},
        {"the end of a field begun earlier, and one left open",
         "<w:p><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>" + plain +
             "a</w:t></w:r><w:r><w:fldChar "
             "w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> TOC </w:instrText></w:r></w:p>",
         "a", "", 1, 1},
    };
    // In the nested case the inner field closes first and is therefore listed first. The link's
    // length of 7 covers "Intro", the tab and the inner "4", while its own stored result leaves
    // the "4" out.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Probe probe(c.xml);
        EXPECT_EQ(text8(*probe.paragraph), c.text);
        EXPECT_EQ(sites8(probe.props()), c.sites);
        EXPECT_EQ(probe.props().fieldsClosedFromBefore, c.closedFromBefore);
        EXPECT_EQ(probe.props().fieldsLeftOpen, c.leftOpen);
    }
}

TEST(WordParagraphReader, BreaksSplitRunsSharingPropertiesAndCommentIds) {
    Probe probe(
        "<w:p><w:commentRangeStart w:id=\"7\"/><w:r><w:rPr><w:i/></w:rPr><w:t>ab</w:t><w:br/><w:t>cd</w:t>"
        "</w:r><w:commentRangeEnd w:id=\"7\"/><w:r><w:t>ef</w:t><w:br w:type=\"column\"/></w:r></w:p>");
    // The order is "ab", line break, "cd", "ef", column break; the indexes below rely on it, so a
    // wrong count ends the test here.
    ASSERT_EQ(probe.paragraph->inlines.size(), 5u);
    auto ab = probe.run(0), cd = probe.run(2), ef = probe.run(3);
    EXPECT_EQ(ab->text, u"ab");
    EXPECT_EQ(wmlAs<WmlBreak>(probe.paragraph->inlines[1])->type, WmlBreakType::textWrapping);
    EXPECT_EQ(cd->text, u"cd");
    // This compares pointers: both halves of the split run hold one properties object, so a change
    // made through one shows in the other.
    EXPECT_EQ(ab->properties, cd->properties);
    EXPECT_EQ(ab->commentIds, std::vector<int>{7});
    EXPECT_EQ(cd->commentIds, std::vector<int>{7});
    // The comment range closes before this run starts, so the id must not carry over.
    EXPECT_TRUE(ef->commentIds.empty());
    EXPECT_EQ(wmlAs<WmlBreak>(probe.paragraph->inlines[4])->type, WmlBreakType::column);
    // A column break inside a run does not mark the paragraph; one outside a run does.
    EXPECT_FALSE(probe.props().columnBreakBefore);
    Probe outside("<w:p><w:br w:type=\"column\"/></w:p>");
    EXPECT_TRUE(outside.props().columnBreakBefore);
}

TEST(WordParagraphReader, HyperlinksTakeTheirTargetAndLinkColour) {
    // The relationship is marked external, so its target is a web address and not a part of the
    // package.
    std::vector<testing::Relationship> rels = {{"rIdL", "hyperlink", "https://example.com/", true}};
    Probe probe(
        "<w:p><w:hyperlink r:id=\"rIdL\"><w:r><w:t>web</w:t></w:r><w:r><w:rPr><w:color w:val=\"FF0000\"/>"
        "</w:rPr><w:t>red</w:t></w:r></w:hyperlink><w:hyperlink w:anchor=\"sec\"><w:r><w:t>in</w:t></w:r>"
        "</w:hyperlink><w:hyperlink r:id=\"rIdMissing\"><w:r><w:t>none</w:t></w:r></w:hyperlink></w:p>",
        rels);
    auto web = probe.run(0), red = probe.run(1), in = probe.run(2), none = probe.run(3);
    ASSERT_TRUE(web->hyperlink);
    EXPECT_EQ(web->hyperlink->url, u"https://example.com/");
    // A link run without a colour of its own gets the link colour and an underline.
    EXPECT_EQ(web->properties->color, u"0563C1");
    EXPECT_EQ(web->properties->underline, WmlUnderline::single);
    EXPECT_EQ(red->properties->color, u"FF0000");
    // A run that sets its own colour keeps it and gets no link underline either, so the two belong
    // together.
    EXPECT_EQ(red->properties->underline, WmlUnderline::none);
    EXPECT_EQ(in->hyperlink->anchor, u"sec");
    // A relationship id that can't be resolved produces no link, and the run keeps its normal look
    // and its text.
    EXPECT_FALSE(none->hyperlink);
    EXPECT_EQ(none->properties->color, u"000000");
}

TEST(WordParagraphReader, NotesTabsAndVmlTextBoxes) {
    Probe probe(
        "<w:p><w:r><w:footnoteReference w:id=\"3\"/></w:r><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t></w:r>"
        "<w:r><w:endnoteReference w:id=\"x\"/></w:r><w:r><w:pict><v:shape><v:textbox><w:txbxContent><w:p>"
        "<w:pPr><w:tabs><w:tab w:pos=\"720\"/></w:tabs></w:pPr><w:r><w:t>boxed</w:t></w:r></w:p>"
        "</w:txbxContent></v:textbox></v:shape></w:pict></w:r></w:p>");
    // The text box's text used to be appended to the anchoring run ("3a\tb1boxed"); it is a frame
    // waiting to follow the paragraph now, with its paragraph's own tab stop.
    EXPECT_EQ(text8(*probe.paragraph), "3a\tb1");
    // The note's id is also what the run shows as text, hence the leading "3" in the paragraph's
    // text.
    EXPECT_EQ(probe.run(0)->noteId, 3);
    EXPECT_FALSE(probe.run(0)->endnoteRef);
    // The endnote id "x" is not a number, so it falls back to 1.
    EXPECT_EQ(probe.run(2)->noteId, 1);
    EXPECT_TRUE(probe.run(2)->endnoteRef);
    // The paragraph remembers one note, and with two in it that is the later one, here the
    // endnote.
    EXPECT_EQ(probe.props().noteId, 1);
    EXPECT_TRUE(probe.props().endnoteRef);
    // The frame waits in the context because the paragraph reader returns a paragraph and has no
    // block list to add it to.
    ASSERT_EQ(probe.context->pendingFrames.size(), 1u);
    auto boxed = wmlAs<WmlParagraph>(probe.context->pendingFrames[0]->blocks[0]);
    EXPECT_EQ(text8(*boxed), "boxed");
    EXPECT_EQ(boxed->properties->tabs.size(), 1u);
}

TEST(WordParagraphReader, HyphensAndCustomNoteMarks) {
    struct Case {
        std::string paragraph;
        std::string before; // what the paragraph used to read
        std::string text;
    };
    // A non-breaking hyphen becomes U+2011, so "1-1" no longer reads as 11, while a soft hyphen
    // leaves no character. With customMarkFollows on, the id is not shown because the author's own
    // mark follows: "*" and not "2*". A value of 0 turns that off and the id shows again.
    const std::vector<Case> cases = {
        {"<w:p><w:r><w:t>Figure 1</w:t><w:noBreakHyphen/><w:t>1</w:t></w:r></w:p>", "Figure 11", "Figure 1\u20111"},
        {"<w:p><w:r><w:t>co</w:t><w:softHyphen/><w:t>operate</w:t></w:r></w:p>", "cooperate", "cooperate"},
        {"<w:p><w:r><w:footnoteReference w:customMarkFollows=\"1\" w:id=\"2\"/><w:t>*</w:t></w:r></w:p>", "2*", "*"},
        {"<w:p><w:r><w:endnoteReference w:customMarkFollows=\"0\" w:id=\"2\"/></w:r></w:p>", "2", "2"},
        {"<w:p><w:r><w:footnoteReference w:id=\"4\"/><w:t>*</w:t></w:r></w:p>", "4*", "4*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.paragraph);
        Probe probe(c.paragraph);
        EXPECT_EQ(text8(*probe.paragraph), c.text);
        // Cases whose reading stayed the same have equal strings and would fail this check.
        if (c.before != c.text) {
            EXPECT_NE(text8(*probe.paragraph), c.before);
        }
    }
    Probe custom(cases[2].paragraph);
    // Hiding the number must not lose the reference: the id is still kept on both the run and the
    // paragraph.
    EXPECT_EQ(custom.run(0)->noteId, 2);
    EXPECT_EQ(custom.props().noteId, 2);
}

TEST(WordParagraphReader, EmbeddedObjectsKeepAPackageOnlyWhenOneOpens) {
    auto workbook = testing::zipOf({{"xl/workbook.xml", "<workbook/>"}});
    DocxFixture f;
    f.body =
        "<w:p><w:r><w:object><v:shape id=\"_x0000_i1\"><v:imagedata r:id=\"rIdPreview\"/></v:shape>"
        "<o:OLEObject r:id=\"rIdBook\"/></w:object></w:r>"
        "<w:r><w:object r:id=\"rIdBook\"/></w:r><w:r><w:object r:id=\"rIdBroken\"/></w:r></w:p>";
    // Targets are relative to the main part's folder, so they resolve to the parts added under
    // word/embeddings.
    f.relationships = {{"rIdBook", "package", "embeddings/book.xlsx"}, {"rIdBroken", "package", "embeddings/bad.xlsx"}};
    f.parts = {{"word/embeddings/book.xlsx", testing::textOf(*workbook)}, {"word/embeddings/bad.xlsx", "not a zip"}};
    auto result = testing::readDocx(f);
    auto paragraph = wmlAs<WmlParagraph>(result.document->sections[0]->blocks[0]);
    ASSERT_EQ(paragraph->inlines.size(), 3u);
    auto first = wmlAs<WmlObject>(paragraph->inlines[0]);
    auto second = wmlAs<WmlObject>(paragraph->inlines[1]);
    auto broken = wmlAs<WmlObject>(paragraph->inlines[2]);
    // The VML preview comes first, so its shape's id is the one taken, and it names no part.
    EXPECT_EQ(first->relationshipId, u"_x0000_i1");
    EXPECT_FALSE(first->package);
    EXPECT_TRUE(second->package);
    // An object that states no size gets 200 by 120.
    EXPECT_EQ(second->width, 200);
    EXPECT_EQ(second->height, 120);
    // The relationship resolves but its bytes don't open as a package. The object is kept without
    // one, and the single issue names the part concerned.
    EXPECT_FALSE(broken->package);
    ASSERT_EQ(result.issues.size(), 1u);
    EXPECT_EQ(result.issues[0].part, "/word/embeddings/bad.xlsx");
}

} // namespace
} // namespace kivo
