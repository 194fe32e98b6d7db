// The Word editor controller's state, loading and relayout: the blank start, relayout counts
// around tables of contents, local relayouts, the comment layout, undo's caret clamp, and the
// sound behaviours around installing, late loads and the empty-paragraph direction rule.
#include "tests/office_editor/editor_word/word_editor_controller_fixture.h"

#include "office_engine/word/word_comment.h"
#include "office_engine/word/word_fields.h"
#include "tests/support/async_test.h"

#include <QEventLoop>
#include <QTimer>

using namespace kivo;
using namespace kivo::test;

TEST_F(WordEditorControllerTest, NewControllerHoldsOneEmptyParagraphOnOnePage) {
    ASSERT_EQ(controller->document()->sections.size(), 1u);
    const auto paragraphs = controller->document()->paragraphs().toVector();
    ASSERT_EQ(paragraphs.size(), 1u);
    ASSERT_EQ(paragraphs[0]->inlines.size(), 1u);
    auto run = wmlAs<WmlRun>(paragraphs[0]->inlines[0]);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->text, u"");
    EXPECT_EQ(paragraphs[0]->properties->justification, WmlJustification::left);
    EXPECT_FALSE(paragraphs[0]->properties->rightToLeft);
    ASSERT_TRUE(controller->documentLaidOut());
    EXPECT_EQ(controller->documentLaidOut()->pages.size(), 1u);
    EXPECT_EQ(&controller->caret(), &controller->bodyCaret());
    EXPECT_EQ(controller->caret().paragraph, 0);
    EXPECT_EQ(controller->caret().offset, 0);
    EXPECT_EQ(controller->layoutCount(), 1);
    EXPECT_EQ(&controller->laidOut(), controller->documentLaidOut().get());
}

TEST_F(WordEditorControllerTest, FullRelayoutLaysOutAgainOnlyWhenATocPageNumberChanged) {
    auto toc = std::make_shared<WmlToc>(1, 3);
    auto heading = paragraphOf(u"Chapter one");
    heading->properties->headingLevel = 1;
    heading->properties->styleId = u"Heading1";
    heading->properties->pageBreakBefore = true; // on page 2, while a fresh entry says page 1
    install(documentOf({toc, paragraphOf(u"intro"), heading}));
    ASSERT_FALSE(toc->entries.empty());
    EXPECT_EQ(toc->entries.front().page, 2);

    const int before = controller->layoutCount();
    controller->relayout();
    EXPECT_EQ(controller->layoutCount() - before, 1); // nothing changed: once

    toc->entries.front().page = 7;
    const int again = controller->layoutCount();
    controller->relayout();
    EXPECT_EQ(controller->layoutCount() - again, 2); // a page number changed: a second layout
    EXPECT_EQ(toc->entries.front().page, 2);
}

TEST_F(WordEditorControllerTest, LocalRelayoutKeepsEarlierSectionsAndLeavesFields) {
    auto count = paragraphOf(u"9");
    count->properties->fieldInstruction = u"NUMPAGES";
    auto first = std::make_shared<WmlSection>(WmlBlockList{count});
    auto second = std::make_shared<WmlSection>(WmlBlockList{paragraphOf(u"second section")});
    auto document = std::make_shared<WmlDocument>(WalkedList<std::shared_ptr<WmlSection>>{first, second});
    install(document);
    EXPECT_EQ(textAt(0), u"2"); // a full relayout updates the page count

    count->inlines = {runOf(u"9")};
    controller->setParagraphRelayoutEnabled(false); // the section layout itself, not the one-paragraph path
    struct Case {
        int caretParagraph;
        bool firstPageReused;
    };
    for (const Case c : {Case{0, false}, Case{1, true}}) {
        SCOPED_TRACE(c.caretParagraph);
        controller->bodyCaret().paragraph = c.caretParagraph;
        const auto previous = controller->documentLaidOut();
        controller->relayout(true);
        const auto& pages = controller->documentLaidOut()->pages;
        ASSERT_EQ(pages.size(), 2u);
        EXPECT_EQ(pages[0] == previous->pages[0], c.firstPageReused);
        EXPECT_NE(pages[1], previous->pages[1]);
        EXPECT_EQ(textAt(0), u"9"); // no field update
    }
}

