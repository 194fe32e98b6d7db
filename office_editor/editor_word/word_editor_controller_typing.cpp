// Typing, paragraph breaks and deletion of the Word editor controller. Every edit is one undo
// step; a tracked change is recorded inside the step of its edit, so undo takes it back too.
#include "office_editor/editor_word/word_editor_controller.h"
#include "office_editor/editor_word/word_inline_copy.h"
#include "office_editor/editor_word/word_editor_text_offsets.h"

#include "office_editor/core/office_command.h"
#include "office_engine/text/grapheme_clusters.h"
#include "office_engine/word/wml_clone.h"
#include "office_engine/word/wml_run_edit.h"
#include "office_engine/word/word_comment.h"
#include "office_engine/word/word_table.h"

#include <algorithm>

namespace kivo {

namespace {

using word_editor::clampToText;
using word_editor::indexIn;
using word_editor::view16;

// Null properties are replaced by fresh default ones, so the result of firstRunProps can be passed
// straight in, even when it found no run.
std::shared_ptr<WmlRun> emptyRun(std::shared_ptr<WmlRunProps> props = nullptr) {
    return std::make_shared<WmlRun>(u"", props ? std::move(props) : std::make_shared<WmlRunProps>());
}

// The paragraph's inlines cut at the offset: everything before it and everything from it on. Runs
// keep their link, comment marks and note reference; an object or break standing exactly at the
// offset stays before it.
std::pair<std::vector<std::shared_ptr<WmlInline>>, std::vector<std::shared_ptr<WmlInline>>> cutInlines(
    WmlParagraph& paragraph, int at) {
    // The loop below hands out whole inlines, so the run under the offset has to be split first.
    // Unsplit, a run starting before the offset would go to the head with all its text.
    WmlRunEdit::splitAt(paragraph, at);
    std::vector<std::shared_ptr<WmlInline>> head;
    std::vector<std::shared_ptr<WmlInline>> tail;
    int position = 0;
    bool inTail = false;
    for (const auto& item : paragraph.inlines) {
        if (!inTail) {
            // A run with text is what opens the tail. With "ab", a break, "cd" and offset 2, "ab"
            // brings the position to 2, the break still goes to the head, and "cd" starts the
            // tail. Empty runs at the offset stay in the head too. Once the tail is open, all that
            // follows goes there in order.
            if (auto run = wmlAs<WmlRun>(item); run && position >= at && !run->text.empty()) inTail = true;
        }
        if (inTail) {
            tail.push_back(item);
            continue;
        }
        head.push_back(item);
        // Offsets count UTF-16 units of run text, so an inline that is not a run passes without
        // moving the position.
        if (auto run = wmlAs<WmlRun>(item)) position += int(run->text.size());
    }
    return {std::move(head), std::move(tail)};
}

// Gives a copy, so a run built from it does not share a properties object with the run it was
// taken from. Without a run among the inlines the result is null.
std::shared_ptr<WmlRunProps> firstRunProps(const std::vector<std::shared_ptr<WmlInline>>& inlines) {
    for (const auto& item : inlines)
        if (auto run = wmlAs<WmlRun>(item)) return run->properties->copy();
    return nullptr;
}

} // namespace

// ---- Commands on one paragraph's text ----------------------------------------------------------

std::shared_ptr<OfficeCommand> WordEditorController::insertCommand(const std::shared_ptr<WmlParagraph>& paragraph,
                                                                   int at, std::u16string_view text) {
    // The delta reads and writes the paragraph's whole text through the two callbacks, which hold
    // the paragraph by shared pointer and so keep it alive as long as the command exists.
    return std::make_shared<InsertTextDelta>(
        [paragraph] { return QString::fromStdU16String(paragraph->text()); },
        [paragraph](const QString& next) { setParagraphText(*paragraph, view16(next)); }, at,
        QString::fromStdU16String(std::u16string(text)));
}

// The snapshot is taken when the command is built, not when it runs, so build it right before
// committing: an edit made in between would be lost on undo.
std::shared_ptr<OfficeCommand> WordEditorController::deleteCommand(const std::shared_ptr<WmlParagraph>& paragraph,
                                                                   int start, int end) {
    // Undo puts the paragraph's runs back as they were: deleted text put back through the
    // paragraph's text would take its neighbour's formatting and lose its links, comment marks
    // and note references.
    auto snapshot = word_editor::cloneInlines(*paragraph);
    return std::make_shared<CallbackCommand>(
        [paragraph, start, end] {
            // The range is clamped against the text as it stands at each run, so a shorter
            // paragraph narrows the range instead of putting it out of bounds.
            const int length = int(paragraph->text().size());
            WmlRunEdit::replaceRange(*paragraph, std::clamp(start, 0, length), std::clamp(end, 0, length), u"");
        },
        [paragraph, snapshot] { paragraph->inlines = word_editor::cloneInlinesFrom(snapshot); });
}

// Records a tracked change as a command of its own. For an insertion the caller commits it after
// the text command, for a deletion in place of deleteCommand. The paragraph index and the offsets
// are those of the body at the moment of the call.
void WordEditorController::commitRevision(WmlRevisionKind kind, int paragraphIndex, int start, int end,
                                          std::u16string text) {
    auto doc = document_;
    // Shared by both callbacks: each run stores the revision list and the tracking flag just
    // before recording, and undo puts back what the latest run stored. A redo therefore saves the
    // state anew.
    auto saved = std::make_shared<std::pair<std::vector<WmlRevision>, bool>>();
    pipeline().commit(std::make_shared<CallbackCommand>(
        [doc, saved, kind, paragraphIndex, start, end, text] {
            *saved = {doc->revisions, doc->trackRevisions};
            WordRevisions::record(*doc, kind, paragraphIndex, start, end, text);
        },
        [doc, saved] {
            doc->revisions = saved->first;
            doc->trackRevisions = saved->second;
        }));
}

bool WordEditorController::tracksRevisions() const {
    // Tracked changes count body paragraph indices: the other stories are edited untracked.
    return document_->trackRevisions && !comments_.editing() && !headerFooter_.editing();
}

// ---- Typing -----------------------------------------------------------------------------------

void WordEditorController::insertText(std::u16string_view text) {
    if (config()->mode != OfficeInteractionMode::editing || text.empty()) return;
    // Equation cells take text through the equation's own editing; a picture takes none.
    if (equation_.equation()) {
        insertEquationText(text);
        return;
    }
    if (pictures_.visual()) return;
    WordOperationScope scope(walk_);
    // Taken before the batch, because markLocalEdit at the end needs the text from before the
    // edit.
    const std::u16string before = activeParagraph()->text();
    CaretEngine& c = caret();
    // The batch binds the removal of the selection, the insertion and its revision into one undo
    // step, so typing over a selection is undone at once.
    pipeline().beginBatch();
    if (c.anchorParagraph != c.paragraph || c.anchorOffset != c.offset) deleteNormalizedSelection();
    // Asked for only after the selection is gone: the deletion moves the caret and may have put a
    // new paragraph in place of the whole document, so an earlier pointer could name a removed
    // paragraph.
    const std::shared_ptr<WmlParagraph> paragraph = activeParagraph();
    typedDirection_.sync(paragraph, text);
    // The deletion has set the caret to the start of the selection, so this offset is where the
    // typed text belongs. Everything below uses the clamped value, not the caret's own. Typing
    // "ab" at 3 records the revision for 3 to 5 and leaves the caret at 5.
    const int at = clampToText(c.offset, paragraph->text());
    pipeline().commit(insertCommand(paragraph, at, text));
    if (tracksRevisions())
        commitRevision(WmlRevisionKind::insert, c.paragraph, at, at + int(text.size()), std::u16string(text));
    pipeline().endBatch();
    c.offset = at + int(text.size());
    c.collapseSelection();
    c.resetBlink();
    relayout(true);
    markLocalEdit(before);
    syncImeSelection();
    notifyListeners();
}

// ---- Paragraph breaks -------------------------------------------------------------------------

bool WordEditorController::insertParagraphAfter(const std::shared_ptr<WmlParagraph>& paragraph,
                                                const std::shared_ptr<WmlParagraph>& added) {
    // The condition of the ternary is the whole "or": with a comment or a header or footer being
    // edited there is no body slot. The body comes first because there the walk can be told of the
    // one added paragraph, while the cases further down drop the cached paragraphs.
    if (auto slot = comments_.editing() || headerFooter_.editing() ? std::nullopt : hostSlotOf(paragraph)) {
        // The walk meets the new paragraph right after the one it follows in the same list (not
        // after a contents paragraph, whose slot is that of the whole table of contents).
        const bool fresh =
            walk_.fresh(document_) && (*slot->blocks)[size_t(slot->index)] == std::shared_ptr<WmlBlock>(paragraph);
        // Contents of the list are inserted at slot index plus one, held to the list's size.
        slot->blocks->insert(std::min(size_t(slot->index) + 1, slot->blocks->size()), added);
        walk_.follow(fresh, paragraph, added);
        return true;
    }
    // From here on the lists are changed without telling the walk, so what is cached about
    // paragraphs has to go first.
    invalidateParagraphs();
    if (auto comment = comments_.editing() ? comments_.selected() : nullptr) {
        auto& list = comment->paragraphs;
        const auto i = indexIn(list, paragraph);
        // A paragraph that is not in the list puts the new one at the end. The header and footer
        // case below does the same.
        list.insert(list.begin() + std::ptrdiff_t(i ? *i + 1 : list.size()), added);
        return true;
    }
    if (headerFooter_.editing()) {
        auto& list = headerFooter_.paragraphs(*document_);
        const auto i = indexIn(list, paragraph);
        list.insert(list.begin() + std::ptrdiff_t(i ? *i + 1 : list.size()), added);
        return true;
    }
    // A second look for the slot, now that the cached paragraphs are dropped. It is also reached
    // when a comment is being edited but none is selected.
    if (auto slot = hostSlotOf(paragraph)) {
        slot->blocks->insert(std::min(size_t(slot->index) + 1, slot->blocks->size()), added);
        return true;
    }
    // A text box's paragraph: the new one follows it inside the text box.
    if (auto frame = paragraph->place.frame.lock()) {
        if (auto i = indexIn(frame->blocks, std::shared_ptr<WmlBlock>(paragraph))) {
            frame->blocks.insert(*i + 1, added);
            return true;
        }
    }
    // False means that no list took the paragraph. splitActiveParagraph depends on this to give up
    // before it commits anything.
    return false;
}

// Looks for the owner in a fixed order: the selected comment, the header or footer, the block list
// of the body, and last the text box. A paragraph found in none of them is left alone without a
// report, so a second removal does no harm.
void WordEditorController::removeParagraph(const std::shared_ptr<WmlParagraph>& paragraph) {
    invalidateParagraphs();
    if (auto comment = comments_.selected()) {
        auto& list = comment->paragraphs;
        if (auto i = indexIn(list, paragraph)) {
            list.erase(list.begin() + std::ptrdiff_t(*i));
            return;
        }
    }
    if (headerFooter_.remove(*document_, paragraph)) return;
    const std::shared_ptr<WmlBlock> block = paragraph;
    if (WmlBlockList* list = parentBlocksOfBlock(block)) {
        if (auto i = indexIn(*list, block)) {
            const bool fresh = walk_.fresh(document_);
            list->erase(*i);
            walk_.follow(fresh, paragraph, nullptr);
        }
        // Once a parent list is known the search ends here, even if the paragraph is no longer in
        // it. The text box is tried only for paragraphs without such a list.
        return;
    }
    if (auto frame = paragraph->place.frame.lock())
        if (auto i = indexIn(frame->blocks, block)) frame->blocks.erase(*i);
}

// Splits at the caret in one undo step and moves the caret to the start of the new paragraph. The
// original paragraph object keeps the head, and the tail goes to an added one with a copy of its
// properties. Relayout and notification are left to the caller.
bool WordEditorController::splitActiveParagraph() {
    const std::shared_ptr<WmlParagraph> paragraph = activeParagraph();
    const std::u16string text = paragraph->text();
    const int at = clampToText(caret().offset, text);
    const auto snapshot = word_editor::cloneInlines(*paragraph);
    auto added =
        std::make_shared<WmlParagraph>(std::vector<std::shared_ptr<WmlInline>>{}, paragraph->properties->copy());
    // The new paragraph needs the place before it is inserted: removeParagraph finds a text box's
    // paragraph through place.frame.
    added->place = paragraph->place;
    // Try the place first: a paragraph that has nowhere to put its tail is not split.
    if (!insertParagraphAfter(paragraph, added)) return false;
    // The trial insertion is taken back at once, because the command inserts the paragraph itself
    // and it would otherwise stand in the list twice.
    removeParagraph(added);
    pipeline().commit(std::make_shared<CallbackCommand>(
        [this, paragraph, added, snapshot, at] {
            // Each run cuts a fresh clone of the snapshot, so a redo splits the same inlines at
            // the same offset, and the snapshot stays whole for undo.
            WmlParagraph working(word_editor::cloneInlinesFrom(snapshot));
            auto [head, tail] = cutInlines(working, at);
            // Both halves must end up with a run. Enter at offset 0 of "abc" leaves no run before
            // the cut, so the head gets an empty one with the formatting of "abc". Enter at the
            // end of the text gives the tail an empty run with default properties.
            if (!WmlRunEdit::hasRun(WmlParagraph(head))) head.push_back(emptyRun(firstRunProps(tail)));
            if (!WmlRunEdit::hasRun(WmlParagraph(tail))) tail.push_back(emptyRun());
            paragraph->inlines = std::move(head);
            added->inlines = std::move(tail);
            insertParagraphAfter(paragraph, added);
        },
        [this, paragraph, added, snapshot] {
            // The added paragraph leaves the list before the original gets its full text back. The
            // same object returns on redo, so later commands that hold it still refer to the
            // paragraph in the document.
            removeParagraph(added);
            paragraph->inlines = word_editor::cloneInlinesFrom(snapshot);
        }));
    CaretEngine& c = caret();
    c.paragraph += 1;
    c.offset = 0;
    c.collapseSelection();
    return true;
}

void WordEditorController::insertParagraphBreak() {
    if (config()->mode != OfficeInteractionMode::editing) return;
    // Enter goes to the next equation cell, and turns a selected picture into its next kind.
    if (equation_.equation()) {
        moveEquationSlot(1);
        return;
    }
    if (pictures_.visual()) {
        cycleSelectedVisualKind();
        return;
    }
    WordOperationScope scope(walk_);
    const std::u16string before = activeParagraph()->text();
    // Without a place for the tail the text is as it was, so there is nothing to lay out or
    // announce.
    if (!splitActiveParagraph()) return;
    caret().resetBlink();
    relayout(true);
    markLocalEdit(before);
    attachInput();
    notifyListeners();
}

// ---- Deletion ---------------------------------------------------------------------------------

int WordEditorController::clusterStartBefore(std::u16string_view text, int at) {
    // Finds the last cluster that starts before the offset, so Backspace takes a whole visible
    // character. For "a" and an emoji of two units the clusters are 0 to 1 and 1 to 3: offset 3
    // gives 1, and so does offset 2 inside the emoji. Offset 0 or an empty text gives 0.
    int start = 0;
    for (const GraphemeCluster& cluster : GraphemeClusters::segment(text))
        if (cluster.start < at) start = cluster.start;
    return start;
}

// The counterpart for Delete: the end of the first cluster reaching past the offset. In the same
// text offset 1 gives 3, and an offset at the end gives the text's length.
int WordEditorController::clusterEndAfter(std::u16string_view text, int at) {
    for (const GraphemeCluster& cluster : GraphemeClusters::segment(text))
        if (cluster.end > at) return cluster.end;
    return int(text.size());
}

// Removes a block in one step and then sees to the selections and the caret, which
// commitBlockRemovalFrom leaves to its caller. A block without a parent list, or missing from it,
// is ignored.
void WordEditorController::commitBlockRemoval(const std::shared_ptr<WmlBlock>& block) {
    WmlBlockList* list = parentBlocksOfBlock(block);
    if (!list) return;
    const auto index = indexIn(*list, block);
    if (!index) return;
    // The block is looked up again at every run: the list that held it may have been rebuilt.
    pipeline().commit(std::make_shared<CallbackCommand>(
        [this, block] {
            invalidateParagraphs();
            if (WmlBlockList* l = parentBlocksOfBlock(block))
                if (auto i = indexIn(*l, block)) l->erase(*i);
        },
        [this, list, block, i = *index] {
            invalidateParagraphs();
            // The check keeps the block from standing twice in the list, and the index is held to
            // the size in case the list is shorter than at removal.
            if (!indexIn(*list, block)) list->insert(std::min(i, list->size()), block);
        }));
    // This follow-up is outside the command, so undo and redo do not repeat it. The index handed
    // on is the one the block had before it was removed.
    tables_.dropTable(block);
    pictures_.dropVisual(block);
    equation_.drop(block);
    placeCaretAfterBlockRemoval(*list, int(*index));
}

// Called when two paragraphs that follow each other in the story are not neighbours in a block
// list. It removes at most one object per call and returns whether it did, so several objects in a
// row take several key presses.
bool WordEditorController::deleteObjectBetweenParagraphs(const std::shared_ptr<WmlParagraph>& first,
                                                         const std::shared_ptr<WmlParagraph>& second, bool backward) {
    WmlBlockList* firstList = parentBlocksOfBlock(first);
    if (firstList && firstList == parentBlocksOfBlock(second)) {
        const auto i = indexIn(*firstList, std::shared_ptr<WmlBlock>(first));
        const auto j = indexIn(*firstList, std::shared_ptr<WmlBlock>(second));
        if (i && j) {
            // The scan runs from the first paragraph towards the second in both directions, and
            // the first table, contents, equation or visual found is the one removed.
            for (size_t k = *i + 1; k < *j; ++k) {
                const auto& block = (*firstList)[k];
                const auto kind = block->blockKind;
                if (kind == WmlBlockKind::table || kind == WmlBlockKind::toc || kind == WmlBlockKind::equation ||
                    kind == WmlBlockKind::visual) {
                    deleteDocumentBlock(block);
                    return true;
                }
            }
        }
    }
    const auto firstTable = WordTable::locationOfParagraph(*document_, first.get());
    const auto secondTable = WordTable::locationOfParagraph(*document_, second.get());
    // Backspace right after a table, or Delete right before one in the next case, removes the
    // table. With the caret inside the table neither case applies: Backspace at the start of its
    // first cell has the second paragraph in the table, and the table stays.
    if (firstTable && !secondTable && backward) {
        deleteTable(firstTable->table);
        return true;
    }
    if (!firstTable && secondTable && !backward) {
        deleteTable(secondTable->table);
        return true;
    }
    return false;
}

// Joins the caret's paragraph with its neighbour, or removes what stands between them. True means
// the key was handled, which includes a mere move of the caret. False means there is no neighbour
// or no join in this story.
bool WordEditorController::joinAdjacentParagraph(bool backward) {
    // A copy, because first and second refer into it and must outlast the edits and the dropped
    // caches below.
    const auto story = paragraphs();
    if (story.size() < 2) return false;
    CaretEngine& c = caret();
    const int cur = std::clamp(c.paragraph, 0, int(story.size()) - 1);
    const int other = backward ? cur - 1 : cur + 1;
    if (other < 0 || other >= int(story.size())) return false;
    // First is the upper paragraph in both directions. With the caret in paragraph 4, Backspace
    // gives 3 and 4, Delete gives 4 and 5.
    const auto& first = story[size_t(backward ? other : cur)];
    const auto& second = story[size_t(backward ? cur : other)];
    const int firstLength = int(first->text().size());

    // Comment paragraphs are joined by the comment's own editing; header and footer paragraphs
    // are not joined.
    if (comments_.editing()) {
        if (!comments_.joinParagraphs(backward ? firstLength : c.offset, backward ? other : cur, second, first))
            return false;
        relayout();
        return true;
    }
    if (headerFooter_.editing()) return false;
    {
        WmlBlockList* list = parentBlocksOf(second);
        if (!list) return false;
        const std::shared_ptr<WmlBlock> secondBlock = second;
        const auto i = indexIn(*list, secondBlock);
        // Text is merged only between direct neighbours in one block list. Paragraphs of two
        // cells, or with an object between them, take the other branch.
        if (i && *i > 0 && (*list)[*i - 1] == std::shared_ptr<WmlBlock>(first)) {
            const auto firstSnapshot = word_editor::cloneInlines(*first);
            const auto secondSnapshot = word_editor::cloneInlines(*second);
            pipeline().commit(std::make_shared<CallbackCommand>(
                [this, first, second, firstSnapshot, secondSnapshot] {
                    // Both sides come from the snapshots, so a redo starts from the same inlines
                    // as the first run.
                    first->inlines = word_editor::cloneInlinesFrom(firstSnapshot);
                    for (const auto& item : word_editor::cloneInlinesFrom(secondSnapshot)) {
                        // Empty runs of the second paragraph, such as the one a split adds to an
                        // empty half, would bring nothing but clutter to the joined one.
                        if (auto run = wmlAs<WmlRun>(item); run && run->text.empty()) continue;
                        first->inlines.push_back(item);
                    }
                    WmlRunEdit::coalesce(*first);
                    removeParagraph(second);
                },
                [this, list, first, second, firstSnapshot, secondSnapshot, at = *i] {
                    invalidateParagraphs();
                    first->inlines = word_editor::cloneInlinesFrom(firstSnapshot);
                    second->inlines = word_editor::cloneInlinesFrom(secondSnapshot);
                    if (!indexIn(*list, std::shared_ptr<WmlBlock>(second)))
                        list->insert(std::min(at, list->size()), second);
                }));
            // The caret stands at the seam whichever key was used: joining "ab" and "cd" puts it
            // at offset 2 of the upper paragraph.
            c.paragraph = backward ? other : cur;
            c.offset = firstLength;
        } else {
            if (deleteObjectBetweenParagraphs(first, second, backward)) {
                invalidateParagraphs();
                c.collapseSelection();
                relayout(true);
                return true;
            }
            // An empty paragraph in a cell that holds more blocks goes away.
            if (second->text().empty() && list->size() > 1 && i) commitBlockRemovalFrom(*list, secondBlock);
            // Where nothing could be merged, Backspace still steps to the end of the previous
            // paragraph, while Delete leaves the caret where it is.
            if (backward) {
                c.paragraph = other;
                c.offset = firstLength;
            }
        }
    }
    invalidateParagraphs();
    c.collapseSelection();
    relayout(true);
    return true;
}

// Unlike commitBlockRemoval it works on the list it is given and touches neither object selections
// nor the caret. The caller has to put those right.
void WordEditorController::commitBlockRemovalFrom(WmlBlockList& list, const std::shared_ptr<WmlBlock>& block) {
    const auto index = indexIn(list, block);
    if (!index) return;
    WmlBlockList* held = &list;
    pipeline().commit(std::make_shared<CallbackCommand>(
        [this, held, block] {
            invalidateParagraphs();
            if (auto i = indexIn(*held, block)) held->erase(*i);
        },
        [this, held, block, at = *index] {
            invalidateParagraphs();
            if (!indexIn(*held, block)) held->insert(std::min(at, held->size()), block);
        }));
}

void WordEditorController::deleteSelectionOr(bool backward) {
    if (config()->mode != OfficeInteractionMode::editing) return;
    // A selected object goes first, each by its own complete operation.
    if (pictures_.visual()) {
        deleteSelectedVisual();
        return;
    }
    // While the text inside the frame is being edited, the key is meant for that text and goes on
    // to the cases below.
    if (pictures_.frame() && !pictures_.editingFrameText()) {
        deleteSelectedFrame();
        return;
    }
    if (tables_.band()) {
        deleteSelectedTableBand();
        return;
    }
    if (tables_.selected()) {
        deleteTable(tables_.selected());
        return;
    }
    if (equation_.equation()) {
        deleteEquationContent(backward);
        return;
    }
    WordOperationScope scope(walk_);
    const std::u16string before = activeParagraph()->text();
    CaretEngine& c = caret();
    if (c.anchorParagraph != c.paragraph || c.anchorOffset != c.offset) {
        pipeline().beginBatch();
        deleteNormalizedSelection();
        pipeline().endBatch();
        c.collapseSelection();
    } else {
        const std::shared_ptr<WmlParagraph> paragraph = activeParagraph();
        const std::u16string text = paragraph->text();
        const int at = clampToText(c.offset, text);
        // At the paragraph's edge there is no character to take in that direction, so the key acts
        // on the neighbour. If that does nothing, no edit is marked and no listener is called.
        if ((backward && at == 0) || (!backward && at == int(text.size()))) {
            pipeline().beginBatch();
            const bool joined = joinAdjacentParagraph(backward);
            pipeline().endBatch();
            if (joined) {
                markLocalEdit(before);
                syncImeSelection();
                notifyListeners();
            }
            return;
        }
        const int start = backward ? clusterStartBefore(text, at) : at;
        const int end = backward ? at : clusterEndAfter(text, at);
        if (start >= end) return;
        // A tracked deletion commits the revision alone, without a delete command. The caret goes
        // to the start of the range in both cases.
        if (tracksRevisions())
            commitRevision(WmlRevisionKind::delete_, c.paragraph, start, end,
                           text.substr(size_t(start), size_t(end - start)));
        else
            pipeline().commit(deleteCommand(paragraph, start, end));
        c.offset = start;
        c.collapseSelection();
    }
    c.resetBlink();
    relayout(true);
    markLocalEdit(before);
    syncImeSelection();
    notifyListeners();
}

// The cached paragraphs have to go before the layout runs, or it could work from a list that no
// longer matches the blocks.
void WordEditorController::afterStructureEdit() {
    invalidateParagraphs();
    relayout();
    syncImeSelection();
    notifyListeners();
}

// Picks the way to delete by what the selection spans. Callers open the batch around it, and
// afterwards collapse the selection, lay out and notify, since not every branch does so.
void WordEditorController::deleteNormalizedSelection() {
    if (comments_.editing() || headerFooter_.editing()) {
        deleteNormalizedTextOnly();
        return;
    }
    if (isEntireDocumentSelected()) {
        replaceDocumentWithEmptyParagraph();
        return;
    }
    const auto list = paragraphs();
    const CaretRange range = caret().normalizedRange();
    if (range.startParagraph < 0 || range.endParagraph >= int(list.size())) return;
    if (range.startParagraph == range.endParagraph)
        deleteNormalizedTextOnly();
    else
        deleteStructuredSelection(list, range.startParagraph, range.startOffset, range.endParagraph, range.endOffset);
}

void WordEditorController::deleteNormalizedTextOnly() {
    const auto list = paragraphs();
    const CaretRange range = caret().normalizedRange();
    if (range.startParagraph < 0 || range.endParagraph >= int(list.size())) return;
    const bool tracked = tracksRevisions();
    // Empties the range paragraph by paragraph without joining them. For a selection from
    // paragraph 2, offset 3, to paragraph 4, offset 1, paragraph 4 loses its first unit, 3 all its
    // text, and 2 everything from offset 3. Paragraphs with nothing to take get no command.
    for (int i = range.endParagraph; i >= range.startParagraph; --i) {
        const auto& paragraph = list[size_t(i)];
        const std::u16string text = paragraph->text();
        const int from = i == range.startParagraph ? clampToText(range.startOffset, text) : 0;
        const int to = i == range.endParagraph ? clampToText(range.endOffset, text) : int(text.size());
        if (from >= to) continue;
        if (tracked)
            commitRevision(WmlRevisionKind::delete_, i, from, to, text.substr(size_t(from), size_t(to - from)));
        else
            pipeline().commit(deleteCommand(paragraph, from, to));
    }
    deleteVisualsInSelection(range.startParagraph, range.endParagraph);
    CaretEngine& c = caret();
    c.paragraph = range.startParagraph;
    // The text is read again here, because the deletions above may have shortened it.
    c.offset = clampToText(range.startOffset, list[size_t(range.startParagraph)]->text());
}

void WordEditorController::deleteVisualsInSelection(int a, int b) {
    if (comments_.editing() || headerFooter_.editing() || a >= b) return;
    // Collected first and removed afterwards, so that the visuals are not changed while they are
    // being walked.
    std::vector<std::shared_ptr<WmlBlock>> inside;
    for (const auto& visual : document_->visuals()) {
        const std::shared_ptr<WmlBlock> block = visual;
        const auto before = paragraphIndexBefore(block);
        // The range is half open: a visual after paragraph a and before b lies inside the
        // selection, one that follows paragraph b lies beyond it.
        if (before && *before >= a && *before < b) inside.push_back(block);
    }
    for (const auto& block : inside)
        if (WmlBlockList* list = parentBlocksOfBlock(block)) commitBlockRemovalFrom(*list, block);
}

bool WordEditorController::isEntireDocumentSelected() {
    if (comments_.editing() || headerFooter_.editing()) return false;
    const auto& list = paragraphs();
    const CaretEngine& c = caret();
    if (list.empty() || (c.anchorParagraph == c.paragraph && c.anchorOffset == c.offset)) return false;
    const CaretRange range = c.normalizedRange();
    // With three paragraphs, the last of five units, the selection must run from paragraph 0,
    // offset 0, to paragraph 2, offset 5 or more. A bare caret was ruled out above, so a document
    // with one empty paragraph does not count as selected.
    return range.startParagraph == 0 && range.startOffset == 0 && range.endParagraph == int(list.size()) - 1 &&
           range.endOffset >= int(list.back()->text().size());
}

void WordEditorController::replaceDocumentWithEmptyParagraph() {
    // Holds the block pointers, not clones, so undo brings back the very same blocks and earlier
    // commands that refer to them still fit.
    std::vector<std::pair<std::shared_ptr<WmlSection>, std::vector<std::shared_ptr<WmlBlock>>>> snapshot;
    for (const auto& section : document_->sections) snapshot.emplace_back(section, section->blocks.items());
    // Made once outside the command: a redo puts back the same paragraph, which later commands may
    // already hold.
    auto fresh = std::make_shared<WmlParagraph>(std::vector<std::shared_ptr<WmlInline>>{emptyRun()});
    // Part of the step, so a redo empties the selection again: nothing may stay selected in the
    // blocks that are gone, and the caret stands in the one paragraph left.
    pipeline().commit(std::make_shared<CallbackCommand>(
        [this, snapshot, fresh] {
            // The section's own list object is emptied and later refilled by assign, not replaced,
            // so list pointers kept by other commands stay good.
            for (const auto& [section, blocks] : snapshot) section->blocks.clear();
            if (!snapshot.empty()) snapshot.front().first->blocks.push_back(fresh);
            invalidateParagraphs();
            tables_.dropTable();
            pictures_.dropVisual();
            equation_.drop();
            bodyCaret_.paragraph = 0;
            bodyCaret_.offset = 0;
            bodyCaret_.collapseSelection();
        },
        [this, snapshot] {
            for (const auto& [section, blocks] : snapshot) section->blocks.assign(blocks);
            invalidateParagraphs();
        }));
    ensureBodyHasParagraph();
    CaretEngine& c = caret();
    c.paragraph = 0;
    c.offset = 0;
    c.collapseSelection();
}

// Tells whether the selection holds a block wholly, partly or not at all. Visuals and equations
// are judged by their position between the end paragraphs, others by the first and last paragraph
// they hold. For a table with paragraphs 3 to 6, a selection from 2 to 7 is full, and one from 4
// to 7 is partial.
WordEditorController::BlockCover WordEditorController::coverageOf(
    const std::shared_ptr<WmlBlock>& block, const std::vector<std::shared_ptr<WmlParagraph>>& list, int a, int aOff,
    int b, int bOff) {
    if (block->blockKind == WmlBlockKind::visual || block->blockKind == WmlBlockKind::equation)
        return isObjectBetweenParagraphs(block, a, b) ? BlockCover::full : BlockCover::none;
    const auto held = WmlClone::paragraphsOf(block);
    if (held.empty()) return BlockCover::none;
    const auto i = indexIn(list, held.front());
    const auto j = indexIn(list, held.back());
    if (!i || !j || int(*j) < a || int(*i) > b) return BlockCover::none;
    // On an end paragraph the offset decides. A start at offset 0 covers it, a start at 2 does
    // not. An empty end paragraph is covered even with offset 0, since its length is 0 too.
    const bool startCovered = a < int(*i) || (a == int(*i) && aOff == 0);
    const bool endCovered = int(*j) < b || (int(*j) == b && bOff >= int(held.back()->text().size()));
    return startCovered && endCovered ? BlockCover::full : BlockCover::partial;
}

// Deletes across paragraphs in one command: fully covered blocks go, partly covered ones stay and
// lose only the selected text. What remains of the start and end paragraphs is not joined. A table
// covered in part keeps its cells.
void WordEditorController::deleteStructuredSelection(const std::vector<std::shared_ptr<WmlParagraph>>& list, int a,
                                                     int aOff, int b, int bOff) {
    // The end paragraph loses its head too, away from the caret.
    markWideLocalEdit();
    const auto startParagraph = list[size_t(a)];
    std::vector<std::pair<std::shared_ptr<WmlSection>, std::vector<std::shared_ptr<WmlBlock>>>> sections;
    for (const auto& section : document_->sections) sections.emplace_back(section, section->blocks.items());
    std::vector<std::pair<std::shared_ptr<WmlParagraph>, std::vector<std::shared_ptr<WmlInline>>>> touched;
    for (int j = a; j <= b; ++j) touched.emplace_back(list[size_t(j)], word_editor::cloneInlines(*list[size_t(j)]));
    std::vector<std::shared_ptr<WmlBlock>> full;
    // Coverage is worked out before the commit, while the indices a and b still match the list.
    // The command keeps the blocks found, so a redo removes the same ones.
    for (const auto& section : document_->sections)
        for (const auto& block : section->blocks)
            if (coverageOf(block, list, a, aOff, b, bOff) == BlockCover::full) full.push_back(block);
    pipeline().commit(std::make_shared<CallbackCommand>(
        [this, full, touched, a, aOff, b, bOff] {
            for (const auto& block : full)
                if (WmlBlockList* l = parentBlocksOfBlock(block))
                    if (auto i = indexIn(*l, block)) l->erase(*i);
            invalidateParagraphs();
            // Read after the blocks are gone, to tell which paragraphs are left. Those that went
            // with their block are skipped and keep their text.
            const auto present = document_->paragraphs().toVector();
            for (int j = a; j <= b; ++j) {
                const auto& paragraph = touched[size_t(j - a)].first;
                if (!indexIn(present, paragraph)) continue;
                const std::u16string text = paragraph->text();
                const int from = j == a ? clampToText(aOff, text) : 0;
                const int to = j == b ? clampToText(bOff, text) : int(text.size());
                if (from < to) WmlRunEdit::replaceRange(*paragraph, from, to, u"");
            }
            ensureBodyHasParagraph();
            tables_.dropTable();
            pictures_.dropVisual();
            equation_.drop();
        },
        [this, sections, touched] {
            // Undo first puts the blocks back and then the inlines of each touched paragraph,
            // always from clones, so the saved ones can serve again.
            for (const auto& [section, blocks] : sections) section->blocks.assign(blocks);
            for (const auto& [paragraph, inlines] : touched)
                paragraph->inlines = word_editor::cloneInlinesFrom(inlines);
            invalidateParagraphs();
        }));
    invalidateParagraphs();
    const auto& now = paragraphs();
    CaretEngine& c = caret();
    // The start paragraph is gone if it was covered in full, for instance when the selection began
    // at its offset 0. The caret then goes to the start of the document.
    if (auto i = indexIn(now, startParagraph)) {
        c.paragraph = int(*i);
        c.offset = clampToText(aOff, startParagraph->text());
    } else {
        c.paragraph = 0;
        c.offset = 0;
    }
}

} // namespace kivo
