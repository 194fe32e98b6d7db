// Equation editing in the Word editor controller: deletion across cells and of the whole
// equation, moves by characters, cells and laid-out neighbours, typed text, the platform's
// editing values and undo that swaps the whole equation.
#include "tests/office_editor/editor_word/word_editor_controller_fixture.h"
#include "tests/office_engine/word/omml_dump.h"

using namespace kivo;
using namespace kivo::test;
using kivo::testing::dumpSeq;

namespace {

std::unique_ptr<OmmlText> italic(std::u16string text) {
    return std::make_unique<OmmlText>(std::move(text));
}

// Two layers: the WmlEquation is the block that stands in the document, the OmmlEquation inside it
// owns the tree. Tests therefore reach the root as equation->equation->root.
std::shared_ptr<WmlEquation> equationOf(OmmlSeq root) {
    return std::make_shared<WmlEquation>(std::make_shared<OmmlEquation>(std::move(root)));
}

// frac({a b}, {c}): slot 1 is the numerator, slot 2 the denominator.
std::shared_ptr<WmlEquation> fraction() {
    return equationOf(OmmlSeq::of(std::make_unique<OmmlFrac>(OmmlSeq::of(italic(u"ab")), OmmlSeq::of(italic(u"c")))));
}

} // namespace

// SetUp only switches the editing mode on, without which the equation edits leave the tree
// unchanged. Each test installs its own document.
class WordEquationsTest : public WordEditorControllerTest {
protected:
    void SetUp() override { setMode(OfficeInteractionMode::editing); }
    std::shared_ptr<WmlEquation> installed(std::shared_ptr<WmlEquation> equation) {
        // The equation is block 1, between two paragraphs, so a test can see it leave and return
        // to its place. The same pointer comes back, which lets the call stand inside
        // selectEquation.
        install(documentOf({paragraphOf(u"para"), equation, paragraphOf(u"after")}));
        return equation;
    }
    // Reads the equation through the current selection, not through the document, so one must be
    // selected.
    std::string dump() { return dumpSeq(&controller->equationEdit().equation()->equation->root); }
    // Gives slot first, then caret, while selectEquation takes the caret first and the slot last:
    // selectEquation(equation, 0, 2) is read back here as (2, 0).
    std::pair<int, int> at() { return {controller->equationEdit().slot(), controller->equationEdit().caret()}; }
    size_t steps() { return controller->pipeline().undoStack().size(); }
};

TEST_F(WordEquationsTest, BackspaceInTheOnlyEmptyCellDeletesTheEquationAndUndoSelectsItAgain) {
    auto equation = installed(equationOf(OmmlSeq{}));
    controller->selectEquation(equation);
    controller->deleteSelectionOr(true);
    // A reference, not a copy: the size checked after undo is that of the live block list, which
    // goes from three blocks to two and back.
    const auto& blocks = controller->document()->sections[0]->blocks;
    EXPECT_EQ(blocks.size(), 2u);
    EXPECT_FALSE(controller->equationEdit().equation());
    EXPECT_EQ(steps(), 1u);
    controller->undo();
    ASSERT_EQ(blocks.size(), 3u);
    // Compares pointers: undo must put the same object back, not an equal copy.
    EXPECT_EQ(blocks[1], std::shared_ptr<WmlBlock>(equation));
    EXPECT_EQ(controller->equationEdit().equation(), equation);
}

TEST_F(WordEquationsTest, BackspaceAtTheDenominatorsStartTakesTheNumeratorsLastCharacterInOneStep) {
    controller->selectEquation(installed(fraction()), 0, 2);
    ASSERT_EQ(at(), std::pair(2, 0));
    controller->deleteSelectionOr(true);
    EXPECT_EQ(dump(), "{frac({a},{c})}");
    // The caret follows the deletion into the numerator: "ab" loses its b, and the caret stands
    // after the remaining a, in slot 1 at offset 1.
    EXPECT_EQ(at(), std::pair(1, 1));
    EXPECT_EQ(steps(), 1u);
    controller->undo();
    EXPECT_EQ(dump(), "{frac({ab},{c})}");
}

TEST_F(WordEquationsTest, CellMovesStopAtTheEndsAndTabWraps) {
    controller->selectEquation(installed(fraction()), 1, 2);
    controller->deleteSelectionOr(false); // Delete at the end of the last cell
    controller->moveCaretVisual(true);    // Right there
    EXPECT_EQ(dump(), "{frac({ab},{c})}");
    EXPECT_EQ(at(), std::pair(2, 1));
    EXPECT_EQ(steps(), 0u);
    // From slot 2 the next cell is slot 1, not the root's slot 0. Going forward enters a cell at
    // its start, going back at its end, hence (1, 0) and then (2, 1).
    controller->moveEquationSlot(1);
    EXPECT_EQ(at(), std::pair(1, 0));
    controller->moveEquationSlot(-1);
    EXPECT_EQ(at(), std::pair(2, 1));
    controller->insertParagraphBreak(); // Enter: the next cell
    EXPECT_EQ(at(), std::pair(1, 0));
    // Starting at offset 0 of "ab", two moves reach its end at 2 and the third crosses into the
    // denominator.
    controller->moveCaretVisual(true);
    controller->moveCaretVisual(true);
    controller->moveCaretVisual(true);
    EXPECT_EQ(at(), std::pair(2, 0));
    controller->moveCaretVisual(false);
    EXPECT_EQ(at(), std::pair(1, 2));
}

