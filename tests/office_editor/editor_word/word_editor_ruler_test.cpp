// Ruler edits of the Word editor controller: begin, previews and commit of indent, tab-stop and
// margin drags; one undo step per changed drag, none for a drag that changed nothing; the extent of
// the relayout a preview makes; nothing outside the editing mode.
#include "tests/office_editor/editor_word/word_editor_controller_fixture.h"

using namespace kivo;
using namespace kivo::test;

namespace {

int undoSteps(WordEditorController& controller) {
    int steps = 0;
    while (controller.pipeline().canUndo() && steps < 100) {
        controller.pipeline().undo();
        ++steps;
    }
    for (int i = 0; i < steps; ++i) controller.pipeline().redo();
    return steps;
}

WordRulerEdit indentEdit(double left) {
    WordRulerEdit edit;
    edit.indent = WmlIndent{left, 0, 0, 0};
    return edit;
}

WordRulerEdit tabsEdit(std::vector<WmlTabStop> tabs) {
    WordRulerEdit edit;
    edit.tabs = std::move(tabs);
    return edit;
}

WordRulerEdit marginsEdit(WmlPageMargins margins) {
    WordRulerEdit edit;
    edit.margins = margins;
    return edit;
}

} // namespace

TEST_F(WordEditorControllerTest, RulerIndentDragOverThreeParagraphsIsOneUndoStep) {
    setMode(OfficeInteractionMode::editing);
    install(documentOf({paragraphOf(u"one"), paragraphOf(u"two"), paragraphOf(u"three"), paragraphOf(u"four")}));
    CaretEngine& caret = controller->bodyCaret();
    caret.anchorParagraph = 0;
    caret.anchorOffset = 1;
    caret.paragraph = 2;
    caret.offset = 2;

    controller->beginRulerEdit();
    EXPECT_TRUE(controller->rulerEditActive());
    controller->previewRulerEdit(indentEdit(36));
    controller->previewRulerEdit(indentEdit(45));
    // The previews are laid out at once: the first line already stands at the new indent.
    EXPECT_NEAR(controller->documentLaidOut()->pages[0]->lines[0].x, 72 + 45, 1e-9);
    controller->commitRulerEdit();
    EXPECT_FALSE(controller->rulerEditActive());

    auto leftOf = [&](int i) {
        return controller->document()->paragraphs().toVector()[size_t(i)]->properties->indent.left;
    };
    for (int i = 0; i < 3; ++i) EXPECT_EQ(leftOf(i), 45) << i;
    EXPECT_EQ(leftOf(3), 0);
    EXPECT_EQ(undoSteps(*controller), 1);

    // Undo and redo alternate any number of times, each paragraph with a record of its own.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        controller->undo();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(leftOf(i), 0) << i;
        controller->redo();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(leftOf(i), 45) << i;
        const auto body = controller->document()->paragraphs().toVector();
        EXPECT_NE(body[0]->properties, body[1]->properties);
        EXPECT_NE(body[1]->properties, body[2]->properties);
    }
    EXPECT_NEAR(controller->documentLaidOut()->pages[0]->lines[0].x, 72 + 45, 1e-9);
    controller->undo();
    EXPECT_NEAR(controller->documentLaidOut()->pages[0]->lines[0].x, 72, 1e-9);
}

