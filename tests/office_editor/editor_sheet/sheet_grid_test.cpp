// The grid widget over the controller, offscreen: its size and the viewport it sets, frames that
// paint what the controller holds, cursors from the pointer's place, and what assistive
// technology reads.
#include "office_editor/editor_sheet/sheet_grid.h"

#include "office_editor/core/paint_run_text.h"
#include "office_editor/editor_sheet/sheet_grid_props.h"
#include "office_editor/visual/visual_image_cache.h"
#include "tests/office_editor/editor_word/editor_fonts_fixture.h"

#include <QAccessible>
#include <QImage>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <memory>

using namespace kivo;
using sheet::SmlCellRef;
using kivo::test::editorFamilyMap;

namespace {

// Checks that the grid widget follows a sheet controller. Each fixture owns its own controller and
// grid. A test changes the controller, calls rebuild() to hand the grid new props, and then reads
// back the viewport, pixels, cursor or accessible text. Cells written directly into the sheet are
// followed by recalculateWorkbook() where their content has to count. The environment and the text
// painter are shared by the fixtures, so nothing that belongs to one test may be kept in them.
FixedEngineEnvironment environment;

// Built on the first call rather than during static initialisation, then reused by later grids.
PaintRunText& runs() {
    static PaintRunText instance{editorFamilyMap()};
    return instance;
}

struct Fixture {
    // Only the controller is configured here. The grid knows nothing of it until rebuild(), so a
    // test can prepare the sheet and viewport first.
    explicit Fixture(OfficeInteractionMode mode, bool bar = false) {
        auto c = std::make_shared<OfficeSurfaceConfig>();
        c->mode = mode;
        c->showFormulaBar = bar;
        controller.syncConfig(c);
    }
    // The props point at the controller's own viewport and selection, which is how the grid can
    // write its size and the clamped offset back.
    void rebuild() { grid.setProps(sheetGridProps(controller, false)); }
    // sendEvent() delivers the move before it returns, so the caller can check the cursor at once.
    // No button is held, which makes it a hover and not a drag.
    void hoverAt(QPointF p) {
        QMouseEvent move(QEvent::MouseMove, p, grid.mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&grid, &move);
    }
    QImage frame() {
        QImage image(grid.size(), QImage::Format_ARGB32_Premultiplied);
        grid.render(&image);
        return image;
    }

    // Members are built in this order and destroyed in reverse: the text input and image cache
    // must exist before the controller and grid that take them, and the grid goes before the
    // controller its props point into.
    OfficeTextInput textInput;
    SheetEditorController controller{environment, textInput};
    VisualImageCache images;
    SheetGrid grid{runs(), images};
};

} // namespace

TEST(SheetGrid, TakesItsSizeAsTheViewportsAndKeepsThePanInside) {
    for (const bool bar : {false, true}) {
        Fixture f(OfficeInteractionMode::editing, bar);
        f.rebuild();
        // The formula bar adds its 28 px to the height only: 820 + 28 = 848.
        EXPECT_EQ(f.grid.sizeHint(), QSize(1052, bar ? 848 : 820));
        EXPECT_EQ(f.grid.objectName(), QStringLiteral("sheet-grid"));
    }
    Fixture f(OfficeInteractionMode::editing);
    f.controller.viewport().offset = QPointF(5000, 9000); // past an empty sheet's content
    f.grid.resize(600, 400);
    f.grid.show();
    f.rebuild();
    // rebuild() stores the widget's size and pulls the offset back to content minus viewport: 680
    // - 600 = 80 and 472 - 400 = 72.
    EXPECT_EQ(f.controller.viewport().size, QSizeF(600, 400));
    // An empty sheet's content is 680 × 472 at zoom 1.
    EXPECT_EQ(f.controller.viewport().offset, QPointF(80, 72));
    f.controller.viewport().offset = QPointF(-10, -10);
    f.rebuild();
    EXPECT_EQ(f.controller.viewport().offset, QPointF(0, 0));
}

TEST(SheetGrid, PaintsTheControllersSheet) {
    Fixture f(OfficeInteractionMode::editing, true);
    auto& ws = f.controller.sheet();
    // References are zero-based with the column first, so (1, 1) is B2. It starts at x = 28 + 64 =
    // 92 and y = 28 + 20 + 20 = 68, which puts the probe at (132, 72) inside its fill.
    ws.cell({1, 1}).value = std::u16string(u"x");
    ws.cell({1, 1}).fillColor = sheet::SmlColor::fromRgb(0x00FF00);
    f.controller.recalculateWorkbook();
    f.rebuild();
    f.grid.resize(400, 300);
    const QImage image = f.frame();
    EXPECT_GT(f.grid.lastFrame().cells, 0);
    // B2 (below the 28 px bar and the 20 px header) shows its fill, untinted: A1 is selected.
    EXPECT_EQ(image.pixelColor(28 + 64 + 40, 28 + 20 + 20 + 4), QColor(0, 255, 0));
    // A frame with no sheet paints the background only.
    SheetGrid empty(runs(), f.images);
    empty.resize(100, 100);
    QImage blank(empty.size(), QImage::Format_ARGB32_Premultiplied);
    empty.render(&blank);
    EXPECT_EQ(blank.pixelColor(50, 50), QColor(Qt::white));
}

