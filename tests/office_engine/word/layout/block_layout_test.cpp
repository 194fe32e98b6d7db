/*
 * Builds small Word documents in memory, lays them out and checks where block content lands:
 * contents entries, equations, frames, pictures, a chart and tables, and what a second layout
 * takes over from an earlier one. The builders below return model blocks, the shared helpers wrap
 * them in sections and run the engine, and each test reads boxes and lines back from the pages.
 * Expected positions are written as sums of margins, gaps and sizes, so a changed gap shows up as
 * a wrong sum. Lines are looked up by paragraph index, which has to agree with the document's own
 * paragraph walk, also inside frames and tables.
 */
#include "office_engine/word/omml_layout.h"
#include "office_engine/word/word_toc.h"
#include "tests/office_engine/word/layout/layout_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace kivo {
namespace {

using namespace kivo::testing;

// A4 in points. The tests rely on it being a section's default size with 72 pt margins, and set a
// size or margin themselves only where they need another.
constexpr double kPageWidth = 595.28;
constexpr double kPageHeight = 841.89;
// Bottom of the text area, 841.89 - 72 = 769.89. A paragraph of height kLimit - 72 - n that starts
// at the top margin therefore leaves exactly n points free below it, which is how the tests force
// a block off the page.
constexpr double kLimit = kPageHeight - 72;
constexpr double kTextWidth = kPageWidth - 144;

// Without further arguments the picture is inline and has no offset, so it takes its place in the
// flow. The offsets mean different things by wrap: added to the flow position for an inline
// picture, measured from the page corner for one behind the text.
std::shared_ptr<WmlVisual> pictureOf(double w, double h, PictureWrap wrap = PictureWrap::inline_, double x = 0,
                                     double y = 0) {
    auto visual = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
    visual->width = w;
    visual->height = h;
    visual->offsetX = x;
    visual->offsetY = y;
    visual->picture.wrap = wrap;
    return std::make_shared<WmlVisual>(visual);
}

// The equation has no content, so its laid-out size is tiny and the minimum box size decides what
// the tests see.
std::shared_ptr<WmlEquation> equationOf(OmmlDisplay display) {
    return std::make_shared<WmlEquation>(std::make_shared<OmmlEquation>(OmmlSeq(), display));
}

// The frame's wrap is none, and x and y count from the corner of the margins unless the anchor is
// the page.
std::shared_ptr<WmlFrame> frameOf(double x, double y, double w, double h, WmlBlockList blocks,
                                  WmlFrameAnchor anchor = WmlFrameAnchor::margin) {
    return std::make_shared<WmlFrame>(x, y, w, h, anchor, WmlFrameWrap::none, std::nullopt, std::nullopt,
                                      std::move(blocks));
}

// Everything the layout decides that a later layout could change, as text.
std::string dump(const LaidOutDocument& laidOut) {
    // Two equal dumps show that a second layout gave the same pages, or that it left the layout it
    // reused untouched. Header, footer and note lines are written by their overlay text, because
    // that is where they carry it; body lines are written by their glyphs.
    std::ostringstream out;
    for (const auto& page : laidOut.pages) {
        out << "page " << page->index << " s" << page->sectionIndex << "\n";
        for (const auto& line : page->lines)
            out << " line " << line.paragraphIndex << " " << line.x << "," << line.y << " " << glyphText(line) << "\n";
        for (const auto& box : page->boxes)
            out << " box " << int(box.kind) << " " << box.x << "," << box.y << " " << box.width << "x" << box.height
                << "\n";
        for (const auto* list : {&page->headerLines, &page->footerLines, &page->noteLines})
            for (const auto& line : *list) out << " chrome " << line.y << " " << overlay(line) << "\n";
    }
    return out.str();
}

// The items stand at paragraph indexes 1 and 2 and the text after them at 3, so index 0 is taken
// within the contents ahead of its items. Only the first item has an entry; the second shows what
// an item looks like without one.
TEST(BlockLayout, TocItemsAndEntries) {
    auto toc = std::make_shared<WmlToc>(1, 3);
    toc->itemParagraphs.push_back(para(u"Introduction"));
    toc->itemParagraphs.push_back(para(u"No entry"));
    // The third value is the index of the paragraph the entry jumps to and the last is the page
    // shown; both are checked below as the box's paragraphIndex and the line's overlay text.
    toc->entries.push_back(WmlTocEntry{u"Introduction", 1, 3, 7});
    auto laidOut = layOutWith(documentWith({sectionWith({toc, para(u"after")})}));
    const auto& page = *laidOut->pages[0];
    auto entries = boxesOf(page, LaidOutBoxKind::tocEntry);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->paragraphIndex, 3); // the heading it jumps to
    EXPECT_EQ(entries[0]->x, 72);
    EXPECT_NEAR(entries[0]->width, kTextWidth, 1e-9);
    auto item = linesOf(page, 1);
    ASSERT_EQ(item.size(), 1u);
    // The entry box covers the item's line exactly in y and height and spans the text width, so
    // the whole row answers to the jump, not just its words.
    EXPECT_EQ(entries[0]->y, item[0]->y);
    EXPECT_NEAR(entries[0]->height, item[0]->height, 1e-9);
    EXPECT_EQ(overlay(*item[0]), "7");
    EXPECT_TRUE(item[0]->tocLeader);
    EXPECT_EQ(item[0]->sourceText, u"Introduction");
    auto bare = linesOf(page, 2);
    ASSERT_EQ(bare.size(), 1u);
    // An item without an entry has no page number to show, hence neither overlay text nor a
    // leader.
    EXPECT_FALSE(bare[0]->overlayText.has_value());
    EXPECT_FALSE(bare[0]->tocLeader);
    // 8 pt after the contents.
    auto after = linesOf(page, 3);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NEAR(after[0]->y, bare[0]->y + bare[0]->height + 8 + 8, 1e-9); // the item's own 8 after, then 8
}

