/*
 * Turns the tree of sections, tables, frames and tables of contents into a flat sequence of
 * blocks, without recursion. A constructor seeds a stack of frames; next() works on the top frame,
 * stepping its index, popping it when its list is used up, or pushing a frame for what the current
 * item holds. Because a block's children are pushed before the block is returned, the following
 * call starts inside it.
 */
#include "office_engine/word/wml_block_cursor.h"

#include "office_engine/word/wml_document.h"

namespace kivo {

namespace {

// The cast is unchecked, so T must be the element type that belongs to the frame's kind; push()
// has to be given a matching pair of kind and list.
template <typename T>
const WalkedList<T>& listOf(const WalkedListBase* list) {
    return *static_cast<const WalkedList<T>*>(list);
}

} // namespace

WmlBlockCursor::WmlBlockCursor(const WmlDocument& document) {
    push(FrameKind::sections, &document.sections, nullptr, 0);
}

WmlBlockCursor::WmlBlockCursor(const WmlBlockList& blocks) {
    push(FrameKind::blocks, &blocks, nullptr, 0);
}

WmlBlockCursor::WmlBlockCursor(std::shared_ptr<WmlBlock> block) {
    if (block) pushSingle(std::move(block), 0);
}

void WmlBlockCursor::push(FrameKind kind, const WalkedListBase* list, std::shared_ptr<const void> owner, int depth) {
    stack_.push_back(Frame{kind, list, 0, list ? list->version() : 0, std::move(owner), depth, nullptr});
}

void WmlBlockCursor::pushSingle(std::shared_ptr<WmlBlock> block, int depth) {
    stack_.push_back(Frame{FrameKind::single, nullptr, 0, 0, nullptr, depth, std::move(block)});
}

void WmlBlockCursor::enter(const std::shared_ptr<WmlBlock>& block, int depth) {
    switch (block->blockKind) {
    case WmlBlockKind::table:
        // A table at depth 63 is entered and its blocks get depth 64; a table found there is still
        // handed out, but its cells are skipped.
        if (depth < kMaxDepth) {
            auto table = std::static_pointer_cast<WmlTable>(block);
            push(FrameKind::rows, &table->rows, table, depth + 1);
        }
        break;
    case WmlBlockKind::frame:
        if (depth < kMaxDepth) {
            auto frame = std::static_pointer_cast<WmlFrame>(block);
            push(FrameKind::blocks, &frame->blocks, frame, depth + 1);
        }
        break;
    case WmlBlockKind::toc: {
        // No depth limit is needed here, as the title and items are paragraphs and hold no further
        // blocks.
        auto toc = std::static_pointer_cast<WmlToc>(block);
        // The items come after the title: pushed first, popped last.
        push(FrameKind::tocItems, &toc->itemParagraphs, toc, depth + 1);
        if (toc->titleParagraph) pushSingle(toc->titleParagraph, depth + 1);
        break;
    }
    case WmlBlockKind::paragraph:
    case WmlBlockKind::equation:
    case WmlBlockKind::visual: break;
    }
}

std::shared_ptr<WmlBlock> WmlBlockCursor::next() {
    while (!stack_.empty()) {
        Frame& frame = stack_.back();
        if (frame.list) {
            // Checked before the size and the index are used, so a changed list is reported rather
            // than read at a stale position.
            if (frame.list->version() != frame.version)
                throw ConcurrentModificationError("a list of the document changed during a walk over it");
            if (frame.index >= frame.list->size()) {
                stack_.pop_back();
                continue;
            }
        }
        // Stepped before anything is pushed: growing the stack can move the frame, and the parent
        // must already point at its next item when the walk comes back to it.
        size_t index = frame.index++;
        int depth = frame.depth;
        switch (frame.kind) {
        case FrameKind::sections: {
            auto section = listOf<std::shared_ptr<WmlSection>>(frame.list)[index];
            sectionIndex_ = index;
            if (section) push(FrameKind::blocks, &section->blocks, section, 0);
            continue;
        }
        case FrameKind::rows: {
            auto row = listOf<std::shared_ptr<WmlTableRow>>(frame.list)[index];
            // Rows and cells pass the depth on unchanged, so a table costs one level, not three.
            if (row) push(FrameKind::cells, &row->cells, row, depth);
            continue;
        }
        case FrameKind::cells: {
            auto cell = listOf<std::shared_ptr<WmlTableCell>>(frame.list)[index];
            if (cell) push(FrameKind::blocks, &cell->blocks, cell, depth);
            continue;
        }
        case FrameKind::blocks: {
            std::shared_ptr<WmlBlock> block = listOf<std::shared_ptr<WmlBlock>>(frame.list)[index];
            if (!block) continue;
            enter(block, depth); // may move the stack: `frame` is not used after this
            return block;
        }
        case FrameKind::tocItems: {
            std::shared_ptr<WmlBlock> block = listOf<std::shared_ptr<WmlParagraph>>(frame.list)[index];
            if (!block) continue;
            return block;
        }
        case FrameKind::single: {
            // The block is taken out before the pop destroys its frame, and the pop comes before
            // enter(), since a later pop would remove a frame that enter() had just pushed.
            std::shared_ptr<WmlBlock> block = std::move(frame.single);
            stack_.pop_back();
            enter(block, depth);
            return block;
        }
        }
    }
    return nullptr;
}

} // namespace kivo
