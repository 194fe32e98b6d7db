/*
 * Checks the WordToc functions on paragraphs and documents built in memory: reading styles and
 * field instructions, absorbing a stored table, building its body, refreshing it from headings and
 * taking page numbers from a layout. In a WmlToc, entries and itemParagraphs run in parallel, so
 * entry i is shown by item i. After a refresh or rebind, paragraph indexes count the paragraphs of
 * the whole document, the table's own title and items included, so building the body shifts the
 * headings behind it. Hence the order ensureBody, rebindHeadings, syncPageNumbers, where the last
 * one finds an entry's laid-out lines by that index.
 */
#include "office_engine/word/word_toc.h"

#include "office_engine/base/text_trim.h"
#include "office_engine/word/laid_out_document.h"
#include "office_engine/word/word_link.h"
#include "tests/office_engine/word/wml_test_util.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

using testing::dump;
using testing::para;
using testing::paragraphOf;
using testing::run;

// Sets the level in the properties and no style, whereas styledPara sets a style and no level; the
// refresh test needs both ways of marking a heading.
std::shared_ptr<WmlParagraph> heading(std::u16string text, int level) {
    auto paragraph = para(std::move(text));
    paragraph->properties->headingLevel = level;
    return paragraph;
}

std::shared_ptr<WmlParagraph> styledPara(std::u16string text, std::u16string style) {
    auto paragraph = para(std::move(text));
    paragraph->properties->styleId = std::move(style);
    return paragraph;
}

TEST(WordToc, StyleRecognition) {
    // Each id goes through both functions, so a heading style must also not pass for a table
    // style. Levels are one digit: Heading10 and Heading0 give nothing, while TOC0 gives 0. Case
    // is not ignored in general: Heading and heading match but HEADING2 does not, and TOC and toc
    // match but Toc3 does not.
    const struct {
        std::optional<std::u16string> id;
        std::optional<int> heading;
        std::optional<int> toc;
    } cases[] = {
        {u"Heading 2", 2, std::nullopt},
        {u"heading2", 2, std::nullopt},
        {u"\u0639\u0646\u0648\u0627\u0646 3", 3, std::nullopt},
        {u"HEADING2", std::nullopt, std::nullopt},
        {u"Heading10", std::nullopt, std::nullopt},
        {u"Heading0", std::nullopt, std::nullopt},
        {u" Heading1 ", 1, std::nullopt},
        {u"TOC3", std::nullopt, 3},
        {u"toc3", std::nullopt, 3},
        {u"Toc3", std::nullopt, std::nullopt},
        {u"TOC0", std::nullopt, 0},
        {u"", std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf16ToUtf8(c.id.value_or(u"(null)")));
        std::optional<std::u16string_view> id;
        if (c.id) id = *c.id;
        EXPECT_EQ(WordToc::headingLevelFromStyle(id), c.heading);
        EXPECT_EQ(WordToc::tocLevelFromStyle(id), c.toc);
    }
    EXPECT_TRUE(WordToc::isTocHeadingStyle(u" TOC Heading "));
    EXPECT_TRUE(WordToc::isTocHeadingStyle(u"TOCHeading"));
    EXPECT_FALSE(WordToc::isTocHeadingStyle(std::nullopt));
    // The lower-case field name counts too. PAGEREF has the letters Toc in its argument but is a
    // different field.
    EXPECT_TRUE(WordToc::isTocInstruction(u" toc \\o \"1-3\" "));
    EXPECT_FALSE(WordToc::isTocInstruction(u" PAGEREF _Toc12 "));
    EXPECT_FALSE(WordToc::isTocInstruction(std::nullopt));
}