TEST(SheetGrid, CursorFollowsThePointer) {
    struct Case {
        OfficeInteractionMode mode;
        QPointF at;
        SheetGridCursor cursor;
    };
    // With no formula bar the column header starts at y = 0. x = 92 is then the right edge of
    // column A, and y = 40 the bottom edge of row 1.
    const std::vector<Case> cases = {
        {OfficeInteractionMode::editing, {28 + 64, 10}, SheetGridCursor::resizeColumn},
        {OfficeInteractionMode::editing, {10, 20 + 20}, SheetGridCursor::resizeRow},
        {OfficeInteractionMode::editing, {200, 200}, SheetGridCursor::basic},
        {OfficeInteractionMode::editing, {300, 595}, SheetGridCursor::grab},
        {OfficeInteractionMode::selecting, {28 + 64, 10}, SheetGridCursor::basic},
        {OfficeInteractionMode::viewing, {300, 595}, SheetGridCursor::basic},
    };
    for (const Case& k : cases) {
        Fixture f(k.mode);
        f.rebuild();
        f.grid.resize(800, 600);
        f.hoverAt(k.at);
        EXPECT_EQ(f.grid.currentCursor(), k.cursor) << sheetGridCursorText(k.cursor);
        EXPECT_EQ(f.grid.hover(), k.at);
        // Leaving must clear the stored point as well as the cursor.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&f.grid, &leave);
        EXPECT_EQ(f.grid.currentCursor(), SheetGridCursor::basic);
        EXPECT_FALSE(f.grid.hover());
    }
}

TEST(SheetGrid, DescribesItselfToAssistiveTechnology) {
    for (const auto mode : {OfficeInteractionMode::viewing, OfficeInteractionMode::editing}) {
        Fixture f(mode);
        // Column 2, row 3 is read out as C4, with the formula text and not its result.
        f.controller.sheet().cell({2, 3}).formula = u"=1+1";
        f.controller.recalculateWorkbook();
        f.controller.moveSelectionTo({2, 3}, false);
        f.controller.sheet().rightToLeft = true;
        f.rebuild();
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&f.grid);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Spreadsheet"));
        // Navigation works only while selecting or editing.
        EXPECT_EQ(a->text(QAccessible::Value),
                  mode == OfficeInteractionMode::editing ? QStringLiteral("Cell C4 =1+1") : QStringLiteral("Cell A1 "));
        EXPECT_EQ(a->state().readOnly, mode != OfficeInteractionMode::editing);
        EXPECT_EQ(f.grid.layoutDirection(), Qt::RightToLeft);
    }
}

TEST(SheetGrid, PropsCarryTheEditAndTheKeptUsedArea) {
    Fixture f(OfficeInteractionMode::editing, true);
    // The cell reference is column 40, row 900, while the used extent below lists the row first:
    // {900, 40}.
    f.controller.sheet().cell({40, 900}).value = 1.0;
    f.controller.recalculateWorkbook();
    f.controller.moveSelectionTo({1, 1}, false);
    f.controller.cellEditor.begin(QStringLiteral("=A1+"), 2);
    const SheetGridProps props = sheetGridProps(f.controller, true);
    EXPECT_TRUE(props.editing);
    EXPECT_EQ(props.editText, u"=A1+");
    EXPECT_EQ(props.editCaret, 2);
    EXPECT_EQ(props.formulaText, QStringLiteral("=A1+"));
    EXPECT_EQ(props.nameBoxText, QStringLiteral("B2"));
    // Compared by address: the props refer to the live selection and viewport, not to copies.
    EXPECT_EQ(props.selection, &f.controller.selection);
    EXPECT_EQ(props.viewport, &f.controller.viewport());
    EXPECT_FALSE(props.arabicTexts);
    ASSERT_TRUE(props.usedExtent);
    EXPECT_EQ(*props.usedExtent, (SheetScrollExtent::SheetUsedExtent{900, 40}));
    // B2 has no value in the sheet. While it is being edited, its cell text is what has been typed
    // so far.
    EXPECT_EQ(props.cellText(f.controller.sheet().cell({1, 1})), u"=A1+");

    // The used area is kept until the workbook is recalculated.
    f.controller.sheet().cell({80, 2000}).value = 1.0;
    EXPECT_EQ(f.controller.usedExtent(), (SheetScrollExtent::SheetUsedExtent{900, 40}));
    f.controller.recalculateWorkbook();
    EXPECT_EQ(f.controller.usedExtent(), (SheetScrollExtent::SheetUsedExtent{2000, 80}));
}
