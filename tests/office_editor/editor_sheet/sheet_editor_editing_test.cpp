// The sheet controller's editing side: cell edits and formula pointing, function suggestions,
// recalculation of dependents with exact undo, grid edits, drawings and the clipboard.
#include "office_editor/editor_sheet/sheet_editor_controller.h"

#include <QMimeData>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

using namespace kivo;
using sheet::SmlCellRef;
using sheet::SmlRange;

namespace {

// Has static storage, so it outlives the controllers the fixture builds on it.
FixedEngineEnvironment environment;

// Keeps the clipboard in memory: a test plants outside content by assigning data, and what the
// controller copies lands in the same slot, replacing whatever was there. Until one of them
// happens, mimeData returns null.
class TestClipboardPlatform : public OfficeClipboardPlatform {
public:
    std::unique_ptr<QMimeData> data;
    const QMimeData* mimeData() const override { return data.get(); }
    void setMimeData(std::unique_ptr<QMimeData> next) override { data = std::move(next); }
};

SmlCellRef ref(const char* a1) {
    return SmlCellRef::parse(std::string_view(a1));
}

// Member order matters: c is initialised last because make passes textInput and clipboard to it,
// and clipboard in turn needs platform. Destruction runs in reverse, so the controller goes before
// the things it was built on.
class SheetEditing : public ::testing::Test {
protected:
    OfficeTextInput textInput;
    TestClipboardPlatform platform;
    OfficeClipboard clipboard{platform};
    std::unique_ptr<SheetEditorController> c = make(OfficeInteractionMode::editing);

    std::unique_ptr<SheetEditorController> make(OfficeInteractionMode mode) {
        auto controller = std::make_unique<SheetEditorController>(environment, textInput, &clipboard);
        auto config = std::make_shared<OfficeSurfaceConfig>();
        config->mode = mode;
        config->undoEnabled = true;
        controller->syncConfig(config);
        controller->viewport().size = QSizeF(800, 600);
        return controller;
    }
    sheet::SmlWorksheet& ws() { return c->sheet(); }
    std::u16string shown(const char* a1) {
        const sheet::SmlCell* cell = ws().findCell(ref(a1));
        return cell ? c->cellDisplayText(*cell) : u"<none>";
    }
    // Goes the way a user's entry does: select, open an edit holding the text, commit. That
    // records an undo step and recalculates dependents; values written straight into ws().cell()
    // do neither, which is why tests that set formulas that way call recalculateWorkbook
    // themselves.
    void type(const char* a1, const QString& text) {
        c->moveSelectionTo(ref(a1), false);
        c->beginCellEdit(std::nullopt, text, true);
        c->commitCellEdit();
    }
    size_t storedCells() {
        size_t n = 0;
        ws().forEachCell([&](const sheet::SmlCell&) { ++n; });
        return n;
    }
};

} // namespace

TEST_F(SheetEditing, PointingWritesAndRewritesReferences) {
    c->moveSelectionTo(ref("H8"), false);
    c->beginCellEdit(std::nullopt, std::nullopt, true);
    // Pointing into an empty edit supplies the equals sign as well. The point range is start and
    // end offsets, end exclusive: in "=A1" the reference covers 1 to 3, and the next point
    // replaces just those characters.
    c->pointEditRef(ref("A1"));
    EXPECT_EQ(c->cellEditor.text(), "=A1");
    EXPECT_EQ(c->pointRange(), std::pair(1, 3));
    c->pointEditRef(ref("C3"));
    EXPECT_EQ(c->cellEditor.text(), "=C3");
    // With true the first corner stays and the pointed cell becomes the other one, so C3 grows to
    // C3:E5.
    c->pointEditRef(ref("E5"), true);
    EXPECT_EQ(c->cellEditor.text(), "=C3:E5");
    c->cancelCellEdit();

    c->beginCellEdit(std::nullopt, u"=SUM("_qs);
    c->pointEditRef(ref("B2"));
    // Each extension rewrites the whole reference from the same first corner, B2:B3, then B2:B5,
    // then B2:B6, so a drag leaves no trail of references.
    for (const char* to : {"B3", "B5", "B6"}) c->pointEditRef(ref(to), true);
    EXPECT_EQ(c->cellEditor.text(), "=SUM(B2:B6");
    // Typing ends the point range: the next point inserts at the caret.
    c->cellEditor.replaceRange(c->cellEditor.caret(), c->cellEditor.caret(), u","_qs);
    EXPECT_FALSE(c->pointRange());
    c->pointEditRef(ref("D1"));
    EXPECT_EQ(c->cellEditor.text(), "=SUM(B2:B6,D1");
    c->cancelCellEdit();

    // Plain text is not pointed into.
    c->beginCellEdit(std::nullopt, u" x"_qs);
    EXPECT_FALSE(c->canPointEditRefs());
    // Ignored without an error, because the text does not begin a formula.
    c->pointEditRef(ref("A1"));
    EXPECT_EQ(c->cellEditor.text(), " x");
}

