#pragma once

#include "office_engine/word/wml_block.h"

#include <memory>
#include <string>
#include <vector>

namespace kivo {

// Deep copies of blocks and inlines, slices of paragraphs, and the paragraphs and plain text of
// blocks. A copy shares no mutable record with its source: only embedded-package objects and
// inline kinds the model does not know are shared. Content nested deeper than the walks reach
// (WmlBlockCursor::kMaxDepth tables and frames) is left out of copies as well.
class WmlClone {
public:
    // A copy by kind; null for a null block.
    static std::shared_ptr<WmlBlock> block(const std::shared_ptr<WmlBlock>& block);
    static std::shared_ptr<WmlTable> table(const WmlTable& table);
    static std::shared_ptr<WmlTableCell> cellOf(const WmlTableCell& cell);
    static std::shared_ptr<WmlToc> toc(const WmlToc& toc);
    static std::shared_ptr<WmlEquation> equation(const WmlEquation& equation);
    static std::shared_ptr<WmlFrame> frame(const WmlFrame& frame);
    static std::shared_ptr<WmlVisual> visual(const WmlVisual& visual);
    static std::shared_ptr<WmlParagraph> paragraph(const WmlParagraph& paragraph);
    static std::vector<std::shared_ptr<WmlInline>> inlines(const std::vector<std::shared_ptr<WmlInline>>& inlines);

    // A new paragraph with copies of what lies in start .. end (clamped, not reordered). The whole
    // text gives a full copy, breaks at the very end included; an empty or reversed range gives
    // one empty run with default formatting.
    static std::shared_ptr<WmlParagraph> slicedParagraph(const WmlParagraph& paragraph, int start, int end);

    // The paragraphs inside the block (the objects themselves) in paragraph-walk order.
    static std::vector<std::shared_ptr<WmlParagraph>> paragraphsOf(const std::shared_ptr<WmlBlock>& block);

    // The blocks' paragraph texts joined by line breaks, written once something has been written.
    static std::u16string plainTextOf(const std::vector<std::shared_ptr<WmlBlock>>& blocks);

private:
    static std::shared_ptr<WmlBlock> blockAt(const std::shared_ptr<WmlBlock>& block, int depth);
    static std::shared_ptr<WmlTable> tableAt(const WmlTable& table, int depth);
    static std::shared_ptr<WmlTableCell> cellAt(const WmlTableCell& cell, int depth);
    static std::shared_ptr<WmlFrame> frameAt(const WmlFrame& frame, int depth);
    static WmlBlockList blocksAt(const WmlBlockList& blocks, int depth);
    static std::shared_ptr<WmlInline> inlineOf(const std::shared_ptr<WmlInline>& item);
};

} // namespace kivo