// An empty equation is narrower than 72 pt, so both boxes get the minimum width of 72. Inline
// starts at the margin; display is centred in the text width: 72 + (451.28 - 72) / 2 = 261.64.
TEST(BlockLayout, Equations) {
    const double laidWidth = OmmlLayout::layout(OmmlEquation(), 16).width;
    // Guards the premise of the cases: were the natural width 72 or more, the minimum would no
    // longer decide the box's width.
    ASSERT_LT(laidWidth, 72);
    const struct {
        OmmlDisplay display;
        double x;
    } cases[] = {{OmmlDisplay::inline_, 72}, {OmmlDisplay::display, 72 + (kTextWidth - 72) / 2}};
    for (const auto& c : cases) {
        auto laidOut = layOutWith(documentWith({sectionWith({equationOf(c.display), para(u"after")})}));
        auto boxes = boxesOf(*laidOut->pages[0], LaidOutBoxKind::equation);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0]->width, 72);
        EXPECT_NEAR(boxes[0]->x, c.x, 1e-9);
        // An equation keeps its 8 pt gap above even as the first block of the page, unlike a
        // picture, and has 10 pt below it before the next paragraph.
        EXPECT_EQ(boxes[0]->y, 72 + 8);
        EXPECT_GE(boxes[0]->height, 28);
        ASSERT_TRUE(boxes[0]->omml);
        EXPECT_NEAR(laidOut->pages[0]->lines[0].y, 72 + 8 + boxes[0]->height + 10, 1e-9);
    }
}

TEST(BlockLayout, EquationMovesOnlyFromAPageWithContent) {
    // The filler leaves 20 pt, less than the minimum equation height of 28, so the equation goes
    // to page two. There it starts right at the top margin, without the 8 pt gap.
    auto withContent = documentWith({sectionWith({tall(u"fill", kLimit - 72 - 20), equationOf(OmmlDisplay::display)})});
    auto moved = layOutWith(withContent);
    ASSERT_EQ(moved->pages.size(), 2u);
    auto boxes = boxesOf(*moved->pages[1], LaidOutBoxKind::equation);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->y, 72);

    // On an empty page it stays, running past the bottom.
    auto section = sectionWith({equationOf(OmmlDisplay::display)});
    // Only 10 pt of text area remain, again too little for the equation. A new page would offer
    // the same 10 pt, so moving it could go on without end; it has to be placed where it is.
    section->margins.top = kLimit - 10;
    auto stays = layOutWith(documentWith({section}));
    ASSERT_EQ(stays->pages.size(), 1u);
    EXPECT_EQ(boxesOf(*stays->pages[0], LaidOutBoxKind::equation).size(), 1u);
}