TEST_F(SheetEditing, CommitsAreOneStepEachAndRefusalsAreReported) {
    type("A1", u"5"_qs);
    const size_t steps = c->pipeline().undoStack().size();
    c->beginCellEdit();
    c->commitCellEdit(); // unchanged: still a step
    EXPECT_EQ(c->pipeline().undoStack().size(), steps + 1);
    // Takes back only the unchanged commit, so the 5 from the first step is still there.
    c->undo();
    EXPECT_EQ(shown("A1"), u"5");

    ws().protection = sheet::SmlSheetProtection{};
    c->beginCellEdit();
    EXPECT_FALSE(c->cellEditor.active());
    EXPECT_EQ(c->statusMessage, u"The sheet is protected.");

    // A selected drawing cycles its kind instead of opening an edit; typing edits the cell.
    ws().protection.reset();
    // The numbers are anchor column, anchor row and the offsets within that cell.
    ws().drawings.push_back({std::make_shared<OfficeVisual>(OfficeVisualKind::picture), 2, 2, 0, 0});
    c->selectDrawing(0);
    c->beginCellEdit();
    EXPECT_FALSE(c->cellEditor.active());
    EXPECT_EQ(ws().drawings[0].visual->kind, OfficeVisualKind::chartColumn);
    // Text passed in means typing, so the drawing is deselected and the edit opens in the cell.
    c->beginCellEdit(std::nullopt, u"q"_qs, true);
    EXPECT_TRUE(c->cellEditor.active());
    EXPECT_FALSE(c->selectedDrawingIndex);
}

TEST_F(SheetEditing, FunctionSuggestionsFollowTheNameAtTheCaret) {
    c->beginCellEdit(std::nullopt, u"=su"_qs);
    ASSERT_FALSE(c->functionSuggestions.empty());
    EXPECT_EQ(c->functionSuggestions.front()->name, u"SUM");
    c->moveFunctionSuggestion(100);
    EXPECT_EQ(c->highlightedSuggestion, int(c->functionSuggestions.size()) - 1) << "no wrap-around";
    // Applying takes the highlighted entry, which is the last one after the jump by 100, so the
    // highlight goes back to SUM first. The name "su" is then replaced together with an opening
    // bracket.
    c->highlightFunctionSuggestion(0);
    EXPECT_TRUE(c->applyFunctionSuggestion());
    EXPECT_EQ(c->cellEditor.text(), "=SUM(");
    EXPECT_TRUE(c->functionSuggestions.empty());

    c->beginCellEdit(std::nullopt, u"=co"_qs);
    c->dismissFunctionSuggestions();
    EXPECT_TRUE(c->functionSuggestions.empty());
    // The caret goes from 3 to 2, which is still within the name.
    c->moveEditCaret(-1, false); // the next caret move opens it again
    EXPECT_FALSE(c->functionSuggestions.empty());
}

