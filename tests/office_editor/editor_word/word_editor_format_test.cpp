// Run and paragraph formatting in the Word editor controller: the span a collapsed caret formats,
// selections across paragraphs, one undo step per application and properties objects of their own.
#include "tests/office_editor/editor_word/word_editor_controller_fixture.h"

using namespace kivo;
using namespace kivo::test;

namespace {

// Formats runs and paragraphs of small in-memory documents through the controller and compares the
// result with what is expected. flipBold is the change handed to applyRunFormat, and runsOf
// reduces a paragraph to text and boldness, so a missing split or a wrong flag shows in one
// comparison. The caret is placed by writing its fields directly. Formatting needs the editing
// mode, which SetUp therefore sets before each test.
void flipBold(WmlRunProps& props) {
    props.bold = !props.bold;
}

// Each run of the paragraph as text and boldness.
std::vector<std::pair<std::u16string, bool>> runsOf(const WmlParagraph& paragraph) {
    std::vector<std::pair<std::u16string, bool>> out;
    // Inlines that are not runs are skipped, while an empty run still gives an entry. Each run
    // must have a properties object, since it is dereferenced here.
    for (const auto& item : paragraph.inlines)
        if (auto run = wmlAs<WmlRun>(item)) out.emplace_back(run->text, run->properties->bold);
    return out;
}

using Runs = std::vector<std::pair<std::u16string, bool>>;

} // namespace

class WordFormatTest : public WordEditorControllerTest {
protected:
    void SetUp() override { setMode(OfficeInteractionMode::editing); }
    // A new controller with an empty history, holding the document.
    void reinstall(std::shared_ptr<WmlDocument> document) {
        // SetUp ran against the earlier controller, so the mode is set again on the new one.
        controller = make();
        setMode(OfficeInteractionMode::editing);
        install(std::move(document));
    }
    std::shared_ptr<WmlParagraph> at(int index) {
        return controller->document()->paragraphs().toVector()[size_t(index)];
    }
    // Collapsing last drops the anchor of an earlier selection, which would otherwise turn the
    // caret into a range.
    void caretAt(int paragraph, int offset) {
        controller->caret().paragraph = paragraph;
        controller->caret().offset = offset;
        controller->caret().collapseSelection();
    }
};

TEST_F(WordFormatTest, ACollapsedCaretFormatsTheWholeRunItStandsIn) {
    auto paragraph = std::make_shared<WmlParagraph>(
        std::vector<std::shared_ptr<WmlInline>>{runOf(u"one two"), runOf(u"", true), runOf(u" three", true)});
    struct Case {
        int offset;
        std::pair<int, int> span;
    };
    // The runs cover 0 to 7, 7 to 7 and 7 to 13. Offset 7 touches all three and goes to the later
    // run with text; 13 and the too large 99 go to the last run.
    for (const Case& c : {Case{0, {0, 7}}, Case{3, {0, 7}}, Case{7, {7, 13}}, Case{13, {7, 13}}, Case{99, {7, 13}}})
        EXPECT_EQ(WordEditorController::runSpanAt(*paragraph, c.offset), c.span) << c.offset;
    EXPECT_EQ(WordEditorController::runSpanAt(WmlParagraph{}, 3), (std::pair<int, int>{0, 0}));

    install(documentOf({paragraphOf(u"plain words")}));
    caretAt(0, 2);
    controller->applyRunFormat(flipBold);
    EXPECT_EQ(runsOf(*at(0)), (Runs{{u"plain words", true}}));
}

TEST_F(WordFormatTest, EmptyParagraphsGainABoldRunOnlyWhenTheyHaveNone) {
    // The first paragraph holds one empty run, the second no inlines at all.
    install(documentOf({paragraphOf(u""), std::make_shared<WmlParagraph>()}));
    caretAt(0, 0);
    controller->applyRunFormat(flipBold);
    EXPECT_EQ(runsOf(*at(0)), (Runs{{u"", false}}));
    caretAt(1, 0);
    controller->applyRunFormat(flipBold);
    EXPECT_EQ(runsOf(*at(1)), (Runs{{u"", true}}));
}

