// The spreadsheet controller: selection, navigation around merges, texts and scrolling.
#include "office_editor/editor_sheet/sheet_editor_controller.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

using namespace kivo;
using sheet::SmlCellRef;
using sheet::SmlRange;

namespace {

// Volatile formulas read a fixed clock and random source, so every run shows the same values.
FixedEngineEnvironment environment;

std::unique_ptr<SheetEditorController> controller(OfficeInteractionMode mode = OfficeInteractionMode::editing) {
    // One text input for the test program, as an application has one; it outlives every controller.
    static OfficeTextInput* textInput = new OfficeTextInput;
    auto c = std::make_unique<SheetEditorController>(environment, *textInput);
    auto config = std::make_shared<OfficeSurfaceConfig>();
    config->mode = mode;
    c->syncConfig(config);
    c->viewport().size = QSizeF(800, 600);
    return c;
}

SmlCellRef ref(const char* a1) {
    return SmlCellRef::parse(std::string_view(a1));
}

} // namespace

TEST(SheetEditorController, NewControllerShowsSheet1AtA1) {
    auto c = controller(OfficeInteractionMode::viewing);
    EXPECT_EQ(c->sheet().name, u"Sheet1");
    EXPECT_EQ(c->nameBoxText(), u"A1");
    EXPECT_EQ(c->formulaBarText(), u"");
    EXPECT_EQ(c->semanticsValue(), u"Cell A1 ");
    EXPECT_EQ(c->semanticsLabel(), u"Spreadsheet");
    // A workbook emptied by its host gains a sheet on the next read.
    c->workbook->sheets.clear();
    EXPECT_EQ(c->sheet().name, u"Sheet1");
}

TEST(SheetEditorController, MovesStepOverMerges) {
    struct Case {
        int dCol, dRow;
        const char* to;
    };
    for (const Case k : {Case{1, 0, "D2"}, Case{0, 1, "B4"}, Case{-1, 0, "A2"}, Case{0, -1, "B1"}}) {
        auto c = controller();
        c->sheet().merges.push_back({1, 1, 2, 2}); // B2:C3
        c->moveSelectionTo(ref("B2"), false);
        c->moveSelection(k.dCol, k.dRow);
        EXPECT_EQ(c->selection.focus, ref(k.to)) << k.to;
    }
}

TEST(SheetEditorController, ExtendingIntoAMergeTakesItsFarCorner) {
    auto c = controller();
    c->sheet().merges.push_back({1, 1, 2, 2});
    c->moveSelectionTo(ref("A1"), false);
    c->moveSelectionTo(ref("B2"), true);
    EXPECT_EQ(c->selection.range(), SmlRange(ref("A1"), ref("C3")));
    c->moveSelectionTo(ref("D4"), false);
    c->moveSelectionTo(ref("B2"), true);
    EXPECT_EQ(c->selection.range(), SmlRange(ref("D4"), ref("B2")));
    // Inside the merge the address is its origin.
    c->moveSelectionTo(ref("C3"), false);
    EXPECT_EQ(c->selectionAddress(), u"B2");
    EXPECT_EQ(c->nameBoxText(), u"B2");

    c->moveSelectionTo({20000, 2000000}, false);
    EXPECT_EQ(c->selectionAddress(), u"XFD1048576");
}

TEST(SheetEditorController, WholeRowsAndNames) {
    auto c = controller();
    c->selection.selectRow(2);
    c->selection.extendRowsTo(4);
    EXPECT_EQ(c->selectionAddress(), u"A3:XFD5");
    EXPECT_EQ(c->activeCell(), ref("A3"));
    c->selection.selectColumn(1);
    EXPECT_EQ(c->selectionAddress(), u"B1:B1048576");

    c->workbook->namedRanges.push_back({u"Data", u"", SmlRange(ref("A1"), ref("B2")), std::nullopt});
    c->workbook->namedRanges.push_back({u"Other", u"Elsewhere", SmlRange(ref("C1"), ref("C2")), std::nullopt});
    c->moveSelectionTo(ref("B2"), false);
    c->moveSelectionTo(ref("A1"), true);
    EXPECT_EQ(c->nameBoxText(), u"Data");
    c->moveSelectionTo(ref("C1"), false);
    c->moveSelectionTo(ref("C2"), true);
    EXPECT_EQ(c->nameBoxText(), u"C1:C2"); // a name of another sheet does not answer
}

TEST(SheetEditorController, DisplayTexts) {
    auto c = controller();
    auto& ws = c->sheet();
    ws.cell(ref("A1")).formula = u"=1+2";
    ws.cell(ref("A2")).formula = u"=5/2";
    ws.cell(ref("A3")).value = std::u16string(u"text");
    ws.cell(ref("A4")).value = 1e20;
    c->recalculateWorkbook();
    struct Case {
        const char* cell;
        std::u16string text;
    };
    for (const Case& k : {Case{"A1", u"3"}, Case{"A2", u"2.5"}, Case{"A3", u"text"},
                          Case{"A4", u"100000000000000000000"}, Case{"A5", u""}}) {
        EXPECT_EQ(c->cellDisplayText(ws.cell(ref(k.cell))), k.text) << k.cell;
    }
    c->moveSelectionTo(ref("A1"), false);
    EXPECT_EQ(c->formulaBarText(), u"=1+2");
    EXPECT_EQ(c->semanticsValue(), u"Cell A1 =1+2");
}