TEST_F(SheetEditing, DependentsRecalculateAndUndoBringsBackWhatWasShown) {
    ws().cell(ref("A1")).value = int64_t(5);
    // FOO is no known function. The full recalculation leaves its stored 42 alone, while a change
    // to A1 makes it evaluate to #NAME?.
    ws().cell(ref("B1")).formula = u"FOO(A1)";
    ws().cell(ref("B1")).value = int64_t(42);
    ws().cell(ref("C1")).formula = u"A1*2";
    ws().cell(ref("D1")).formula = u"Z9+1";
    c->recalculateWorkbook();
    EXPECT_EQ(shown("B1"), u"42");

    type("A1", u"7"_qs);
    EXPECT_EQ(shown("B1"), u"#NAME?");
    EXPECT_EQ(shown("C1"), u"14");
    // Evaluating B1 again could not give 42, so undo has to put back the saved results of
    // dependents and not just the edited cell.
    c->undo();
    EXPECT_EQ(shown("A1"), u"5");
    EXPECT_EQ(shown("B1"), u"42");
    EXPECT_EQ(shown("C1"), u"10");
    c->redo();
    EXPECT_EQ(shown("B1"), u"#NAME?");
    EXPECT_EQ(shown("C1"), u"14");

    // A typed formula joins the graph: editing what it reads updates it.
    type("E1", u"=A1+D1"_qs);
    // 7 from A1 plus 1 from D1, where the empty Z9 counts as 0. Once Z9 is 10, D1 becomes 11 and
    // E1 18, so the update passes through a cell in between.
    EXPECT_EQ(shown("E1"), u"8");
    type("Z9", u"10"_qs);
    EXPECT_EQ(shown("E1"), u"18");
}

TEST_F(SheetEditing, GridEditsAreSnapshotStepsAndCellCommandsSurviveThem) {
    for (int r = 1; r <= 8; ++r) ws().cell({0, r - 1}).value = int64_t(r);
    // Keys are zero-based, so this is row 3, the row deleted below.
    ws().rowHeights.set(2, 30);
    c->moveSelectionTo(ref("C3"), false);
    c->selection.selectRow(2);
    c->selection.extendRowsTo(6);
    // Rows 3 to 7 are selected but only the first goes: A3 then shows 4, where deleting all five
    // would show 8.
    c->deleteSheetRows();
    EXPECT_EQ(c->selection.focus, ref("A3"));
    EXPECT_EQ(shown("A3"), u"4") << "one row deleted";
    c->undo();
    EXPECT_EQ(shown("A3"), u"3");
    EXPECT_EQ(ws().rowHeights.get(2), 30);

    // Edit B2, merge B2:D4, undo twice: the edit's undo finds B2's new record.
    ws().cell(ref("B2")).value = std::u16string(u"first");
    ws().cell(ref("C3")).value = std::u16string(u"other");
    type("B2", u"second"_qs);
    c->moveSelectionTo(ref("B2"), false);
    c->moveSelectionTo(ref("D4"), true);
    ASSERT_TRUE(c->canMergeAndCenter());
    c->mergeAndCenter();
    ASSERT_EQ(ws().merges.size(), 1u);
    c->undo();
    EXPECT_TRUE(ws().merges.empty());
    EXPECT_EQ(shown("C3"), u"other");
    c->redo();
    EXPECT_EQ(ws().merges.size(), 1u);
    // The first undo takes off the merge, the second the typed edit. Restoring the snapshot may
    // leave different cell records, so the edit's step must find B2 by address.
    c->undo();
    c->undo();
    EXPECT_EQ(shown("B2"), u"first");
}