TEST(WordToc, RangeFromInstruction) {
    // The numbers of the \o switch are held to 1 to 9, and the end is not below the start: 0-12
    // becomes 1-9, and 4-2 becomes 4-4. An end too large for an int counts as 9, and a missing
    // switch or instruction gives 1-3.
    const struct {
        std::optional<std::u16string> instruction;
        std::pair<int, int> range;
    } cases[] = {
        {u" TOC \\o \"2-5\" \\h ", {2, 5}},
        {u" TOC \\o \"0-12\" ", {1, 9}},
        {u" TOC \\o \"4-2\" ", {4, 4}},
        {u" TOC \\o  \" 2 - 3\" ", {1, 3}}, // blanks inside the quotes before the first number do not match
        {u" TOC \\o \"2 - 3\" ", {2, 3}},
        {u" TOC \\h ", {1, 3}},
        {u" TOC \\o \"1-99999999999999999999\" ", {1, 9}},
        {std::nullopt, {1, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf16ToUtf8(c.instruction.value_or(u"(null)")));
        std::optional<std::u16string_view> in;
        if (c.instruction) in = *c.instruction;
        EXPECT_EQ(WordToc::rangeFromInstruction(in), c.range);
    }
}

TEST(WordToc, AbsorbResult) {
    WmlToc toc(1, 3);
    auto title = styledPara(u" Contents ", u"TOCHeading");
    auto opener = styledPara(u"", u"TOC1");
    opener->properties->fieldInstruction = u" TOC \\o \"1-3\" ";
    // The tab splits the line even though it sits in a run of its own: Introduction becomes the
    // text and 4 the page.
    auto first = paragraphOf({run(u"Introduction", true), run(u"\t"), run(u"4")});
    first->properties->styleId = u"TOC1";
    auto noPage = para(u"Scope");
    // Without a TOC style the level comes from the indent; 36 is also what ensureBody gives a
    // level 3 item in the next test.
    auto indented = para(u"Details\t12");
    indented->properties->indent.left = 36;
    auto blank = para(u"  ");
    auto onlyNumber = para(u" 7");
    // The paragraphs go in one by one, in document order. The title is stored apart, the opener
    // (which carries the instruction but no text) and the blank one add nothing, and the other
    // four become entries.
    for (const auto& p : {title, opener, first, noPage, indented, blank, onlyNumber}) WordToc::absorbResult(toc, p);

    EXPECT_EQ(toc.title, u"Contents");
    EXPECT_EQ(toc.titleParagraph, title);
    ASSERT_EQ(toc.entries.size(), 4u);
    EXPECT_EQ(toc.entries[0].text, u"Introduction");
    EXPECT_EQ(toc.entries[0].page, 4);
    EXPECT_EQ(toc.entries[0].level, 1);
    EXPECT_EQ(dump(*first), "*Introduction*"); // cut to the entry text, formatting kept
    EXPECT_EQ(toc.entries[1].text, u"Scope");
    EXPECT_EQ(toc.entries[1].page, 1);
    // Here the index is the entry's position in the table; refresh and rebindHeadings set it to a
    // place in the document.
    EXPECT_EQ(toc.entries[1].paragraphIndex, 1);
    EXPECT_EQ(toc.entries[2].text, u"Details");
    EXPECT_EQ(toc.entries[2].level, 3);
    EXPECT_EQ(toc.entries[2].page, 12);
    // With nothing in front of it, the number is the entry's text and not a page.
    EXPECT_EQ(toc.entries[3].text, u"7");
    ASSERT_EQ(toc.itemParagraphs.size(), 4u);
    EXPECT_EQ(toc.itemParagraphs[0], first);
}

TEST(WordToc, EntryParagraphsAndBody) {
    // The entry fields are text, level, paragraph index and page, so Two is a level 3 entry on
    // page 2.
    WmlToc toc(1, 3, u"Contents", {{u"One", 1, 0, 1}, {u"Two", 3, 1, 2}});
    WordToc::ensureBody(toc);
    ASSERT_EQ(toc.itemParagraphs.size(), 2u);
    const auto& second = *toc.itemParagraphs[1];
    EXPECT_EQ(second.properties->styleId, u"TOC3");
    EXPECT_EQ(second.properties->indent.left, 36);
    EXPECT_EQ(second.properties->spacingAfter, 4);
    EXPECT_EQ(wmlAs<WmlRun>(second.inlines.at(0))->properties->color, u"2E75B6");
    WordToc::ensureBody(toc); // already built
    EXPECT_EQ(toc.itemParagraphs.size(), 2u);
}

TEST(WordToc, RefreshCollectsHeadingsInRange) {
    auto toc = std::make_shared<WmlToc>(1, 2);
    toc->entries.push_back({u"Intro", 1, 5, 7});
    toc->entries.push_back({u"Old name", 2, 6, 9});
    // The blanks around Intro are trimmed before it is matched with the old entry, and level 4
    // lies outside the range 1 to 2.
    auto h1 = heading(u" Intro ", 1), h2 = heading(u"New name", 2), h4 = heading(u"Deep", 4);
    auto inCell = heading(u"In a cell", 2);
    // The TOC style outweighs the heading level, so this paragraph is not collected although level
    // 1 is in range.
    auto tocStyled = styledPara(u"Styled entry", u"TOC2");
    tocStyled->properties->headingLevel = 1;
    auto empty = heading(u"  ", 1);
    // No level is set here; the style name supplies level 2.
    auto byStyle = styledPara(u"By style", u"Heading 2");
    h2->properties->bookmarkName = u"_Heading2_New";
    auto document = testing::documentOf(
        {toc, h1, h2, h4, testing::tableOf({{testing::cellOf({inCell})}}), tocStyled, empty, byStyle});
    WordToc::refreshEmpty(*document); // has entries: untouched
    EXPECT_EQ(toc->entries.size(), 2u);
    WordToc::refresh(*toc, *document);

    std::vector<std::u16string> texts;
    for (const auto& e : toc->entries) texts.push_back(e.text);
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"Intro", u"New name", u"In a cell", u"By style"}));
    EXPECT_EQ(toc->entries[0].page, 7); // unchanged heading keeps its page
    EXPECT_EQ(toc->entries[1].page, 1); // renamed heading starts again
    // Paragraph indexes count the new items: title, 4 items, then Intro at 5.
    EXPECT_EQ(toc->entries[0].paragraphIndex, 5);
    auto all = document->paragraphs().toVector();
    for (const auto& e : toc->entries) EXPECT_EQ(trim16(all.at(size_t(e.paragraphIndex))->text()), e.text);
    ASSERT_EQ(toc->itemParagraphs.size(), 4u);
    EXPECT_EQ(wmlAs<WmlRun>(toc->itemParagraphs[1]->inlines[0])->hyperlink->anchor, u"_Heading2_New");
    // h1 has no bookmark name, so its link falls back to the heading text.
    EXPECT_EQ(wmlAs<WmlRun>(toc->itemParagraphs[0]->inlines[0])->hyperlink->anchor, u"Intro");
    EXPECT_TRUE(WordToc::isInsideToc(*document, *toc->itemParagraphs[2]));
    // h1 reads the same as the first item, so the answer must depend on the paragraph itself and
    // not on its text.
    EXPECT_FALSE(WordToc::isInsideToc(*document, *h1));

    // Refreshing again does not collect the table's own items.
    WordToc::refresh(*toc, *document);
    EXPECT_EQ(toc->entries.size(), 4u);
}

