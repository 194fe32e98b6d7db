// Caret movement in the Word editor controller over a real layout: visual steps, line moves with a
// remembered x, pictures between paragraphs, jumps and links.
#include "tests/office_editor/editor_word/word_editor_controller_fixture.h"

#include <QSignalSpy>

using namespace kivo;
using namespace kivo::test;

namespace {

// Moves the caret through installed documents and checks where it lands, or which picture or
// equation gets selected in its place. Paragraph indexes count paragraphs only, so a block between
// two of them has no caret position and is checked through pictures() or equationEdit(). A typical
// test sets a start with caretAt, makes a move and reads the result with where. The wrap and jump
// tests take their expected values from the controller's own layout, so they do not depend on
// fixed line breaks or page breaks.
std::shared_ptr<WmlVisual> pictureBlock() {
    auto visual = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
    visual->width = 40;
    visual->height = 20;
    return std::make_shared<WmlVisual>(visual);
}

} // namespace

class WordNavigationTest : public WordEditorControllerTest {
protected:
    void SetUp() override { setMode(OfficeInteractionMode::editing); }
    // Only the caret is written: a selected picture or equation stays selected, so tests clear it
    // separately before starting anew.
    void caretAt(int paragraph, int offset) {
        controller->caret().paragraph = paragraph;
        controller->caret().offset = offset;
        controller->caret().collapseSelection();
    }
    std::pair<int, int> where() { return {controller->caret().paragraph, controller->caret().offset}; }
};

TEST_F(WordNavigationTest, VisualStepsCrossLinesParagraphsAndWholeCharacters) {
    // U+20000 takes two UTF-16 units, so the caret stops of the second paragraph are 0, 1, 3 and
    // 4; offset 2 would split the character.
    install(documentOf({paragraphOf(u"ab"), paragraphOf(u"c\U00020000d")}));
    caretAt(0, 2);
    controller->moveCaretVisual(true);
    EXPECT_EQ(where(), (std::pair{1, 0}));
    caretAt(1, 3);
    controller->moveCaretVisual(false); // over U+20000 in one step
    EXPECT_EQ(where(), (std::pair{1, 1}));
    // The logical move also takes the surrogate pair as one step, from 1 to 3.
    controller->moveCaret(1);
    EXPECT_EQ(where(), (std::pair{1, 3}));
    // The second argument extends the selection: the anchor stays at 3 while the caret goes to 1.
    controller->moveCaretVisual(false, true);
    EXPECT_EQ(controller->caret().anchorOffset, 3);
    EXPECT_EQ(controller->caret().offset, 1);
}

TEST_F(WordNavigationTest, RightToLeftRightMovesToTheLogicallyEarlierStop) {
    auto paragraph = paragraphOf(u"\u05D0\u05D1\u05D2");
    paragraph->properties->rightToLeft = true;
    install(documentOf({paragraph}));
    // In right-to-left text offset 0 is at the right edge and offsets grow leftwards, so a step to
    // the right goes from 2 to 1.
    caretAt(0, 2);
    controller->moveCaretVisual(true);
    EXPECT_EQ(where(), (std::pair{0, 1}));
}

