#pragma once

#include "office_engine/word/wml_block.h"

#include <iterator>
#include <memory>
#include <vector>

namespace kivo {

class WmlSection;
class WmlDocument;

// The one walk over nested blocks, in document order and depth first: a paragraph; a table's rows,
// each row's cells and each cell's blocks; a table of contents' title paragraph and item
// paragraphs; a frame's blocks; equations and pictures hold nothing. Every block met is handed out
// before what it holds, so a caller filtering for paragraphs gets paragraph indexes and one
// filtering for pictures gets the picture walk.
//
// Nesting deeper than kMaxDepth tables and frames is not entered: every walk skips the same
// blocks, so paragraph indexes agree wherever they are computed. A list of the tree that changes
// while the walk is inside it raises ConcurrentModificationError at the next step; the cursor
// keeps every container it is inside alive, so removing one from its parent is safe to detect.
class WmlBlockCursor {
public:
    static constexpr int kMaxDepth = 64;

    // Over all sections of the document, which the caller keeps alive.
    explicit WmlBlockCursor(const WmlDocument& document);
    // Over a block list that the caller keeps alive.
    explicit WmlBlockCursor(const WmlBlockList& blocks);
    // Over one block and what it holds.
    explicit WmlBlockCursor(std::shared_ptr<WmlBlock> block);

    // The next block in walk order; null at the end.
    std::shared_ptr<WmlBlock> next();
    // The index of the section the last block came from (0 outside a document walk).
    size_t sectionIndex() const noexcept { return sectionIndex_; }

private:
    enum class FrameKind { sections, blocks, tocItems, rows, cells, single };
    struct Frame {
        FrameKind kind;
        const WalkedListBase* list; // null for a single block
        size_t index;
        uint64_t version;
        std::shared_ptr<const void> owner; // the container holding `list`
        int depth;                         // nesting level of the blocks this frame hands out
        std::shared_ptr<WmlBlock> single;  // the one block of a `single` frame
    };

    void push(FrameKind kind, const WalkedListBase* list, std::shared_ptr<const void> owner, int depth);
    void pushSingle(std::shared_ptr<WmlBlock> block, int depth);
    void enter(const std::shared_ptr<WmlBlock>& block, int depth);

    std::vector<Frame> stack_;
    size_t sectionIndex_ = 0;
};

// A lazy sequence over the blocks of one kind in walk order; each `begin` continues the one walk,
// and every new range is a new walk.
template <typename T>
class WmlWalkRange {
public:
    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = std::shared_ptr<T>;
        using difference_type = std::ptrdiff_t;
        using pointer = const std::shared_ptr<T>*;
        using reference = const std::shared_ptr<T>&;

        iterator() = default;
        explicit iterator(WmlBlockCursor* cursor) : cursor_(cursor) { advance(); }
        reference operator*() const { return current_; }
        pointer operator->() const { return &current_; }
        iterator& operator++() {
            advance();
            return *this;
        }
        void operator++(int) { advance(); }
        friend bool operator==(const iterator& a, const iterator& b) { return a.current_ == b.current_; }

    private:
        void advance() {
            current_ = nullptr;
            if (!cursor_) return;
            while (auto block = cursor_->next()) {
                if (auto match = wmlAs<T>(block)) {
                    current_ = std::move(match);
                    return;
                }
            }
            cursor_ = nullptr;
        }
        WmlBlockCursor* cursor_ = nullptr;
        std::shared_ptr<T> current_;
    };

    explicit WmlWalkRange(WmlBlockCursor cursor) : cursor_(std::make_unique<WmlBlockCursor>(std::move(cursor))) {}
    iterator begin() { return iterator(cursor_.get()); }
    iterator end() { return iterator(); }

    // The blocks left in the walk, gathered.
    std::vector<std::shared_ptr<T>> toVector() {
        std::vector<std::shared_ptr<T>> result;
        for (auto& item : *this) result.push_back(item);
        return result;
    }

private:
    std::unique_ptr<WmlBlockCursor> cursor_;
};

} // namespace kivo