TEST_F(WordFormatTest, ASelectionAcrossParagraphsSplitsItsEndsAndEveryApplicationIsAStep) {
    install(documentOf({paragraphOf(u"abcd"), paragraphOf(u"middle"), paragraphOf(u"wxyz")}));
    // The selection runs from offset 2 of the first paragraph to offset 3 of the last, so "abcd"
    // is cut into 2 and 2 characters and "wxyz" into 3 and 1.
    controller->caret().anchorParagraph = 0;
    controller->caret().anchorOffset = 2;
    controller->caret().paragraph = 2;
    controller->caret().offset = 3;
    controller->applyRunFormat(flipBold);
    const Runs once[] = {{{u"ab", false}, {u"cd", true}}, {{u"middle", true}}, {{u"wxy", true}, {u"z", false}}};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(runsOf(*at(i)), once[i]) << i;
    // The second flip gives the selected text its old boldness, yet it is a step of its own and is
    // not merged with the first.
    controller->applyRunFormat(flipBold);
    EXPECT_EQ(controller->pipeline().undoStack().size(), 2u);
    EXPECT_EQ(runsOf(*at(1)), (Runs{{u"middle", false}}));
    controller->undo();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(runsOf(*at(i)), once[i]) << i;
    controller->undo();
    // Undoing the first step also joins the split ends into one run again.
    EXPECT_EQ(runsOf(*at(0)), (Runs{{u"abcd", false}}));
    EXPECT_EQ(runsOf(*at(2)), (Runs{{u"wxyz", false}}));
    controller->redo();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(runsOf(*at(i)), once[i]) << i;
}

TEST_F(WordFormatTest, DirectionTurnsOnlyLeftAndRightAlignmentsAndUndoGivesOwnProperties) {
    struct Case {
        WmlJustification before;
        bool rightToLeft;
        WmlJustification after;
    };
    const Case cases[] = {
        {WmlJustification::center, true, WmlJustification::center},
        {WmlJustification::left, true, WmlJustification::right},
        {WmlJustification::right, false, WmlJustification::left},
        {WmlJustification::justify, false, WmlJustification::justify},
    };
    for (const Case& c : cases) {
        auto paragraph = paragraphOf(u"text");
        paragraph->properties->justification = c.before;
        install(documentOf({paragraph}));
        controller->setParagraphDirection(c.rightToLeft);
        EXPECT_EQ(paragraph->properties->rightToLeft, c.rightToLeft);
        EXPECT_EQ(paragraph->properties->justification, c.after);
    }

    // Two paragraphs sharing one properties object get one each back from undo.
    auto shared = std::make_shared<WmlParagraphProps>();
    auto a = std::make_shared<WmlParagraph>(std::vector<std::shared_ptr<WmlInline>>{runOf(u"a")}, shared);
    auto b = std::make_shared<WmlParagraph>(std::vector<std::shared_ptr<WmlInline>>{runOf(u"b")}, shared);
    // With a fresh history, the count of one step below cannot include steps from the direction
    // cases.
    reinstall(documentOf({a, b}));
    controller->selectAll();
    controller->applyParagraphFormat([](WmlParagraphProps& props) { props.headingLevel = 1; });
    EXPECT_EQ(controller->pipeline().undoStack().size(), 1u);
    controller->undo();
    EXPECT_NE(a->properties, b->properties);
    EXPECT_FALSE(a->properties->headingLevel == 1);
    EXPECT_FALSE(b->properties->headingLevel == 1);
    // A write through one paragraph would show in the other if undo had handed both the same
    // object.
    a->properties->headingLevel = 2;
    EXPECT_FALSE(b->properties->headingLevel == 2);
}

TEST_F(WordFormatTest, NothingChangesOutsideTheEditingMode) {
    install(documentOf({paragraphOf(u"abc")}));
    setMode(OfficeInteractionMode::selecting);
    controller->applyRunFormat(flipBold);
    controller->setParagraphDirection(true);
    EXPECT_EQ(runsOf(*at(0)), (Runs{{u"abc", false}}));
    EXPECT_FALSE(at(0)->properties->rightToLeft);
    // A refused call must not leave an empty step behind either.
    EXPECT_TRUE(controller->pipeline().undoStack().empty());
}