TEST(BlockLayout, FrameStandsApartFromTheFlow) {
    auto frame = frameOf(10, 20, 200, 100, {para(u"inside")});
    frame->fillColor = u"EEEEEE";
    // The same text is laid out with and without the frame, so the test can compare the flow
    // directly instead of computing line heights.
    auto with = layOutWith(documentWith({sectionWith({para(u"before"), frame, para(u"after")})}));
    auto without = layOutWith(documentWith({sectionWith({para(u"before"), para(u"after")})}));
    const auto& page = *with->pages[0];
    auto frames = boxesOf(page, LaidOutBoxKind::frame);
    ASSERT_EQ(frames.size(), 1u);
    // A margin-anchored frame adds its offsets to the margins: 72 + 10 = 82 and 72 + 20 = 92. Its
    // content is inset by another 8 pt on each axis, which gives the 90 and 100 below.
    EXPECT_EQ(frames[0]->x, 82);
    EXPECT_EQ(frames[0]->y, 92);
    EXPECT_EQ(frames[0]->width, 200);
    EXPECT_EQ(frames[0]->fillColor, u"EEEEEE");
    EXPECT_EQ(frames[0]->borderColor, u"00000000");
    auto inside = linesOf(page, 1);
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(inside[0]->x, 90);
    EXPECT_EQ(inside[0]->y, 100);
    auto after = linesOf(page, 2);
    ASSERT_EQ(after.size(), 1u);
    // The frame's own paragraph takes index 1, so "after" is index 2 with the frame and index 1
    // without it. Equal y means the frame took no height from the flow.
    EXPECT_EQ(after[0]->y, linesOf(*without->pages[0], 1)[0]->y);

    // A page-anchored frame is placed from the page corner.
    auto pageFrame = layOutWith(documentWith({sectionWith({frameOf(10, 20, 50, 50, {}, WmlFrameAnchor::page)})}));
    auto placed = boxesOf(*pageFrame->pages[0], LaidOutBoxKind::frame);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0]->x, 10);
    EXPECT_EQ(placed[0]->y, 20);
}