TEST_F(WordEditorControllerTest, CommentLayoutFollowsTheSelectedComment) {
    auto document = documentOf({paragraphOf(u"body")});
    document->comments.push_back(std::make_shared<WmlComment>(
        5, u"A", u"", u"A", std::nullopt, std::vector<std::shared_ptr<WmlVisual>>{}, std::nullopt, false, u"note"));
    install(document);
    EXPECT_FALSE(controller->commentLaidOut());

    controller->selectComment(5);
    controller->relayout();
    ASSERT_TRUE(controller->commentLaidOut());
    const auto kept = controller->commentLaidOut();
    controller->relayout(true); // no comment being edited: left as it was
    EXPECT_EQ(controller->commentLaidOut(), kept);
    controller->beginCommentEdit(5);
    const auto editing = controller->commentLaidOut();
    controller->relayout(true); // while editing: laid out again
    EXPECT_NE(controller->commentLaidOut(), kept);
    EXPECT_NE(controller->commentLaidOut(), editing);
    EXPECT_EQ(&controller->laidOut(), controller->commentLaidOut().get());
    EXPECT_EQ(&controller->caret(), &controller->comments().caret());

    controller->endCommentEdit();
    controller->relayout(true);
    EXPECT_TRUE(controller->commentLaidOut());
    // The deletion leaves no comment selected, and its full relayout drops the layout.
    setMode(OfficeInteractionMode::editing);
    controller->deleteComment(5);
    ASSERT_FALSE(controller->comments().selectedId());
    EXPECT_FALSE(controller->commentLaidOut());
}

TEST_F(WordEditorControllerTest, UndoClampsTheCaretIntoTheRestoredParagraph) {
    setMode(OfficeInteractionMode::editing);
    controller->attachInput();
    platformSends(u"hello", 5, 5);
    EXPECT_EQ(textAt(0), u"hello");
    EXPECT_EQ(controller->caret().offset, 5);
    controller->caret().anchorOffset = 2;
    controller->undo();
    EXPECT_EQ(textAt(0), u"");
    EXPECT_EQ(controller->caret().offset, 0);
    EXPECT_TRUE(controller->caret().collapsed());
    // The value the platform holds follows the restored paragraph.
    EXPECT_EQ(controller->input().value().text, u""_qs);
    controller->redo();
    EXPECT_EQ(textAt(0), u"hello");
}

TEST_F(WordEditorControllerTest, FitPaintMetricsRefitsEveryBodyLine) {
    install(documentOf({paragraphOf(u"The quick brown fox jumps over the lazy dog")}));
    controller->fitPaintMetrics();
    const LaidOutLine& line = controller->documentLaidOut()->pages[0]->lines[0];
    ASSERT_GT(line.glyphs.size(), 3u);
    // Fitted glyphs follow each other without gaps on a left-aligned line.
    for (size_t i = 1; i < line.glyphs.size(); ++i)
        EXPECT_NEAR(line.glyphs[i].x, line.glyphs[i - 1].x + line.glyphs[i - 1].advance, 0.02);
}

// ---- Sound behaviour --------------------------------------------------------------------------

