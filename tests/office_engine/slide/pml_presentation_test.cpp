/*
 * Exercises the presentation model in memory, with no slide XML involved: the values new objects
 * start with, enum text, the category derived from a preset, table growth and geometry, group
 * membership and copying. For tables, cellBounds goes from a cell to its rectangle and hitCell
 * from a point back to a cell, both over the same even grid that rightToLeft mirrors. Sizes and
 * pointers are asserted before they are used, so a wrong one ends the test instead of reading out
 * of range.
 */
#include "office_engine/slide/model/pml_arrange.h"
#include "office_engine/slide/model/pml_presentation.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kivo;
using namespace kivo::slide;

// A default-built presentation holds one slide, but one built from an explicitly empty list holds
// none. The fixtures' deck() depends on the second form, since it appends its own slides.
TEST(PmlPresentation, NewPresentationHasOneBlankSlideAndTheBlankLayout) {
    PmlPresentation presentation;
    ASSERT_EQ(presentation.slides.size(), 1u);
    const PmlSlide& slide = *presentation.slides[0];
    EXPECT_TRUE(slide.shapes.empty());
    EXPECT_EQ(slide.layoutName, u"Blank");
    EXPECT_EQ(slide.notes, u"");
    // This line alone would pass whatever the defaults were, because both sides come from the same
    // initialisers. The field checks below are what fix them to none, left and 700.
    EXPECT_EQ(slide.transition, PmlSlideTransition{});
    EXPECT_EQ(slide.transition.kind, PmlTransitionKind::none);
    EXPECT_EQ(slide.transition.direction, PmlTransitionDir::left);
    EXPECT_EQ(slide.transition.durationMs, 700);
    EXPECT_FALSE(slide.transition.advanceAfterMs);
    EXPECT_TRUE(slide.animations.empty());
    EXPECT_FALSE(slide.hidden);
    EXPECT_EQ(slide.background, u"");
    ASSERT_EQ(presentation.layouts.size(), 1u);
    EXPECT_EQ(presentation.layouts[0].name, u"Blank");
    EXPECT_TRUE(presentation.layouts[0].placeholders.empty());
    EXPECT_TRUE(presentation.master.shapes.empty());
    EXPECT_TRUE(presentation.sections.empty());
    EXPECT_EQ(presentation.slideWidth, 9144000);
    EXPECT_EQ(presentation.slideHeight, 5143500);

    PmlPresentation empty(std::vector<std::shared_ptr<PmlSlide>>{});
    EXPECT_TRUE(empty.slides.empty());
}

TEST(PmlPresentation, NewShapeDefaults) {
    PmlShape shape(7, u"Box");
    EXPECT_EQ(shape.id, 7);
    EXPECT_EQ(shape.name, u"Box");
    EXPECT_EQ(shape.preset, PmlShapePreset::rect);
    EXPECT_EQ(shape.transform, (PmlTransform{0, 0, 914400, 914400, 0}));
    EXPECT_EQ(shape.fillColor, u"4472C4");
    EXPECT_EQ(shape.textColor, u"");
    EXPECT_EQ(shape.strokeColor, u"");
    EXPECT_EQ(shape.strokeWidth, 1);
    EXPECT_EQ(shape.fontSizePt, 0);
    EXPECT_FALSE(shape.fontBold);
    EXPECT_EQ(shape.textAlign, PmlTextAlign::left);
    EXPECT_FALSE(shape.rightToLeft);
    EXPECT_FALSE(shape.groupId);
    EXPECT_FALSE(shape.placeholder);
    EXPECT_EQ(shape.placeholderType, u"");
    EXPECT_FALSE(shape.placeholderIndex);
    EXPECT_FALSE(shape.embedRelId);
    EXPECT_EQ(shape.visual, nullptr);
    EXPECT_EQ(shape.table, nullptr);
    EXPECT_TRUE(shape.path.empty());
    EXPECT_TRUE(shape.mediaBytes.empty());
    EXPECT_EQ(shape.hyperlinkUrl, u"");
}

// The text is the type name, a dot and the enumerator. Test traces and failure messages print it,
// as in the category test below.
TEST(PmlPresentation, EnumTextForms) {
    EXPECT_EQ(toString(PmlShapePreset::rect), "PmlShapePreset.rect");
    EXPECT_EQ(toString(PmlShapePreset::connector), "PmlShapePreset.connector");
    EXPECT_EQ(toString(PmlTextAlign::justify), "PmlTextAlign.justify");
    EXPECT_EQ(toString(PmlTransitionKind::doors), "PmlTransitionKind.doors");
    EXPECT_EQ(toString(PmlTransitionKind::fadeThroughBlack), "PmlTransitionKind.fadeThroughBlack");
    EXPECT_EQ(toString(PmlTransitionDir::outward), "PmlTransitionDir.outward");
    EXPECT_EQ(toString(PmlAnimPreset::pathArc), "PmlAnimPreset.pathArc");
    EXPECT_EQ(toString(PmlAnimClass::motion), "PmlAnimClass.motion");
    EXPECT_EQ(toString(PmlAnimTrigger::afterPrevious), "PmlAnimTrigger.afterPrevious");
}

