// Paragraph and block addressing of the Word editor controller: from a paragraph index to the
// paragraph and to the place in the block tree that holds it, and back.
#include "office_editor/editor_word/word_editor_controller.h"
#include "office_editor/editor_word/word_editor_text_offsets.h"

#include "office_engine/word/wml_block_cursor.h"
#include "office_engine/word/wml_clone.h"
#include "office_engine/word/word_comment.h"

#include <algorithm>

namespace kivo {

namespace {

using word_editor::indexIn;

// Compares pointers, so an equal copy of the block is not a match. It looks at this list alone and
// does not open tables.
bool holds(const WmlBlockList& list, const std::shared_ptr<WmlBlock>& block) {
    return std::any_of(list.begin(), list.end(), [&](const auto& b) { return b == block; });
}

// The inner max keeps the upper bound at 0 when count is 0, because std::clamp needs low <= high.
// With 3 items, 7 becomes 2 and -1 becomes 0. An empty list also gives 0, so callers test for
// emptiness before they index.
int clampToList(int index, size_t count) {
    return std::clamp(index, 0, std::max(int(count) - 1, 0));
}

// Depth-first search for the list that directly holds the block. The result points into the
// section or cell and owns nothing.
WmlBlockList* findInBlocks(WmlBlockList& list, const std::shared_ptr<WmlBlock>& block, int depth) {
    if (holds(list, block)) return &list;
    // Tested after the list itself was searched, so a list at the depth limit is still checked and
    // just its tables stay closed.
    if (depth >= WmlBlockCursor::kMaxDepth) return nullptr;
    for (const auto& item : list) {
        auto table = wmlAs<WmlTable>(item);
        if (!table) continue;
        for (const auto& row : table->rows)
            for (const auto& cell : row->cells)
                if (auto* found = findInBlocks(cell->blocks, block, depth + 1)) return found;
    }
    return nullptr;
}

} // namespace

// The run has no text but is needed to carry the font size. The size is in half-points and loses
// its fraction: 21.5 becomes 21, which is 10.5 pt.
std::shared_ptr<WmlParagraph> WordEditorController::emptyParagraph(double halfPoints) {
    auto props = std::make_shared<WmlRunProps>();
    props->halfPoints = int(halfPoints);
    return std::make_shared<WmlParagraph>(
        std::vector<std::shared_ptr<WmlInline>>{std::make_shared<WmlRun>(u"", props)});
}

std::vector<std::shared_ptr<WmlParagraph>>& WordEditorController::ensureHeaderFooterParagraphs() {
    return headerFooter_.paragraphs(*document_);
}

// A selected comment being edited comes first, then the header or footer, then the body. Paragraph
// indices mean something only against the list of the story that was active when they were taken.
const std::vector<std::shared_ptr<WmlParagraph>>& WordEditorController::paragraphs() {
    if (auto comment = comments_.editing() ? comments_.selected() : nullptr) {
        // Gives callers a paragraph to index, at 10 pt. The change is made directly and is not a
        // command in the pipeline.
        if (comment->paragraphs.empty()) comment->paragraphs.push_back(emptyParagraph(20));
        return comment->paragraphs;
    }
    if (headerFooter_.editing()) return headerFooter_.paragraphs(*document_);
    return bodyParagraphs();
}

std::shared_ptr<WmlParagraph> WordEditorController::activeParagraph() {
    const auto& list = paragraphs();
    // The caret may still hold an index from before a deletion, so it is clamped: index 9 in a
    // list of 4 gives the last paragraph, 3.
    if (!list.empty()) return list[size_t(clampToList(caret().paragraph, list.size()))];
    // Only the body can be empty: it gets the paragraph in the caret's section.
    auto paragraph = std::make_shared<WmlParagraph>();
    // With an empty body sectionIndexAtCaret answers 0, and sectionAtCaret creates a section if
    // there is none. The cached paragraph list must then be invalidated, or the new paragraph
    // would be missing from it.
    sectionAtCaret()->blocks.push_back(paragraph);
    invalidateParagraphs();
    return paragraph;
}

// Returns 0 for a document without sections too, so 0 is no proof that a section exists.
// sectionAtCaret creates one before it uses the index.
int WordEditorController::sectionIndexAtCaret() {
    const size_t sections = document_->sections.size();
    if (sections == 0) return 0;
    if (headerFooter_.editing()) return clampToList(headerFooter_.section(), sections);
    // The body caret decides, also while a comment is edited.
    const auto& body = bodyParagraphs();
    if (body.empty()) return 0;
    return int(document_->sectionIndexOf(body[size_t(clampToList(bodyCaret_.paragraph, body.size()))].get()));
}

std::shared_ptr<WmlSection> WordEditorController::sectionAtCaret() {
    if (document_->sections.empty()) {
        document_->sections.push_back(std::make_shared<WmlSection>());
        invalidateParagraphs();
    }
    return document_->sections[size_t(sectionIndexAtCaret())];
}

// Looks in the sections and in the cells of their direct tables, one level deep. For a block in a
// nested table use parentBlocksOfBlock, which recurses.
WmlBlockList* WordEditorController::parentBlocksOf(const std::shared_ptr<WmlBlock>& block) const {
    for (const auto& section : document_->sections) {
        if (holds(section->blocks, block)) return &section->blocks;
        for (const auto& item : section->blocks) {
            auto table = wmlAs<WmlTable>(item);
            if (!table) continue;
            for (const auto& row : table->rows)
                for (const auto& cell : row->cells)
                    if (holds(cell->blocks, block)) return &cell->blocks;
        }
    }
    return nullptr;
}

WmlBlockList* WordEditorController::parentBlocksOfBlock(const std::shared_ptr<WmlBlock>& block) const {
    for (const auto& section : document_->sections)
        if (auto* found = findInBlocks(section->blocks, block, 0)) return found;
    return nullptr;
}

// Removes the block as an undoable command and returns its list with the index it had before. Once
// it is gone, that index names its follower: taking T out of A, B, T, C gives 2, where C then
// stands. Returns nullopt, with nothing committed, if the block is not in the tree.
std::optional<std::pair<WmlBlockList*, size_t>> WordEditorController::commitBlockRemoval(
    const std::shared_ptr<WmlBlock>& block, std::function<void()> removed, std::function<void()> restored) {
    WmlBlockList* list = parentBlocksOfBlock(block);
    if (!list) return std::nullopt;
    const auto index = indexIn(*list, block);
    if (!index) return std::nullopt;
    // The list is captured as a plain pointer, so it must stay alive at its address as long as the
    // command can run. The shared pointer keeps the removed block alive for undo.
    pipeline().commit(std::make_shared<CallbackCommand>(
        [this, list, block, removed = std::move(removed)] {
            invalidateParagraphs();
            // The position is looked up on each run, since the saved index may no longer fit. If
            // the block is already gone, nothing is erased, but the callback still runs.
            if (auto i = indexIn(*list, block)) list->erase(*i);
            removed();
        },
        [this, list, block, restored = std::move(restored), at = *index] {
            invalidateParagraphs();
            // Guards against a second insertion of the same block. The saved index is capped at
            // the list size: 4 in a list of 2 appends at 2.
            if (!indexIn(*list, block)) list->insert(std::min(at, list->size()), block);
            restored();
        }));
    return std::pair(list, *index);
}

// The slot's index counts within the cell's own block list, not within the table. Each cell's
// direct blocks are tried before its nested tables.
std::optional<WordBlockSlot> WordEditorController::tableSlotOf(WmlTable& table, const std::shared_ptr<WmlBlock>& block,
                                                               int depth) {
    for (const auto& row : table.rows) {
        for (const auto& cell : row->cells) {
            if (auto i = indexIn(cell->blocks, block)) return WordBlockSlot{int(*i), &cell->blocks};
            if (depth >= WmlBlockCursor::kMaxDepth) continue;
            for (const auto& item : cell->blocks)
                if (auto nested = wmlAs<WmlTable>(item))
                    if (auto slot = tableSlotOf(*nested, block, depth + 1)) return slot;
        }
    }
    return std::nullopt;
}

// Finds where something can be inserted next to the block: a slot in a section or, for a block in
// a table, in the cell that holds it. pasteWordVisual relies on this.
std::optional<WordBlockSlot> WordEditorController::hostSlotOf(const std::shared_ptr<WmlBlock>& block) const {
    for (const auto& section : document_->sections) {
        for (size_t j = 0; j < section->blocks.size(); ++j) {
            const auto& item = section->blocks[j];
            if (item == block) return WordBlockSlot{int(j), &section->blocks};
            if (auto toc = wmlAs<WmlToc>(item)) {
                // A contents paragraph stands where the whole table of contents stands.
                if (toc->titleParagraph == block || indexIn(toc->itemParagraphs, block))
                    return WordBlockSlot{int(j), &section->blocks};
            } else if (auto table = wmlAs<WmlTable>(item)) {
                if (auto slot = tableSlotOf(*table, block)) return slot;
            }
        }
    }
    return std::nullopt;
}

// Three outcomes: nullopt if the block has no parent list or the paragraph found is not in the
// active story, -1 if no paragraph precedes it in its list, otherwise the story index of the
// nearest one before it.
std::optional<int> WordEditorController::paragraphIndexBefore(const std::shared_ptr<WmlBlock>& visual) {
    WmlBlockList* list = parentBlocksOfVisual(visual);
    if (!list) return std::nullopt;
    const auto position = indexIn(*list, visual);
    const auto& story = paragraphs();
    auto storyIndex = [&](const std::shared_ptr<WmlParagraph>& p) -> std::optional<int> {
        if (auto i = indexIn(story, p)) return int(*i);
        return std::nullopt;
    };
    // Walks backwards from the block's predecessor: position 3 visits 2, 1, 0, and position 0
    // visits nothing and ends in -1.
    for (size_t k = position.value_or(0); k-- > 0;) {
        const auto& block = (*list)[k];
        if (auto paragraph = wmlAs<WmlParagraph>(block)) return storyIndex(paragraph);
        if (auto table = wmlAs<WmlTable>(block)) {
            std::shared_ptr<WmlParagraph> last;
            for (const auto& row : table->rows)
                for (const auto& cell : row->cells)
                    for (const auto& item : cell->blocks)
                        if (auto p = wmlAs<WmlParagraph>(item)) last = p;
            // The last paragraph in row and cell order is the nearest one above. Paragraphs in
            // nested tables are not considered, and a table without direct paragraphs is passed
            // over.
            if (last) return storyIndex(last);
        }
    }
    return -1;
}

// Same three outcomes as paragraphIndexBefore, but the block is found at deeper nesting, its
// predecessors are opened by WmlClone::paragraphsOf, and the index refers to the body.
std::optional<int> WordEditorController::paragraphIndexBeforeBlock(const std::shared_ptr<WmlBlock>& block) {
    WmlBlockList* list = parentBlocksOfBlock(block);
    if (!list) return std::nullopt;
    const auto position = indexIn(*list, block);
    std::vector<std::shared_ptr<WmlParagraph>> body;
    bool walked = false;
    // Blocks that hold no paragraphs are skipped. The body list is fetched only when one that does
    // is reached, so a block with none before it costs no fetch.
    for (size_t k = position.value_or(0); k-- > 0;) {
        const auto held = WmlClone::paragraphsOf((*list)[k]);
        if (held.empty()) continue;
        if (!walked) {
            // The body's list, whichever story is active.
            body = headerFooter_.editing() || comments_.editing() ? document_->paragraphs().toVector() : paragraphs();
            walked = true;
        }
        if (auto i = indexIn(body, held.back())) return int(*i);
        return std::nullopt;
    }
    return -1;
}

// The range is half-open: with a = 2 and b = 4, an object after paragraph 2 or 3 is between them,
// while one after paragraph 4 lies past the end.
bool WordEditorController::isObjectBetweenParagraphs(const std::shared_ptr<WmlBlock>& block, int a, int b) {
    if (a >= b) return false;
    // An object ahead of every paragraph of its list (−1) belongs to no selection.
    const auto before = paragraphIndexBeforeBlock(block);
    return before && *before >= 0 && *before >= a && *before < b;
}

// One block of whatever kind in one section is enough to leave the document alone. The repair is
// made directly, not as a command.
void WordEditorController::ensureBodyHasParagraph() {
    for (const auto& section : document_->sections)
        if (!section->blocks.empty()) return;
    if (document_->sections.empty()) document_->sections.push_back(std::make_shared<WmlSection>());
    document_->sections[0]->blocks.push_back(emptyParagraph());
    invalidateParagraphs();
}

// The index is where the removed block stood. The caret goes to the start of the block now there,
// else to the end of the block before, else to the start of the body.
void WordEditorController::placeCaretAfterBlockRemoval(WmlBlockList& list, int index) {
    invalidateParagraphs();
    std::shared_ptr<WmlParagraph> target;
    int offset = 0;
    if (index >= 0 && size_t(index) < list.size()) {
        const auto held = WmlClone::paragraphsOf(list[size_t(index)]);
        if (!held.empty()) target = held.front();
    }
    // Also covers removal of the last block: taking index 2 from three blocks leaves two, so 2 is
    // out of range and block 1 is used.
    if (!target && index > 0 && size_t(index - 1) < list.size()) {
        const auto held = WmlClone::paragraphsOf(list[size_t(index - 1)]);
        if (!held.empty()) {
            target = held.back();
            offset = int(target->text().size());
        }
    }
    CaretEngine& c = caret();
    // Read after the removal, so that the caret index counts the paragraphs that remain.
    const auto body = document_->paragraphs().toVector();
    walk_.countWalk();
    if (!target) {
        if (body.empty()) {
            c.paragraph = 0;
            c.offset = 0;
            c.collapseSelection();
            return;
        }
        target = body.front();
        offset = 0;
    }
    c.paragraph = int(indexIn(body, target).value_or(0));
    c.offset = offset;
    c.collapseSelection();
}

} // namespace kivo
