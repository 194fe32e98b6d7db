/*
 * Checks what surrounds the body text of a page: headers and footers with their fields, tab parts
 * and pictures, footnotes and endnotes, line numbers, and the room these take from the body. Small
 * builders make paragraphs with fields or note references, the shared helpers lay the document
 * out, and the tests read header, footer and note lines through their overlay text, joined with
 * bars. Several values are settled late: the page count depends on the endnotes, and the body's
 * height on the notes cited in it. The tests therefore compare whole pages, also when pages are
 * reused from an earlier layout.
 */
#include "tests/office_engine/word/docx_fixture.h"
#include "tests/office_engine/word/layout/layout_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

namespace kivo {
namespace {

using namespace kivo::testing;

constexpr double kChromePageWidth = 595.28;
constexpr double kChromePageHeight = 841.89;

// A section of `pages` pages, each holding one line.
std::shared_ptr<WmlSection> pagesOf(int pages) {
    WmlBlockList blocks;
    for (int i = 0; i < pages; ++i) {
        // The break comes before each page but the first, so the section ends without a trailing
        // break and has exactly `pages` pages.
        if (i) blocks.push_back(breakParagraph());
        blocks.push_back(para(u"page text"));
    }
    return sectionWith(std::move(blocks));
}

// `result` is the text stored in the file, which the layout is expected to replace; the tests pass
// a value that differs from the right one on at least some pages.
std::shared_ptr<WmlParagraph> field(std::u16string instruction, std::u16string result) {
    auto p = para(std::move(result));
    p->properties->fieldInstruction = std::move(instruction);
    // Searches the stored instruction because the parameter has been moved from by now. Anything
    // without NUMPAGES counts as a page number here, so the helper suits PAGE and NUMPAGES and no
    // other field.
    p->properties->pageNumberField = p->properties->fieldInstruction->find(u"NUMPAGES") == std::u16string::npos;
    return p;
}

std::shared_ptr<WmlNote> note(int id, std::u16string text, bool endnote) {
    return std::make_shared<WmlNote>(id, endnote, std::vector<std::shared_ptr<WmlParagraph>>{para(std::move(text))});
}

// Puts the reference on the paragraph's properties; citing() further down puts it on a run
// instead. The layout has to find both.
std::shared_ptr<WmlParagraph> referring(std::u16string text, int id, bool endnote = false) {
    auto p = para(std::move(text));
    p->properties->noteId = id;
    p->properties->endnoteRef = endnote;
    return p;
}

// Joins the overlay texts with bars, so that a single comparison checks the number of lines, their
// order and their content.
std::string texts(const std::vector<LaidOutLine>& lines) {
    std::string out;
    for (const auto& line : lines) out += (out.empty() ? "" : "|") + overlay(line);
    return out;
}

TEST(PageChrome, HeaderAndFooterText) {
    const struct {
        const char* name;
        std::function<std::shared_ptr<WmlParagraph>()> paragraph;
        int page;
        std::string expected;
    } cases[] = {
        {"a stored page number shows the current page", [] { return para(u"7"); }, 3, "3"},
        {"plain text stays", [] { return para(u"Report 2024"); }, 2, "Report 2024"},
        {"a PAGE field shows the page", [] { return field(u" PAGE ", u"1"); }, 5, "5"},
        {"a NUMPAGES field shows the page count", [] { return field(u" NUMPAGES ", u"1"); }, 2, "6"},
        {"three tab parts", [] { return para(u"Left\tMiddle\tRight"); }, 1, "Left|Middle|Right"},
        {"two tab parts", [] { return para(u"Left\tRight"); }, 1, "Left|Right"},
        {"a part of digits is the page", [] { return para(u"Title\t12"); }, 4, "Title|4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Six pages in every case, which is the 6 the NUMPAGES case expects while it looks at page
        // two.
        auto section = pagesOf(6);
        section->footer = {c.paragraph()};
        auto laidOut = layOutWith(documentWith({section}));
        ASSERT_EQ(laidOut->pages.size(), 6u);
        EXPECT_EQ(texts(laidOut->pages[size_t(c.page - 1)]->footerLines), c.expected);
    }
}

TEST(PageChrome, DateFieldsReadTheClockTheLayoutIsHanded) {
    // A repeatable layout fixes the day: noon UTC keeps the local date in every zone within eleven
    // hours of it.
    FixedEngineEnvironment clock(1'767'268'800'000); // 2026-01-01T12:00:00Z
    auto section = pagesOf(2);
    // The stored date differs from the clock's, so the test fails if the stored result is shown.
    // layOutWith turns updateFields off, and the footer's date is brought up to date all the same.
    auto date = para(u"2020-06-01"); // the form DATE results take
    date->properties->fieldInstruction = u" DATE ";
    section->footer = {date};
    WordLayoutEngine::Options options;
    // The layout gets a plain pointer, so the clock must live until the call returns.
    options.environment = &clock;
    auto laidOut = layOutWith(documentWith({section}), options);
    ASSERT_EQ(laidOut->pages.size(), 2u);
    EXPECT_EQ(texts(laidOut->pages[1]->footerLines), "2026-01-01");
}

TEST(PageChrome, TabPartsStandLeftCentreAndRight) {
    const struct {
        std::u16string text;
        std::vector<WmlJustification> alignments;
    } cases[] = {
        {u"L\tCentre\tRight", {WmlJustification::left, WmlJustification::center, WmlJustification::right}},
        {u"L\tRight", {WmlJustification::left, WmlJustification::right}},
    };
    for (const auto& c : cases) {
        auto section = pagesOf(1);
        section->header = {para(c.text)};
        auto laidOut = layOutWith(documentWith({section}));
        const auto& lines = laidOut->pages[0]->headerLines;
        ASSERT_EQ(lines.size(), c.alignments.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            const auto& line = lines[i];
            EXPECT_EQ(line.justification, c.alignments[i]);
            // The width is an estimate from the number of characters, 0.52 of the 11 pt size for
            // each. "Centre" has 6, so 6 × 11 × 0.52 = 34.32.
            const double w = double(line.overlayText->size()) * 11 * 0.52;
            EXPECT_NEAR(line.width, w, 1e-9);
            // The centre part is centred on the page, not between the margins: (595.28 - 34.32) /
            // 2 = 280.48. The right part ends at the right margin, so "Right", 28.6 wide, starts
            // at 494.68.
            double x = line.justification == WmlJustification::center  ? (kChromePageWidth - w) / 2
                       : line.justification == WmlJustification::right ? kChromePageWidth - 72 - w
                                                                       : 72;
            EXPECT_NEAR(line.x, x, 1e-9);
            // The parts share one y, the header distance of 36; they are separate lines in the
            // list but one row on the page.
            EXPECT_NEAR(line.y, 36, 1e-9);
        }
    }
}

TEST(PageChrome, SizesAndBands) {
    auto sized = [](int halfPoints) {
        auto p = para(u"Header");
        // The cast is unchecked and relies on para() making a run its first inline.
        std::static_pointer_cast<WmlRun>(p->inlines[0])->properties->halfPoints = halfPoints;
        return p;
    };
    // Sizes are clamped to 8 .. 16 pt.
    const struct {
        int halfPoints;
        double size;
    } sizes[] = {{60, 16}, {20, 10}, {10, 8}};
    // 60 half-points are 30 pt and are cut to 16; 20 are 10 pt and stay; 10 are 5 pt and are
    // raised to 8. The line is 3 pt higher than its text size.
    for (const auto& c : sizes) {
        auto section = pagesOf(1);
        section->header = {sized(c.halfPoints)};
        auto laidOut = layOutWith(documentWith({section}));
        ASSERT_EQ(laidOut->pages[0]->headerLines.size(), 1u);
        EXPECT_EQ(laidOut->pages[0]->headerLines[0].overlaySize, c.size);
        EXPECT_EQ(laidOut->pages[0]->headerLines[0].height, c.size + 3);
        EXPECT_EQ(laidOut->pages[0]->headerLines[0].overlayColor, u"000000");
    }
    // Top margin 72, header distance 36: the band is 72 unless a line ends below 66.
    const struct {
        int paragraphs;
        double band;
    } bands[] = {{1, 72}, {3, 36 + 2 * 15 + 14 + 6}};
    // Lines are 14 high and stand 15 apart. One ends at 36 + 14 = 50, so the band stays 72. Three
    // end at 36 + 30 + 14 = 80, and with 6 pt below them the band grows to 86. The footer band
    // does not change with the header.
    for (const auto& c : bands) {
        auto section = pagesOf(1);
        for (int i = 0; i < c.paragraphs; ++i) section->header.push_back(para(u"Header"));
        auto laidOut = layOutWith(documentWith({section}));
        EXPECT_NEAR(laidOut->pages[0]->headerBand.height, c.band, 1e-9);
        EXPECT_NEAR(laidOut->pages[0]->footerBand.height, 72, 1e-9);
        EXPECT_NEAR(laidOut->pages[0]->footerBand.y, kChromePageHeight - 72, 1e-9);
    }
}

TEST(PageChrome, PageCountOverThePagesAndTheEndnotePage) {
    // "Page {PAGE} of {NUMPAGES}" in tab parts: the page in one, the count in the other.
    for (bool endnotes : {false, true}) {
        SCOPED_TRACE(endnotes);
        // Three pages, the last filled so far that endnotes need a page of their own.
        auto section =
            sectionWith({para(u"one"), breakParagraph(), para(u"two"), breakParagraph(), tall(u"three", 650)});
        section->footer = {field(u" PAGE ", u"1"), field(u" NUMPAGES ", u"1")};
        auto document = documentWith({section});
        if (endnotes) document->endnotes.push_back(note(1, u"An endnote.", true));
        auto laidOut = layOutWith(document);
        // The endnote page counts too, so even page one has to show 4. The count can be filled in
        // only after the endnotes are placed.
        const size_t count = endnotes ? 4 : 3;
        ASSERT_EQ(laidOut->pages.size(), count);
        for (size_t p = 0; p < count; ++p)
            EXPECT_EQ(texts(laidOut->pages[p]->footerLines), std::to_string(p + 1) + "|" + std::to_string(count));
    }
}

TEST(PageChrome, PageCountOnReusedPagesCopiesThem) {
    auto first = pagesOf(2);
    first->footer = {field(u" NUMPAGES ", u"1")};
    auto second = pagesOf(1);
    // Both sections show the same footer paragraph, so the count must be right on the reused pages
    // and on the new ones.
    second->footer = first->footer;
    auto document = documentWith({first, second});
    auto earlier = layOutWith(document);
    ASSERT_EQ(earlier->pages.size(), 3u);
    EXPECT_EQ(texts(earlier->pages[0]->footerLines), "3");
    // The last section grows by a page: the reused pages show 4 on copies, the earlier result 3.
    second->blocks.push_back(breakParagraph());
    second->blocks.push_back(para(u"more"));
    WordLayoutEngine::Options options;
    // Layout starts at the second section, and the first section's two pages come from `earlier`,
    // which must stay alive during the call.
    options.fromSectionIndex = 1;
    options.reuse = earlier.get();
    auto later = layOutWith(document, options);
    ASSERT_EQ(later->pages.size(), 4u);
    EXPECT_EQ(texts(later->pages[0]->footerLines), "4");
    // Compares the page pointers: the reused page has to be another object, since changing its
    // footer in place would also change the earlier result checked next.
    EXPECT_NE(later->pages[0], earlier->pages[0]);
    EXPECT_EQ(texts(earlier->pages[0]->footerLines), "3");
}

TEST(PageChrome, HeaderAndFooterPictures) {
    auto picture = [](double w, double h, double x, double y) {
        auto visual = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
        visual->width = w;
        visual->height = h;
        visual->offsetX = x;
        visual->offsetY = y;
        return std::make_shared<WmlVisual>(visual);
    };
    auto section = pagesOf(1);
    // Pictures without an offset form a row from the left margin at the header distance, 8 pt
    // apart. The third has offsets, so it leaves the row and is placed by them.
    section->headerVisuals = {picture(100, 200, 0, 0), picture(5, 5, 0, 0), picture(1000, 50, 700, 30)};
    section->footerVisuals = {picture(50, 50, 0, -10)};
    auto laidOut = layOutWith(documentWith({section}));
    auto pictures = boxesOf(*laidOut->pages[0], LaidOutBoxKind::picture);
    ASSERT_EQ(pictures.size(), 4u);
    const struct {
        double x, y, w, h;
    } expected[] = {
        {72, 36, 100, 120},                  // height at most 120
        {72 + 100 + 8, 36, 16, 12},          // at least 16 × 12, next in the row
        {0, 30, kChromePageWidth, 50},             // width at most the page, offset within it
        {72, kChromePageHeight - 72 - 10, 50, 50}, // footer: from the bottom margin
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(pictures[i]->x, expected[i].x, 1e-9);
        EXPECT_NEAR(pictures[i]->y, expected[i].y, 1e-9);
        EXPECT_NEAR(pictures[i]->width, expected[i].w, 1e-9);
        EXPECT_NEAR(pictures[i]->height, expected[i].h, 1e-9);
        EXPECT_EQ(pictures[i]->borderColor, u"00000000");
        EXPECT_FALSE(pictures[i]->strokeBottom);
    }
}

TEST(PageChrome, BodyClearsOnlyHeaderPicturesInTheFlow) {
    // Inline and square pictures push the body down: the picture starts at 36, its 150 pt count in
    // full, and 2 pt more give 188. Pictures behind or in front of the text leave the body at the
    // top margin of 72.
    const struct {
        PictureWrap wrap;
        double top;
    } cases[] = {
        {PictureWrap::inline_, 36 + 150 + 2},
        {PictureWrap::square, 36 + 150 + 2},
        {PictureWrap::behind, 72},
        {PictureWrap::inFront, 72},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.wrap));
        auto visual = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
        visual->width = 500;
        visual->height = 150;
        visual->picture.wrap = c.wrap;
        auto section = pagesOf(1);
        section->headerVisuals = {std::make_shared<WmlVisual>(visual)};
        auto laidOut = layOutWith(documentWith({section}));
        ASSERT_FALSE(laidOut->pages[0]->lines.empty());
        EXPECT_NEAR(laidOut->pages[0]->lines[0].y, c.top, 1e-9);
    }
}

TEST(PageChrome, FootnotesAtThePageFoot) {
    // The references come as 3, 1, 1 and an endnote 2. The page foot shows note 1 once and before
    // note 3, so a repeated reference adds no line and the order is not that of the references.
    auto section = sectionWith({referring(u"cites three", 3), para(u"plain"), referring(u"cites one", 1),
                                referring(u"cites one again", 1), referring(u"cites an endnote", 2, true)});
    auto document = documentWith({section});
    // The blanks around the first note are trimmed before the number is put in front. Footnote 2
    // must stay away although a paragraph refers to id 2, since that reference is to an endnote.
    document->footnotes = {note(1, u"  First note. ", false), note(2, u"Not referred to.", false),
                           note(3, u"Third note.", false)};
    auto laidOut = layOutWith(document);
    const auto& page = *laidOut->pages[0];
    ASSERT_EQ(page.noteLines.size(), 2u);
    EXPECT_EQ(overlay(page.noteLines[0]), "1. First note.");
    EXPECT_EQ(overlay(page.noteLines[1]), "3. Third note.");
    // Each note reserves 16 pt above the bottom margin, so two start at 841.89 - 72 - 32 = 737.89.
    // Their lines are 14 apart, and the rule stands 4 pt above the first, at 733.89.
    const double top = kChromePageHeight - 72 - 2 * 16;
    EXPECT_NEAR(page.noteLines[0].y, top, 1e-9);
    EXPECT_NEAR(page.noteLines[1].y, top + 14, 1e-9);
    EXPECT_EQ(page.noteLines[0].overlaySize, 9);
    auto rules = boxesOf(page, LaidOutBoxKind::footnote);
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_NEAR(rules[0]->y, top - 4, 1e-9);
    EXPECT_NEAR(rules[0]->height, 0.6, 1e-9);

    // A reference to an endnote alone adds nothing to the page foot.
    auto endnoteOnly = documentWith({sectionWith({referring(u"cites an endnote", 2, true)})});
    // The footnote has the very id the endnote reference uses, so a lookup by id alone would
    // wrongly show it.
    endnoteOnly->footnotes = {note(2, u"A footnote of the same id.", false)};
    auto plain = layOutWith(endnoteOnly);
    EXPECT_TRUE(plain->pages[0]->noteLines.empty());
    EXPECT_TRUE(boxesOf(*plain->pages[0], LaidOutBoxKind::footnote).empty());
}

// A 14 pt line of text whose last run is the reference mark of footnote `id`, as the reader gives it.
std::shared_ptr<WmlParagraph> citing(std::u16string text, int id) {
    // The mark is a run of its own with the id as its text, and it alone carries noteId. The exact
    // 14 pt line keeps such a paragraph as high as the plain ones around it, which the line counts
    // below depend on.
    auto mark = run(utf8ToUtf16(std::to_string(id)));
    mark->noteId = id;
    auto paragraph = paragraphOf({run(std::move(text)), mark});
    paragraph->properties->lineSpacingRule = WmlLineSpacingRule::exact;
    paragraph->properties->lineSpacing = 14;
    paragraph->properties->spacingAfter = 0;
    return paragraph;
}

// Every body line of every page ends above the page's footnote rule; every note's first line
// stands on the page of the line that refers to it.
void expectNotesClearOfTheBody(const LaidOutDocument& laidOut, const WmlDocument& document) {
    // A line knows its paragraph only by index, so the document's paragraphs are needed to find
    // the reference marks.
    const auto paragraphs = document.paragraphs().toVector();
    for (const auto& page : laidOut.pages) {
        SCOPED_TRACE(page->index);
        auto rules = boxesOf(*page, LaidOutBoxKind::footnote);
        // A page without note lines must have no rule either, and there is nothing more to compare
        // on it.
        if (page->noteLines.empty()) {
            EXPECT_TRUE(rules.empty());
            continue;
        }
        // A failed ASSERT leaves this helper only, so the calling test goes on with its own
        // checks.
        ASSERT_EQ(rules.size(), 1u);
        for (const auto& line : page->lines) EXPECT_LE(line.y + line.height, rules[0]->y + 1e-9) << glyphText(line);
        for (const auto& note : page->noteLines) {
            EXPECT_GE(note.y, rules[0]->y);
            EXPECT_LE(note.y + note.height, kChromePageHeight - 72 + 1e-9);
        }
        // Collects the ids cited by the page's lines and the ids whose notes begin on it; the two
        // sets must be equal in both directions. The marks are taken from the whole paragraph, so
        // a citing paragraph has to fit on one line.
        std::set<int> cited, shown;
        for (const auto& line : page->lines)
            for (const auto& inline_ : paragraphs[size_t(line.paragraphIndex)]->inlines)
                if (auto r = wmlAs<WmlRun>(inline_); r && r->noteId) cited.insert(*r->noteId);
        for (const auto& note : page->noteLines) {
            const std::string text = overlay(note);
            const size_t dot = text.find(". ");
            // Only a line that starts with digits and ". " begins a note. In "12. text" the dot is
            // at 2 and the first character that is no digit is there too. A continued line has no
            // number and is passed over, and stoi gets digits only.
            if (dot != std::string::npos && dot > 0 && text.find_first_not_of("0123456789") == dot)
                shown.insert(std::stoi(text.substr(0, dot)));
        }
        EXPECT_EQ(cited, shown);
    }
}

TEST(PageChrome, FootnotesTakeTheirRoomFromTheBody) {
    // A page holds 49 lines of 14 pt; a note takes 16 pt and 6 pt more above it for the rule.
    auto fullPages = [](std::vector<std::pair<int, int>> citations, int count) {
        WmlBlockList blocks;
        for (int i = 0; i < count; ++i) {
            auto at = std::find_if(citations.begin(), citations.end(), [&](const auto& c) { return c.first == i; });
            if (at != citations.end())
                blocks.push_back(citing(u"cites", at->second));
            else
                blocks.push_back(tall(u"text", 14));
        }
        return documentWith({sectionWith(std::move(blocks))});
    };
    // Gives the first page that holds a line of the paragraph, or -1 if no page does.
    auto pageOf = [](const LaidOutDocument& laidOut, int paragraph) {
        for (const auto& page : laidOut.pages)
            if (!linesOf(*page, paragraph).empty()) return page->index;
        return -1;
    };
    {
        SCOPED_TRACE("three notes on a full page");
        auto document = fullPages({{10, 1}, {30, 2}, {40, 3}}, 120);
        document->footnotes = {note(1, u"One.", false), note(2, u"Two.", false), note(3, u"Three.", false)};
        auto laidOut = layOutWith(document);
        expectNotesClearOfTheBody(*laidOut, *document);
        ASSERT_GE(laidOut->pages.size(), 3u);
        EXPECT_EQ(laidOut->pages[0]->noteLines.size(), 3u);
        // Three notes take 3 × 16 + 6 pt: 45 lines stand on the first page, not 49.
        EXPECT_EQ(laidOut->pages[0]->lines.size(), 45u);
    }
    {
        SCOPED_TRACE("a reference whose note does not fit moves with its line");
        const struct {
            int cited;
            int page;
        } cases[] = {{46, 0}, {48, 1}};
        for (const auto& c : cases) {
            auto document = fullPages({{c.cited, 1}}, 60);
            document->footnotes = {note(1, u"The note.", false)};
            auto laidOut = layOutWith(document);
            expectNotesClearOfTheBody(*laidOut, *document);
            EXPECT_EQ(pageOf(*laidOut, c.cited), c.page);
            ASSERT_GT(laidOut->pages.size(), size_t(c.page));
            EXPECT_EQ(texts(laidOut->pages[size_t(c.page)]->noteLines), "1. The note.");
        }
    }
    {
        SCOPED_TRACE("a note longer than a page continues on the next");
        std::u16string words;
        // 1500 words of five characters are far more than a page can take, so the note has to be
        // split.
        for (int i = 0; i < 1500; ++i) words += u"word ";
        auto document = fullPages({{5, 1}}, 30);
        document->footnotes = {note(1, words, false)};
        auto laidOut = layOutWith(document);
        expectNotesClearOfTheBody(*laidOut, *document);
        ASSERT_GE(laidOut->pages.size(), 2u);
        const auto& first = laidOut->pages[0]->noteLines;
        const auto& next = laidOut->pages[1]->noteLines;
        ASSERT_FALSE(first.empty());
        ASSERT_FALSE(next.empty());
        // The number stands only at the note's beginning; the part on the next page goes on with
        // plain words.
        EXPECT_EQ(overlay(first[0]).substr(0, 8), "1. word ");
        EXPECT_EQ(overlay(next[0]).substr(0, 5), "word ");
        EXPECT_FALSE(laidOut->pages[0]->notesContinued.empty());
        // Every word of the note is shown once.
        size_t shownWords = 0;
        for (const auto& page : laidOut->pages)
            for (const auto& line : page->noteLines) {
                const std::string text = overlay(line);
                // Counts each "word" on every page. Fewer than 1500 would mean text lost at the
                // split or a word broken across lines, more would mean text shown twice.
                for (size_t at = text.find("word"); at != std::string::npos; at = text.find("word", at + 1)) ++shownWords;
            }
        EXPECT_EQ(shownWords, 1500u);
        // The line referring to it stays where it stands, with the note's beginning.
        EXPECT_EQ(pageOf(*laidOut, 5), 0);
    }
}

TEST(PageChrome, EndnotesAfterTheText) {
    // A last paragraph of 100 ends at 172, and the heading follows 16 pt below at 188. One of 690
    // ends at 762, only 7.89 above the bottom margin, so the endnotes get a new page and start at
    // its top margin without the gap.
    const struct {
        const char* name;
        double fill; // height of the last paragraph
        size_t pages;
        double headingY;
    } cases[] = {
        {"below the last line", 100, 1, 72 + 100 + 16},
        {"a full last page starts a page of endnotes", 690, 2, 72},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto document = documentWith({sectionWith({tall(u"text", c.fill)})});
        // Nothing in the text refers to these endnotes, and they are shown all the same, in list
        // order: 2 before 1. The note with id 0 and the blank one are left out.
        document->endnotes = {note(0, u"Separator.", true), note(2, u"Second.", true), note(3, u"  ", true),
                              note(1, u"First.", true)};
        auto laidOut = layOutWith(document);
        ASSERT_EQ(laidOut->pages.size(), c.pages);
        const auto& lines = laidOut->pages.back()->noteLines;
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(texts(lines), "Endnotes|2. Second.|1. First.");
        EXPECT_NEAR(lines[0].y, c.headingY, 1e-9);
        EXPECT_TRUE(lines[0].overlayBold);
        EXPECT_EQ(lines[0].overlaySize, 12);
        EXPECT_NEAR(lines[1].y, c.headingY + 18, 1e-9);
        EXPECT_NEAR(lines[2].y, c.headingY + 32, 1e-9);
        EXPECT_EQ(lines[1].overlaySize, 10);
    }
}

TEST(PageChrome, LineNumbersCountThePageLines) {
    WmlBlockList blocks;
    // 40 lines of 12 pt make 480, well within one page, so the numbers run from 1 to 40 without a
    // page change.
    for (int i = 0; i < 40; ++i) blocks.push_back(tall(u"numbered", 12));
    auto section = sectionWith(std::move(blocks));
    section->lineNumbers = true;
    auto laidOut = layOutWith(documentWith({section}));
    ASSERT_EQ(laidOut->pages.size(), 1u);
    const auto& page = *laidOut->pages[0];
    auto numbers = boxesOf(page, LaidOutBoxKind::lineNumber);
    ASSERT_EQ(numbers.size(), 40u);
    for (size_t i = 0; i < 40; ++i) {
        // For a line number box paragraphIndex holds the number to show, counted from 1, and not
        // the index of a paragraph.
        EXPECT_EQ(numbers[i]->paragraphIndex, int(i) + 1);
        EXPECT_EQ(numbers[i]->width, 16);
        // The box starts 18 pt left of the margin and is 16 wide, which leaves 2 pt between number
        // and text.
        EXPECT_EQ(numbers[i]->x, 72 - 18);
        EXPECT_EQ(numbers[i]->y, page.lines[i].y);
    }
}

TEST(PageChrome, ContinuousSectionBelowAFooterPicture) {
    auto visual = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
    visual->width = 100;
    visual->height = 50;
    // The picture stands from 841.89 - 72 - 400 = 369.89 to 419.89, in the middle of the body
    // area, where a footer picture can get in the way of a section that starts further down the
    // page.
    visual->offsetY = -400; // 400 above the bottom margin
    auto first = sectionWith({para(u"first")});
    first->footerVisuals = {std::make_shared<WmlVisual>(visual)};
    auto second = sectionWith({para(u"second")}, WmlSectionBreakKind::continuous);
    // Both sections have the same footer picture. Since they share a page, it could easily be
    // drawn twice.
    second->footerVisuals = first->footerVisuals;
    auto laidOut = layOutWith(documentWith({first, second}));
    ASSERT_EQ(laidOut->pages.size(), 1u);
    const auto& page = *laidOut->pages[0];
    ASSERT_EQ(page.lines.size(), 2u);
    // The second section's text starts at the picture's lower edge, 419.89, and not right below
    // the first section's line.
    EXPECT_NEAR(page.lines[1].y, kChromePageHeight - 72 - 400 + 50, 1e-9);
    // The page made again carries its chrome once.
    EXPECT_EQ(boxesOf(page, LaidOutBoxKind::picture).size(), 1u);
    // The page was begun by the first section but reports the second, the last one to start on it.
    EXPECT_EQ(page.sectionIndex, 1);
}

TEST(PageChrome, ReadFieldsShowAtTheirOwnPlaces) {
    // Hides the helper of the same name and writes the field as a file holds it: begin,
    // instruction, separator, stored result and end, each in a run of its own. The header uses the
    // short fldSimple form, so both ways of reading a field are covered.
    auto field = [](const std::string& instruction, const std::string& result) {
        return "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\">" +
               instruction + "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>" +
               result + "</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
    };
    auto text = [](const std::string& words) { return "<w:r><w:t xml:space=\"preserve\">" + words + "</w:t></w:r>"; };
    const std::string pageBreak = "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
    testing::DocxFixture f;
    f.body = "<w:p>" + text("one") + "</w:p>" + pageBreak + "<w:p>" + text("two") + "</w:p>" + pageBreak + "<w:p>" +
             text("three") +
             "</w:p><w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH\"/><w:footerReference "
             "w:type=\"default\" r:id=\"rIdF\"/></w:sectPr>";
    f.relationships = {{"rIdH", "header", "header1.xml"}, {"rIdF", "footer", "footer1.xml"}};
    f.parts = {
        {"word/header1.xml", f.xml("w:hdr", "<w:p>" + text("Draft ") + "<w:fldSimple w:instr=\" PAGE \">" + text("1") +
                                                "</w:fldSimple></w:p>")},
        {"word/footer1.xml",
         f.xml("w:ftr", "<w:p>" + text("Page ") + field(" PAGE ", "1") + text(" of ") + field(" NUMPAGES ", "1") +
                            "</w:p><w:p>" + field(" AUTHOR ", "Someone") + text(" / ") + field(" PAGE ", "1") +
                            text("\t2024") + "</w:p>")},
    };
    auto laidOut = layOutWith(testing::readDocx(f).document);
    ASSERT_EQ(laidOut->pages.size(), 3u);
    for (size_t p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        const std::string n = std::to_string(p + 1);
        EXPECT_EQ(texts(laidOut->pages[p]->headerLines), "Draft " + n);
        // The year after the tab is no page number: the fields were placed.
        EXPECT_EQ(texts(laidOut->pages[p]->footerLines), "Page " + n + " of 3|Ann / " + n + "|2024");
    }
}

} // namespace
} // namespace kivo
