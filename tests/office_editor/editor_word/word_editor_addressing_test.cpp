// Paragraph and block addressing of the Word editor controller on small block trees.
#include "office_editor/editor_word/word_inline_copy.h"
#include "tests/office_editor/editor_word/word_editor_controller_fixture.h"

using namespace kivo;
using namespace kivo::test;

namespace {

// Makes a new object on each call. The tests look blocks up by identity, so two of these pictures
// are different blocks although they hold the same content.
std::shared_ptr<WmlVisual> addressedPicture() {
    return std::make_shared<WmlVisual>(std::make_shared<OfficeVisual>(OfficeVisualKind::picture));
}

} // namespace

TEST_F(WordEditorControllerTest, ABodyOfOnlyATableAddressesItsFirstCell) {
    auto table = tableOf({{u"c00", u"c01"}, {u"c10", u"c11"}});
    install(documentOf({table}));
    const auto& list = controller->paragraphs();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0]->text(), u"c00");
    EXPECT_EQ(list[3]->text(), u"c11");
    // Counted before `activeParagraph` is called, because a body without a top-level paragraph
    // could tempt it to append one. The first cell's paragraph has to serve instead.
    const auto blocksBefore = controller->document()->sections[0]->blocks.size();
    EXPECT_EQ(controller->activeParagraph()->text(), u"c00");
    EXPECT_EQ(controller->document()->sections[0]->blocks.size(), blocksBefore); // nothing appended
    auto cellParagraph = list[1];
    // A slot is a block list together with an index in it. For "c01" that is the cell's own list
    // at index 0, and the addresses are compared because an edit has to reach that very list and
    // not an equal one.
    auto slot = controller->hostSlotOf(cellParagraph);
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->index, 0);
    EXPECT_EQ(slot->blocks, &table->rows[0]->cells[1]->blocks);
    EXPECT_EQ(controller->parentBlocksOf(cellParagraph), &table->rows[0]->cells[1]->blocks);
}

TEST_F(WordEditorControllerTest, AFrameParagraphHasAnIndexButNoSlotOrHoldingList) {
    auto inner = paragraphOf(u"in frame");
    auto frame = std::make_shared<WmlFrame>(10, 10, 100, 50, WmlFrameAnchor::page, WmlFrameWrap::none, std::nullopt,
                                            std::nullopt, WmlBlockList{inner});
    install(documentOf({paragraphOf(u"before"), frame}));
    const auto& list = controller->paragraphs();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1], inner);
    // The paragraph is in the walked list at index 1, yet it has no slot. Callers that insert or
    // remove next to a paragraph therefore have to handle an empty result even for a valid index.
    EXPECT_FALSE(controller->hostSlotOf(inner));
    EXPECT_EQ(controller->parentBlocksOf(inner), nullptr);
    EXPECT_EQ(controller->parentBlocksOfBlock(inner), nullptr);
}

TEST_F(WordEditorControllerTest, ATocParagraphHasTheSlotOfTheWholeToc) {
    auto toc = std::make_shared<WmlToc>(1, 3);
    auto heading = paragraphOf(u"Heading");
    // Level 1 lies within the 1 to 3 range given to the table of contents; without a heading in
    // range `itemParagraphs` would have nothing to show.
    heading->properties->headingLevel = 1;
    heading->properties->styleId = u"Heading1";
    install(documentOf({paragraphOf(u"first"), toc, heading}));
    ASSERT_FALSE(toc->itemParagraphs.empty()); // filled from the heading
    // The title and the last item both answer with index 1, the place of the table of contents
    // among the section's blocks, so an edit beside either one acts on the whole block and not
    // inside it.
    for (const auto& p : {toc->titleParagraph, toc->itemParagraphs.back()}) {
        auto slot = controller->hostSlotOf(p);
        ASSERT_TRUE(slot);
        EXPECT_EQ(slot->index, 1);
        EXPECT_EQ(slot->blocks, &controller->document()->sections[0]->blocks);
    }
}