TEST(BlockLayout, Pictures) {
    const struct {
        const char* name;
        // A function and not a list, so that each case builds its blocks afresh.
        std::function<WmlBlockList()> blocks;
        double x, y, w, h;
        // Negative means not checked: a picture that fills the text area leaves no room for the
        // next paragraph on its page.
        double nextY; // y of the paragraph after the picture
    } cases[] = {
        {"square wrap: below the text",
         [] {
             // The text ends at 72 + 20 = 92, the picture starts 8 pt below at 100 and ends at
             // 150, and the next paragraph follows 10 pt later at 160.
             return WmlBlockList{tall(u"text", 20), pictureOf(100, 50, PictureWrap::square), tall(u"next", 20)};
         },
         72, 72 + 20 + 8, 100, 50, 72 + 20 + 8 + 50 + 10},
        {"behind: at its offsets, the flow unmoved",
         [] {
             // The offsets 100 and 200 are the final position, with no margin added. The next
             // paragraph stands at 92, directly below the first, with neither the picture's height
             // nor its gaps in between.
             return WmlBlockList{tall(u"text", 20), pictureOf(100, 50, PictureWrap::behind, 100, 200),
                                 tall(u"next", 20)};
         },
         100, 200, 100, 50, 72 + 20},
        {"at the page top: no gap and no offset",
         [] {
             // The vertical offset of 30 is dropped at the page top, so the picture starts at 72
             // and the next paragraph at 72 + 50 + 10 = 132.
             return WmlBlockList{pictureOf(100, 50, PictureWrap::inline_, 0, 30), tall(u"next", 20)};
         },
         72, 72, 100, 50, 72 + 50 + 10},
        {"offsets below text",
         [] {
             // Below text both offsets count: x is 72 + 15 = 87, y is 92 + 8 + 30 = 130, and the
             // paragraph after it starts at 190.
             return WmlBlockList{tall(u"text", 20), pictureOf(100, 50, PictureWrap::inline_, 15, 30),
                                 tall(u"next", 20)};
         },
         72 + 15, 72 + 20 + 8 + 30, 100, 50, 72 + 20 + 8 + 30 + 50 + 10},
        {"2 pt tall: 24",
         [] {
             return WmlBlockList{pictureOf(2, 2), tall(u"next", 20)};
         },
         72, 72, 24, 24, 72 + 24 + 10},
        {"taller than the text area: the text area",
         [] {
             // Each side is cut to the text area, 451.28 wide and 697.89 high, not to the page.
             return WmlBlockList{pictureOf(2000, 2000), tall(u"next", 20)};
         },
         72, 72, kTextWidth, kPageHeight - 144, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto laidOut = layOutWith(documentWith({sectionWith(c.blocks())}));
        auto pictures = boxesOf(*laidOut->pages[0], LaidOutBoxKind::picture);
        ASSERT_EQ(pictures.size(), 1u);
        EXPECT_NEAR(pictures[0]->x, c.x, 1e-9);
        EXPECT_NEAR(pictures[0]->y, c.y, 1e-9);
        EXPECT_NEAR(pictures[0]->width, c.w, 1e-9);
        EXPECT_NEAR(pictures[0]->height, c.h, 1e-9);
        EXPECT_EQ(pictures[0]->fillColor, u"FFFFFF");
        EXPECT_EQ(pictures[0]->borderColor, u"8FAADC");
        if (c.nextY >= 0) {
            const auto& lines = laidOut->pages[0]->lines;
            ASSERT_FALSE(lines.empty());
            // The paragraph after the picture is the last one laid out, so on this page it is the
            // last line.
            EXPECT_NEAR(lines.back().y, c.nextY, 1e-9);
        }
    }
    // A picture that does not fit below content goes to the next page; charts and diagrams keep
    // their own kinds.
    auto chart = std::make_shared<OfficeVisual>(OfficeVisualKind::chartPie);
    // The filler leaves 50 pt for a chart of 100, so it moves and starts at the top margin without
    // a gap.
    chart->height = 100;
    auto moved =
        layOutWith(documentWith({sectionWith({tall(u"fill", kLimit - 72 - 50), std::make_shared<WmlVisual>(chart)})}));
    ASSERT_EQ(moved->pages.size(), 2u);
    auto charts = boxesOf(*moved->pages[1], LaidOutBoxKind::chart);
    ASSERT_EQ(charts.size(), 1u);
    EXPECT_EQ(charts[0]->y, 72);
}

// Small fixtures of inputs that once broke the layout's bounds.
TEST(BlockLayout, TinyPageWithEveryKind) {
    auto section = sectionWith({});
    // The page is smaller than its own margins, so the text area has a negative size. Positions
    // must still be finite, sizes not negative and the number of pages limited.
    section->pageSize = {10, 10};
    auto logo = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
    section->headerVisuals = {std::make_shared<WmlVisual>(logo), std::make_shared<WmlVisual>(logo)};
    section->footerVisuals = {std::make_shared<WmlVisual>(logo)};
    section->header = {para(u"Header")};
    auto table = tableOf({{cellOf({para(u"a")}), cellOf({para(u"b")}), cellOf({para(u"c")})}});
    // One grid column for three cells: the other two have no width of their own in the grid.
    table->grid = {100};
    section->blocks.push_back(table);
    section->blocks.push_back(pictureOf(300, 300));
    section->blocks.push_back(para(u"text"));
    auto laidOut = layOutWith(documentWith({section}));
    ASSERT_FALSE(laidOut->pages.empty());
    // Nothing fits on such a page, so a layout that kept moving blocks to a fresh page would never
    // finish; the limit catches pages made without need.
    EXPECT_LT(laidOut->pages.size(), 20u);
    for (const auto& page : laidOut->pages) {
        EXPECT_EQ(page->headerBand.height, 28); // the floor wins over 0.35 × 10
        for (const auto& box : page->boxes) {
            EXPECT_TRUE(std::isfinite(box.x) && std::isfinite(box.y));
            EXPECT_GE(box.width, 0);
            EXPECT_GE(box.height, 0);
            // Pictures of the header and footer have border colour 00000000 and body pictures
            // 8FAADC, which tells the two apart here and in the loop below.
            if (box.kind == LaidOutBoxKind::picture && box.borderColor == u"00000000") {
                EXPECT_EQ(box.width, 16); // header pictures: 16 .. page width, the floor wins
                EXPECT_EQ(box.x >= 0, true);
            }
        }
    }
    auto cells = boxesOf(*laidOut->pages[0], LaidOutBoxKind::tableCell);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[1]->width, 36); // the missing columns' floor
    bool picture = false;
    for (const auto& page : laidOut->pages)
        for (const auto& box : page->boxes)
            if (box.kind == LaidOutBoxKind::picture && box.borderColor == u"8FAADC") {
                picture = true;
                EXPECT_EQ(box.width, 24);
                EXPECT_EQ(box.height, 24);
            }
    EXPECT_TRUE(picture);
}