TEST_F(WordNavigationTest, PicturesBetweenParagraphsAreSteppedOntoAndOff) {
    auto picture = pictureBlock();
    // The picture takes no paragraph index: "above" is 0 and "below" is 1.
    install(documentOf({paragraphOf(u"above"), picture, paragraphOf(u"below")}));
    // Left at the start of the paragraph after the picture selects it; with Shift it moves.
    caretAt(1, 0);
    controller->moveCaret(-1);
    EXPECT_EQ(controller->pictures().visual(), picture);
    controller->moveCaret(1); // leaves it forward onto the paragraph's start
    EXPECT_EQ(controller->pictures().visual(), nullptr);
    EXPECT_EQ(where(), (std::pair{1, 0}));
    // When extending, the move passes over the picture into the paragraph before it.
    controller->moveCaret(-1, true);
    EXPECT_EQ(controller->pictures().visual(), nullptr);
    EXPECT_EQ(controller->caret().paragraph, 0);

    // Right at the end of the paragraph before it selects it too.
    caretAt(0, 5);
    controller->moveCaretVisual(true);
    EXPECT_EQ(controller->pictures().visual(), picture);
    // The picture must be let go first, or the next move would start from it and not from the
    // caret.
    controller->selectVisual(nullptr);

    // Down from the line above selects it, the next Down goes to the following paragraph's start.
    caretAt(0, 2);
    controller->moveCaretLine(1);
    EXPECT_EQ(controller->pictures().visual(), picture);
    // The picture acts as a line of its own, so it takes two moves to get from "above" to "below".
    controller->moveCaretLine(1);
    EXPECT_EQ(controller->pictures().visual(), nullptr);
    EXPECT_EQ(where(), (std::pair{1, 0}));
}