TEST_F(SheetEditing, BorderDragsClampDropDefaultsAndRestoreHiddenRows) {
    struct Case {
        double height;
        std::optional<double> stored;
    };
    // Heights are held between 8 and 409. One within half a pixel of the default 20 removes the
    // stored entry, here the 8 left by the case before.
    for (const Case k : {Case{3, 8}, Case{20.3, std::nullopt}, Case{500, 409}}) {
        c->previewRowHeight(4, k.height);
        c->commitResize();
        EXPECT_EQ(ws().rowHeights.get(4), k.stored) << k.height;
    }
    const size_t steps = c->pipeline().undoStack().size();
    // Compared with the 409 stored by the last case, a difference of 0.3.
    c->previewRowHeight(4, 409.3);
    c->commitResize();
    EXPECT_EQ(c->pipeline().undoStack().size(), steps) << "within half a pixel: no step";

    // A filter-hidden row in a dragged row selection gets its own stored height back on undo.
    ws().autoFilter = sheet::SmlAutoFilter{SmlRange(ref("A1"), ref("A9")), {}};
    ws().cell(ref("A2")).value = std::u16string(u"x");
    ws().autoFilter->hiddenValues[0] = {u"x"};
    ws().rowHeights.set(1, 33);
    c->selection.selectRow(0);
    c->selection.extendRowsTo(2);
    // Row 1 is dragged while rows 1 to 3 are selected, so all three take the height, the hidden
    // row 2 included.
    c->previewRowHeight(0, 50);
    c->commitResize();
    EXPECT_EQ(ws().rowHeights.get(1), 50);
    c->undo();
    EXPECT_EQ(ws().rowHeights.get(1), 33);
}

TEST_F(SheetEditing, FilterAndListArrowsAreUndoableSteps) {
    ws().autoFilter = sheet::SmlAutoFilter{SmlRange(ref("A1"), ref("A4")), {}};
    ws().cell(ref("A1")).value = std::u16string(u"Fruit");
    for (auto [a1, v] : {std::pair{"A2", u"pear"}, {"A3", u"apple"}, {"A4", u"fig"}})
        ws().cell(ref(a1)).value = std::u16string(v);
    c->toggleFilterColumn(ref("A1"));
    // Leaves visible the value that sorts first, apple, although pear stands in the first row. The
    // header Fruit is not among the values.
    EXPECT_EQ(ws().autoFilter->hiddenValues[0], (std::set<std::u16string>{u"fig", u"pear"}));
    c->toggleFilterColumn(ref("A1"));
    EXPECT_TRUE(ws().autoFilter->hiddenValues[0].empty());
    c->undo();
    EXPECT_EQ(ws().autoFilter->hiddenValues[0].size(), 2u);

    ws().validations.push_back({SmlRange(ref("C1"), ref("C1")), sheet::SmlValidationKind::list, u"a,b"});
    ws().cell(ref("D1")).formula = u"C1&\"!\"";
    c->recalculateWorkbook();
    // An empty cell starts at the first entry of the list, and the next call moves on to b.
    c->cycleListValue(ref("C1"));
    EXPECT_EQ(shown("C1"), u"a");
    c->cycleListValue(ref("C1"));
    EXPECT_EQ(shown("D1"), u"b!") << "dependents follow";
    c->undo();
    EXPECT_EQ(shown("D1"), u"a!");
}

TEST_F(SheetEditing, DrawingsMoveResizeAndComeBack) {
    auto visual = std::make_shared<OfficeVisual>(OfficeVisualKind::chartBar);
    ws().drawings.push_back({std::make_shared<OfficeVisual>(OfficeVisualKind::picture), 5, 5, 0, 0});
    ws().drawings.push_back({visual, 0, 0, 10, 4});
    c->selectDrawing(1);
    c->beginDrawingTransform();
    c->previewDrawingMove(40, 0);
    // Moves add up: 10 + 40 + 30 = 80, which is 16 into the second column as the first is 64 wide.
    // Both previews form one step, so a single undo returns to offset 10.
    c->previewDrawingMove(30, 0);
    EXPECT_EQ(ws().drawings[1].anchorCol, 1);
    EXPECT_EQ(ws().drawings[1].colOffset, 16);
    c->commitDrawingTransform();
    c->undo();
    EXPECT_EQ(ws().drawings[1].anchorCol, 0);
    EXPECT_EQ(ws().drawings[1].colOffset, 10);

    // The last two arguments are the new size, not a change to it; width 10 is raised to 40 and
    // height 2000 cut to 800.
    c->previewDrawingResize(0, 0, 10, 2000);
    EXPECT_EQ(visual->width, 40);
    EXPECT_EQ(visual->height, 800);

    const size_t steps = c->pipeline().undoStack().size();
    c->beginDrawingTransform();
    c->commitDrawingTransform();
    EXPECT_EQ(c->pipeline().undoStack().size(), steps) << "a press without movement";

    // With a drawing selected the cells are left alone. Undo must return the same visual to index
    // 1, behind the picture, and select it again.
    c->clearSelectedCells(); // deletes the drawing
    ASSERT_EQ(ws().drawings.size(), 1u);
    EXPECT_FALSE(c->selectedDrawingIndex);
    c->undo();
    ASSERT_EQ(ws().drawings.size(), 2u);
    EXPECT_EQ(ws().drawings[1].visual, visual);
    EXPECT_EQ(c->selectedDrawingIndex, 1);

    c->moveSelection(1, 0); // an arrow nudges the selected drawing by a cell
    EXPECT_EQ(ws().drawings[1].anchorCol, 1);
}