TEST(SheetEditorController, PagesAndScrolling) {
    auto c = controller();
    EXPECT_EQ(c->visibleRowPage(), 27);
    sheet::SmlAutoFilter filter;
    filter.range = SmlRange(ref("A1"), ref("A10"));
    filter.hiddenValues[0] = {u"x"};
    c->sheet().autoFilter = filter;
    c->sheet().cell(ref("A4")).value = std::u16string(u"x");
    c->moveSelectionTo(ref("A4"), false);
    EXPECT_EQ(c->visibleRowPage(), 10);

    // Moving far down scrolls so that the cell shows at the bottom edge.
    c->moveSelectionTo(ref("A200"), false);
    EXPECT_DOUBLE_EQ(c->viewport().offset.y(), 200 * 20 - (600 - 20));
    c->moveSelectionTo(ref("A1"), false);
    EXPECT_DOUBLE_EQ(c->viewport().offset.y(), 0);
}

TEST(SheetEditorController, ViewingIgnoresNavigation) {
    auto c = controller(OfficeInteractionMode::viewing);
    QSignalSpy spy(c.get(), &OfficeController::changed);
    c->moveSelection(1, 0);
    c->moveSelectionTo(ref("C3"), false);
    c->jumpSelectionByOccupancy(0, 1, false);
    c->selectAll();
    EXPECT_EQ(c->selection, SelectionMatrix());
    EXPECT_EQ(spy.count(), 0);
}

TEST(SheetEditorController, SelectAllCoversCellsAndDrawings) {
    auto c = controller();
    sheet::SmlDrawing d;
    d.visual = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
    d.anchorCol = 3;
    d.anchorRow = 7;
    c->sheet().drawings.push_back(d);
    c->selectAll();
    EXPECT_EQ(c->selection.range(), SmlRange(ref("A1"), ref("D8")));

    // A selected drawing is not moved off by arrows in selecting mode.
    auto s = controller(OfficeInteractionMode::selecting);
    s->sheet().drawings.push_back(d);
    s->selectedDrawingIndex = 0;
    s->moveSelection(1, 0);
    EXPECT_EQ(s->selection.focus, ref("A1"));
    EXPECT_EQ(s->selectedDrawingIndex, 0);
    EXPECT_EQ(s->semanticsLabel(), u"Spreadsheet, Picture");
    EXPECT_EQ(
        s->semanticsValue(),
        u"picture 360\u00D7180. Drag handles to resize. Drag the picture to move. Press C to crop. Shift plus arrows resize.");
}

TEST(SheetEditorController, SwitchingSheetsResetsSelectionAndPan) {
    auto c = controller();
    c->workbook->sheets.push_back(std::make_shared<sheet::SmlWorksheet>(u"Two", 2));
    c->moveSelectionTo(ref("Z300"), false);
    c->setActiveSheet(5);
    EXPECT_EQ(c->activeSheetIndex, 1);
    EXPECT_EQ(c->selection, SelectionMatrix());
    EXPECT_EQ(c->viewport().offset, QPointF(0, 0));
    c->setSheetRightToLeft(true);
    EXPECT_TRUE(c->sheet().rightToLeft);
}

TEST(SheetEditorController, AnOpenCellEditShowsItsText) {
    auto c = controller();
    auto& ws = c->sheet();
    ws.merges.push_back({1, 1, 2, 2}); // B2:C3
    ws.cell(ref("B2")).formula = u"=1+2";
    ws.cell(ref("D4")).value = std::u16string(u"kept");
    c->recalculateWorkbook();
    c->moveSelectionTo(ref("C3"), false);
    QSignalSpy spy(c.get(), &OfficeController::changed);
    c->cellEditor.begin(u"=A1+"_qs);
    EXPECT_EQ(spy.count(), 1); // every change of the buffer reaches the views

    // The merge's origin is the active cell: it and the bar show the buffer, other cells their values.
    EXPECT_EQ(c->cellDisplayText(ws.cell(ref("B2"))), u"=A1+");
    EXPECT_EQ(c->cellDisplayText(ws.cell(ref("D4"))), u"kept");
    EXPECT_EQ(c->formulaBarText(), u"=A1+");
    EXPECT_EQ(c->semanticsValue(), u"Cell B2 =A1+");

    // Select all takes the buffer's text, not the sheet.
    c->selectAll();
    EXPECT_EQ(c->cellEditor.anchor(), 0);
    EXPECT_EQ(c->cellEditor.caret(), 4);
    EXPECT_EQ(c->selection.focus, ref("B2"));

    // Cancelling keeps the cell as it was; disposing cancels an edit left open.
    c->functionSuggestions = sheet::FormulaFunctionGuide::search(u"SU");
    c->cancelCellEdit();
    EXPECT_FALSE(c->cellEditor.active());
    EXPECT_TRUE(c->functionSuggestions.empty());
    EXPECT_EQ(c->cellDisplayText(ws.cell(ref("B2"))), u"3");
    c->cellEditor.begin(u"x"_qs);
    c->dispose();
    EXPECT_FALSE(c->cellEditor.active());
    EXPECT_FALSE(c->cellEditor.bridge()->isAttached());
}
