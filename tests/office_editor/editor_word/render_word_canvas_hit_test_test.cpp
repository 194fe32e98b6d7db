/*
 * Resolves points on the Word canvas to a page and then to what lies there: a line, visual,
 * equation, link, comment, header or footer band, or table edge. Each test adds pages to the
 * fixture, fills in lines and boxes by hand and calls lay with a canvas size before it queries.
 * hitPage takes canvas pixels and subtracts the page origin, while the other point lookups take
 * coordinates already local to the page. Lines and boxes may be replaced after lay, but a new mode
 * or selection reaches the canvas through push.
 */
#include "tests/office_editor/editor_word/word_canvas_fixture.h"

using namespace kivo;
using namespace kivo::test;

class WordCanvasHitTest : public WordCanvasTest {
protected:
    void SetUp() override {
        WordCanvasTest::SetUp();
        // Points and pixels then have the same size, so an expected value needs only the page
        // origin and the scroll offset taken into account.
        viewport.scale = 0.75; // one pixel per point
        setMode(OfficeInteractionMode::editing);
    }
    LaidOutPage& page(int i) { return *layout->pages[size_t(i)]; }
};

TEST_F(WordCanvasHitTest, PointsMapToTheNearestPage) {
    addPage(600, 400);
    addPage(600, 400);
    addPage(600, 400);
    lay(1000, 600);
    // Pages start at 24, 448 and 872 and are 400 tall; the gaps are 24.
    const struct {
        // Measured down the whole stack of pages. The first gap runs from 424 to 448, so 433 is 9
        // from the page above and 439 is 9 from the page below.
        double contentY;
        int page;
        // Measured from the top of the page that was hit and not clamped to it, so it can be
        // negative or larger than the height of 400.
        double pageY;
    } cases[] = {
        {24, 0, 0},
        {24 + 405, 0, 405},      // 5 pt below the bottom still belongs to the page
        {24 + 408, 0, 408},      // the 8 pt tolerance, edge included
        {24 + 409, 0, 409},      // in the gap, nearer the page above
        {448 - 9, 1, -9},        // in the gap, nearer the page below
        {10, 0, -14},            // above the first page
        {872 + 400 + 500, 2, 900}, // far below the last page: the last page
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contentY);
        // Subtracting the scroll offset turns the content position into a canvas position. The
        // added 10 px must come back as x 10 on the page.
        const WordPageHit hit = canvas->hitPage(QPointF(canvas->pageLeftPx() + 10, c.contentY) - viewport.offset);
        EXPECT_EQ(hit.index, c.page);
        EXPECT_NEAR(hit.point.y(), c.pageY, 1e-9);
        EXPECT_NEAR(hit.point.x(), 10, 1e-9);
    }
    // Scrolled: the pan offset enters the mapping.
    viewport.offset = QPointF(0, 448);
    // Canvas y 10 plus the offset of 448 is content y 458, which is 10 pt into the second page.
    // Without the offset it would lie above the first.
    EXPECT_EQ(canvas->hitPage(QPointF(canvas->pageLeftPx(), 10)).index, 1);
}

TEST_F(WordCanvasHitTest, LinesAreFoundInsideBesideAndBetween) {
    LaidOutPage& p = addPage(600, 800);
    // The lines span y 100 to 114, 140 to 154 and 500 to 514. So y 128 is 14 below the first but
    // only 12 above the second, while y 120 is 6 below the first.
    p.lines = {emptyLine(0, 72, 100, 200, 14), emptyLine(1, 72, 140, 200, 14), emptyLine(2, 72, 500, 200, 14)};
    lay(1000, 900);
    const struct {
        QPointF point;
        int paragraph;
    } cases[] = {
        {{100, 105}, 0},
        {{400, 145}, 1}, // beside a line picks that line
        {{100, 128}, 1}, // between two lines: the nearer by the same score
        {{100, 120}, 0},
        {{100, 700}, 2}, // below every line: the nearest, which is the last here
        {{100, 20}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.point.y());
        const LaidOutLine* line = canvas->lineAt(p, c.point);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->paragraphIndex, c.paragraph);
    }
    // Inside a cell only the cell's lines count.
    auto table = std::make_shared<WmlTable>();
    // The cell covers x 60 to 360 and y 490 to 530. The point used next is inside it but off the
    // line, which ends at x 272.
    p.boxes = {cellOf(table, 0, 0, QRectF(60, 490, 300, 40), 2)};
    EXPECT_EQ(canvas->lineAt(p, {300, 520})->paragraphIndex, 2);
    // No line on the page belongs to paragraph 5. The lookup returns null here instead of falling
    // back to the nearest line outside the cell, so callers have to check the result.
    p.boxes = {cellOf(table, 0, 0, QRectF(60, 490, 300, 40), 5)};
    EXPECT_EQ(canvas->lineAt(p, {300, 520}), nullptr);
}