TEST_F(WordNavigationTest, EquationsBetweenParagraphsAreSteppedOnto) {
    auto equation = std::make_shared<WmlEquation>(std::make_shared<OmmlEquation>(OmmlSeq::of(std::make_unique<OmmlFrac>(
        OmmlSeq::of(std::make_unique<OmmlText>(u"a")), OmmlSeq::of(std::make_unique<OmmlText>(u"b"))))));
    install(documentOf({paragraphOf(u"above"), equation, paragraphOf(u"below")}));
    // Each entry reaches the same equation by another move, from either side, and the caret must
    // come back to its own starting point.
    const struct {
        const char* move;
        std::pair<int, int> from;
        std::function<void(WordEditorController&)> step;
    } cases[] = {
        {"Right at the end of the paragraph before", {0, 5}, [](auto& c) { c.moveCaretVisual(true); }},
        {"Left at the start of the paragraph after", {1, 0}, [](auto& c) { c.moveCaretVisual(false); }},
        {"a code-unit step back", {1, 0}, [](auto& c) { c.moveCaret(-1); }},
        {"a paragraph move down from inside the text", {0, 2}, [](auto& c) { c.moveParagraph(1, false); }},
        {"a paragraph move up", {1, 3}, [](auto& c) { c.moveParagraph(-1, false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.move);
        // Starting with no equation selected makes sure that the one found below was selected by
        // this case's move.
        controller->selectEquation(nullptr);
        caretAt(c.from.first, c.from.second);
        c.step(*controller);
        EXPECT_EQ(controller->equationEdit().equation(), equation);
        EXPECT_EQ(controller->pictures().visual(), nullptr);
        // Once on it, the arrows move through its cells; Escape gives the caret back where it was.
        controller->moveCaretVisual(true);
        EXPECT_EQ(controller->equationEdit().equation(), equation);
        controller->selectEquation(nullptr);
        EXPECT_EQ(where(), c.from);
    }
    // With Shift the selection extends instead.
    caretAt(1, 0);
    controller->moveCaretVisual(false, true);
    EXPECT_EQ(controller->equationEdit().equation(), nullptr);
    // The anchor keeps its paragraph while the caret end moves.
    EXPECT_EQ(controller->caret().anchorParagraph, 1);
}

TEST_F(WordNavigationTest, UpFromTheFirstLineIsSilentAndDownsKeepTheirFirstX) {
    install(documentOf({paragraphOf(u"a long first line of text"), paragraphOf(u"ab"), paragraphOf(u""),
                        paragraphOf(u"a long fourth line of text")}));
    caretAt(0, 20);
    // The spy is made after the setup, so it counts only signals sent by the move itself.
    QSignalSpy changed(controller.get(), &OfficeController::changed);
    controller->moveCaretLine(-1);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(where(), (std::pair{0, 20}));
    // The moves pass "ab" and the empty paragraph. If x were taken anew on each line, the caret
    // would reach the fourth paragraph at offset 0.
    for (int i = 0; i < 3; ++i) controller->moveCaretLine(1);
    ASSERT_TRUE(controller->stickyCaretX());
    EXPECT_EQ(controller->caret().paragraph, 3);
    // Near offset 20, not at the short lines' ends.
    EXPECT_NEAR(controller->caret().offset, 20, 2);
    // A horizontal move forgets the x.
    controller->moveCaretVisual(false);
    EXPECT_FALSE(controller->stickyCaretX());
}

TEST_F(WordNavigationTest, WrapOffsetsBelongToTheLaterLine) {
    std::u16string text;
    // Sixty words of five characters give 300 characters, and the check below stops the test if
    // they do not wrap.
    for (int i = 0; i < 60; ++i) text += u"word ";
    install(documentOf({paragraphOf(text)}));
    const auto lines = controller->contentLines();
    ASSERT_GE(lines.size(), 2u);
    // This offset is both the end of the first line and the start of the second; the caret counts
    // as being on the second.
    const int wrap = CaretEngine::logicalSpan(*lines[1]).start;
    caretAt(0, wrap);
    EXPECT_EQ(controller->lineIndexOfCaret(lines), 1);
    // The end of the text has no later line to go to and stays on the last one.
    caretAt(0, int(text.size()));
    EXPECT_EQ(controller->lineIndexOfCaret(lines), int(lines.size()) - 1);
}

TEST_F(WordNavigationTest, JumpsRevealTheParagraphAndOnlyInternalLinksAreFollowed) {
    std::vector<std::shared_ptr<WmlBlock>> blocks;
    // Enough paragraphs for three pages; the letter starts again at "a" after 26.
    for (int i = 0; i < 120; ++i)
        blocks.push_back(paragraphOf(u"paragraph " + std::u16string(1, char16_t(u'a' + i % 26))));
    auto section = std::make_shared<WmlSection>(WmlBlockList(blocks));
    auto document = std::make_shared<WmlDocument>(WalkedList<std::shared_ptr<WmlSection>>{section});
    document->placeParagraphs();
    install(document);
    ASSERT_GE(controller->documentLaidOut()->pages.size(), 3u);
    // The first paragraph on the third page.
    const LaidOutLine& line = controller->documentLaidOut()->pages[2]->lines.front();
    // A nonzero x shows that the jump changes only the vertical offset.
    controller->viewport().offset = QPointF(17, 0);
    controller->jumpToParagraph(line.paragraphIndex);
    const double zoom = controller->viewport().scale * 4.0 / 3.0;
    // The paragraph's line ends up 48 below the top of the view. With a scale of 1 and a line at y
    // 72, the offset is the page's top plus 96 minus 48.
    EXPECT_DOUBLE_EQ(controller->viewport().offset.y(),
                     controller->documentLaidOut()->pageStackTop(2, zoom) + line.y * zoom - 48);
    EXPECT_EQ(controller->viewport().offset.x(), 17);
    EXPECT_EQ(controller->bodyCaret().paragraph, line.paragraphIndex);

    WmlHyperlink web;
    web.url = u"https://example.org";
    QSignalSpy changed(controller.get(), &OfficeController::changed);
    controller->followLink(web);
    // A link with a web address causes no change signal and leaves the caret alone.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(controller->bodyCaret().paragraph, line.paragraphIndex);
}

TEST_F(WordNavigationTest, TheSelectorsReachVisualAndLineMoves) {
    install(documentOf({paragraphOf(u"ab"), paragraphOf(u"cd")}));
    // The Shift state comes from this function, so the selectors below move without extending
    // whatever the real keyboard does.
    controller->setShiftPressed([] { return false; });
    caretAt(0, 1);
    controller->input().performSelector(u"moveRight:"_qs);
    EXPECT_EQ(where(), (std::pair{0, 2}));
    controller->input().performSelector(u"moveDown:"_qs);
    EXPECT_EQ(controller->caret().paragraph, 1);
}