TEST_F(WordEditorControllerTest, InstallingADocumentEndsEverySelectionIntoTheOldOne) {
    setMode(OfficeInteractionMode::editing);
    auto old = documentOf({paragraphOf(u"a"), tableOf({{u"x", u"y"}})});
    old->sections.push_back(std::make_shared<WmlSection>(WmlBlockList{paragraphOf(u"b")}));
    old->placeParagraphs();
    install(old);
    // The footer of the second section, its caret on its second paragraph.
    old->sections[1]->footer = {paragraphOf(u"f1"), paragraphOf(u"f2")};
    controller->bodyCaret().paragraph = 3;
    controller->beginHeaderFooterEdit(99, true);
    ASSERT_EQ(controller->headerFooter().section(), 1);
    controller->caret().paragraph = 1;
    controller->selectFrame(std::make_shared<WmlFrame>(0, 0, 10, 10, WmlFrameAnchor::page, WmlFrameWrap::none,
                                                       std::nullopt, std::nullopt, WmlBlockList{}));
    ASSERT_TRUE(controller->pictures().frame());
    const auto oldTable = wmlAs<WmlTable>(old->sections[0]->blocks[1]);
    controller->selectTable(oldTable);
    ASSERT_EQ(controller->tables().selected(), oldTable);
    controller->selectComment(1);
    controller->bodyCaret().paragraph = 2;

    install(documentOf({paragraphOf(u"new")}));
    EXPECT_FALSE(controller->tables().selected());
    // A band of rows, the other table selection, goes too.
    install(old);
    controller->selectTableBand(oldTable, false, 0, 0);
    ASSERT_TRUE(controller->tables().band());
    install(documentOf({paragraphOf(u"new")}));
    EXPECT_FALSE(controller->headerFooter().editing());
    EXPECT_FALSE(controller->headerFooter().footer());
    EXPECT_EQ(controller->headerFooter().section(), 0);
    EXPECT_EQ(controller->headerFooter().caret().paragraph, 0);
    EXPECT_FALSE(controller->pictures().frame());
    EXPECT_FALSE(controller->tables().selected());
    EXPECT_FALSE(controller->tables().band());
    EXPECT_FALSE(controller->comments().selectedId());
    EXPECT_EQ(&controller->caret(), &controller->bodyCaret());
    EXPECT_EQ(controller->bodyCaret().paragraph, 0);
}

TEST_F(WordEditorControllerTest, ALoadFinishingAfterDisposeOrDestructionIsDropped) {
    const auto bytes = readBytes(corpusDocx("python-docx/features/par-known-paragraphs.docx"));
    // Disposed while the worker decodes: the document stays, the load ends quietly.
    const auto before = controller->document();
    auto outcome = vudozor::test::start(controller->loadBytesAsync(bytes));
    controller->dispose();
    ASSERT_TRUE(vudozor::test::waitFor([&] { return outcome->done; }, 20000));
    EXPECT_FALSE(outcome->error);
    EXPECT_EQ(controller->document(), before);

    // Destroyed meanwhile: nothing is touched (ASan watches), the load ends quietly.
    auto doomed = make();
    auto late = vudozor::test::start(doomed->loadBytesAsync(bytes));
    doomed.reset();
    ASSERT_TRUE(vudozor::test::waitFor([&] { return late->done; }, 20000));
    EXPECT_FALSE(late->error);
}

TEST_F(WordEditorControllerTest, EmptyParagraphRuleTakesBackOnlyWhatTypingSet) {
    setMode(OfficeInteractionMode::editing);
    controller->attachInput();
    // Typed right-to-left text sets the direction; emptying the paragraph takes it back.
    platformSends(u"\u05e9\u05dc\u05d5\u05dd", 4, 4);
    auto paragraph = controller->document()->paragraphs().toVector()[0];
    EXPECT_EQ(paragraph->properties->rightToLeft, true);
    EXPECT_EQ(paragraph->properties->justification, WmlJustification::right);
    clock.advanceMillis(500);
    platformSends(u"", 0, 0);
    EXPECT_FALSE(paragraph->properties->rightToLeft);
    EXPECT_EQ(paragraph->properties->justification, WmlJustification::left);

    // A direction read from the file stays on an empty paragraph through every relayout.
    auto fromFile = paragraphOf(u"");
    fromFile->properties->rightToLeft = true;
    fromFile->properties->justification = WmlJustification::right;
    install(documentOf({fromFile}));
    controller->relayout();
    controller->relayout(true);
    EXPECT_EQ(fromFile->properties->rightToLeft, true);
    EXPECT_EQ(fromFile->properties->justification, WmlJustification::right);
    // Right alignment chosen for an empty left-to-right paragraph stays too.
    auto aligned = paragraphOf(u"");
    aligned->properties->justification = WmlJustification::right;
    install(documentOf({aligned}));
    controller->relayout();
    EXPECT_EQ(aligned->properties->justification, WmlJustification::right);
}