TEST_F(WordCanvasHitTest, TheSmallestBoxWinsWhateverItsOrder) {
    LaidOutPage& p = addPage(600, 800);
    auto small = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
    auto large = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
    LaidOutBox inner = boxOf(LaidOutBoxKind::picture, 150, 150, 50, 50);
    inner.visual = small;
    LaidOutBox outer = boxOf(LaidOutBoxKind::chart, 100, 100, 300, 300);
    outer.visual = large;
    // The inner box lies wholly within the outer one and comes first. A search that took its first
    // hit from the end of the list would return the outer one at (175, 175).
    p.boxes = {inner, outer};
    lay(1000, 900);
    EXPECT_EQ(canvas->visualAt(p, {175, 175})->visual, small);
    EXPECT_EQ(canvas->visualAt(p, {300, 300})->visual, large);
    EXPECT_EQ(canvas->visualAt(p, {500, 500}), nullptr);
    // A table cell carrying a visual is a cell, not a picture.
    LaidOutBox cell = cellOf(nullptr, 0, 0, QRectF(0, 0, 50, 50));
    cell.visual = small;
    p.boxes = {cell};
    EXPECT_EQ(canvas->visualAt(p, {10, 10}), nullptr);
    EXPECT_NE(canvas->cellAt(p, {50, 50}), nullptr); // edges included
}

TEST_F(WordCanvasHitTest, EquationsReachFourPointsOutside) {
    LaidOutPage& p = addPage(600, 800);
    LaidOutBox eq = boxOf(LaidOutBoxKind::equation, 100, 100, 50, 20);
    eq.equation = std::make_shared<WmlEquation>(nullptr);
    p.boxes = {eq};
    lay(1000, 900);
    // The box starts at (100, 100), so this is the outermost corner that still hits. At x 95.9 the
    // next point is 0.1 pt too far left.
    EXPECT_NE(canvas->equationAt(p, {96, 96}), nullptr);
    EXPECT_EQ(canvas->equationAt(p, {95.9, 110}), nullptr);
}

TEST_F(WordCanvasHitTest, TableOfContentsEntriesLinkToTheirHeading) {
    auto bookmarked = textParagraph(u"Chapter one");
    bookmarked->properties->bookmarkName = u"_Toc1";
    // With no bookmark the trimmed paragraph text serves as the anchor, so the spaces and the tab
    // must be gone from it.
    props.document = documentWith({bookmarked, textParagraph(u"  Chapter two \t")});
    LaidOutPage& p = addPage(600, 800);
    LaidOutBox first = boxOf(LaidOutBoxKind::tocEntry, 72, 100, 400, 14);
    first.paragraphIndex = 0;
    LaidOutBox second = boxOf(LaidOutBoxKind::tocEntry, 72, 114, 400, 14);
    second.paragraphIndex = 1;
    LaidOutBox stale = boxOf(LaidOutBoxKind::tocEntry, 72, 200, 400, 14);
    // The document has only two paragraphs, so this index is past the end, and linkAt must return
    // null for the box without reading the paragraph.
    stale.paragraphIndex = 9;
    p.boxes = {first, second, stale};
    lay(1000, 900);
    EXPECT_EQ(canvas->linkAt(p, {100, 105})->anchor, u"_Toc1");
    EXPECT_EQ(canvas->linkAt(p, {100, 120})->anchor, u"Chapter two");
    // With the pad, the first box reaches down to y 117 and the second up to y 111, so both
    // contain this point and the later one wins.
    EXPECT_EQ(canvas->tocTargetAt(p, {100, 114}), 1); // searched from the last box
    EXPECT_EQ(canvas->tocTargetAt(p, {70, 99}), 0);   // pad 3
    EXPECT_EQ(canvas->linkAt(p, {100, 205}), nullptr);
}