TEST_F(WordEditorControllerTest, ParagraphBeforeAnObjectAfterATable) {
    // The table's last cell holds a nested table: the block walk ends in it, the direct scan not.
    auto table = tableOf({{u"a", u"b"}});
    // Pushed behind "b" in the same cell, so the cell's last block is a table and not a paragraph.
    // This is what makes the two lookups below differ.
    auto nested = tableOf({{u"deep"}});
    table->rows[0]->cells[1]->blocks.push_back(nested);
    auto picture = addressedPicture();
    auto first = addressedPicture();
    install(documentOf({first, paragraphOf(u"p0"), table, picture, paragraphOf(u"tail")}));
    // p0 = 0, a = 1, b = 2, deep = 3, tail = 4
    EXPECT_EQ(controller->paragraphIndexBeforeBlock(picture), 3);
    // The scan stops at "b" (2), the last paragraph standing directly in a cell of the table,
    // while the block walk above goes into the nested table and reaches "deep" (3).
    EXPECT_EQ(controller->paragraphIndexBefore(picture), 2);
    // The answer -1 means the object is in the document with no paragraph before it. It must not
    // be confused with the empty result for an object that is not there at all.
    EXPECT_EQ(controller->paragraphIndexBeforeBlock(first), -1);
    EXPECT_EQ(controller->paragraphIndexBefore(first), -1);
    EXPECT_EQ(controller->paragraphIndexBeforeBlock(addressedPicture()), std::nullopt); // not in the document

    struct Case {
        int a;
        int b;
        bool expected;
    };
    // The picture stands between 3 and 4. With 0 and 3 both ends are before it, 3 and 3 enclose
    // nothing, and 4 and 2 are given backwards, which is not put in order but answered with false.
    for (const Case c : {Case{3, 4, true}, Case{0, 3, false}, Case{3, 3, false}, Case{4, 2, false}}) {
        SCOPED_TRACE(std::to_string(c.a) + ".." + std::to_string(c.b));
        EXPECT_EQ(controller->isObjectBetweenParagraphs(picture, c.a, c.b), c.expected);
    }
    // By number, -1 to 5 would enclose the first picture, but an object with no paragraph before
    // it does not count as lying between two.
    EXPECT_FALSE(controller->isObjectBetweenParagraphs(first, -1, 5));
}

TEST_F(WordEditorControllerTest, CaretAfterRemovingTheLastBlockOfASectionLandsAtTheTablesEnd) {
    auto table = tableOf({{u"x", u"last cell"}});
    auto picture = addressedPicture();
    auto first = std::make_shared<WmlSection>(WmlBlockList{table, picture});
    auto document = std::make_shared<WmlDocument>(WalkedList<std::shared_ptr<WmlSection>>{first});
    install(document);
    // The block goes first and the caret is placed afterwards, with the index the block had.
    // Nothing is left at index 1, so the caret goes back to the table before it: paragraph 1,
    // offset 9, the length of "last cell".
    first->blocks.erase(1);
    controller->placeCaretAfterBlockRemoval(first->blocks, 1);
    EXPECT_EQ(controller->caret().paragraph, 1);
    EXPECT_EQ(controller->caret().offset, 9);
    EXPECT_TRUE(controller->caret().collapsed());

    // Removing the only block: the caret goes to (0, 0).
    first->blocks.clear();
    // At this moment the body has no paragraph, so (0, 0) points at nothing until
    // `ensureBodyHasParagraph` adds an empty one below.
    controller->placeCaretAfterBlockRemoval(first->blocks, 0);
    EXPECT_EQ(controller->caret().paragraph, 0);
    EXPECT_EQ(controller->caret().offset, 0);
    controller->ensureBodyHasParagraph();
    ASSERT_EQ(first->blocks.size(), 1u);
    EXPECT_EQ(textAt(0), u"");
}

TEST_F(WordEditorControllerTest, SectionAtTheCaret) {
    // With no section left, asking for the section at the caret adds one to the document and
    // returns that same object, so the caller always has a section to work on.
    controller->document()->sections.clear();
    auto added = controller->sectionAtCaret();
    ASSERT_EQ(controller->document()->sections.size(), 1u);
    EXPECT_EQ(controller->document()->sections[0], added);
    EXPECT_DOUBLE_EQ(added->pageSize.width, 595.28);

    auto a = std::make_shared<WmlSection>(WmlBlockList{paragraphOf(u"one")});
    auto b = std::make_shared<WmlSection>(WmlBlockList{paragraphOf(u"two"), paragraphOf(u"three")});
    install(std::make_shared<WmlDocument>(WalkedList<std::shared_ptr<WmlSection>>{a, b}));
    // Paragraphs are numbered through the sections: "one" is 0, "two" is 1 and "three" is 2, which
    // puts the caret in the second section.
    controller->bodyCaret().paragraph = 2;
    EXPECT_EQ(controller->sectionIndexAtCaret(), 1);
    EXPECT_EQ(controller->sectionAtCaret(), b);
    // An index past the end counts as the last section. The value is left in place on purpose for
    // the header check below, where the body caret would still give section 1.
    controller->bodyCaret().paragraph = 99;
    EXPECT_EQ(controller->sectionIndexAtCaret(), 1);
    // While a header is edited its section counts, not the body caret's (the clamping of a
    // section out of range is the story's own, see WordHeaderFooterStoryTest).
    setMode(OfficeInteractionMode::selecting);
    controller->beginHeaderFooterEdit(0, false);
    EXPECT_EQ(controller->sectionIndexAtCaret(), 0);
    // The edited header gets a paragraph when empty and is the active story.
    EXPECT_EQ(controller->paragraphs().size(), 1u);
    // Compares addresses: while the header is edited, `paragraphs()` is the header's own list and
    // not a copy, so a change to one is a change to the other.
    EXPECT_EQ(&controller->paragraphs(), &a->header);
}