TEST_F(WordEquationsTest, UpAndDownFollowTheLayoutOrFallBackToCells) {
    auto equation = installed(fraction());
    ASSERT_TRUE(controller->laidOmmlOf(*equation));
    controller->selectEquation(equation, 1, 1);
    // Down lands at the start of the denominator and up at the end of the numerator, so the
    // caret's old offset of 1 does not return. The fallback below gives the same positions.
    controller->moveCaretLine(1);
    EXPECT_EQ(at(), std::pair(2, 0));
    controller->moveCaretLine(-1);
    EXPECT_EQ(at(), std::pair(1, 2));

    // Side by side, no slot lies above or below: no neighbour.
    LaidOutOmml line;
    line.slots = {LaidOutOmmlSlot{{0, 0, 10, 10}, 1, false}, LaidOutOmmlSlot{{20, 0, 10, 10}, 2, false}};
    const OmmlSeq& root = equation->equation->root;
    // The last two arguments are a direction, x before y. Both boxes start at y 0, so (0, 1) finds
    // nothing below slot 1, while (1, 0) finds slot 2 to its right.
    EXPECT_FALSE(WordEquationEdit::neighborCell(line, root, 1, 0, 1));
    EXPECT_EQ(WordEquationEdit::neighborCell(line, root, 1, 1, 0), 2);
    // An equation without layout falls back to the next and previous cells.
    auto loose = fraction();
    // This equation was never installed, so no layout knows it, yet it can still be selected and
    // moved through.
    controller->selectEquation(loose, 0, 1);
    controller->moveEquationArrow(0, 1);
    EXPECT_EQ(at(), std::pair(2, 0));
    controller->moveEquationArrow(0, -1);
    EXPECT_EQ(at(), std::pair(1, 2));
}

TEST_F(WordEquationsTest, ATypedLetterIsItalicAndADigitUpright) {
    struct Case {
        std::u16string typed;
        bool italic;
    };
    // The Greek alpha shows that the italic rule for letters reaches beyond ASCII.
    for (const Case& test : {Case{u"x", true}, Case{u"\u03b1", true}, Case{u"2", false}}) {
        auto equation = installed(equationOf(OmmlSeq{}));
        controller->selectEquation(equation);
        controller->insertText(test.typed);
        ASSERT_EQ(equation->equation->root.children.size(), 1u);
        auto* text = dynamic_cast<OmmlText*>(equation->equation->root.children[0].get());
        ASSERT_TRUE(text);
        EXPECT_EQ(text->text, test.typed);
        EXPECT_EQ(text->italic, test.italic);
        EXPECT_EQ(controller->equationEdit().caret(), 1);
    }
}

TEST_F(WordEquationsTest, PlatformValuesAreReadByTheSevenRules) {
    struct Case {
        const char* rule;
        std::u16string value;
        std::string cell;
        int caret;
        size_t steps;
    };
    // The cell holds "ab" with the caret between a and b; the paragraph beside reads "para".
    const std::vector<Case> cases{
        {"the same text", u"ab", "{ab}", 1, 0},
        {"the paragraph's leftover", u"para", "{ab}", 1, 0},
        {"typed at the caret", u"aXYb", "{aXYb}", 3, 1},
        {"Backspace at the caret", u"b", "{b}", 0, 1},
        {"appended", u"abZ", "{aZb}", 2, 1},
        {"shortened at the end", u"a", "{b}", 0, 1},
        {"linear text", u"x^2", "{sup({x},-,{'2'})}", 3, 1},
    };
    // The value carries text alone, so the edit is worked out by comparing it with "ab" and
    // applied at the caret, even where the platform changed the end. "abZ" thus becomes "aZb", and
    // "a" counts as one Backspace, which removes the a before the caret and leaves "b". Text that
    // fits no such change, like "x^2", is parsed and replaces the cell.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.rule);
        // A new controller starts each case with an empty history, so that the step counts do not
        // add up. It has no configuration yet, which is why the mode is set again.
        controller = make();
        setMode(OfficeInteractionMode::editing);
        auto equation = installed(equationOf(OmmlSeq::of(italic(u"ab"))));
        controller->selectEquation(equation, 1, 0);
        // Selecting an equation attaches the text input by itself; nothing here calls attachInput.
        ASSERT_TRUE(controller->input().isAttached());
        controller->onEquationIme(test.value);
        EXPECT_EQ(dump(), test.cell);
        EXPECT_EQ(controller->equationEdit().caret(),
                  std::min(test.caret, int(controller->equationEdit().cellText().size())));
        // The first two cases expect 0: a value that is ignored must not leave an empty undo step
        // behind.
        EXPECT_EQ(steps(), test.steps);
    }
}

TEST_F(WordEquationsTest, UndoRestoresTheWholeEquationAndRedoRepeatsInThePlaceOfTheEdit) {
    auto equation = installed(equationOf(OmmlSeq::of(italic(u"ab"))));
    controller->selectEquation(equation, 1, 0);
    // Takes the full route through the text input, unlike the direct onEquationIme calls above.
    platformSends(u"aXb", 2, 2);
    EXPECT_EQ(dump(), "{aXb}");
    controller->undo();
    EXPECT_EQ(dump(), "{ab}");
    // Moves the caret away from the edit, from offset 1 to 0. Redo must still give "aXb"; typing
    // again at the current caret would give "Xab".
    controller->selectEquation(equation, 0, 0);
    controller->redo();
    EXPECT_EQ(dump(), "{aXb}");
    // Outside editing nothing changes.
    setMode(OfficeInteractionMode::selecting);
    // The equation stays selected after the mode change, so it is the mode that has to stop both
    // calls.
    controller->insertEquationText(u"q");
    controller->deleteEquationContent(true);
    EXPECT_EQ(dump(), "{aXb}");
}