TEST(PmlPresentation, AnimationCategoryFollowsThePreset) {
    const std::pair<PmlAnimPreset, PmlAnimClass> cases[] = {
        {PmlAnimPreset::appear, PmlAnimClass::entrance}, {PmlAnimPreset::bounce, PmlAnimClass::entrance},
        {PmlAnimPreset::pulse, PmlAnimClass::emphasis},  {PmlAnimPreset::growShrink, PmlAnimClass::emphasis},
        {PmlAnimPreset::disappear, PmlAnimClass::exit},  {PmlAnimPreset::shrink, PmlAnimClass::exit},
        {PmlAnimPreset::pathLine, PmlAnimClass::motion}, {PmlAnimPreset::pathArc, PmlAnimClass::motion},
    };
    for (const auto& [preset, category] : cases) {
        SCOPED_TRACE(toString(preset));
        PmlShapeAnimation animation;
        // The preset is assigned after construction, so category() has to follow its current value
        // and not one settled when the object was made.
        animation.preset = preset;
        EXPECT_EQ(animation.category(), category);
    }
}

// Rows can differ in length: cellAt(5, 2) makes six rows, but only row 5 gets cells, three of
// them. Code that walks a row must use that row's own size, because colCount() says 3 even though
// rows 0 to 4 are empty.
TEST(PmlTable, CellAtGrowsOnlyTheRowItNeeds) {
    PmlTable table;
    EXPECT_EQ(table.colCount(), 0u);
    table.cellAt(5, 2).text = u"x";
    ASSERT_EQ(table.rows.size(), 6u);
    for (size_t row = 0; row < 5; ++row) EXPECT_TRUE(table.rows[row].empty()) << row;
    EXPECT_EQ(table.rows[5].size(), 3u);
    EXPECT_EQ(table.colCount(), 3u);
    EXPECT_EQ(table.rows[5][2].text, u"x");
    EXPECT_EQ(table.rows[5][0].text, u"");
    EXPECT_EQ(&table.cellAt(5, 2), &table.rows[5][2]);
}

// Arguments run the other way round here: cellAt takes the row first, cellBounds the column first.
// A table without cells gives the whole frame back.
TEST(PmlTable, CellBounds) {
    const PmlRect frame{10, 20, 300, 100};
    PmlTable empty;
    const PmlRect whole = empty.cellBounds(0, 0, frame);
    EXPECT_EQ(whole.x, 10);
    EXPECT_EQ(whole.y, 20);
    EXPECT_EQ(whole.w, 300);
    EXPECT_EQ(whole.h, 100);

    PmlTable table;
    table.cellAt(1, 2);
    table.cellAt(0, 0);
    // The longest row has three cells and there are two rows, so a cell is 300 / 3 = 100 wide and
    // 100 / 2 = 50 high. Column 1, row 1 then starts at x = 10 + 100 = 110 and y = 20 + 50 = 70.
    const PmlRect cell = table.cellBounds(1, 1, frame);
    EXPECT_EQ(cell.x, 110);
    EXPECT_EQ(cell.y, 70);
    EXPECT_EQ(cell.w, 100);
    EXPECT_EQ(cell.h, 50);
    table.rightToLeft = true;
    // Mirrored, column 0 takes the rightmost place, 10 + 300 - 100 = 210, and column 2 the
    // leftmost, 10. Row 0 stores just one cell, so bounds follow the grid and not the stored
    // cells.
    EXPECT_EQ(table.cellBounds(0, 0, frame).x, 210);
    EXPECT_EQ(table.cellBounds(2, 0, frame).x, 10);
}