TEST_F(WordCanvasHitTest, LinksHaveLineAndGlyphTolerances) {
    LaidOutPage& p = addPage(600, 800);
    auto lineLink = std::make_shared<WmlHyperlink>();
    lineLink->url = u"https://a.example";
    LaidOutLine header = emptyLine(0, 72, 30, 100, 14);
    header.hyperlink = lineLink;
    // Header lines are searched for links as well as body lines.
    p.headerLines = {header};
    auto glyphLink = std::make_shared<WmlHyperlink>();
    glyphLink->anchor = u"b";
    LaidOutLine body = lineOf({{0, 72, 10}, {1, 82, 10}, {2, 92, 10}});
    body.y = 100;
    body.height = 14;
    body.glyphs[1].hyperlink = glyphLink;
    p.lines = {body};
    lay(1000, 900);
    // The line link covers x 72 to 172 and y 30 to 44, with a slack of 4 pt on the left and 2 pt
    // above and below. The glyph link covers x 82 to 92 and gets the 2 pt vertically but none on
    // its left.
    const struct {
        QPointF point;
        std::shared_ptr<WmlHyperlink> expected;
    } cases[] = {
        {{68, 28}, lineLink},   {{67.9, 35}, nullptr},  {{172, 46}, lineLink}, {{100, 46.1}, nullptr},
        {{82, 98}, glyphLink},  {{92, 116}, glyphLink}, {{81.9, 105}, nullptr}, {{87, 116.1}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.point.x() << "," << c.point.y());
        EXPECT_EQ(canvas->linkAt(p, c.point), c.expected);
    }
}

TEST_F(WordCanvasHitTest, CommentsGiveTheInnermostIdWithinTwoPoints) {
    LaidOutPage& p = addPage(600, 800);
    LaidOutLine body = lineOf({{0, 72, 10}, {1, 82, 10}});
    body.y = 100;
    body.height = 14;
    body.glyphs[0].commentIds = {1};
    // The last id in a glyph's list counts as the innermost, so this glyph alone answers 2.
    body.glyphs[1].commentIds = {1, 2};
    p.lines = {body};
    lay(1000, 900);
    EXPECT_EQ(canvas->commentIdAt(p, {75, 105}), 1);
    EXPECT_EQ(canvas->commentIdAt(p, {83, 105}), 1); // within 2 pt of glyph 0's end, which comes first
    EXPECT_EQ(canvas->commentIdAt(p, {93, 105}), 2);
    // The glyphs end at y 114, so 117 is outside the 2 pt even though x 93 still fits.
    EXPECT_EQ(canvas->commentIdAt(p, {93, 117}), std::nullopt);
}

TEST_F(WordCanvasHitTest, HeaderAndFooterBandsAndTheirNearestLines) {
    LaidOutPage& p = addPage(600, 800);
    p.headerBand = {72, 0, 600, 60};
    p.footerBand = {72, 740, 600, 60};
    lay(1000, 900);
    // The result is false for the header, true for the footer and empty for neither. An empty
    // optional does not equal false, so a miss cannot pass as a header hit.
    EXPECT_EQ(canvas->chromeHit(p, {10, 30}), false); // the band's own x is not used
    EXPECT_EQ(canvas->chromeHit(p, {10, 770}), true);
    EXPECT_EQ(canvas->chromeHit(p, {10, 300}), std::nullopt);
    const std::vector<LaidOutLine> lines = {emptyLine(0, 72, 10, 100, 14), emptyLine(1, 72, 30, 100, 14)};
    // The point is right of both lines and 11 pt below the second, so no tolerance limits this
    // search; only an empty list gives null.
    EXPECT_EQ(RenderWordCanvas::nearestChromeLine(lines, {300, 55})->paragraphIndex, 1);
    EXPECT_EQ(RenderWordCanvas::nearestChromeLine({}, {300, 55}), nullptr);
}

