// Copy, cut and paste of the Word editor controller. A copy carries the selection three ways: plain
// text, deep copies of the document's blocks and paragraphs of formatted spans; a paste takes the
// richest form the mode allows, as one undo step.
#include "office_editor/editor_word/word_editor_controller.h"
#include "office_editor/editor_word/word_inline_copy.h"
#include "office_editor/editor_word/word_editor_text_offsets.h"

#include "office_engine/word/wml_clone.h"
#include "office_engine/word/wml_run_edit.h"
#include "office_engine/word/word_table.h"

#include <algorithm>

namespace kivo {

namespace {

using word_editor::clampToText;
using word_editor::indexIn;

// An anchor equal to the caret in both paragraph and offset means that no text is selected.
bool collapsed(const CaretEngine& c) {
    return c.anchorParagraph == c.paragraph && c.anchorOffset == c.offset;
}

// Unlike a plain list search, this looks inside the block through WmlClone::paragraphsOf, so a
// table can answer for a paragraph in one of its cells.
bool holds(const std::shared_ptr<WmlBlock>& block, const std::shared_ptr<WmlParagraph>& paragraph) {
    for (const auto& p : WmlClone::paragraphsOf(block))
        if (p == paragraph) return true;
    return false;
}

} // namespace

// ---- Copy and cut -------------------------------------------------------------------------------

bool WordEditorController::canCopy() const {
    // A selected object can be copied even with a collapsed caret. A frame whose text is being
    // edited does not count as one; there the text selection decides.
    if (pictures_.visual() || (pictures_.frame() && !pictures_.editingFrameText()) || tables_.selected()) return true;
    // Stories are asked in the same order as in paragraphs(): comment, header or footer, body.
    const CaretEngine& c = comments_.editing()       ? comments_.caret()
                           : headerFooter_.editing() ? headerFooter_.caret()
                                                     : bodyCaret_;
    return !collapsed(c);
}

// Flattens the blocks to one span list per paragraph. Table structure is lost here and survives
// only in the payload's block copies.
std::vector<std::vector<OfficeClipboardSpan>> WordEditorController::spansFromBlocks(
    const std::vector<std::shared_ptr<WmlBlock>>& blocks) {
    std::vector<std::vector<OfficeClipboardSpan>> out;
    for (const auto& block : blocks)
        for (const auto& paragraph : WmlClone::paragraphsOf(block)) out.push_back(spansOfParagraph(*paragraph));
    return out;
}

// Takes text runs and skips other inlines. A paragraph without runs still gives an empty list,
// which keeps its place as a paragraph break when pasteWordRich splits once per entry. Paragraph
// properties are not carried.
std::vector<OfficeClipboardSpan> WordEditorController::spansOfParagraph(const WmlParagraph& paragraph) {
    std::vector<OfficeClipboardSpan> spans;
    for (const auto& item : paragraph.inlines)
        if (auto run = wmlAs<WmlRun>(item)) spans.push_back({run->text, *run->properties});
    return spans;
}

// Object selections go before text: picture, then table, then frame, then the text range. The
// first match decides what is copied.
OfficeClipboardPayload WordEditorController::captureWordClipboard() {
    WordOperationScope scope(walk_);
    // All three forms come from the same copied blocks. The move into wordBlocks has to be last,
    // because the plain text and the spans are still read from them.
    auto richOf = [](std::vector<std::shared_ptr<WmlBlock>> blocks) {
        OfficeClipboardPayload payload;
        payload.kind = OfficeClipboardKind::richText;
        payload.plainText = WmlClone::plainTextOf(blocks);
        payload.paragraphs = spansFromBlocks(blocks);
        payload.wordBlocks = std::move(blocks);
        return payload;
    };
    if (pictures_.visual()) {
        OfficeClipboardPayload payload;
        payload.kind = OfficeClipboardKind::visual;
        // The title serves as the text form, so a visual can still be pasted where only text is
        // accepted.
        if (pictures_.visual()->visual) {
            payload.plainText = pictures_.visual()->visual->title;
            payload.visual = pictures_.visual()->visual->copy();
        }
        return payload;
    }
    // Cloned, so later edits of the table do not reach the clipboard.
    if (tables_.selected()) return richOf({WmlClone::table(*tables_.selected())});
    // A selected text box goes whole, so that a cut never loses it.
    if (pictures_.frame() && !pictures_.editingFrameText()) return richOf({WmlClone::block(pictures_.frame())});
    // An empty payload makes copyToClipboard return without writing, which keeps the earlier
    // clipboard content.
    if (collapsed(caret())) return OfficeClipboardPayload::empty();
    auto fragment = captureWordFragment();
    if (fragment.empty()) return OfficeClipboardPayload::empty();
    return richOf(std::move(fragment));
}

std::vector<std::shared_ptr<WmlBlock>> WordEditorController::captureWordFragment() {
    if (comments_.editing() || headerFooter_.editing()) return captureSlicedStoryParagraphs();
    // With everything selected the blocks are copied straight from the sections, so those that
    // hold no paragraph come along without a coverage test.
    if (isEntireDocumentSelected()) {
        std::vector<std::shared_ptr<WmlBlock>> all;
        for (const auto& section : document_->sections)
            if (section)
                for (const auto& block : section->blocks)
                    if (block) all.push_back(WmlClone::block(block));
        return all;
    }
    return captureStructuredFragment();
}

// Cuts just the first and last paragraph. For a range from paragraph 2, offset 3, to paragraph 4,
// offset 5, it takes 2 from 3 to its end, all of 3, and 4 from 0 to 5. In a single paragraph both
// offsets apply.
std::vector<std::shared_ptr<WmlBlock>> WordEditorController::captureSlicedStoryParagraphs() {
    const auto& list = paragraphs();
    const CaretRange range = caret().normalizedRange();
    std::vector<std::shared_ptr<WmlBlock>> out;
    // A range outside the story gives an empty result, which captureWordClipboard turns into an
    // empty payload.
    if (range.startParagraph < 0 || range.endParagraph >= int(list.size())) return out;
    for (int i = range.startParagraph; i <= range.endParagraph; ++i) {
        const auto& paragraph = list[size_t(i)];
        const int length = int(paragraph->text().size());
        const int from = i == range.startParagraph ? range.startOffset : 0;
        const int to = i == range.endParagraph ? range.endOffset : length;
        out.push_back(WmlClone::slicedParagraph(*paragraph, from, to));
    }
    return out;
}

// Walks the section blocks rather than the paragraph list, so tables and contents keep their
// structure. coverageOf decides for each block: untouched blocks are dropped, full ones cloned,
// and partly covered ones handled by kind.
std::vector<std::shared_ptr<WmlBlock>> WordEditorController::captureStructuredFragment() {
    const auto list = paragraphs();
    const CaretRange range = caret().normalizedRange();
    std::vector<std::shared_ptr<WmlBlock>> out;
    const int a = range.startParagraph, b = range.endParagraph;
    if (a < 0 || b >= int(list.size())) return out;
    // Start and end offsets apply only at paragraphs a and b; those between are taken whole.
    auto sliced = [&](int i) {
        const auto& paragraph = list[size_t(i)];
        const int from = i == a ? range.startOffset : 0;
        const int to = i == b ? range.endOffset : int(paragraph->text().size());
        return WmlClone::slicedParagraph(*paragraph, from, to);
    };
    for (const auto& section : document_->sections) {
        if (!section) continue;
        for (const auto& block : section->blocks) {
            if (!block) continue;
            const BlockCover cover = coverageOf(block, list, a, range.startOffset, b, range.endOffset);
            if (cover == BlockCover::none) continue;
            if (cover == BlockCover::full) {
                out.push_back(WmlClone::block(block));
                continue;
            }
            switch (block->blockKind) {
            case WmlBlockKind::paragraph: {
                const auto i = indexIn(list, wmlAs<WmlParagraph>(block));
                if (i) out.push_back(sliced(int(*i)));
                break;
            }
            case WmlBlockKind::table: {
                // Within this very table (not a table nested in it), the selected paragraphs go
                // as plain paragraphs; otherwise the whole table.
                bool inside = true;
                // Stops at the first selected paragraph whose own table is not this block. A
                // selection that begins in a cell and ends in the text below therefore fails the
                // test and copies the whole table.
                for (int i = a; i <= b && inside; ++i) {
                    const auto location = WordTable::locationOfParagraph(*document_, list[size_t(i)].get());
                    inside = location && location->table == block;
                }
                if (inside)
                    for (int i = a; i <= b; ++i) out.push_back(sliced(i));
                else
                    out.push_back(WmlClone::table(static_cast<const WmlTable&>(*block)));
                break;
            }
            // Contents are not sliced: partial cover copies the whole table of contents.
            case WmlBlockKind::toc: out.push_back(WmlClone::toc(static_cast<const WmlToc&>(*block))); break;
            default: break; // a text box covered in part gives nothing
            }
        }
    }
    return out;
}

void WordEditorController::copyToClipboard() {
    OfficeClipboardPayload payload = captureWordClipboard();
    if (payload.isEmpty()) return;
    clipboard_->write(std::move(payload));
}

// The copy must come first, since deletion takes away the selection it reads.
void WordEditorController::cutToClipboard() {
    if (!canCut()) return;
    copyToClipboard();
    // A selected picture, frame, band or table goes by its own deletion, as with Backspace.
    deleteSelectionOr(true);
}

// ---- Paste ----------------------------------------------------------------------------------------

void WordEditorController::pasteFromClipboard(OfficePasteMode mode) {
    if (!canPaste()) return;
    const auto payload = clipboard_->read();
    if (!payload || payload->isEmpty()) return;
    // A visual is inserted only at a collapsed caret with no other picture selected. Otherwise
    // control falls through to the text forms, and a visual copied here then pastes its title.
    if (payload->visual && !pictures_.visual() && collapsed(caret())) {
        pasteWordVisual(*payload->visual);
        return;
    }
    // Blocks are preferred to spans because they keep tables and paragraph properties. Modes other
    // than keepSource go straight to plain text.
    if (mode == OfficePasteMode::keepSource) {
        if (payload->hasWordBlocks()) {
            pasteWordBlocks(payload->wordBlocks);
            return;
        }
        if (payload->hasRichText()) {
            pasteWordRich(payload->paragraphs);
            return;
        }
    }
    pasteWordPlain(payload->plainText);
}

void WordEditorController::leaveObjectForText() {
    // Text pasted while a picture or an equation is selected goes in at the caret, which shows
    // after it: the object is no longer the selection.
    pictures_.dropVisual();
    equation_.select(nullptr);
}

// Common end of the text pastes, called after the batch is closed. The argument before is the
// active paragraph's text from ahead of the first change, so callers must save it before they
// delete or insert.
void WordEditorController::finishPaste(const std::u16string& before, bool fit) {
    if (fit)
        fitPaintMetrics();
    else
        relayout();
    markLocalEdit(before);
    syncImeSelection();
    notifyListeners();
}

// Each line after the first starts with a paragraph split. Pasting the lines "ab", "" and "c" at
// offset 3 inserts "ab" and moves the caret to 5, splits twice, and puts "c" in the second new
// paragraph.
void WordEditorController::pasteWordPlain(std::u16string_view text) {
    WordOperationScope scope(walk_);
    leaveObjectForText();
    const std::u16string before = activeParagraph()->text();
    const auto lines = OfficeClipboardPayload::splitPlainLines(text);
    CaretEngine& c = caret();
    // The deletion, splits and insertions up to endBatch undo as one step, so leaving the loop
    // must not skip endBatch.
    pipeline().beginBatch();
    if (!collapsed(c)) deleteNormalizedSelection();
    for (size_t i = 0; i < lines.size(); ++i) {
        // If a split is refused, the remaining lines are dropped and those already inserted stay.
        // A break, not a return, lets the batch close.
        if (i > 0 && !splitActiveParagraph()) break;
        // An empty line has done its work with the split.
        if (lines[i].empty()) continue;
        // Fetched anew for each line, because the split changes which paragraph is active.
        const auto paragraph = activeParagraph();
        const int at = clampToText(c.offset, paragraph->text());
        pipeline().commit(insertCommand(paragraph, at, lines[i]));
        c.offset = at + int(lines[i].size());
        c.collapseSelection();
        c.resetBlink();
    }
    pipeline().endBatch();
    finishPaste(before, false);
}

// Works as pasteWordPlain does, but each entry brings formatted runs. An empty list returns before
// the object selection is dropped.
void WordEditorController::pasteWordRich(const std::vector<std::vector<OfficeClipboardSpan>>& spanParagraphs) {
    if (spanParagraphs.empty()) return;
    WordOperationScope scope(walk_);
    leaveObjectForText();
    const std::u16string before = activeParagraph()->text();
    pipeline().beginBatch();
    if (!collapsed(caret())) deleteNormalizedSelection();
    for (size_t i = 0; i < spanParagraphs.size(); ++i) {
        if (i > 0 && !splitActiveParagraph()) break;
        insertSpansAtCaret(spanParagraphs[i]);
    }
    pipeline().endBatch();
    finishPaste(before, false);
}

// Inserts the spans into the active paragraph as one command and moves the caret behind them. It
// opens no batch of its own; callers group it with their other steps.
void WordEditorController::insertSpansAtCaret(const std::vector<OfficeClipboardSpan>& spans) {
    if (spans.empty()) return;
    const auto paragraph = activeParagraph();
    CaretEngine& c = caret();
    const int offset = clampToText(c.offset, paragraph->text());
    // Taken before the insertion: undo restores these inlines, and each run of the command starts
    // from them again.
    const auto snapshot = word_editor::cloneInlines(*paragraph);
    std::vector<std::shared_ptr<WmlRun>> runs;
    int length = 0;
    for (const auto& span : spans) {
        // Each run gets its own properties object, so formatting one pasted run later does not
        // change another or the clipboard.
        runs.push_back(std::make_shared<WmlRun>(span.text, std::make_shared<WmlRunProps>(span.props)));
        length += int(span.text.size());
    }
    pipeline().commit(std::make_shared<CallbackCommand>(
        [paragraph, snapshot, offset, runs] {
            // Restoring first makes redo give the same result as the first run. Fresh clones keep
            // the snapshot apart from the live paragraph, whose later edits would otherwise alter
            // it.
            paragraph->inlines = word_editor::cloneInlinesFrom(snapshot);
            WmlRunEdit::insertRuns(*paragraph, offset, runs);
        },
        [paragraph, snapshot] { paragraph->inlines = word_editor::cloneInlinesFrom(snapshot); }));
    // Offsets count UTF-16 units: "ab" and "cde" inserted at 4 leave the caret at 9.
    c.offset = offset + length;
    c.collapseSelection();
}

// Chooses among three targets: paragraph-only stories take the text, a blank body is replaced, and
// any other body receives the blocks at the caret.
void WordEditorController::pasteWordBlocks(const std::vector<std::shared_ptr<WmlBlock>>& source) {
    if (source.empty()) return;
    WordOperationScope scope(walk_);
    leaveObjectForText();
    const std::u16string before = activeParagraph()->text();
    pipeline().beginBatch();
    if (!collapsed(caret())) deleteNormalizedSelection();
    // Cloned again for each paste. Undo finds blocks by pointer, so two pastes that shared the
    // same objects could not be told apart, and edits would reach the clipboard.
    std::vector<std::shared_ptr<WmlBlock>> blocks;
    for (const auto& block : source)
        if (block) blocks.push_back(WmlClone::block(block));
    if (comments_.editing() || headerFooter_.editing()) {
        // These stories hold paragraphs only: each block's place gets its text, if it has any.
        for (size_t i = 0; i < blocks.size(); ++i) {
            if (i > 0 && !splitActiveParagraph()) break;
            if (auto paragraph = wmlAs<WmlParagraph>(blocks[i])) insertSpansAtCaret(spansOfParagraph(*paragraph));
        }
    } else if (wordBodyIsBlank()) {
        // Replacing the blank body leaves no empty paragraph ahead of the pasted content.
        replaceBodyWith(std::move(blocks));
    } else {
        insertWordBlocksAtCaret(blocks);
    }
    pipeline().endBatch();
    invalidateParagraphs();
    finishPaste(before, true);
}

// A leading paragraph merges into the current one, and the other blocks follow it. The current
// paragraph is not split: pasting X and Y between "ab" and "cd" gives "abXcd" and then Y.
void WordEditorController::insertWordBlocksAtCaret(const std::vector<std::shared_ptr<WmlBlock>>& blocks) {
    if (blocks.empty()) return;
    const auto paragraph = activeParagraph();
    // Must be read before the insertion, after which the paragraph may no longer be empty.
    const bool wasEmpty = paragraph->text().empty();
    const auto oldProps = paragraph->properties->copy();
    size_t rest = 0;
    if (auto first = wmlAs<WmlParagraph>(blocks.front())) {
        insertSpansAtCaret(spansOfParagraph(*first));
        // An empty paragraph takes on the pasted alignment and other paragraph properties; one
        // with text keeps its own.
        if (wasEmpty) {
            const auto newProps = first->properties->copy();
            pipeline().commit(
                std::make_shared<CallbackCommand>([paragraph, newProps] { paragraph->properties = newProps->copy(); },
                                                  [paragraph, oldProps] { paragraph->properties = oldProps->copy(); }));
        }
        rest = 1;
        if (blocks.size() == 1) return;
    }
    // If the first block was merged, rest is 1 and it is left out here. If a table leads, rest is
    // 0 and all blocks are inserted.
    insertBlocksAfterCurrent({blocks.begin() + std::ptrdiff_t(rest), blocks.end()});
}

// Finds the section block that contains the active paragraph. From inside a cell this is the outer
// table, so the pasted blocks go below that table and not into the cell.
std::optional<std::pair<std::shared_ptr<WmlSection>, int>> WordEditorController::topLevelInsertSlot() {
    const auto paragraph = activeParagraph();
    for (const auto& section : document_->sections) {
        if (!section) continue;
        for (size_t i = 0; i < section->blocks.size(); ++i)
            if (holds(section->blocks[i], paragraph)) return std::pair{section, int(i)};
    }
    return std::nullopt;
}

void WordEditorController::insertBlocksAfterCurrent(std::vector<std::shared_ptr<WmlBlock>> blocks) {
    if (blocks.empty() || document_->sections.empty()) return;
    auto slot = topLevelInsertSlot();
    const std::shared_ptr<WmlSection> section = slot ? slot->first : document_->sections[0];
    if (!section) return;
    // Directly after the block with the caret, or at the end of the first section when no slot was
    // found.
    const size_t at = slot ? size_t(slot->second) + 1 : section->blocks.size();
    pipeline().commit(std::make_shared<CallbackCommand>(
        [this, section, blocks, at] {
            // Adding i keeps the blocks in order: from 3, three blocks land at 3, 4 and 5. If the
            // section has shrunk to one block, the cap places them at 1, 2 and 3.
            for (size_t i = 0; i < blocks.size(); ++i)
                section->blocks.insert(std::min(at + i, section->blocks.size()), blocks[i]);
            invalidateParagraphs();
        },
        [this, section, blocks] {
            // Removes by identity, not by position, so blocks that have moved since are still
            // found.
            for (const auto& block : blocks)
                if (auto i = indexIn(section->blocks, block)) section->blocks.erase(*i);
            invalidateParagraphs();
        }));
    placeCaretAtEndOf(blocks);
}

// Searches backwards for the last block that holds a paragraph, so a trailing block without text
// is skipped. If there is none, the caret stays and just the selection collapses.
void WordEditorController::placeCaretAtEndOf(const std::vector<std::shared_ptr<WmlBlock>>& blocks) {
    std::shared_ptr<WmlParagraph> last;
    for (auto it = blocks.rbegin(); it != blocks.rend() && !last; ++it) {
        const auto held = WmlClone::paragraphsOf(*it);
        if (!held.empty()) last = held.back();
    }
    CaretEngine& c = caret();
    if (!last) {
        c.collapseSelection();
        return;
    }
    // Needed before paragraphs() is read, so that the list includes the blocks just inserted.
    invalidateParagraphs();
    const auto& list = paragraphs();
    if (auto i = indexIn(list, last)) {
        c.paragraph = int(*i);
        c.offset = int(last->text().size());
        c.collapseSelection();
    }
}

// A body with no blocks, or with several empty paragraphs, counts as blank. A block of another
// kind, even a table without text, makes it not blank.
bool WordEditorController::wordBodyIsBlank() const {
    for (const auto& section : document_->sections) {
        if (!section) continue;
        for (const auto& block : section->blocks) {
            auto paragraph = wmlAs<WmlParagraph>(block);
            if (!paragraph || !paragraph->text().empty()) return false;
        }
    }
    return true;
}

// Puts all the blocks into the first section and empties the others, which stay in the document.
void WordEditorController::replaceBodyWith(std::vector<std::shared_ptr<WmlBlock>> blocks) {
    std::vector<std::pair<std::shared_ptr<WmlSection>, std::vector<std::shared_ptr<WmlBlock>>>> snapshot;
    // Saves each section's block pointers, not copies, so undo brings back the very same objects
    // and older commands can still find them.
    for (const auto& section : document_->sections)
        if (section) snapshot.emplace_back(section, section->blocks.items());
    if (snapshot.empty()) return;
    std::vector<std::shared_ptr<WmlBlock>> body = blocks;
    // Keeps the body from ending up without a paragraph for the caret.
    if (body.empty())
        body.push_back(std::make_shared<WmlParagraph>(
            std::vector<std::shared_ptr<WmlInline>>{std::make_shared<WmlRun>(u"", std::make_shared<WmlRunProps>())}));
    pipeline().commit(std::make_shared<CallbackCommand>(
        [this, snapshot, body] {
            for (const auto& entry : snapshot) entry.first->blocks.clear();
            for (const auto& block : body) snapshot.front().first->blocks.push_back(block);
            // The table, picture and equation selections may refer to blocks just taken out, so
            // they are dropped on each run, redo included.
            tables_.dropTable();
            pictures_.dropVisual();
            equation_.drop();
            invalidateParagraphs();
        },
        [this, snapshot] {
            for (const auto& [section, items] : snapshot) section->blocks.assign(items);
            invalidateParagraphs();
        }));
    placeCaretAtEndOf(body);
}

// Inserts after the block that hosts the caret: within a cell it stays in that cell, and from a
// contents paragraph it goes behind the whole table of contents. Without a slot nothing changes.
void WordEditorController::pasteWordVisual(const OfficeVisual& visual) {
    WordOperationScope scope(walk_);
    const auto slot = hostSlotOf(activeParagraph());
    if (!slot || !slot->blocks) return;
    WmlBlockList* list = slot->blocks;
    const size_t at = size_t(slot->index) + 1;
    // Made once, outside the command, so that redo inserts the same object and undo can find it by
    // pointer. The copy keeps it apart from the clipboard's visual.
    auto block = std::make_shared<WmlVisual>(visual.copy());
    pipeline().commit(std::make_shared<CallbackCommand>(
        [this, list, block, at] {
            list->insert(std::min(at, list->size()), block);
            // Selected as part of the command, so redo selects the picture again and undo drops
            // that selection along with the block.
            pictures_.selectVisual(block);
            invalidateParagraphs();
        },
        [this, list, block] {
            if (auto i = indexIn(*list, std::shared_ptr<WmlBlock>(block))) list->erase(*i);
            pictures_.dropVisual(block);
            invalidateParagraphs();
        }));
    relayout();
    notifyListeners();
}

} // namespace kivo