TEST(PmlTable, HitCell) {
    PmlTable table;
    table.cellAt(1, 2);
    const PmlRect frame{0, 0, 300, 100};
    struct Case {
        const char* what;
        bool rightToLeft;
        PmlRect frame;
        double x, y;
        std::optional<PmlCellPosition> hit;
    };
    // Positions are column, then row. With three columns and two rows, the point 150, 75 gives 150
    // / 100 = 1 and 75 / 50 = 1. On the far edges the division gives 3 and 2, one past the end,
    // and the expected hit is the last cell, 2 and 1; one unit further is a miss.
    const Case cases[] = {
        {"top-left corner", false, frame, 0, 0, PmlCellPosition{0, 0}},
        {"inside", false, frame, 150, 75, PmlCellPosition{1, 1}},
        {"right and bottom edges", false, frame, 300, 100, PmlCellPosition{2, 1}},
        {"one unit right", false, frame, 301, 50, std::nullopt},
        {"one unit below", false, frame, 10, 101, std::nullopt},
        {"one unit left", false, frame, -1, 50, std::nullopt},
        {"right to left, left edge", true, frame, 0, 0, PmlCellPosition{2, 0}},
        {"right to left, right edge", true, frame, 300, 0, PmlCellPosition{0, 0}},
        {"zero width", false, PmlRect{5, 5, 0, 100}, 5, 10, std::nullopt},
        {"zero height", false, PmlRect{5, 5, 100, 0}, 10, 5, std::nullopt},
        {"not a number", false, frame, std::nan(""), 10, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The table is shared by the cases, so the flag is set each time; otherwise a
        // right-to-left case would carry over into the next.
        table.rightToLeft = c.rightToLeft;
        EXPECT_EQ(table.hitCell(c.frame, c.x, c.y), c.hit);
    }
    EXPECT_EQ(PmlTable().hitCell(frame, 10, 10), std::nullopt);
    PmlTable rowsWithoutCells;
    // Two rows but no columns: there is no column width to work out, so the result is a miss,
    // unlike cellBounds, which falls back to the whole frame.
    rowsWithoutCells.rows.resize(2);
    EXPECT_EQ(rowsWithoutCells.hitCell(frame, 10, 10), std::nullopt);
}

TEST(PmlArrange, Mates) {
    auto loose = std::make_shared<PmlShape>(1, u"loose");
    auto other = std::make_shared<PmlShape>(2, u"other");
    auto a = std::make_shared<PmlShape>(3, u"a");
    auto b = std::make_shared<PmlShape>(4, u"b");
    auto outside = std::make_shared<PmlShape>(5, u"outside");
    a->groupId = 1;
    b->groupId = 1;
    outside->groupId = 1;
    const std::vector<std::shared_ptr<PmlShape>> shapes = {loose, a, other, b};

    // Two shapes here have no group, yet loose gets just itself back: a missing group id must not
    // match another missing one. Grouped shapes come back in list order, including the one asked
    // about. The shape outside has the group id but is not in the list, so its result holds a and
    // b without it.
    EXPECT_EQ(PmlArrange::mates(shapes, loose), (std::vector<std::shared_ptr<PmlShape>>{loose}));
    EXPECT_EQ(PmlArrange::mates(shapes, b), (std::vector<std::shared_ptr<PmlShape>>{a, b}));
    EXPECT_EQ(PmlArrange::mates(shapes, outside), (std::vector<std::shared_ptr<PmlShape>>{a, b}));
}

TEST(PmlShape, CopyEditsApart) {
    PmlShape shape(3, u"Table");
    shape.table = std::make_shared<PmlTable>();
    shape.table->cellAt(0, 1).text = u"before";
    shape.table->rightToLeft = true;
    shape.visual = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
    shape.visual->imageBytes = std::make_shared<ByteBuffer>(ByteBuffer{1, 2, 3});
    shape.mediaBytes = {9, 8};
    shape.groupId = 4;
    shape.placeholderIndex = 10;
    shape.transform = PmlTransform{1, 2, 3, 4, 5};

    auto copy = shape.copy();
    EXPECT_EQ(copy->id, 3);
    EXPECT_EQ(copy->transform, shape.transform);
    EXPECT_EQ(copy->groupId, 4);
    EXPECT_EQ(copy->placeholderIndex, 10);
    EXPECT_EQ(copy->mediaBytes, shape.mediaBytes);
    ASSERT_NE(copy->table, nullptr);
    EXPECT_NE(copy->table, shape.table);
    EXPECT_TRUE(copy->table->rightToLeft);
    // One edit changes a cell and the other adds rows up to index 3. The original must keep its
    // text and its single row, which fails if the copy shares the table or its cells.
    copy->table->cellAt(0, 1).text = u"after";
    copy->table->cellAt(3, 0);
    EXPECT_EQ(shape.table->rows[0][1].text, u"before");
    EXPECT_EQ(shape.table->rows.size(), 1u);
    ASSERT_NE(copy->visual, nullptr);
    EXPECT_NE(copy->visual, shape.visual);
    // The first check compares pointers and the second the bytes, so the copy needs its own buffer
    // with equal content.
    EXPECT_NE(copy->visual->imageBytes, shape.visual->imageBytes);
    EXPECT_EQ(*copy->visual->imageBytes, *shape.visual->imageBytes);
}
