/*
 * Builds small documents in memory, lays them out and checks which page, column and position each
 * paragraph lands on. The helpers form a chain: paragraphs and breaks go into sections, sections
 * into a document, layOut runs a new engine over it, and pageStarts, text and dump reduce the
 * result to values that compare easily. Layouts through layOut leave fields alone, so the field
 * test calls the engine itself. Paragraph indexes run over the whole document, across sections and
 * into tables, and several expected positions rest on default page margins of 72 points.
 */
#include "office_engine/word/layout/word_layout_engine.h"

#include "office_engine/base/utf8_text.h"
#include "tests/office_engine/word/wml_test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace kivo {
namespace {

using testing::para;
using testing::paragraphOf;
using testing::run;

using Sections = std::vector<std::shared_ptr<WmlSection>>;

// Makes a new object on each call, so no two paragraphs in a test share a break.
std::shared_ptr<WmlBreak> pageBreak() {
    return std::make_shared<WmlBreak>(WmlBreakType::page);
}
std::shared_ptr<WmlBreak> columnBreak() {
    return std::make_shared<WmlBreak>(WmlBreakType::column);
}

// Has no text, hence no line: a page that only this paragraph holds shows as -1 in pageStarts.
std::shared_ptr<WmlParagraph> breakOnly() {
    return paragraphOf({pageBreak()});
}

// Empty text gives a paragraph without any runs, which makes a blank paragraph that still forces a
// page.
std::shared_ptr<WmlParagraph> pageBreakBefore(std::u16string text) {
    auto paragraph = text.empty() ? paragraphOf({}) : para(std::move(text));
    paragraph->properties->pageBreakBefore = true;
    return paragraph;
}

// A paragraph of one line exactly `height` points high, with no spacing around it.
std::shared_ptr<WmlParagraph> tall(std::u16string text, double height) {
    auto paragraph = para(std::move(text));
    // The exact rule takes the height from lineSpacing instead of the font, so expected positions
    // can be worked out by hand. The text has to be short enough not to wrap, or the paragraph
    // would be a multiple of that height.
    paragraph->properties->lineSpacingRule = WmlLineSpacingRule::exact;
    paragraph->properties->lineSpacing = height;
    // Without this the default spacing would be added below the line and shift what follows.
    paragraph->properties->spacingAfter = 0;
    return paragraph;
}

// The break kind says how this section starts, not how it ends, so on a first section it has no
// section before it to break from.
std::shared_ptr<WmlSection> sectionOf(WmlBlockList blocks, WmlSectionBreakKind kind = WmlSectionBreakKind::nextPage,
                                      int columns = 1) {
    auto section = std::make_shared<WmlSection>(std::move(blocks));
    section->breakKind = kind;
    section->columns = columns;
    return section;
}

std::shared_ptr<WmlDocument> documentOf(Sections sections) {
    return std::make_shared<WmlDocument>(WalkedList<std::shared_ptr<WmlSection>>(std::move(sections)));
}

// Options are taken by value, so turning field updates off does not touch the caller's copy. Each
// call has its own engine, which means that earlier pages can reach a layout only through
// options.reuse.
std::shared_ptr<LaidOutDocument> layOut(const std::shared_ptr<WmlDocument>& document,
                                        WordLayoutEngine::Options options = {}) {
    options.updateFields = false;
    WordLayoutEngine engine;
    return engine.layout(document, options);
}

// The paragraph index of each page's first line, -1 for a page without lines.
std::vector<int> pageStarts(const LaidOutDocument& laidOut) {
    std::vector<int> starts;
    // The first line may continue a paragraph from the page before, in which case the same index
    // appears twice in a row.
    for (const auto& page : laidOut.pages) starts.push_back(page->lines.empty() ? -1 : page->lines[0].paragraphIndex);
    return starts;
}

// Rebuilds the text from the glyphs, in the order they stand in the line, so it shows what is
// drawn and not what the paragraph stores.
std::string text(const LaidOutLine& line) {
    std::u32string out;
    for (const auto& g : line.glyphs) out += g.glyph.codePoint;
    std::string utf8;
    for (char32_t c : out) utf8 += char(c); // the tests use ASCII
    return utf8;
}

// Everything a layout decides, as text, so that two layouts compare as strings.
std::string dump(const LaidOutDocument& laidOut) {
    // Numbers print with the stream's default six significant digits, so smaller differences do
    // not show.
    std::ostringstream out;
    for (const auto& page : laidOut.pages) {
        // Both section indexes are written because a continuous section can share a page: "s1/0"
        // is a page begun by section 0 and last used by section 1.
        out << "page " << page->index << " s" << page->sectionIndex << "/" << page->firstSectionIndex << " "
            << page->width << "x" << page->height << "\n";
        for (const auto& line : page->lines) {
            out << "  line p" << line.paragraphIndex << " @" << line.pageIndex << " " << line.x << "," << line.y << " "
                << line.width << "x" << line.height << " '" << text(line) << "'";
            // Each glyph's x is included, so a change of spacing inside a line shows even when the
            // line's width stays the same.
            for (const auto& g : line.glyphs) out << " " << g.x;
            out << "\n";
        }
        for (const auto& box : page->boxes)
            out << "  box " << int(box.kind) << " " << box.x << "," << box.y << " " << box.width << "x" << box.height
                << " p" << box.paragraphIndex.value_or(-1) << "\n";
    }
    return out.str();
}

// Each case lists the first paragraph of every expected page, which checks the page count and the
// placement together. A value of -1 is a page without lines, left by a break, by blank paragraphs
// or by the parity of a section.
TEST(WordLayoutEngine, BreaksAndSections) {
    // Calls make once for each block, so the blocks are separate objects and not one paragraph
    // listed n times.
    auto repeat = [](int n, const std::function<std::shared_ptr<WmlBlock>()>& make) {
        WmlBlockList blocks;
        for (int i = 0; i < n; ++i) blocks.push_back(make());
        return blocks;
    };
    // The sections are built by a function when the case runs, not when the table is set up, so
    // each case starts with its own document.
    const struct {
        const char* name;
        std::function<Sections()> make;
        std::vector<int> starts; // first paragraph of each page
    } cases[] = {
        {"empty body", [] { return Sections{sectionOf({})}; }, {-1}},
        {"blank paragraphs only", [&] { return Sections{sectionOf(repeat(5, [] { return para(u""); }))}; }, {-1}},
        // A page break ends the page only when it holds something; the break-only paragraph then
        // holds the next one, so that a following break starts another page.
        {"one break-only paragraph", [&] { return Sections{sectionOf(repeat(1, breakOnly))}; }, {-1}},
        {"two break-only paragraphs", [&] { return Sections{sectionOf(repeat(2, breakOnly))}; }, {-1, -1}},
        {"five break-only paragraphs",
         [&] { return Sections{sectionOf(repeat(5, breakOnly))}; },
         {-1, -1, -1, -1, -1}},
        {"one paragraph of three page breaks",
         [] {
             // Several breaks in one paragraph do not add up: three here give one page, while
             // separate break-only paragraphs give a page each.
             return Sections{sectionOf({paragraphOf({pageBreak(), pageBreak(), pageBreak()})})};
         },
         {-1}},
        {"break before text at the top of a page the text above filled",
         [] {
             // The first line fits, its spacing after does not: the flow is at the next page's top.
             auto first = tall(u"A", 690);
             // The line of 690 fits and 690 + 10 = 700 does not, so the case depends on a default
             // body height from 690 up to just below 700 points.
             first->properties->spacingAfter = 10;
             return Sections{sectionOf({first, paragraphOf({pageBreak(), run(u"x")})})};
         },
         {0, 1}},
        {"break before text at the top of a new section's page",
         [] {
             // The new section has already opened page 1, which is still empty, so the leading
             // break adds nothing. The index goes on across sections, which makes x paragraph 1.
             return Sections{sectionOf({para(u"A")}), sectionOf({paragraphOf({pageBreak(), run(u"x")})})};
         },
         {0, 1}},
        {"A, break, break, B",
         [] {
             // A fills page 0. The first break moves on to page 1 and holds it, the second finds
             // that page held and moves on to page 2, where B is paragraph 3.
             return Sections{sectionOf({para(u"A"), breakOnly(), breakOnly(), para(u"B")})};
         },
         {0, -1, 3}},
        {"A, two blank pageBreakBefore paragraphs, B",
         [] {
             // Blank paragraphs that ask for a new page act like the break-only ones above: the
             // first holds page 1, so the second starts page 2.
             return Sections{sectionOf({para(u"A"), pageBreakBefore(u""), pageBreakBefore(u""), para(u"B")})};
         },
         {0, -1, 3}},
        {"pageBreakBefore on the first paragraph",
         [] {
             // Nothing stands before A, so there is no page to end and no blank one in front.
             return Sections{sectionOf({pageBreakBefore(u"A"), para(u"B")})};
         },
         {0}},
        {"pageBreakBefore after a break-only paragraph",
         [] {
             // The break-only paragraph holds page 1 although it shows no line, so B goes on to
             // page 2.
             return Sections{sectionOf({para(u"A"), breakOnly(), pageBreakBefore(u"B")})};
         },
         {0, -1, 2}},
        {"pageBreakBefore at the top of a page",
         [] {
             // The first line fits, its spacing after does not: the flow is at the next page's top.
             auto first = tall(u"A", 690);
             first->properties->spacingAfter = 10;
             return Sections{sectionOf({first, pageBreakBefore(u"B")})};
         },
         {0, 1}},
        {"break in the middle of the text moves the paragraph",
         [] {
             // The line is not split at the break: x and y go to the next page together, because A
             // already occupies this one.
             return Sections{sectionOf({para(u"A"), paragraphOf({run(u"x"), pageBreak(), run(u"y")})})};
         },
         {0, 1}},
        {"break after text on an empty page stays",
         [] {
             // The page is still empty when the paragraph arrives, so the break has nothing to end
             // and both parts stay.
             return Sections{sectionOf({paragraphOf({run(u"x"), pageBreak(), run(u"y")})})};
         },
         {0}},
        {"break before text, then text",
         [] {
             return Sections{sectionOf({para(u"A"), paragraphOf({pageBreak(), run(u"x")})})};
         },
         {0, 1}},
        {"column break, one column",
         [] {
             // With one column there is no next column, so the break leads to the next page.
             return Sections{sectionOf({para(u"A"), paragraphOf({columnBreak(), run(u"B")})})};
         },
         {0, 1}},
        {"column break, two columns",
         [] {
             // The second column is on the same page, so only one page start is expected; the
             // column position has a test of its own below.
             return Sections{sectionOf({para(u"A"), paragraphOf({columnBreak(), run(u"B")})}, {}, 2)};
         },
         {0}},
        {"column break wins over a page break",
         [] {
             // Had the page break counted, B would open a second page. One page start means that
             // only the column break took effect.
             return Sections{sectionOf({para(u"A"), paragraphOf({pageBreak(), columnBreak(), run(u"B")})}, {}, 2)};
         },
         {0}},
        {"oddPage after one page",
         [] {
             // A is on page 1 and the next page would be number 2, so an empty page is put in and
             // B lands on page 3.
             return Sections{sectionOf({para(u"A")}), sectionOf({para(u"B")}, WmlSectionBreakKind::oddPage)};
         },
         {0, -1, 1}},
        {"oddPage after two pages",
         [] {
             // Two pages are used and the next is number 3, already odd, so no empty page is
             // needed.
             return Sections{sectionOf({para(u"A"), pageBreakBefore(u"A2")}),
                             sectionOf({para(u"B")}, WmlSectionBreakKind::oddPage)};
         },
         {0, 1, 2}},
        {"evenPage after two pages",
         [] {
             // The next page would be number 3, so an empty one goes in and B starts on page 4.
             return Sections{sectionOf({para(u"A"), pageBreakBefore(u"A2")}),
                             sectionOf({para(u"B")}, WmlSectionBreakKind::evenPage)};
         },
         {0, 1, -1, 2}},
        {"evenPage after one page",
         [] {
             return Sections{sectionOf({para(u"A")}), sectionOf({para(u"B")}, WmlSectionBreakKind::evenPage)};
         },
         {0, 1}},
        {"nextPage section",
         [] {
             return Sections{sectionOf({para(u"A")}), sectionOf({para(u"B")})};
         },
         {0, 1}},
        {"continuous section",
         [] {
             return Sections{sectionOf({para(u"A")}), sectionOf({para(u"B")}, WmlSectionBreakKind::continuous)};
         },
         {0}},
        {"section of blank paragraphs",
         [] {
             // A section with only blank paragraphs takes no page of its own, but its two
             // paragraphs still count, so B has index 3.
             return Sections{sectionOf({para(u"A")}), sectionOf({para(u""), para(u" ")}), sectionOf({para(u"B")})};
         },
         {0, 3}},
        {"continuous section after a page held by a break",
         [] {
             // The break leaves page 1 held but without lines, and the blank continuous section
             // stays on it instead of adding a third page.
             return Sections{sectionOf({para(u"A"), breakOnly()}),
                             sectionOf({para(u"")}, WmlSectionBreakKind::continuous)};
         },
         {0, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto laidOut = layOut(documentOf(c.make()));
        EXPECT_EQ(pageStarts(*laidOut), c.starts);
        for (size_t i = 0; i < laidOut->pages.size(); ++i) {
            // Page indexes must equal positions in the list, including the empty pages put in for
            // parity, and each line must name the page that holds it.
            EXPECT_EQ(laidOut->pages[i]->index, int(i));
            for (const auto& line : laidOut->pages[i]->lines) EXPECT_EQ(line.pageIndex, int(i));
        }
    }
}

TEST(WordLayoutEngine, BreakInsideTextKeepsTheParagraphTogether) {
    auto laidOut = layOut(documentOf({sectionOf({para(u"A"), paragraphOf({run(u"x"), pageBreak(), run(u"y")})})}));
    ASSERT_EQ(laidOut->pages.size(), 2u);
    ASSERT_EQ(laidOut->pages[1]->lines.size(), 1u);
    // The break itself leaves no glyph, and both runs share a single line.
    EXPECT_EQ(text(laidOut->pages[1]->lines[0]), "xy");
}

TEST(WordLayoutEngine, ColumnBreakInTwoColumnsGoesToTheSecondColumnTop) {
    auto section = sectionOf({para(u"A"), paragraphOf({columnBreak(), run(u"B")})}, WmlSectionBreakKind::nextPage, 2);
    auto laidOut = layOut(documentOf({section}));
    ASSERT_EQ(laidOut->pages.size(), 1u);
    const auto& lines = laidOut->pages[0]->lines;
    ASSERT_EQ(lines.size(), 2u);
    // Column numbers start at 0, so 1 is the second column. The checks on origin and width show
    // that the line was broken for that column and not just moved there.
    EXPECT_DOUBLE_EQ(lines[1].x, section->columnOriginX(1));
    EXPECT_DOUBLE_EQ(lines[1].y, section->margins.top);
    EXPECT_DOUBLE_EQ(lines[1].originX, section->columnOriginX(1));
    EXPECT_DOUBLE_EQ(lines[1].maxWidth, section->columnWidth());
}

TEST(WordLayoutEngine, ContinuousSectionGoesOnBelowTheContent) {
    auto second = sectionOf({tall(u"B", 20)}, WmlSectionBreakKind::continuous);
    // Another page size than the first section's makes it visible which of the two decides the
    // shared page.
    second->pageSize = {600, 800};
    // The first section's line runs from the top margin (72) down to 400.
    auto laidOut = layOut(documentOf({sectionOf({tall(u"A", 328)}), second}));
    ASSERT_EQ(laidOut->pages.size(), 1u);
    const auto& page = *laidOut->pages[0];
    // The shared page carries the index and size of the last section placed on it, while
    // firstSectionIndex keeps the one that began it.
    EXPECT_EQ(page.sectionIndex, 1);
    EXPECT_EQ(page.firstSectionIndex, 0);
    EXPECT_EQ(page.width, 600);
    ASSERT_EQ(page.lines.size(), 2u);
    // The line starts right below the first: 72 + 328 = 400, with no spacing between the sections.
    EXPECT_DOUBLE_EQ(page.lines[1].y, 400);
    EXPECT_EQ(page.lines[1].paragraphIndex, 1);
}

TEST(WordLayoutEngine, ColumnSeparatorOnEveryPage) {
    WmlBlockList blocks;
    // 120 short paragraphs are enough to fill both columns of a page and run on to another, which
    // the assertion on the page count confirms.
    for (int i = 0; i < 120; ++i) blocks.push_back(para(u"Line " + utf8ToUtf16(std::to_string(i))));
    auto section = sectionOf(std::move(blocks), WmlSectionBreakKind::nextPage, 2);
    section->columnSeparator = true;
    auto laidOut = layOut(documentOf({section}));
    ASSERT_GE(laidOut->pages.size(), 2u);
    for (const auto& page : laidOut->pages) {
        int rules = 0;
        for (const auto& box : page->boxes) {
            if (box.kind != LaidOutBoxKind::columnSep) continue;
            ++rules;
            EXPECT_DOUBLE_EQ(box.width, 0.7);
            // The rule's left edge is 18 points to the right of the first column, whose left edge
            // is at the 72 point margin.
            EXPECT_DOUBLE_EQ(box.x, 72 + section->columnWidth() + 18);
            EXPECT_DOUBLE_EQ(box.y, 72);
            // The rule covers the full body height, the page less the top and bottom margins of 72
            // each, however far the text reaches.
            EXPECT_DOUBLE_EQ(box.height, section->pageSize.height - 144);
            EXPECT_EQ(box.fillColor, u"B0B0B0");
        }
        // Two columns have one gap between them, so one rule is expected on each page, the last
        // included.
        EXPECT_EQ(rules, 1);
    }
    // Lines fill the first column before the second.
    const auto& first = laidOut->pages[0]->lines;
    EXPECT_DOUBLE_EQ(first.front().x, 72);
    EXPECT_DOUBLE_EQ(first.back().x, section->columnOriginX(1));
}

TEST(WordLayoutEngine, ParagraphIndexesFollowTheDocumentsParagraphs) {
    using testing::cellOf;
    using testing::tableOf;
    // The nested table sits after o1 in the first outer cell, so its paragraphs have to be counted
    // before the second cell's o2.
    auto inner = tableOf({{cellOf({para(u"i1"), para(u"i2")})}});
    auto outer = tableOf({{cellOf({para(u"o1"), inner}), cellOf({para(u"o2")})}});
    auto toc = std::make_shared<WmlToc>(1, 3);
    toc->entries.push_back(WmlTocEntry{u"Intro", 1, 0, 1});
    toc->entries.push_back(WmlTocEntry{u"End", 1, 0, 2});
    auto frame = std::make_shared<WmlFrame>(0, 0, 100, 100, WmlFrameAnchor::page, WmlFrameWrap::none, std::nullopt,
                                            std::nullopt, WmlBlockList{para(u"f1")});
    auto document =
        documentOf({sectionOf({para(u"A"), outer, para(u"B"), toc, para(u"C")}), sectionOf({frame, para(u"D")})});
    auto laidOut = layOut(document);

    // The table of contents gets its entry paragraphs during the layout; the indexes count them.
    std::vector<std::u16string> order;
    // Must be read after the layout: before it, the contents' paragraphs are not yet there and the
    // indexes behind them would not match.
    for (const auto& paragraph : document->paragraphs()) order.push_back(paragraph->text());
    std::vector<std::pair<int, std::string>> seen;
    for (const auto& page : laidOut->pages)
        for (const auto& line : page->lines) seen.emplace_back(line.paragraphIndex, text(line));
    // A, o1, i1, i2 (the nested table inside the first cell), o2, B, the title and two items, C, f1, D.
    ASSERT_EQ(seen.size(), 12u);
    for (const auto& [index, content] : seen) {
        SCOPED_TRACE(content);
        ASSERT_LT(size_t(index), order.size());
        // Compares the drawn characters with the paragraph at that index, so an index off by one
        // is caught wherever neighbouring texts differ.
        EXPECT_EQ(utf16ToUtf8(order[size_t(index)]), content);
    }
    EXPECT_EQ(seen[2].second, "i1");
    EXPECT_EQ(seen[5].second, "B");
    // A is 0, o1 is 1, i1 and i2 are 2 and 3, o2 is 4, which leaves 5 for B.
    EXPECT_EQ(seen[5].first, 1 + 4); // after "A", the outer table's two and the nested table's two
}

// A relayout must not be distinguishable from a full layout, whichever section it starts from. The
// documents mix section kinds because a continuous section shares its first page with the one
// before, and parity sections depend on how many pages come earlier.
TEST(WordLayoutEngine, ReuseEqualsAFullLayout) {
    auto body = [](const std::string& name, int count) {
        WmlBlockList blocks;
        for (int i = 0; i < count; ++i) blocks.push_back(para(utf8ToUtf16(name + " paragraph " + std::to_string(i))));
        return blocks;
    };
    using K = WmlSectionBreakKind;
    const struct {
        const char* name;
        std::function<Sections()> make;
    } documents[] = {
        {"next-page sections",
         [&] {
             return Sections{sectionOf(body("a", 60)), sectionOf(body("b", 3)), sectionOf(body("c", 70))};
         }},
        {"continuous and parity sections",
         [&] {
             return Sections{sectionOf(body("a", 5)),
                             sectionOf(body("b", 40)),
                             sectionOf(body("c", 4), K::continuous),
                             sectionOf(body("d", 3), K::oddPage),
                             sectionOf(body("e", 2), K::continuous),
                             sectionOf(body("f", 2), K::evenPage)};
         }},
        {"an empty section before a continuous one",
         [&] {
             // The blank section shows no lines, so the continuous one after it tests where a
             // relayout starts when the section just before it left nothing to continue below.
             return Sections{sectionOf(body("a", 40)), sectionOf({para(u"")}), sectionOf(body("c", 4), K::continuous),
                             sectionOf(body("d", 3))};
         }},
    };
    for (const auto& d : documents) {
        SCOPED_TRACE(d.name);
        auto document = documentOf(d.make());
        auto full = layOut(document);
        std::string expected = dump(*full);
        // Goes past the valid range on both sides: with three sections k runs from -1 to 4. Starts
        // outside the document have to give the full layout as well.
        for (int k = -1; k <= int(document->sections.size()) + 1; ++k) {
            SCOPED_TRACE(k);
            WordLayoutEngine::Options options;
            options.fromSectionIndex = k;
            // The same full layout serves every round, so damage done to it in one would spoil the
            // next; the second expectation below watches for that.
            options.reuse = full.get();
            auto again = layOut(document, options);
            EXPECT_EQ(dump(*again), expected);
            EXPECT_EQ(dump(*full), expected); // no page of the reused layout changed
        }
    }
}

// Section 2 goes on below B on the page that section 1 began, so a relayout asked to start at 2
// has to go back to the start of that page.
TEST(WordLayoutEngine, ReuseOntoAContinuousSectionStartsWhereItsPageBegan) {
    using K = WmlSectionBreakKind;
    auto document =
        documentOf({sectionOf({para(u"A")}), sectionOf({para(u"B")}), sectionOf({para(u"C")}, K::continuous)});
    auto full = layOut(document);
    ASSERT_EQ(full->pages.size(), 2u);
    WordLayoutEngine::Options options;
    options.fromSectionIndex = 2;
    options.reuse = full.get();
    auto again = layOut(document, options);
    ASSERT_EQ(again->pages.size(), 2u);
    // Pointer comparison, not content: it proves which pages were taken over and which were made
    // again.
    EXPECT_EQ(again->pages[0], full->pages[0]); // section 0's page is the same object
    EXPECT_NE(again->pages[1], full->pages[1]); // section 1's page, shared with section 2, is made again
    EXPECT_EQ(dump(*again), dump(*full));

    // A reuse source without a page before the start lays everything out again.
    LaidOutDocument none;
    // Options still ask for section 2, but an empty source has no pages to take over.
    options.reuse = &none;
    EXPECT_EQ(dump(*layOut(document, options)), dump(*full));
}

TEST(WordLayoutEngine, TinyPagesStayBounded) {
    WmlBlockList blocks;
    for (int i = 0; i < 1000; ++i) blocks.push_back(para(u"Tiny page text"));
    auto section = sectionOf(std::move(blocks));
    // Smaller than the default margins alone, so no room for text is left on the page.
    section->pageSize = {10, 10};
    auto laidOut = layOut(documentOf({section}));
    // Each line overflows its page, so each takes a page of its own and may push the next one on:
    // at most two pages per line, never an endless run of pages.
    size_t lines = 0;
    for (const auto& page : laidOut->pages) lines += page->lines.size();
    // At least 1000 because no paragraph may be dropped for lack of room; wrapping can only raise
    // the number.
    EXPECT_GE(lines, 1000u);
    // With exactly 1000 lines this allows up to 2001 pages.
    EXPECT_LE(laidOut->pages.size(), 2 * lines + 1);
    for (const auto& page : laidOut->pages)
        for (const auto& line : page->lines) EXPECT_GE(line.width, 0);

    // A page of zero width: the break width keeps its 12 pt floor.
    auto narrow = sectionOf({para(u"Narrow page")});
    narrow->pageSize = {0, 800};
    auto thin = layOut(documentOf({narrow}));
    ASSERT_FALSE(thin->pages[0]->lines.empty());
}

// Calls the engine directly because layOut would turn off the field update being tested.
TEST(WordLayoutEngine, FieldsTakeThePageCount) {
    auto numPages = para(u"1");
    // The paragraph starts out showing "1", a wrong count for this document, so the text can match
    // at the end only if the layout rewrote it.
    numPages->properties->fieldInstruction = u" NUMPAGES ";
    // The field's text holds page 1, and each of the two break-only paragraphs opens one more,
    // which makes 3.
    auto document = documentOf({sectionOf({numPages, breakOnly(), breakOnly()})});
    WordLayoutEngine engine;
    auto laidOut = engine.layout(document);
    EXPECT_EQ(laidOut->pages.size(), 3u);
    EXPECT_EQ(numPages->text(), u"3");
    // The engine keeps the document of its last layout and hands back the same object, not a copy.
    EXPECT_EQ(engine.document(), document);
    // A null document is refused with an exception and gives no empty layout.
    EXPECT_THROW(engine.layout(nullptr), ArgumentError);
}

} // namespace
} // namespace kivo