TEST(BlockLayout, NothingInAFrameStartsAPage) {
    // A frame near the page foot holding a table taller than the page and an equation: the content
    // runs on past the bottom; pages are made by the flow alone.
    WmlBlockList rows;
    auto table = std::make_shared<WmlTable>();
    // Forty rows of 30 pt make at least 1200 pt, more than the page's 841.89, so a table in the
    // flow would have to break.
    for (int r = 0; r < 40; ++r)
        table->rows.push_back(
            std::make_shared<WmlTableRow>(WalkedList<std::shared_ptr<WmlTableCell>>({cellOf({tall(u"row", 30)})})));
    // The frame takes the last 40 pt of the text area, from 729.89 to 769.89, so almost all of its
    // content lies below the bottom margin.
    auto frame = frameOf(0, kLimit - 72 - 40, 300, 40, {table, equationOf(OmmlDisplay::display), para(u"last")});
    auto document = documentWith({sectionWith({para(u"before"), frame, para(u"after")})});
    auto laidOut = layOutWith(document);
    ASSERT_EQ(laidOut->pages.size(), 1u);
    const auto& page = *laidOut->pages[0];
    EXPECT_EQ(boxesOf(page, LaidOutBoxKind::tableCell).size(), 40u);
    EXPECT_EQ(boxesOf(page, LaidOutBoxKind::equation).size(), 1u);
    auto order = document->paragraphs().toVector();
    for (const auto& line : page.lines) {
        EXPECT_EQ(line.pageIndex, 0);
        ASSERT_LT(size_t(line.paragraphIndex), order.size());
        // Each line must show the text of the paragraph its index names, so the layout and
        // paragraphs() have to number the table cells inside the frame alike.
        EXPECT_EQ(glyphText(line), utf16ToUtf8(order[size_t(line.paragraphIndex)]->text()));
    }
    EXPECT_EQ(page.lines.size(), 43u); // before, 40 rows, last, after
}

TEST(BlockLayout, PictureInANarrowFrame) {
    auto frame = frameOf(0, 0, 20, 20, {pictureOf(300, 300)});
    auto laidOut = layOutWith(documentWith({sectionWith({frame})}));
    auto pictures = boxesOf(*laidOut->pages[0], LaidOutBoxKind::picture);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0]->width, 24); // 24 .. 12: the floor wins
    // The picture starts at the frame's 8 pt inset even though it is wider than the frame itself.
    EXPECT_EQ(pictures[0]->x, 72 + 8);
}

TEST(BlockLayout, EndnotesOnceWhenRelayingOutFromABlankLastSection) {
    // The last section has only empty paragraphs, so the endnotes can stand on a page that the
    // second layout reuses. They must not be added to it again.
    auto document = documentWith({sectionWith({para(u"body")}), sectionWith({para(u""), para(u"")})});
    document->endnotes.push_back(
        std::make_shared<WmlNote>(1, true, std::vector<std::shared_ptr<WmlParagraph>>{para(u"The endnote.")}));
    auto full = layOutWith(document);
    const std::string before = dump(*full);
    WordLayoutEngine::Options options;
    options.fromSectionIndex = 1;
    // A plain pointer: the earlier layout has to outlive the call, which the shared pointer in
    // this test ensures.
    options.reuse = full.get();
    auto once = layOutWith(document, options);
    // Reuses a result that was itself made by reuse, since a repeated heading might show up only
    // on the second round.
    options.reuse = once.get();
    auto twice = layOutWith(document, options);
    for (const auto* result : {once.get(), twice.get()}) {
        int headings = 0;
        for (const auto& page : result->pages)
            for (const auto& line : page->noteLines) headings += overlay(line) == "Endnotes";
        EXPECT_EQ(headings, 1);
        EXPECT_EQ(dump(*result), before);
    }
    EXPECT_EQ(dump(*full), before);
}