// Each gesture as the canvas hands it over: the steps it previews, and whether it leaves an undo step.
TEST_F(WordEditorControllerTest, RulerGesturesLeaveOneStepEachOrNoneWhenNothingChanged) {
    setMode(OfficeInteractionMode::editing);
    const WmlTabStop at36{36, WmlTabAlignment::left, WmlTabLeader::none};
    const WmlTabStop at72{72, WmlTabAlignment::left, WmlTabLeader::none};
    const WmlTabStop at72Center{72, WmlTabAlignment::center, WmlTabLeader::none};
    WmlPageMargins nearlyTheSame;
    nearlyTheSame.left = 72.4;
    WmlPageMargins wider;
    wider.left = 90;
    struct Case {
        const char* name;
        std::vector<WordRulerEdit> steps;
        int undoSteps;
    };
    const std::vector<Case> cases = {
        {"tab added by a press on the track", {tabsEdit({at36})}, 1},
        {"tab moved", {tabsEdit({at36}), tabsEdit({at72})}, 1},
        {"tab cycled by a click", {tabsEdit({at36, at72Center})}, 1},
        {"tab dragged off the ruler", {tabsEdit({})}, 1},
        {"margin dragged back within half a point", {marginsEdit(wider), marginsEdit(nearlyTheSame)}, 0},
        {"margin dragged", {marginsEdit(wider)}, 1},
        {"indent dragged back to where it was", {indentEdit(36), indentEdit(0)}, 0},
        {"press and release without a move", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto paragraph = paragraphOf(u"text");
        // The paragraph starts with the stops the cases change.
        if (std::string_view(c.name).starts_with("tab cycled")) paragraph->properties->tabs = {at36, at72};
        if (std::string_view(c.name).starts_with("tab dragged")) paragraph->properties->tabs = {at36};
        install(documentOf({paragraph}));
        controller->beginRulerEdit();
        for (const auto& step : c.steps) controller->previewRulerEdit(step);
        controller->commitRulerEdit();
        EXPECT_EQ(undoSteps(*controller), c.undoSteps);
    }
}

// A margin preview lays the whole document out; an indent preview leaves the sections before the
// caret's alone (their pages are the very objects of before).
TEST_F(WordEditorControllerTest, RulerPreviewsLayOutAsFarAsTheirChangeReaches) {
    setMode(OfficeInteractionMode::editing);
    auto first = std::make_shared<WmlSection>(WmlBlockList{paragraphOf(u"first section")});
    auto second = std::make_shared<WmlSection>(WmlBlockList{paragraphOf(u"second"), paragraphOf(u"section")});
    auto document = std::make_shared<WmlDocument>(WalkedList<std::shared_ptr<WmlSection>>{first, second});
    document->placeParagraphs();
    install(document);
    ASSERT_EQ(controller->documentLaidOut()->pages.size(), 2u);
    controller->bodyCaret().paragraph = 2;
    controller->bodyCaret().collapseSelection();

    const LaidOutPage* firstPage = controller->documentLaidOut()->pages[0].get();
    controller->beginRulerEdit();
    controller->previewRulerEdit(indentEdit(18));
    EXPECT_EQ(controller->documentLaidOut()->pages[0].get(), firstPage);
    EXPECT_NEAR(controller->documentLaidOut()->pages[1]->lines.back().x, 72 + 18, 1e-9);
    controller->commitRulerEdit();

    const int layouts = controller->layoutCount();
    firstPage = controller->documentLaidOut()->pages[0].get();
    WmlPageMargins top = second->margins;
    top.top = 144;
    controller->beginRulerEdit();
    controller->previewRulerEdit(marginsEdit(top));
    EXPECT_GT(controller->layoutCount(), layouts);
    EXPECT_NE(controller->documentLaidOut()->pages[0].get(), firstPage);
    EXPECT_NEAR(controller->documentLaidOut()->pages[1]->lines.front().y, 144, 1e-9);
    EXPECT_EQ(second->margins.top, 144);
    EXPECT_EQ(first->margins.top, 72);
    controller->commitRulerEdit();
    controller->undo();
    EXPECT_EQ(second->margins.top, 72);
    controller->redo();
    EXPECT_EQ(second->margins.top, 144);
}

TEST_F(WordEditorControllerTest, RulerChangesNothingOutsideTheEditingMode) {
    for (const auto mode : {OfficeInteractionMode::viewing, OfficeInteractionMode::selecting}) {
        SCOPED_TRACE(int(mode));
        setMode(mode);
        install(documentOf({paragraphOf(u"text")}));
        controller->beginRulerEdit();
        EXPECT_FALSE(controller->rulerEditActive());
        controller->previewRulerEdit(indentEdit(36));
        controller->commitRulerEdit();
        EXPECT_EQ(controller->document()->paragraphs().toVector()[0]->properties->indent.left, 0);
        EXPECT_FALSE(controller->pipeline().canUndo());
    }
    // A preview after the edit was opened in the editing mode and the mode left is ignored too;
    // the commit still closes the edit.
    setMode(OfficeInteractionMode::editing);
    install(documentOf({paragraphOf(u"text")}));
    controller->beginRulerEdit();
    setMode(OfficeInteractionMode::viewing);
    controller->previewRulerEdit(indentEdit(36));
    controller->commitRulerEdit();
    EXPECT_FALSE(controller->rulerEditActive());
    EXPECT_EQ(controller->document()->paragraphs().toVector()[0]->properties->indent.left, 0);
}