TEST_F(SheetEditing, CopyAndPaste) {
    ws().cell(ref("A1")).value = int64_t(1);
    ws().cell(ref("B1")).value = int64_t(2);
    ws().cell(ref("A2")).value = int64_t(3);
    ws().cell(ref("C41")).value = int64_t(9);
    c->moveSelectionTo(ref("A1"), false);
    c->moveSelectionTo(ref("B2"), true);
    const size_t stored = storedCells();
    // B2 has no record but keeps its place as an empty field after the last tab.
    EXPECT_EQ(c->captureSheetClipboard().plainText, u"1\t2\n3\t");
    EXPECT_EQ(storedCells(), stored) << "copying creates no cells";

    c->selection.selectColumn(2);
    // A whole column is copied down to the last used row, C41, rather than over its 1048576 rows.
    EXPECT_EQ(c->captureSheetClipboard().cells.size(), 41u);

    platform.data = std::make_unique<QMimeData>();
    // Mixed line ends and blank lines at the end: three rows of two result, filling B2:C4 in one
    // undo step.
    platform.data->setText("a\tb\nc\td\r\ne\tf\n\n");
    c->moveSelectionTo(ref("B2"), false);
    const size_t steps = c->pipeline().undoStack().size();
    c->pasteFromClipboard();
    EXPECT_EQ(c->pipeline().undoStack().size(), steps + 1);
    EXPECT_EQ(shown("C4"), u"f");
    EXPECT_EQ(shown("B3"), u"c");

    // keepSource keeps a formula's text; the other modes enter it again.
    ws().cell(ref("E1")).formula = u"=A1*10";
    c->recalculateWorkbook();
    c->moveSelectionTo(ref("E1"), false);
    c->copyToClipboard();
    c->moveSelectionTo(ref("E3"), false);
    c->pasteFromClipboard(OfficePasteMode::keepSource);
    // The reference is not shifted by the two rows between E1 and E3.
    EXPECT_EQ(ws().findCell(ref("E3"))->formula, u"=A1*10");

    // A paste at the sheet's last column drops what falls past it.
    platform.data = std::make_unique<QMimeData>();
    platform.data->setText("1\t2\t3");
    // kMaxCol is the zero-based index of XFD, so 1 lands in XFC, 2 in XFD, and 3 has no column
    // left.
    c->moveSelectionTo({sheet::kMaxCol - 1, 0}, false);
    c->pasteFromClipboard();
    EXPECT_EQ(shown("XFD1"), u"2");
}

TEST_F(SheetEditing, SwitchingSheetsCommitsTheEditWhereItBegan) {
    c->workbook->sheets.push_back(std::make_shared<sheet::SmlWorksheet>(u"Two", 2));
    c->beginCellEdit(std::nullopt, u"kept"_qs, true);
    // The edit has to be committed before the active sheet changes, or the text would land in A1
    // of the second sheet, which must stay without a record.
    c->setActiveSheet(1);
    EXPECT_FALSE(c->cellEditor.active());
    EXPECT_EQ(c->workbook->sheets[0]->findCell(ref("A1"))->asString(), u"kept");
    EXPECT_EQ(c->workbook->sheets[1]->findCell(ref("A1")), nullptr);
}