TEST(BlockLayout, EndnotesLeaveAReusedPageThatIsNoLongerLast) {
    // The earlier layout's last page carried the endnotes; the last section then gets text.
    auto last = sectionWith({para(u"")});
    auto document = documentWith({sectionWith({para(u"body")}), last});
    document->endnotes.push_back(
        std::make_shared<WmlNote>(1, true, std::vector<std::shared_ptr<WmlParagraph>>{para(u"The endnote.")}));
    auto earlier = layOutWith(document);
    // The blank last section makes no page of its own, so the only page belongs to the first
    // section and carries the endnotes.
    ASSERT_EQ(earlier->pages.size(), 1u);
    const std::string before = dump(*earlier);
    last->blocks.push_back(para(u"now the last section has text"));
    WordLayoutEngine::Options options;
    options.fromSectionIndex = 1;
    options.reuse = earlier.get();
    auto later = layOutWith(document, options);
    ASSERT_EQ(later->pages.size(), 2u);
    // The reused first page loses its notes, and they appear on the new last page as a heading and
    // one note line. The earlier layout must still show them, so they are removed from a copy.
    EXPECT_TRUE(later->pages[0]->noteLines.empty());
    ASSERT_EQ(later->pages[1]->noteLines.size(), 2u);
    EXPECT_EQ(overlay(later->pages[1]->noteLines[0]), "Endnotes");
    EXPECT_EQ(dump(*earlier), before);
}

TEST(BlockLayout, DeeplyNestedFramesKeepTheDocumentsIndexes) {
    std::shared_ptr<WmlFrame> inner;
    // Built from the inside out: f100 is the innermost frame and f1 the outermost, each holding
    // its own paragraph followed by the next deeper frame.
    for (int depth = 100; depth >= 1; --depth) {
        WmlBlockList blocks{para(utf8ToUtf16("f" + std::to_string(depth)))};
        if (inner) blocks.push_back(inner);
        inner = frameOf(1, 1, 100, 20, std::move(blocks));
    }
    auto document = documentWith({sectionWith({inner, para(u"after")})});
    auto laidOut = layOutWith(document);
    auto order = document->paragraphs().toVector();
    std::vector<std::string> seen;
    for (const auto& line : laidOut->pages[0]->lines) {
        ASSERT_LT(size_t(line.paragraphIndex), order.size());
        EXPECT_EQ(glyphText(line), utf16ToUtf8(order[size_t(line.paragraphIndex)]->text()));
        seen.push_back(glyphText(line));
    }
    // The walk enters 64 levels of frames, so it names f1 .. f64 and "after"; so does the layout.
    EXPECT_EQ(order.size(), 65u);
    // If the layout went deeper than the walk, "after" would get a higher index than the document
    // gives it, and a lookup by index would find the wrong paragraph.
    EXPECT_EQ(seen.size(), 65u);
    EXPECT_EQ(seen.back(), "after");
    // One box more than the levels entered: the frame at level 65 is still drawn, but its content
    // is not laid out.
    EXPECT_EQ(boxesOf(*laidOut->pages[0], LaidOutBoxKind::frame).size(), 65u);
}

TEST(BlockLayout, NestedTableKeepsTocPagesAndNotes) {
    // The nested table puts paragraphs between the contents and the heading. If layout and
    // document counted them differently, the heading's page and the note reference would be looked
    // up at the wrong index.
    auto nested = tableOf({{cellOf({para(u"n1"), para(u"n2")})}});
    auto table = tableOf({{cellOf({para(u"cell"), nested})}});
    auto heading = para(u"Heading");
    heading->properties->headingLevel = 1;
    auto reference = para(u"cites");
    reference->properties->noteId = 5;
    auto toc = std::make_shared<WmlToc>(1, 3);
    toc->itemParagraphs.push_back(para(u"Heading"));
    auto document = documentWith({sectionWith({toc, table, breakParagraph(), heading, reference})});
    document->footnotes.push_back(
        std::make_shared<WmlNote>(5, false, std::vector<std::shared_ptr<WmlParagraph>>{para(u"The note.")}));
    // The entry points at the heading by its position in the document's paragraphs.
    auto order = document->paragraphs().toVector();
    int headingIndex = -1;
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i] == heading) headingIndex = int(i);
    ASSERT_GE(headingIndex, 0);
    toc->entries.push_back(WmlTocEntry{u"Heading", 1, headingIndex, 1});
    auto laidOut = layOutWith(document);
    ASSERT_EQ(laidOut->pages.size(), 2u);
    // The entry starts with page 1 while the heading stands behind the page break, so the sync has
    // something to change and returns true.
    EXPECT_TRUE(WordToc::syncPageNumbers(*document, *laidOut));
    EXPECT_EQ(toc->entries[0].page, 2);
    const auto& notes = laidOut->pages[1]->noteLines;
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(overlay(notes[0]), "5. The note.");
    EXPECT_TRUE(laidOut->pages[0]->noteLines.empty());
}

} // namespace
} // namespace kivo
