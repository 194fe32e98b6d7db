/*
 * Feeds small WordprocessingML packages to the reader and checks the document that comes back.
 * Each test fills a DocxFixture with body XML, relationships and extra parts, passes it to
 * readDocx, and then compares sections, blocks, revisions or issues. Many tests are tables of
 * cases run in one loop, with SCOPED_TRACE naming the failing case. The order of blocks is
 * compared as a string with one letter for each block: p paragraph, e equation, v picture, f
 * frame, t table, c contents. The last test opens damaged packages with OpcPackage and
 * WordDeserializer directly.
 */
#include "office_engine/word/word_deserializer.h"

#include "office_engine/base/engine_exception.h"
#include "office_engine/word/word_style_registry.h"
#include "office_engine/xml/xml_pull_reader.h"
#include "tests/office_engine/support/mutations.h"
#include "tests/office_engine/word/docx_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kivo {
namespace {

using testing::blockKinds;
using testing::DocxFixture;
using testing::readDocx;
using testing::text8;

// Text goes in unescaped, so any markup in it is parsed as markup. pPr takes the inner XML of the
// paragraph properties, including a w:sectPr when the paragraph has to end a section, and the
// wrapper is left out when it is empty. The xml:space attribute keeps leading and trailing blanks,
// which matter wherever a test counts character offsets.
std::string paraXml(const std::string& text, const std::string& pPr = "") {
    return "<w:p>" + (pPr.empty() ? "" : "<w:pPr>" + pPr + "</w:pPr>") + "<w:r><w:t xml:space=\"preserve\">" + text +
           "</w:t></w:r></w:p>";
}

// Returns a run, not a paragraph, so the caller has to wrap it in w:p. The rid must be one of the
// fixture's relationships; withImage supplies rIdImg. The extent is in EMU, 12700 to the point, so
// the picture measures 100 by 50 pt.
std::string inlinePicture(const std::string& rid) {
    return "<w:r><w:drawing><wp:inline><wp:extent cx=\"1270000\" cy=\"635000\"/><wp:docPr id=\"1\" name=\"P\"/>"
           "<a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip r:embed=\"" +
           rid + "\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
}

// Also a bare run for the caller to wrap. The box is anchored rather than inline and holds one
// paragraph of its own, so it puts a paragraph inside a paragraph.
std::string textBox(const std::string& text) {
    return "<w:r><w:drawing><wp:anchor behindDoc=\"0\"><wp:docPr id=\"2\" name=\"Box\"/><a:graphic><a:graphicData>"
           "<wps:wsp><wps:txbx><w:txbxContent>" +
           paraXml(text) +
           "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r>";
}

// Sets relationships and parts outright, so a test that needs more of either must append to the
// returned fixture with push_back; assigning a new list would drop the image. The relationship
// target is relative to the word folder, while the part name starts at the package root.
DocxFixture withImage(std::string body) {
    DocxFixture f;
    f.body = std::move(body);
    f.relationships = {{"rIdImg", "image", "media/image1.png"}};
    f.parts = {{"word/media/image1.png", testing::pngOf(4, 3)}};
    return f;
}

// A missing main part is not an error: the reader still hands back one section, so callers can
// rely on sections[0], and the core properties are read regardless of the body.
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
    // The same body is read under both namespace sets and must give identical values, so a name
    // matched in only one of them fails just one of the two passes. Lengths are in twentieths of a
    // point: 240 after the paragraph becomes 12 pt and the page width 12240 becomes 612 pt.
    for (bool strict : {false, true}) {
        SCOPED_TRACE(strict);
        DocxFixture f;
        f.strict = strict;
        f.body = paraXml("Hello", "<w:jc w:val=\"center\"/><w:spacing w:after=\"240\"/>") +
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

// A w:sectPr inside a paragraph's properties closes the section with that paragraph, while one
// directly in the body describes the last section. When the closing paragraph is also the last
// content, nothing may follow it, so the final case gives one section and not two.
TEST(WordDeserializer, SectionBreaksMakeAsManySectionsWithoutATrailingEmptyOne) {
    struct Case {
        std::string body;
        size_t sections;
        // Expected page widths in points, one for each section, so this list must be as long as
        // the sections count; the loop below indexes it without a check.
        std::vector<double> widths;
    };
    const std::string brk = "<w:sectPr><w:pgSz w:w=\"10000\"/></w:sectPr>";
    // 10000 twentieths give 500 pt and 12240 give 612 pt. A section that states no page size gets
    // 595.28, the A4 width, even after sections of 500: in the fourth case the bare w:sectPr does
    // not inherit from the one before it.
    const std::vector<Case> cases = {
        {"", 1, {595.28}},
        {paraXml("a") + "<w:sectPr><w:pgSz w:w=\"12240\"/></w:sectPr>", 1, {612}},
        {paraXml("a", brk) + paraXml("b") + "<w:sectPr><w:pgSz w:w=\"12240\"/></w:sectPr>", 2, {500, 612}},
        {paraXml("a", brk) + paraXml("b", brk) + paraXml("c") + "<w:sectPr/>", 3, {500, 500, 595.28}},
        {paraXml("a") + paraXml("b", brk), 1, {500}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        DocxFixture f;
        f.body = c.body;
        auto doc = readDocx(f).document;
        // The assertion must stop the test here, since the loop after it indexes sections up to
        // the expected count.
        ASSERT_EQ(doc->sections.size(), c.sections);
        for (size_t i = 0; i < c.sections; ++i) EXPECT_NEAR(doc->sections[i]->pageSize.width, c.widths[i], 1e-9);
    }
}

// A paragraph keeps its own block only if something is left in it once drawings and equations are
// lifted out. The lifted blocks come after it, and when it would be blank they take its place.
TEST(WordDeserializer, DrawingsAndEquationsFollowOrReplaceTheirParagraph) {
    struct Case {
        std::string paragraph;
        std::string kinds;
    };
    // The third case shows that source order is not kept across kinds: picture, box, picture comes
    // out as frame, picture, picture after the paragraph, hence pfvv. The q:oMathPara case has the
    // right local name in a foreign namespace and must yield nothing, while w:customXml is looked
    // through as a plain wrapper.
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
        // Added for every case so that rIdExt resolves, but to a target marked as external. The
        // picture case that uses it therefore tests an external target and not an unknown
        // relationship id.
        f.relationships.push_back({"rIdExt", "image", "http://example.com/a.png", true});
        auto doc = readDocx(f).document;
        EXPECT_EQ(blockKinds(*doc->sections[0]), c.kinds);
    }
    // Both forms become equation blocks of their own, so only the display value tells them apart:
    // an equation inside m:oMathPara is displayed, while a bare m:oMath stays inline even when it
    // was all its paragraph held.
    auto doc = readDocx(withImage("<m:oMathPara><m:oMath><m:r><m:t>z</m:t></m:r></m:oMath></m:oMathPara>"
                                  "<w:p><m:oMath><m:r><m:t>y</m:t></m:r></m:oMath></w:p>"))
                   .document;
    EXPECT_EQ(wmlAs<WmlEquation>(doc->sections[0]->blocks[0])->equation->display, OmmlDisplay::display);
    EXPECT_EQ(wmlAs<WmlEquation>(doc->sections[0]->blocks[1])->equation->display, OmmlDisplay::inline_);
}

// The settings element decides when it is present, even against the body: a value of 0 gives false
// although the body holds an insertion. Only when the element or the whole settings part is absent
// do tracked changes in the body turn the flag on.
TEST(WordDeserializer, TrackRevisionsFollowsItsOwnElement) {
    struct Case {
        std::string settings; // "" for no settings part
        bool bodyTracked;
        bool expected;
    };
    const std::string ins = "<w:p><w:ins w:author=\"Ann\"><w:r><w:t>new</w:t></w:r></w:ins></w:p>";
    // The second case puts val="0" on the elements after w:trackRevisions; their value must not
    // leak into the flag. The two w:zoom cases differ only in the body, which shows that the body
    // is what decides there.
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
        f.body = c.bodyTracked ? ins : paraXml("plain");
        if (!c.settings.empty()) {
            f.relationships.push_back({"rIdS", "settings", "settings.xml"});
            f.parts.push_back({"word/settings.xml", f.xml("w:settings", c.settings)});
        }
        EXPECT_EQ(readDocx(f).document->trackRevisions, c.expected);
    }
}

TEST(WordDeserializer, EvenAndOddHeadersComeFromTheSettings) {
    // An element without w:val counts as on, 0 turns it off, and absence means off.
    for (auto [settings, expected] :
         {std::pair{"<w:evenAndOddHeaders/>", true}, std::pair{"<w:evenAndOddHeaders w:val=\"0\"/>", false},
          std::pair{"<w:zoom/>", false}}) {
        SCOPED_TRACE(settings);
        DocxFixture f;
        // The break in the first paragraph makes two sections, because this setting belongs to the
        // whole document and has to reach every section, not just the first or the last.
        f.body = paraXml("a", "<w:sectPr/>") + paraXml("b");
        // No relationship is listed for the part here, unlike in the test above, and the setting
        // is still expected to take effect.
        f.parts.push_back({"word/settings.xml", f.xml("w:settings", settings)});
        auto doc = readDocx(f).document;
        ASSERT_EQ(doc->sections.size(), 2u);
        for (const auto& section : doc->sections) EXPECT_EQ(section->evenAndOddHeaders, expected);
    }
}

// Revision offsets are character positions in the paragraph's full text, deleted text included,
// with an exclusive end. Here abc fills 0-3, the inserted xyz 3-6 and the deleted gone 6-10, so
// the paragraph reads abcxyzgone. The index is 1 because one paragraph stands before it.
TEST(WordDeserializer, TrackedChangesAreRecordedAtTheirParagraphIndex) {
    DocxFixture f;
    f.body = paraXml("first") +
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
    // The w:del names no author, so the reader fills in its default one.
    EXPECT_EQ(del.author, u"Kivo Office");
    EXPECT_EQ(text8(*wmlAs<WmlParagraph>(doc->sections[0]->blocks[1])), "abcxyzgone");
}

// The paragraph's text with the deleted stretches taken out: what the reader shows once every
// change is accepted.
std::string acceptedText(const WmlDocument& doc, int index) {
    // The index serves both as a position in paragraphs() and as the revision's paragraphIndex, so
    // the two numberings have to agree. An index out of range throws from at() instead of reading
    // past the end.
    std::u16string text = doc.paragraphs().toVector().at(size_t(index))->text();
    std::vector<std::pair<int, int>> cuts;
    for (const auto& revision : doc.revisions)
        if (revision.paragraphIndex == index && revision.kind == WmlRevisionKind::delete_)
            cuts.emplace_back(revision.start, revision.end);
    // Cuts are made from the back so that the offsets of those still to come stay valid. For
    // inoutaway with cuts 2-5 and 5-9, removing 5-9 leaves inout and then 2-5 leaves in. Starting
    // at the front would leave inaway, and the second cut would then take only its last letter.
    std::sort(cuts.rbegin(), cuts.rend());
    for (auto [start, end] : cuts) text.erase(size_t(start), size_t(end - start));
    return utf16ToUtf8(text);
}

// Revisions as "kind author start-end text", joined by "|".
std::string revisionList(const WmlDocument& doc) {
    // Revisions are listed in the order the document holds them, without sorting, so a comparison
    // with this string also checks that order. Every kind other than insert prints as del.
    std::string out;
    for (const auto& r : doc.revisions)
        out += (out.empty() ? "" : "|") + std::string(r.kind == WmlRevisionKind::insert ? "ins " : "del ") +
               utf16ToUtf8(r.author) + " " + std::to_string(r.start) + "-" + std::to_string(r.end) + " " +
               utf16ToUtf8(r.text);
    return out;
}

TEST(WordDeserializer, MovedAndNestedDeletedTextReadsAsRevisions) {
    struct Case {
        std::string name;
        std::string paragraph;
        std::string text;      // the paragraph's text, deleted text included
        std::string revisions; // what the reader records
        std::string accepted;  // the text once the changes are accepted
    };
    // These two hold only the opening tags of a run; each use below has to close the text element
    // and the run itself, with w:t after r and w:delText after d.
    const std::string r = "<w:r><w:t xml:space=\"preserve\">";
    const std::string d = "<w:r><w:delText xml:space=\"preserve\">";
    // Offsets count every character, deleted or not. In the nested case a is 0-1, bc 1-3, de 3-5
    // and f 5-6, so the deletion splits one insertion into two revisions around it. Deleted text
    // without a w:del takes the author of the change around it, Ann in the third case, and the
    // default author when there is none.
    const std::vector<Case> cases = {
        // A moved sentence used to read twice, at its old place and its new one, with no change.
        {"moved text",
         "<w:p><w:moveFrom w:id=\"1\" w:author=\"Ann\">" + r + "Moved. </w:t></w:r></w:moveFrom>" + r +
             "Stays. </w:t></w:r><w:moveTo w:id=\"2\" w:author=\"Ann\">" + r + "Moved.</w:t></w:r></w:moveTo></w:p>",
         "Moved. Stays. Moved.", "del Ann 0-7 Moved. |ins Ann 14-20 Moved.", "Stays. Moved."},
        // A deletion inside an insertion used to be recorded as inserted text.
        {"deletion inside an insertion",
         "<w:p>" + r + "a</w:t></w:r><w:ins w:id=\"1\" w:author=\"Ann\">" + r +
             "bc</w:t></w:r><w:del w:id=\"2\" w:author=\"Bob\">" + d + "de</w:delText></w:r></w:del>" + r +
             "f</w:t></w:r></w:ins></w:p>",
         "abcdef", "ins Ann 1-3 bc|del Bob 3-5 de|ins Ann 5-6 f", "abcf"},
        {"deleted text inside an insertion without a deletion",
         "<w:p><w:ins w:id=\"1\" w:author=\"Ann\">" + r + "new</w:t></w:r>" + d + "old</w:delText></w:r></w:ins></w:p>",
         "newold", "ins Ann 0-3 new|del Ann 3-6 old", "new"},
        {"deleted text outside any change", "<w:p>" + r + "keep</w:t></w:r>" + d + "gone</w:delText></w:r></w:p>",
         "keepgone", "del Kivo Office 4-8 gone", "keep"},
        {"a deletion and a move inside a link",
         "<w:p><w:hyperlink w:anchor=\"x\">" + r + "in</w:t></w:r><w:del w:id=\"1\" w:author=\"Cy\">" + d +
             "out</w:delText></w:r></w:del>"
             "<w:moveFrom w:id=\"2\" w:author=\"Cy\">" +
             r + "away</w:t></w:r></w:moveFrom></w:hyperlink></w:p>",
         "inoutaway", "del Cy 2-5 out|del Cy 5-9 away", "in"},
        // Unchanged: two neighbouring insertions by one author stay two changes.
        {"two insertions",
         "<w:p><w:ins w:id=\"1\" w:author=\"Ann\">" + r +
             "ab</w:t></w:r></w:ins>"
             "<w:ins w:id=\"2\" w:author=\"Ann\">" +
             r + "cd</w:t></w:r></w:ins></w:p>",
         "abcd", "ins Ann 0-2 ab|ins Ann 2-4 cd", "abcd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DocxFixture f;
        f.body = c.paragraph;
        auto doc = readDocx(f).document;
        EXPECT_EQ(text8(*doc->paragraphs().toVector().at(0)), c.text);
        EXPECT_EQ(revisionList(*doc), c.revisions);
        EXPECT_EQ(acceptedText(*doc, 0), c.accepted);
        // None of these bodies comes with settings, so the flag has to follow from the revisions
        // alone, including those made from moves and from stray deleted text.
        EXPECT_TRUE(doc->trackRevisions);
    }
}

TEST(WordDeserializer, OldStyleTextBoxesBecomeFramesAfterTheirParagraph) {
    // Two paragraphs, so that a box flattened into one is noticed, and bold on the first run only,
    // so that its formatting can be looked for both in the frame and in the anchoring run.
    const std::string box =
        "<w:txbxContent><w:p><w:r><w:rPr><w:b/></w:rPr><w:t>I would</w:t></w:r></w:p>"
        "<w:p><w:r><w:t>like</w:t></w:r></w:p></w:txbxContent>";
    struct Case {
        std::string name;
        std::string paragraph;
        std::string kinds;
        std::string anchorText;
    };
    // The box is tried in each place it can occur: in w:pict or w:object inside a run, in w:pict
    // directly under the paragraph, under a v:rect instead of a v:shape, and beside a DrawingML
    // copy. In that last case a second f would mean the box was read twice.
    const std::vector<Case> cases = {
        // The box's text used to run into the anchoring run: "AcknowledgementsI wouldlike".
        {"picture with a text box",
         "<w:p><w:r><w:t>Acknowledgements</w:t><w:pict><v:shape style=\"position:absolute;"
         "margin-left:9pt;margin-top:18pt;width:1in;height:36pt;mso-position-horizontal-relative:margin\" "
         "fillcolor=\"#ffcc00 [3212]\" strokecolor=\"#ff0000\"><v:textbox style=\"mso-fit-shape-to-text:t\">" +
             box +
             "</v:textbox><w10:wrap xmlns:w10=\"urn:schemas-microsoft-com:office:word\" type=\"square\"/></v:shape>"
             "</w:pict></w:r></w:p>",
         "pf", "Acknowledgements"},
        {"embedded object with a text box",
         "<w:p><w:r><w:t>Anchor</w:t><w:object><v:shape style=\"width:50pt\">"
         "<v:textbox>" +
             box + "</v:textbox></v:shape></w:object></w:r></w:p>",
         "pf", "Anchor"},
        {"picture straight in the paragraph",
         "<w:p><w:r><w:t>Anchor</w:t></w:r><w:pict><v:rect><v:textbox>" + box + "</v:textbox></v:rect></w:pict></w:p>",
         "pf", "Anchor"},
        // A blank anchoring paragraph gives way to its box, as for DrawingML boxes.
        {"blank anchor", "<w:p><w:r><w:pict><v:shape><v:textbox>" + box + "</v:textbox></v:shape></w:pict></w:r></w:p>",
         "f", ""},
        // The DrawingML box is read; the VML copy of it in the fallback is skipped.
        {"DrawingML with a VML fallback",
         "<w:p><w:r><w:t>Anchor</w:t></w:r><w:r><mc:AlternateContent><mc:Choice "
         "Requires=\"wps\"><w:drawing><wp:anchor><a:graphic><a:graphicData><wps:wsp><wps:txbx>" +
             box +
             "</wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice><mc:Fallback>"
             "<w:pict><v:shape><v:textbox>" +
             box +
             "</v:textbox></v:shape></w:pict></mc:Fallback>"
             "</mc:AlternateContent></w:r></w:p>",
         "pf", "Anchor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DocxFixture f;
        f.body = c.paragraph;
        auto doc = readDocx(f).document;
        const WmlSection& section = *doc->sections[0];
        ASSERT_EQ(blockKinds(section), c.kinds);
        if (c.kinds[0] == 'p') {
            auto anchor = wmlAs<WmlParagraph>(section.blocks[0]);
            EXPECT_EQ(text8(*anchor), c.anchorText);
            // The box's run properties stay its own.
            EXPECT_FALSE(wmlAs<WmlRun>(anchor->inlines[0])->properties->bold);
        }
        // The frame is the last block in every case: index 1 for pf and index 0 when the blank
        // anchor is gone.
        auto frame = wmlAs<WmlFrame>(section.blocks[c.kinds.size() - 1]);
        ASSERT_EQ(frame->blocks.size(), 2u);
        auto first = wmlAs<WmlParagraph>(frame->blocks[0]);
        EXPECT_EQ(text8(*first), "I would");
        EXPECT_TRUE(wmlAs<WmlRun>(first->inlines[0])->properties->bold);
        EXPECT_EQ(text8(*wmlAs<WmlParagraph>(frame->blocks[1])), "like");
    }

    DocxFixture f;
    f.body = cases[0].paragraph;
    // The document is a temporary that ends with this statement; the frame stays usable because
    // the returned pointer shares ownership of it.
    auto frame = wmlAs<WmlFrame>(readDocx(f).document->sections[0]->blocks[1]);
    EXPECT_EQ(frame->x, 9);
    EXPECT_EQ(frame->y, 18);
    // Lengths in the style may carry different units, and all are converted to points: 1in becomes
    // 72, next to 9pt and 18pt taken as they are.
    EXPECT_EQ(frame->width, 72);
    EXPECT_EQ(frame->height, 36);
    EXPECT_EQ(frame->anchor, WmlFrameAnchor::margin);
    EXPECT_EQ(frame->wrap, WmlFrameWrap::square);
    // The bracketed index after the colour is dropped, as is the leading #, and the digits are
    // upper-cased: "#ffcc00 [3212]" becomes FFCC00.
    EXPECT_EQ(frame->fillColor, u"FFCC00");
    EXPECT_EQ(frame->borderColor, u"FF0000");
    f.body = cases[1].paragraph;
    frame = wmlAs<WmlFrame>(readDocx(f).document->sections[0]->blocks[1]);
    // This style gives a width and nothing else, so the rest shows the defaults: position 0,
    // height 120, anchored to the page, no wrapping and no fill.
    EXPECT_EQ(frame->x, 0);
    EXPECT_EQ(frame->width, 50);
    EXPECT_EQ(frame->height, 120);
    EXPECT_EQ(frame->anchor, WmlFrameAnchor::page);
    EXPECT_EQ(frame->wrap, WmlFrameWrap::none);
    EXPECT_FALSE(frame->fillColor);
    // Extreme but parsable lengths are clamped to a million points either way, so later layout
    // sums stay finite. A height that is not a number falls back to the same 120 as a missing one.
    f.body =
        "<w:p><w:r><w:pict><v:shape style=\"position:absolute;margin-left:-1e308pt;width:1e308pt;height:x\">"
        "<v:textbox>" +
        box + "</v:textbox></v:shape></w:pict></w:r></w:p>";
    frame = wmlAs<WmlFrame>(readDocx(f).document->sections[0]->blocks[0]);
    EXPECT_EQ(frame->x, -1.0e6);
    EXPECT_EQ(frame->width, 1.0e6);
    EXPECT_EQ(frame->height, 120);
}

TEST(WordDeserializer, ParagraphsKnowWhereTheyStand) {
    DocxFixture f;
    // One paragraph for each kind of container. The single TOC1 paragraph becomes a contents block
    // without any field around it, which accounts for the c in ptpfcp, and the text box follows
    // its anchor as f.
    f.body = paraXml("body") + "<w:tbl><w:tr><w:tc><w:p/></w:tc><w:tc>" + paraXml("cell") + "</w:tc></w:tr></w:tbl>" +
             "<w:p><w:r><w:t>anchor</w:t></w:r>" + textBox("boxed") + "</w:p>" +
             "<w:p><w:pPr><w:pStyle w:val=\"TOC1\"/></w:pPr><w:r><w:t>Entry 1</w:t></w:r></w:p>" +
             "<w:p><w:r><w:t>two</w:t><w:br/><w:t>lines</w:t><w:br w:type=\"page\"/></w:r></w:p>" +
             "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH\"/></w:sectPr>";
    f.relationships = {{"rIdH", "header", "header1.xml"}, {"rIdC", "comments", "comments.xml"}};
    f.parts = {
        {"word/header1.xml", f.xml("w:hdr", paraXml("head"))},
        {"word/footnotes.xml", f.xml("w:footnotes", "<w:footnote w:id=\"5\">" + paraXml("note") + "</w:footnote>")},
        {"word/comments.xml", f.xml("w:comments", "<w:comment w:id=\"7\">" + paraXml("said") + "</w:comment>")}};
    auto doc = readDocx(f).document;
    WmlSection& section = *doc->sections[0];
    ASSERT_EQ(blockKinds(section), "ptpfcp");
    // Flattens story, container and story id into one string. The id is 0 for the body and for
    // headers; footnotes and comments carry the w:id of their own element, 5 and 7 here.
    auto placeOf = [](const WmlParagraph& p) {
        const WmlParagraphPlace& at = p.place;
        return toString(at.story) + " " + toString(at.container) + " " + std::to_string(at.storyId);
    };
    auto table = wmlAs<WmlTable>(section.blocks[1]);
    auto cell = table->rows[0]->cells[1];
    auto inCell = wmlAs<WmlParagraph>(cell->blocks[0]);
    EXPECT_EQ(placeOf(*wmlAs<WmlParagraph>(section.blocks[0])), "WmlStoryKind.body WmlContainerKind.story 0");
    EXPECT_EQ(placeOf(*inCell), "WmlStoryKind.body WmlContainerKind.tableCell 0");
    EXPECT_EQ(inCell->place.table.lock(), table);
    EXPECT_EQ(inCell->place.cell.lock(), cell);
    auto frame = wmlAs<WmlFrame>(section.blocks[3]);
    auto boxed = wmlAs<WmlParagraph>(frame->blocks[0]);
    EXPECT_EQ(placeOf(*boxed), "WmlStoryKind.body WmlContainerKind.frame 0");
    EXPECT_EQ(boxed->place.frame.lock(), frame);
    auto toc = wmlAs<WmlToc>(section.blocks[4]);
    EXPECT_EQ(placeOf(*toc->itemParagraphs[0]), "WmlStoryKind.body WmlContainerKind.contents 0");
    EXPECT_EQ(toc->itemParagraphs[0]->place.contents.lock(), toc);
    ASSERT_EQ(section.header.size(), 1u);
    EXPECT_EQ(placeOf(*section.header[0]), "WmlStoryKind.header WmlContainerKind.story 0");
    ASSERT_EQ(doc->footnotes.size(), 1u);
    EXPECT_EQ(placeOf(*doc->footnotes[0]->paragraphs[0]), "WmlStoryKind.footnote WmlContainerKind.story 5");
    ASSERT_EQ(doc->comments.size(), 1u);
    EXPECT_EQ(placeOf(*doc->comments[0]->paragraphs[0]), "WmlStoryKind.comment WmlContainerKind.story 7");

    // The lines of a paragraph, without walking its inlines by hand.
    auto lines = wmlAs<WmlParagraph>(section.blocks[5]);
    // Line breaks and page breaks both read as a newline in this form, while the plain text leaves
    // them out without putting a space between the words.
    EXPECT_EQ(utf16ToUtf8(lines->textWithBreaks()), "two\nlines\n");
    EXPECT_EQ(text8(*lines), "twolines");

    // A paragraph moved into another container is placed anew by asking the document again; the
    // place never keeps its container alive.
    section.blocks.erase(1);
    table.reset();
    cell.reset();
    EXPECT_FALSE(inCell->place.table.lock());
    // The pointer is taken before the erase so that the paragraph survives its removal. With the
    // table already gone, index 0 is still the first body paragraph.
    auto moved = wmlAs<WmlParagraph>(section.blocks[0]);
    section.blocks.erase(0);
    frame->blocks.push_back(moved);
    // Moving blocks by hand does not touch the stored place. This call walks the document again
    // and can find the paragraph because the frame that now holds it is still among the section's
    // blocks.
    doc->placeParagraphs();
    EXPECT_EQ(placeOf(*moved), "WmlStoryKind.body WmlContainerKind.frame 0");
    EXPECT_EQ(moved->place.frame.lock(), frame);
}

// Both sources are present in the first read, and the shape in the referenced header wins over the
// watermark part. The part's text is used only when no loaded header supplies one.
TEST(WordDeserializer, WatermarkFromItsPartThenFromAHeaderShape) {
    DocxFixture f;
    f.body = paraXml("a", "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH\"/></w:sectPr>");
    f.relationships = {{"rIdH", "header", "header1.xml"}};
    f.parts = {
        {"word/watermark.xml", "<w:watermark w:x=\"1\">Draft &amp;lt; one</w:watermark>"},
        {"word/header1.xml", f.xml("w:hdr",
                                   "<w:p><w:r><w:pict><v:shape><v:textpath string=\"CONFIDENTIAL\"/>"
                                   "</v:shape></w:pict></w:r></w:p>")},
        {"word/header2.xml", f.xml("w:hdr", "<w:p><w:r><w:pict><v:textpath string=\"UNREAD\"/></w:pict></w:r></w:p>")}};
    EXPECT_EQ(readDocx(f).document->watermarkText, u"CONFIDENTIAL");

    // Only the section's header reference and the relationship are removed. Both header parts stay
    // in the package, so this read also proves that headers are not found by name.
    f.body = paraXml("a");
    f.relationships.clear();
    // Unreferenced headers were never loaded and say nothing; each entity is decoded once.
    EXPECT_EQ(readDocx(f).document->watermarkText, u"Draft &lt; one");
    // Entities are replaced in a single pass, so the & produced by &amp; is not combined with the
    // text after it. Decoding &amp; first and the rest afterwards would turn a&amp;gt;b into a>b.
    EXPECT_EQ(WordDeserializer::unescapeWatermark("a&amp;gt;b&lt;&gt;"), u"a&gt;b<>");
}

TEST(WordDeserializer, TableOfContentsFieldsCollapseIntoOneBlock) {
    // The text is pasted raw, which lets a caller close w:t and open another:
    // "Intro</w:t><w:tab/><w:t>12" yields words, a tab and a page number within one run.
    auto entry = [](const std::string& style, const std::string& text, const std::string& extra = "") {
        return "<w:p><w:pPr><w:pStyle w:val=\"" + style + "\"/>" + extra + "</w:pPr><w:r><w:t xml:space=\"preserve\">" +
               text + "</w:t></w:r></w:p>";
    };
    DocxFixture f;
    // A heading just before the field becomes the title, and everything up to the field's end
    // joins the first contents. After Body, a lone TOC1 paragraph starts a second contents with no
    // field of its own, and the indented paragraph after it joins that one.
    f.body = entry("TOCHeading", "Contents") +
             "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> TOC \\o \"1-2\" \\h </w:instrText>"
             "</w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r></w:p>" +
             entry("TOC1", "Intro</w:t><w:tab/><w:t>12") + entry("TOC2", "Scope 3") +
             entry("TOC3", "Deep", "<w:ind w:left=\"720\"/>") +
             "<w:p><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>" + paraXml("Body") + entry("TOC1", "Again") +
             "<w:p><w:pPr><w:ind w:left=\"720\"/></w:pPr><w:r><w:fldChar w:fldCharType=\"begin\"/>"
             "</w:r><w:r><w:t>Indented</w:t></w:r></w:p>";
    auto doc = readDocx(f).document;
    const WmlSection& s = *doc->sections[0];
    ASSERT_EQ(blockKinds(s), "cpc");
    auto toc = wmlAs<WmlToc>(s.blocks[0]);
    // The levels come from the range in the field's instruction, \o "1-2", and are not widened by
    // the TOC3 entry, whose own level is 3. The second contents has no such instruction and gets 1
    // to 3.
    EXPECT_EQ(toc->minLevel, 1);
    EXPECT_EQ(toc->maxLevel, 2);
    EXPECT_EQ(toc->title, u"Contents");
    ASSERT_EQ(toc->entries.size(), 3u);
    // The page number is split off the words, whether a tab or a blank stands before it: 12 after
    // the tab in Intro, 3 at the end of Scope 3. The item paragraph loses the number as well.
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

TEST(WordDeserializer, ContentsWhoseEntriesAreFieldsStayOneBlock) {
    // Entries as Word writes them with \\h: a link field around the words and a page reference.
    auto entry = [](const std::string& words, const std::string& page, const std::string& before = "",
                    const std::string& after = "") {
        return "<w:p><w:pPr><w:pStyle w:val=\"TOC1\"/></w:pPr>" + before +
               "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> HYPERLINK \\l \"_Toc1\" "
               "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>" +
               words +
               "</w:t></w:r><w:r><w:tab/></w:r><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> "
               "PAGEREF _Toc1 \\h </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>" +
               page +
               "</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r><w:r><w:fldChar "
               "w:fldCharType=\"end\"/></w:r>" +
               after + "</w:p>";
    };
    const std::string tocBegin =
        "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> TOC \\o "
        "\"1-3\" \\h </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>";
    const std::string tocEnd = "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
    DocxFixture f;
    // Field depth has to be counted: the end marks inside Intro and Scope close only their own
    // fields, and the contents closes at the extra end mark after Terms. Stopping at the first end
    // mark would break the block after one entry.
    f.body = entry("Intro", "1", tocBegin) + entry("Scope", "2") + entry("Terms", "3", "", tocEnd) + paraXml("Body") +
             // A contents held whole in its first paragraph closes there.
             entry("Alone", "5", tocBegin, tocEnd) + entry("Next", "6");
    auto doc = readDocx(f).document;
    const WmlSection& s = *doc->sections[0];
    // Alone and Next come out as two blocks although they are neighbours with the same style,
    // because the field of the first has already ended when the second begins.
    ASSERT_EQ(blockKinds(s), "cpcc");
    auto toc = wmlAs<WmlToc>(s.blocks[0]);
    ASSERT_EQ(toc->entries.size(), 3u);
    EXPECT_EQ(toc->entries[0].text, u"Intro");
    EXPECT_EQ(toc->entries[2].text, u"Terms");
    EXPECT_EQ(toc->entries[2].page, 3);
    EXPECT_EQ(wmlAs<WmlToc>(s.blocks[2])->entries.size(), 1u);
    EXPECT_EQ(wmlAs<WmlToc>(s.blocks[3])->entries.size(), 1u);
}

TEST(WordDeserializer, WhatFollowsTheContentsFieldsEndStaysAfterTheContents) {
    const std::string begin = "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> TOC \\o "
                              "\"1-3\" </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r></w:p>";
    const std::string entry = "<w:p><w:pPr><w:pStyle w:val=\"TOC1\"/></w:pPr><w:r><w:t>Intro 1</w:t></w:r></w:p>";
    const std::string end = "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
    const std::string pageBreak = "<w:r><w:br w:type=\"page\"/></w:r>";
    // What stands before the end mark belongs to the contents and what stands after it becomes a
    // paragraph of its own. The split can fall inside a single run: in the fourth case Scope 2
    // stays with the contents and Body moves out.
    const struct {
        const char* name;
        std::string closing;
        std::string kinds;
        std::string after; // the text of the paragraph after the contents
        bool breaks;       // that paragraph holds a page break
    } cases[] = {
        {"the end alone", "<w:p>" + end + "</w:p>", "c", "", false},
        {"a page break after the end", "<w:p><w:pPr><w:pStyle w:val=\"TOC1\"/></w:pPr>" + end + pageBreak + "</w:p>",
         "cp", "", true},
        {"a break and text after the end", "<w:p>" + end + pageBreak + "<w:r><w:t>Chapter one</w:t></w:r></w:p>", "cp",
         "Chapter one", true},
        {"an entry and text in one run with the end between",
         "<w:p><w:r><w:t>Scope 2</w:t><w:fldChar w:fldCharType=\"end\"/><w:t>Body</w:t></w:r></w:p>", "cp", "Body",
         false},
        {"a break before the end stays in the contents", "<w:p>" + pageBreak + end + "</w:p>", "c", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DocxFixture f;
        f.body = begin + entry + c.closing;
        auto doc = readDocx(f).document;
        const WmlSection& s = *doc->sections[0];
        ASSERT_EQ(blockKinds(s), c.kinds);
        // With kinds of just c there is no following paragraph, so blocks[1] must not be read.
        if (c.kinds.size() < 2) continue;
        auto paragraph = wmlAs<WmlParagraph>(s.blocks[1]);
        EXPECT_EQ(text8(*paragraph), c.after);
        bool breaks = false;
        for (const auto& item : paragraph->inlines)
            if (item->inlineKind == WmlInlineKind::break_) breaks = true;
        EXPECT_EQ(breaks, c.breaks);
        // The second case starts from a TOC1 paragraph. Left with that style, the split-off
        // remainder would itself count as a contents entry, since a TOC1 paragraph forms a
        // contents even without a field.
        EXPECT_FALSE(paragraph->properties->styleId); // no contents style, so no contents when read again
        EXPECT_GE(wmlAs<WmlToc>(s.blocks[0])->entries.size(), 1u);
    }
}

// Each pair nests through a different route of the reader: content controls, both kinds of text
// box, links and tracked changes. Every route needs its depth limit, or deep input would exhaust
// the call stack.
TEST(WordDeserializer, DeepNestingEndsInADocumentWithAnIssue) {
    struct Case {
        std::string open, close;
    };
    const std::vector<Case> cases = {
        {"<w:sdt><w:sdtContent>", "</w:sdtContent></w:sdt>"},
        {"<w:p><w:r><w:drawing><wp:anchor><a:graphic><a:graphicData><wps:wsp><wps:txbx><w:txbxContent>",
         "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r></w:p>"},
        {"<w:p><w:hyperlink w:anchor=\"x\">", "</w:hyperlink></w:p>"},
        {"<w:p><w:r><w:pict><v:shape><v:textbox><w:txbxContent>",
         "</w:txbxContent></v:textbox></v:shape></w:pict></w:r></w:p>"},
        {"<w:p><w:ins w:author=\"A\"><w:moveFrom>", "</w:moveFrom></w:ins></w:p>"},
        {"<w:p><w:hyperlink w:anchor=\"x\"><w:del>", "</w:del></w:hyperlink></w:p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.open);
        std::string body;
        // As many closing as opening pairs are added, so the XML is well formed and the only thing
        // to report is the depth. At 300 levels every case must pass the limit.
        for (int i = 0; i < 300; ++i) body += c.open;
        body += paraXml("deep");
        for (int i = 0; i < 300; ++i) body += c.close;
        DocxFixture f;
        f.body = body + paraXml("after");
        auto result = readDocx(f);
        bool capped = false;
        for (const auto& issue : result.issues) capped |= issue.code == OfficeIssueCode::nestingTooDeep;
        EXPECT_TRUE(capped);
        // The paragraph after the nest has to survive intact, which shows that the reader skips
        // exactly the part that is too deep and resumes at the right place instead of abandoning
        // the body.
        auto last = wmlAs<WmlParagraph>(result.document->sections.back()->blocks.back());
        ASSERT_TRUE(last);
        EXPECT_EQ(text8(*last), "after");
    }
}

// Unlike excessive depth, broken XML is not turned into an issue: the read throws. The body is put
// right before the second half so that the exception there can come only from the settings part,
// which shows that side parts are held to the same rule.
TEST(WordDeserializer, MalformedPartsEndTheRead) {
    DocxFixture f;
    f.body = "<w:p><w:r><w:t>open";
    EXPECT_THROW(readDocx(f), XmlParseException);
    f.body = paraXml("ok");
    f.parts.push_back({"word/settings.xml", "<w:settings><w:trackRevisions></w:settings>"});
    EXPECT_THROW(readDocx(f), XmlParseException);
}

TEST(WordDeserializer, MutatedPackagesEndInADocumentOrAnEngineException) {
    // The package mixes a styled paragraph, a picture, a text box, a header, columns and two
    // sections, so that damaged bytes can reach many branches of the reader. The header
    // relationship is appended to keep the image's.
    DocxFixture f = withImage(
        paraXml("Title", "<w:pStyle w:val=\"Heading1\"/>") + "<w:p>" + inlinePicture("rIdImg") + textBox("box") +
        "</w:p>" + paraXml("x", "<w:sectPr><w:headerReference r:id=\"rIdH\"/><w:cols w:num=\"2\"/></w:sectPr>") +
        "<w:sectPr/>");
    f.relationships.push_back({"rIdH", "header", "header1.xml"});
    f.parts.push_back({"word/header1.xml", f.xml("w:hdr", paraXml("head"))});
    auto zip = f.zip();
    size_t documents = 0, failures = 0;
    testing::forEachMutation(*zip, 60, 300, [&](const std::vector<uint8_t>& bytes) {
        // Two outcomes are allowed: a document with at least one section, or an EngineException.
        // Any other exception type passes this handler and fails the test. The registry and the
        // reader are built anew for each mutation, so nothing left by one damaged package can
        // affect the next.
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
    // Both counts must be above zero; otherwise the mutations were all harmless or all fatal and
    // the loop would have checked only one of the two outcomes.
    EXPECT_GT(documents, 0u);
    EXPECT_GT(failures, 0u);
}

} // namespace
} // namespace kivo
