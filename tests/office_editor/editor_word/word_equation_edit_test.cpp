// The equation part on its own: selection and the cell and caret it keeps, moves by characters and
// cells, typed text and linear text as steps that undo to the whole equation, and deletion across
// cells and of the whole equation.
#include "office_editor/editor_word/word_equation_edit.h"

#include "tests/office_engine/word/omml_dump.h"

#include <gtest/gtest.h>

using namespace kivo;
using kivo::testing::dumpSeq;

namespace {

// Drives a WordEquationEdit over small hand-built trees and reads back the slot and caret, the
// tree as a dump string, and the undo stack of the CommandPipeline. An equation has to be selected
// first: without one, typing and moves return false. The selected WmlEquation points to a shared
// tree, and undoing puts another tree object behind that pointer, so results are read through the
// WmlEquation again after a step instead of from a tree kept earlier.
std::shared_ptr<WmlEquation> equationOf(OmmlSeq root) {
    return std::make_shared<WmlEquation>(std::make_shared<OmmlEquation>(std::move(root)));
}

// frac({a b}, {c}): slot 1 is the numerator, slot 2 the denominator.
std::shared_ptr<WmlEquation> fraction() {
    return equationOf(OmmlSeq::of(std::make_unique<OmmlFrac>(OmmlSeq::of(std::make_unique<OmmlText>(u"ab")),
                                                             OmmlSeq::of(std::make_unique<OmmlText>(u"c")))));
}

// The pipeline must stay declared before the edit, because members are built in declaration order
// and the edit takes the pipeline in its constructor. at() gives the slot and then the caret, the
// reverse of select's arguments, and dump() needs a selected equation since it dereferences it.
struct EquationFixture {
    CommandPipeline pipeline;
    WordEquationEdit edit{pipeline};
    std::pair<int, int> at() const { return {edit.slot(), edit.caret()}; }
    std::string dump() const { return dumpSeq(&edit.equation()->equation->root); }
};

} // namespace

TEST(WordEquationEditTest, SelectionSnapsTheCellClampsTheCaretAndKeepsThemForTheNextSelection) {
    EquationFixture f;
    // A WmlEquation that holds no tree is refused and leaves nothing selected.
    EXPECT_FALSE(f.edit.select(std::make_shared<WmlEquation>(nullptr)));
    EXPECT_FALSE(f.edit.equation());
    const auto equation = fraction();
    // The caret comes before the slot here: caret 99 in slot 2 is clamped to 1, the length of "c".
    ASSERT_TRUE(f.edit.select(equation, 99, 2));
    EXPECT_EQ(f.at(), std::pair(2, 1));
    EXPECT_EQ(f.edit.cellText(), u"c");
    // Dropping keeps the cell and caret; selecting none puts them back to the start.
    f.edit.drop(fraction());
    // Identity decides, not content: fraction() built a new object with the same tree, so that
    // drop did not concern the selected one.
    EXPECT_EQ(f.edit.equation(), equation);
    f.edit.drop();
    EXPECT_FALSE(f.edit.equation());
    EXPECT_EQ(f.edit.cellText(), u"");
    f.edit.select(equation);
    EXPECT_EQ(f.at(), std::pair(2, 1));
    f.edit.select(nullptr);
    EXPECT_EQ(f.at(), std::pair(0, 0));
}

TEST(WordEquationEditTest, CharacterAndCellMovesCrossIntoNeighbouringCells) {
    EquationFixture f;
    f.edit.select(fraction(), 0, 1);
    struct Step {
        int dx;
        std::pair<int, int> at;
    };
    // Crossing a cell border takes a move of its own: from (1,2), after "b", one step right lands
    // on (2,0), before "c" and not past it.
    for (const Step s :
         {Step{1, {1, 1}}, Step{1, {1, 2}}, Step{1, {2, 0}}, Step{1, {2, 1}}, Step{-1, {2, 0}}, Step{-1, {1, 2}}}) {
        SCOPED_TRACE(::testing::Message() << s.dx << " to " << s.at.first << "," << s.at.second);
        EXPECT_TRUE(f.edit.moveChar(s.dx));
        EXPECT_EQ(f.at(), s.at);
    }
    EXPECT_FALSE(f.edit.moveChar(0));
    EXPECT_TRUE(f.edit.moveSlot(1));
    EXPECT_EQ(f.at(), std::pair(2, 0));
    EXPECT_TRUE(f.edit.moveSlot(-1));
    // Moving back enters the neighbouring cell at its end, after "ab", while moving forward
    // entered the denominator at its start.
    EXPECT_EQ(f.at(), std::pair(1, 2));
    f.edit.enterCell(2, true);
    EXPECT_EQ(f.at(), std::pair(2, 1));
    f.edit.drop();
    EXPECT_FALSE(f.edit.moveChar(1));
    EXPECT_FALSE(f.edit.moveSlot(1));
}