TEST_F(WordCanvasHitTest, OnlyTheRightAndBottomTableEdgesResize) {
    auto table = std::make_shared<WmlTable>(std::vector<double>{100, 150});
    auto row = std::make_shared<WmlTableRow>();
    row->height = 30;
    table->rows.push_back(row);
    // This row is given no height, so the 40 expected for it below is the height of its cell
    // boxes.
    table->rows.push_back(std::make_shared<WmlTableRow>());
    LaidOutPage& p = addPage(600, 800);
    p.boxes = {cellOf(table, 0, 0, QRectF(100, 100, 100, 30)), cellOf(table, 0, 1, QRectF(200, 100, 150, 30)),
               cellOf(table, 1, 0, QRectF(100, 130, 100, 40)), cellOf(table, 1, 1, QRectF(200, 130, 150, 40))};
    lay(1000, 900);
    const struct {
        QPointF point;
        // True stands for a column edge, false for a row edge, and empty for no edge at all.
        std::optional<bool> column;
        int index;
        double size;
    } cases[] = {
        {{100, 115}, std::nullopt, 0, 0}, // left edge
        {{150, 100}, std::nullopt, 0, 0}, // top edge
        {{204, 115}, true, 0, 100},
        {{350, 150}, true, 1, 150},
        {{150, 133}, false, 0, 30},
        {{150, 170}, false, 1, 40},
        {{200, 130}, true, 0, 100}, // at a corner the column edge wins
        {{355, 150}, std::nullopt, 0, 0}, // the grown rectangle excludes its far edges
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.point.x() << "," << c.point.y());
        const auto edge = canvas->tableEdgeAt(p, c.point);
        ASSERT_EQ(edge.has_value(), c.column.has_value());
        // The assertion above has matched the two optionals, so past this line c.column holds a
        // value too.
        if (!edge) continue;
        EXPECT_EQ(edge->column, *c.column);
        EXPECT_EQ(edge->index, c.index);
        EXPECT_DOUBLE_EQ(edge->size, c.size);
    }
    // The point tried below gave a column edge in the editing mode, so only the mode can make it
    // fail.
    setMode(OfficeInteractionMode::selecting);
    push();
    EXPECT_FALSE(canvas->tableEdgeAt(p, {204, 115}));
}

TEST_F(WordCanvasHitTest, SelectedObjectsAreFoundByIdentity) {
    auto visual = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
    auto frame = std::make_shared<WmlFrame>(0, 0, 10, 10, WmlFrameAnchor::page, WmlFrameWrap::none, std::nullopt,
                                            std::nullopt, WmlBlockList{});
    addPage(600, 800);
    LaidOutPage& second = addPage(600, 800);
    LaidOutBox picture = boxOf(LaidOutBoxKind::picture, 10, 10, 10, 10);
    picture.visual = visual;
    LaidOutBox framed = boxOf(LaidOutBoxKind::frame, 30, 30, 10, 10);
    framed.frame = frame;
    second.boxes = {picture, framed};
    // The lookup compares pointers, so an equal copy must not match.
    props.selectedVisual = std::make_shared<WmlVisual>(std::make_shared<OfficeVisual>(*visual)); // an equal copy
    lay(1000, 900);
    EXPECT_EQ(canvas->selectedVisualBox(), nullptr);
    props.selectedVisual = std::make_shared<WmlVisual>(visual);
    props.selectedFrame = frame;
    push();
    // The result points into the page's own box vector, so assigning new boxes would leave it
    // dangling.
    EXPECT_EQ(canvas->selectedVisualBox(), &second.boxes[0]);
    EXPECT_EQ(canvas->selectedVisualBoxOn(0), nullptr);
    EXPECT_EQ(canvas->selectedFrameBoxOn(1), &second.boxes[1]);
    // There are two pages; an index past the last gives null.
    EXPECT_EQ(canvas->selectedFrameBoxOn(7), nullptr);
}