TEST(WordToc, RebindAndSyncPageNumbers) {
    // The indexes 0 and 1 do not point at the headings yet; rebindHeadings replaces them.
    auto toc =
        std::make_shared<WmlToc>(1, 3, u"Contents", std::vector<WmlTocEntry>{{u"Alpha", 1, 0, 1}, {u"Beta", 2, 1, 1}});
    WordToc::ensureBody(*toc);
    auto alpha = heading(u"Alpha", 1), beta = heading(u"Beta", 2);
    auto document = testing::documentOf({toc, para(u"intro"), alpha, para(u"text"), beta});
    // Has to run before rebindHeadings, which points the item links at the bookmark names.
    WordLink::ensureHeadingBookmarks(*document);
    WordToc::rebindHeadings(*document);
    // Title 0, items 1-2, intro 3, Alpha 4, text 5, Beta 6.
    EXPECT_EQ(toc->entries[0].paragraphIndex, 4);
    EXPECT_EQ(toc->entries[1].paragraphIndex, 6);
    auto link = wmlAs<WmlRun>(toc->itemParagraphs[1]->inlines[0])->hyperlink;
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->anchor, beta->properties->bookmarkName);

    auto line = [](int paragraphIndex) {
        LaidOutLine l;
        l.paragraphIndex = paragraphIndex;
        return l;
    };
    LaidOutDocument laidOut;
    auto page0 = std::make_shared<LaidOutPage>();
    page0->index = 0;
    // Alpha, paragraph 4, has lines on both pages and the first one counts, so page index 0 gives
    // page 1; Beta, paragraph 6, gets 1 + 1 = 2. The line with -1 belongs to no paragraph and must
    // not match an entry.
    page0->lines = {line(-1), line(0), line(1), line(2), line(3), line(4)};
    auto page1 = std::make_shared<LaidOutPage>();
    page1->index = 1;
    page1->lines = {line(4), line(5), line(6)};
    laidOut.pages = {page0, page1};
    EXPECT_TRUE(WordToc::syncPageNumbers(*document, laidOut));
    EXPECT_EQ(toc->entries[0].page, 1);
    EXPECT_EQ(toc->entries[1].page, 2);
    // The result tells whether a page number changed, so a second run over the same layout returns
    // false.
    EXPECT_FALSE(WordToc::syncPageNumbers(*document, laidOut));

    // Beta moves to a third page.
    auto page2 = std::make_shared<LaidOutPage>();
    page2->index = 2;
    page2->lines = {line(6)};
    page1->lines = {line(5)};
    laidOut.pages.push_back(page2);
    EXPECT_TRUE(WordToc::syncPageNumbers(*document, laidOut));
    EXPECT_EQ(toc->entries[1].page, 3);
    // A heading without any line keeps its page.
    page2->lines.clear();
    EXPECT_FALSE(WordToc::syncPageNumbers(*document, laidOut));
    EXPECT_EQ(toc->entries[1].page, 3);
}

TEST(WordToc, EntryGeometry) {
    // The values fit the edge less both other arguments: 400 - 0 - 20 = 380 for the number, with
    // the leader ending 4 before it at 376. With 300 and 200 the difference is -100, and both
    // functions return 0.
    EXPECT_EQ(WordToc::leaderEndX(0, 20, 400), 376);
    EXPECT_EQ(WordToc::pageNumberX(0, 20, 400), 380);
    EXPECT_EQ(WordToc::leaderEndX(300, 200, 400), 0);
    EXPECT_EQ(WordToc::pageNumberX(300, 200, 400), 0);
    EXPECT_EQ(WordToc::pageNumberX(0, 0, -5), 0); // a negative edge: the floor wins
}

} // namespace
} // namespace kivo