TEST(WordEquationEditTest, TypingAndLinearTextAreStepsThatUndoToTheWholeEquation) {
    EquationFixture f;
    EXPECT_FALSE(f.edit.insertText(u"x"));
    const auto equation = fraction();
    f.edit.select(equation, 1, 2);
    const auto before = equation->equation;
    // Empty text must not leave a step behind, or the stack size of 2 checked below would be 3.
    EXPECT_FALSE(f.edit.insertText(u""));
    ASSERT_TRUE(f.edit.insertText(u"de"));
    EXPECT_EQ(f.dump(), "{frac({ab},{cde})}");
    EXPECT_EQ(f.at(), std::pair(2, 3));
    ASSERT_TRUE(f.edit.setCellText(u"x+y"));
    EXPECT_EQ(f.edit.cellText(), u"x+y");
    EXPECT_EQ(f.at(), std::pair(2, 3));
    EXPECT_EQ(f.pipeline.undoStack().size(), 2u);
    f.pipeline.undo();
    f.pipeline.undo();
    EXPECT_EQ(f.dump(), "{frac({ab},{c})}");
    EXPECT_NE(equation->equation, before); // a copy of the tree, never the one that was edited
    // A redo after the caret moved repeats the edit where it was made.
    f.edit.enterCell(1, false);
    // One redo brings back only the first of the two steps: "de" goes in after "c" again, although
    // the caret now stands in the numerator.
    f.pipeline.redo();
    EXPECT_EQ(f.dump(), "{frac({ab},{cde})}");
}

TEST(WordEquationEditTest, DeletionStepsAcrossCellsOrAsksForTheEquationsRemoval) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<WmlEquation>()> equation;
        int slot, caret;
        bool backward;
        WordEquationEdit::Deletion outcome;
        std::string dump;
        std::pair<int, int> at;
    };
    using D = WordEquationEdit::Deletion;
    const Case cases[] = {
        {"backspace in a cell", fraction, 1, 2, true, D::changed, "{frac({a},{c})}", {1, 1}},
        {"backspace at the denominator's start", fraction, 2, 0, true, D::changed, "{frac({a},{c})}", {1, 1}},
        {"delete at the numerator's end", fraction, 1, 2, false, D::changed, "{frac({ab},{})}", {2, 0}},
        {"delete at the end", fraction, 2, 1, false, D::none, "{frac({ab},{c})}", {2, 1}},
        {"backspace at the start with text", fraction, 1, 0, true, D::none, "{frac({ab},{c})}", {1, 0}},
        {"backspace in an empty equation",
         [] { return equationOf(OmmlSeq{}); },
         0,
         0,
         true,
         D::removeEquation,
         "{}",
         {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EquationFixture f;
        // The caret goes before the slot in this call, while Case lists the slot first.
        f.edit.select(c.equation(), c.caret, c.slot);
        // Guards the case itself: had select clamped or snapped the position, the deletion would
        // be tested from another place than the one named.
        ASSERT_EQ(f.at(), std::pair(c.slot, c.caret));
        EXPECT_EQ(f.edit.deleteContent(c.backward), c.outcome);
        EXPECT_EQ(f.dump(), c.dump);
        EXPECT_EQ(f.at(), c.at);
        // Only a changed tree makes an undo step. For removeEquation the tree and the stack stay
        // as they were, so taking the equation out is left to the caller.
        EXPECT_EQ(f.pipeline.undoStack().size(), c.outcome == D::changed ? 1u : 0u);
    }
    // Into an empty neighbouring cell the caret only moves.
    EquationFixture f;
    // Caret 1 in slot 1 stands after "a", with an empty denominator next, so a forward delete
    // finds no character to take there.
    f.edit.select(
        equationOf(OmmlSeq::of(std::make_unique<OmmlFrac>(OmmlSeq::of(std::make_unique<OmmlText>(u"a")), OmmlSeq{}))),
        1, 1);
    EXPECT_EQ(f.edit.deleteContent(false), WordEquationEdit::Deletion::moved);
    EXPECT_EQ(f.at(), std::pair(2, 0));
    EXPECT_TRUE(f.pipeline.undoStack().empty());
}