TEST_F(WordEditorControllerTest, PlatformOffsetsAndUnitMovesNeverStopInsideASurrogatePair) {
    setMode(OfficeInteractionMode::editing);
    install(documentOf({paragraphOf(u"a\U00020000b")})); // a, a pair at 1..3, b
    controller->attachInput();
    platformSends(u"a\U00020000b", 2, 2);
    EXPECT_EQ(controller->caret().offset, 1);
    EXPECT_EQ(controller->caret().anchorOffset, 1);
    platformSends(u"a\U00020000b", 0, 2);
    EXPECT_EQ(controller->caret().anchorOffset, 0);
    EXPECT_EQ(controller->caret().offset, 1);

    controller->caret().offset = 1;
    controller->caret().collapseSelection();
    controller->moveCaret(1);
    EXPECT_EQ(controller->caret().offset, 3);
    controller->moveCaret(-1);
    EXPECT_EQ(controller->caret().offset, 1);
    // The published selection never splits the pair either.
    controller->caret().offset = 2;
    controller->syncImeSelection();
    EXPECT_EQ(controller->input().value().selectionExtent, 1);
}

TEST_F(WordEditorControllerTest, TrackedPlatformTextIsRecordedInsideItsUndoStep) {
    setMode(OfficeInteractionMode::editing);
    auto document = documentOf({paragraphOf(u"abc")});
    document->trackRevisions = true;
    install(document);
    controller->attachInput();
    platformSends(u"aXYc", 3, 3); // "b" replaced by "XY"
    ASSERT_EQ(document->revisions.size(), 2u);
    EXPECT_EQ(document->revisions[0].kind, WmlRevisionKind::delete_);
    EXPECT_EQ(document->revisions[0].text, u"b");
    EXPECT_EQ(document->revisions[0].start, 1);
    EXPECT_EQ(document->revisions[1].kind, WmlRevisionKind::insert);
    EXPECT_EQ(document->revisions[1].text, u"XY");
    EXPECT_EQ(document->revisions[1].end, 3);
    EXPECT_EQ(document->revisions[1].author, u"Kivo Office");
    EXPECT_EQ(controller->pipeline().undoStack().size(), 1u);
    controller->undo();
    EXPECT_EQ(textAt(0), u"abc");
    EXPECT_TRUE(document->revisions.empty());
    controller->redo();
    EXPECT_EQ(document->revisions.size(), 2u);
}

// A document opened in place of another starts with an empty history: the old steps would act on
// paragraphs that are gone.
TEST_F(WordEditorControllerTest, OpeningADocumentForgetsTheHistoryOfTheLastOne) {
    auto config = std::make_shared<OfficeSurfaceConfig>();
    config->mode = OfficeInteractionMode::editing;
    config->undoEnabled = true;
    controller->syncConfig(config);
    install(documentOf({paragraphOf(u"old")}));
    controller->insertText(u"x");
    ASSERT_TRUE(controller->pipeline().canUndo());
    install(documentOf({paragraphOf(u"new")}));
    EXPECT_FALSE(controller->pipeline().canUndo());
    EXPECT_FALSE(controller->pipeline().canRedo());
    controller->undo();
    EXPECT_EQ(textAt(0), u"new");
}
