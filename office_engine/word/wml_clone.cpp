/*
 * Copies block trees by recursion and cuts text ranges out of paragraphs. blockAt() picks a copier
 * from the block's kind; tables and frames lead back to it through blocksAt() with a higher depth,
 * while the other kinds end at paragraphs, inlines or a copied payload. The public entry points
 * fix the starting depth, which makes the cut-off fall where the cursor's does. Reading paragraphs
 * or plain text out of blocks goes through the cursor instead and copies no blocks.
 */
#include "office_engine/word/wml_clone.h"

#include "office_engine/word/wml_block_cursor.h"
#include "office_engine/word/wml_run_edit.h"

#include <algorithm>

namespace kivo {

std::shared_ptr<WmlBlock> WmlClone::block(const std::shared_ptr<WmlBlock>& source) {
    return blockAt(source, 0);
}

std::shared_ptr<WmlTable> WmlClone::table(const WmlTable& source) {
    return tableAt(source, 0);
}

std::shared_ptr<WmlTableCell> WmlClone::cellOf(const WmlTableCell& source) {
    // Starts at 1 because a cell's blocks lie one level below their table: the content is cut off
    // at the same point as in a copied top-level table.
    return cellAt(source, 1);
}

std::shared_ptr<WmlFrame> WmlClone::frame(const WmlFrame& source) {
    return frameAt(source, 0);
}

std::shared_ptr<WmlBlock> WmlClone::blockAt(const std::shared_ptr<WmlBlock>& source, int depth) {
    if (!source) return nullptr;
    // blockKind decides the unchecked downcasts below, so it must agree with the object's real
    // type.
    switch (source->blockKind) {
    case WmlBlockKind::paragraph: return paragraph(static_cast<const WmlParagraph&>(*source));
    case WmlBlockKind::table: return tableAt(static_cast<const WmlTable&>(*source), depth);
    case WmlBlockKind::toc: return toc(static_cast<const WmlToc&>(*source));
    case WmlBlockKind::equation: return equation(static_cast<const WmlEquation&>(*source));
    case WmlBlockKind::frame: return frameAt(static_cast<const WmlFrame&>(*source), depth);
    case WmlBlockKind::visual: return visual(static_cast<const WmlVisual&>(*source));
    }
    return nullptr;
}

WmlBlockList WmlClone::blocksAt(const WmlBlockList& blocks, int depth) {
    std::vector<std::shared_ptr<WmlBlock>> copies;
    // A table at depth 64 arrives here with 65 and gets cells without blocks, so its rows and
    // cells remain while their content goes. The limit also bounds the recursion.
    if (depth > WmlBlockCursor::kMaxDepth) return WmlBlockList();
    copies.reserve(blocks.size());
    // Items that give no copy are dropped, so the result can be shorter than the source and
    // positions in the two lists need not agree.
    for (const auto& item : blocks)
        if (auto copy = blockAt(item, depth)) copies.push_back(std::move(copy));
    return WmlBlockList(std::move(copies));
}

std::shared_ptr<WmlTable> WmlClone::tableAt(const WmlTable& source, int depth) {
    auto copy = std::make_shared<WmlTable>(source.grid, source.properties);
    for (const auto& row : source.rows) {
        auto newRow =
            std::make_shared<WmlTableRow>(WalkedList<std::shared_ptr<WmlTableCell>>(), row->cantSplit, row->height);
        std::vector<std::shared_ptr<WmlTableCell>> cells;
        cells.reserve(row->cells.size());
        for (const auto& cell : row->cells) cells.push_back(cellAt(*cell, depth + 1));
        newRow->cells.assign(std::move(cells));
        copy->rows.push_back(std::move(newRow));
    }
    return copy;
}

std::shared_ptr<WmlTableCell> WmlClone::cellAt(const WmlTableCell& source, int depth) {
    // Border flags are not carried: a copy shows its borders as not given.
    return std::make_shared<WmlTableCell>(blocksAt(source.blocks, depth), source.fillColor, source.gridSpan,
                                          source.vMerge, source.width);
}

std::shared_ptr<WmlToc> WmlClone::toc(const WmlToc& source) {
    WalkedList<std::shared_ptr<WmlParagraph>> items;
    for (const auto& item : source.itemParagraphs) items.push_back(paragraph(*item));
    return std::make_shared<WmlToc>(source.minLevel, source.maxLevel, source.title, source.entries,
                                    source.titleParagraph ? paragraph(*source.titleParagraph) : nullptr,
                                    std::move(items));
}

std::shared_ptr<WmlEquation> WmlClone::equation(const WmlEquation& source) {
    // An equation block may hold no equation; its copy then holds none either.
    if (!source.equation) return std::make_shared<WmlEquation>(nullptr);
    return std::make_shared<WmlEquation>(std::make_shared<OmmlEquation>(source.equation->copy()));
}

std::shared_ptr<WmlFrame> WmlClone::frameAt(const WmlFrame& source, int depth) {
    return std::make_shared<WmlFrame>(source.x, source.y, source.width, source.height, source.anchor, source.wrap,
                                      source.fillColor, source.borderColor, blocksAt(source.blocks, depth + 1));
}

std::shared_ptr<WmlVisual> WmlClone::visual(const WmlVisual& source) {
    return std::make_shared<WmlVisual>(source.visual ? source.visual->copy() : nullptr);
}

std::shared_ptr<WmlParagraph> WmlClone::paragraph(const WmlParagraph& source) {
    // The properties are dereferenced without a test, so a source paragraph must have them.
    return std::make_shared<WmlParagraph>(inlines(source.inlines), source.properties->copy());
}

std::shared_ptr<WmlInline> WmlClone::inlineOf(const std::shared_ptr<WmlInline>& item) {
    switch (item->inlineKind) {
    case WmlInlineKind::run: {
        const auto& run = static_cast<const WmlRun&>(*item);
        return std::make_shared<WmlRun>(run.text, run.properties->copy(),
                                        run.hyperlink ? run.hyperlink->copy() : nullptr, run.commentIds);
    }
    case WmlInlineKind::break_: return std::make_shared<WmlBreak>(static_cast<const WmlBreak&>(*item).type);
    case WmlInlineKind::object: {
        const auto& object = static_cast<const WmlObject&>(*item);
        return std::make_shared<WmlObject>(object.relationshipId, object.package);
    }
    }
    return item;
}

std::vector<std::shared_ptr<WmlInline>> WmlClone::inlines(const std::vector<std::shared_ptr<WmlInline>>& source) {
    std::vector<std::shared_ptr<WmlInline>> copies;
    copies.reserve(source.size());
    for (const auto& item : source) copies.push_back(inlineOf(item));
    return copies;
}

// Works in UTF-16 offsets over the run texts: both ends are clamped and snapped, then each run
// that overlaps the range gives one piece. If snapping moves neither end, runs "abc" and "def"
// sliced at 2 .. 5 give "c" and "de", each with its own formatting, link and comment ids.
std::shared_ptr<WmlParagraph> WmlClone::slicedParagraph(const WmlParagraph& source, int start, int end) {
    std::u16string text = source.text();
    int64_t length = static_cast<int64_t>(text.size());
    // Clamping comes before the cast to size_t, where a negative start would turn into a huge
    // offset. For a text of length 6, -3 becomes 0 and 99 becomes 6.
    size_t a = WmlRunEdit::snapDown(text, size_t(std::clamp<int64_t>(start, 0, length)));
    size_t b = WmlRunEdit::snapUp(text, size_t(std::clamp<int64_t>(end, 0, length)));
    // The loop below would drop a break behind the last character, since its position is not below
    // b, so the whole range takes the full copy instead.
    if (a == 0 && b == text.size()) return paragraph(source);
    // A reversed range such as 5 .. 2 becomes 5 .. 5 and yields no pieces.
    b = std::max(a, b);

    std::vector<std::shared_ptr<WmlInline>> pieces;
    if (a < b) {
        size_t position = 0;
        for (const auto& item : source.inlines) {
            if (auto run = wmlAs<WmlRun>(item)) {
                size_t runStart = position, runEnd = position + run->text.size();
                position = runEnd;
                // A run that ends exactly at a, or starts exactly at b, gives nothing. The test
                // also keeps b - runStart from wrapping around, as b is the larger one here.
                if (a < runEnd && runStart < b) {
                    size_t from = a > runStart ? a - runStart : 0;
                    size_t to = std::min(b - runStart, run->text.size());
                    pieces.push_back(
                        std::make_shared<WmlRun>(run->text.substr(from, to - from), run->properties->copy(),
                                                 run->hyperlink ? run->hyperlink->copy() : nullptr, run->commentIds));
                }
            } else if (a <= position && position < b) {
                // Breaks and objects do not advance `position`. In "ab", break, "cd" the break
                // sits at 2: slice 2 .. 4 takes it and 0 .. 2 does not, so neighbouring slices do
                // not both contain it.
                pieces.push_back(inlineOf(item));
            }
        }
    }
    // Keeps the new paragraph from having no inlines at all. The source's run formatting is not
    // carried over, though its paragraph properties are.
    if (pieces.empty()) pieces.push_back(std::make_shared<WmlRun>());
    return std::make_shared<WmlParagraph>(std::move(pieces), source.properties->copy());
}

std::vector<std::shared_ptr<WmlParagraph>> WmlClone::paragraphsOf(const std::shared_ptr<WmlBlock>& block) {
    // A null block gives an empty walk and so an empty vector.
    return WmlWalkRange<WmlParagraph>(WmlBlockCursor(block)).toVector();
}

std::u16string WmlClone::plainTextOf(const std::vector<std::shared_ptr<WmlBlock>>& blocks) {
    std::u16string text;
    for (const auto& block : blocks) {
        // The range is a temporary that lives for the whole loop, which its iterators need, as
        // they point at the cursor it owns.
        for (const auto& paragraph : WmlWalkRange<WmlParagraph>(WmlBlockCursor(block))) {
            // Testing the text so far, not a paragraph count, drops leading empty paragraphs but
            // keeps later ones as blank lines: "", "a", "", "b" gives "a", a blank line and "b".
            if (!text.empty()) text += u'\n';
            text += paragraph->text();
        }
    }
    return text;
}

} // namespace kivo