TEST_F(WordEditorControllerTest, TheBodyIsWalkedOnlyAfterItsStructureChanged) {
    setMode(OfficeInteractionMode::editing);
    install(documentOf({paragraphOf(u"one"), tableOf({{u"a", u"b"}}), paragraphOf(u"two")}));
    controller->attachInput();
    // Index 3 is "two", behind "one" and the two cells.
    controller->bodyCaret().paragraph = 3;
    // Makes sure the list has been walked before counting starts. The counts below are
    // differences, so walks made while setting up do not matter.
    controller->activeParagraph();
    // Typing changes no list of the document: the list walked before still serves.
    int before = controller->paragraphWalks();
    platformSends(u"twoX", 4, 4);
    EXPECT_EQ(textAt(3), u"twoX");
    EXPECT_EQ(controller->paragraphWalks() - before, 0);
    // Enter adds a paragraph: one walk for the whole operation, and the new list is seen.
    before = controller->paragraphWalks();
    controller->insertParagraphBreak();
    EXPECT_EQ(controller->paragraphWalks() - before, 1);
    EXPECT_EQ(controller->paragraphs().size(), 5u);
    // A paragraph added behind the controller's back is seen by the next operation.
    controller->document()->sections[0]->blocks.push_back(paragraphOf(u"three"));
    EXPECT_EQ(controller->paragraphs().size(), 6u);
    EXPECT_EQ(textAt(5), u"three");
}

TEST_F(WordEditorControllerTest, InlineSnapshotsCopyRunsAndShareTheRest) {
    auto link = std::make_shared<WmlHyperlink>();
    auto run = std::make_shared<WmlRun>(u"text", std::make_shared<WmlRunProps>(), link, std::vector<int>{4});
    auto brk = std::make_shared<WmlBreak>(WmlBreakType::textWrapping);
    WmlParagraph paragraph({run, brk});
    const auto copy = word_editor::cloneInlines(paragraph);
    ASSERT_EQ(copy.size(), 2u);
    auto copied = wmlAs<WmlRun>(copy[0]);
    // The run and its properties are new objects, so later changes to the original in place leave
    // the snapshot alone. The hyperlink and the break are shared pointers, so a change inside
    // those would show in both.
    EXPECT_NE(copied, run);
    EXPECT_NE(copied->properties, run->properties);
    EXPECT_EQ(copied->hyperlink, link);
    EXPECT_EQ(copied->commentIds, std::vector<int>{4});
    EXPECT_EQ(copy[1], brk);
}

// Enter and joins keep the walked paragraph list in step with the body instead of walking it
// again: after each, it is exactly what a new walk gives, wherever the caret paragraph stands.
TEST_F(WordEditorControllerTest, TheWalkedListFollowsEnterAndJoinsEverywhere) {
    setMode(OfficeInteractionMode::editing);
    auto toc = std::make_shared<WmlToc>(1, 3);
    auto heading = paragraphOf(u"Heading");
    heading->properties->headingLevel = 1;
    heading->properties->styleId = u"Heading1";
    auto frame = std::make_shared<WmlFrame>(10, 10, 100, 50, WmlFrameAnchor::page, WmlFrameWrap::none, std::nullopt,
                                            std::nullopt, WmlBlockList{paragraphOf(u"in frame")});
    install(
        documentOf({paragraphOf(u"first"), toc, heading, tableOf({{u"cell one", u"b"}}), frame, paragraphOf(u"last")}));
    // Walks the document itself and bypasses the list kept by the controller. The comparisons
    // below are between pointers, so they demand the same paragraphs in the same order and not
    // just equal texts.
    auto fresh = [&] { return controller->document()->paragraphs().toVector(); };
    // Looks a target up by its text in a new walk, so no index is written down that the generated
    // entries of the table of contents would shift. The answer is -1 if the text is not found.
    auto indexOf = [&](std::u16string_view text) {
        const auto list = fresh();
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i]->text() == text) return int(i);
        return -1;
    };
    // One target for each kind of place: plain body text, the table of contents, a table cell, a
    // frame and the end of the body. The paragraphs in the table of contents and in the frame have
    // no slot of their own, so they take other paths than the rest.
    const std::u16string targets[] = {u"first", toc->titleParagraph->text(), u"cell one", u"in frame", u"last"};
    for (const auto& target : targets) {
        SCOPED_TRACE(QString::fromStdU16String(target).toStdString());
        const int at = indexOf(target);
        ASSERT_GE(at, 0);
        controller->bodyCaret().paragraph = at;
        // Within a word, so that a break really divides text: "first" becomes "fi" and "rst".
        controller->bodyCaret().offset = 2;
        controller->bodyCaret().collapseSelection();
        controller->insertParagraphBreak();
        EXPECT_EQ(controller->paragraphs(), fresh());
        // Nothing is selected and the caret is behind the new break, so this joins the two halves
        // again. The undo then brings the split back and the redo joins them once more, which
        // leaves the body whole for the next target.
        controller->deleteSelectionOr(true);
        EXPECT_EQ(controller->paragraphs(), fresh());
        controller->undo();
        EXPECT_EQ(controller->paragraphs(), fresh());
        controller->redo();
        EXPECT_EQ(controller->paragraphs(), fresh());
    }
}
