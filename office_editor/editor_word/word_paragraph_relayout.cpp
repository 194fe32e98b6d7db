#include "office_editor/editor_word/word_paragraph_relayout.h"

#include "office_engine/word/word_fields.h"

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

// Header and footer paragraphs whose text can follow the body's (a cross-reference) rule the fast
// path out: their lines would have to be made again on every page.
bool chromeQuotesBody(const WmlSection& section) {
    for (const WmlStory* story : {&section.header, &section.footer, &section.firstHeader, &section.firstFooter,
                                  &section.evenHeader, &section.evenFooter})
        for (const auto& p : *story) {
            if (!p || !p->properties->fieldInstruction) continue;
            const WmlFieldKind kind = WordFields::kindOf(*p->properties->fieldInstruction);
            if (kind != WmlFieldKind::page && kind != WmlFieldKind::numPages) return true;
        }
    return false;
}

bool sameExtent(const LaidOutLine& a, const LaidOutLine& b) {
    return std::abs(a.y - b.y) < 1e-9 && a.height == b.height;
}

} // namespace

WordParagraphRelayout::Stamp WordParagraphRelayout::Stamp::of(
    const WmlDocument& document, const std::vector<std::shared_ptr<WmlParagraph>>& paragraphs) {
    Stamp stamp;
    stamp.paragraphs.reserve(paragraphs.size());
    for (const auto& p : paragraphs) stamp.paragraphs.push_back(p.get());
    stamp.versions.push_back(document.sections.version());
    for (const auto& section : document.sections) {
        stamp.versions.push_back(section ? section->blocks.version() : 0);
        auto& blocks = stamp.blocks.emplace_back();
        if (!section) continue;
        blocks.reserve(section->blocks.size());
        for (const auto& block : section->blocks) blocks.push_back(block.get());
    }
    return stamp;
}

std::optional<WordLayoutEngine::BlockEdit> WordParagraphRelayout::blockEdit(const Stamp& before, const Stamp& now,
                                                                            const WmlDocument& document,
                                                                            const LaidOutDocument& previous,
                                                                            int caretParagraph) {
    if (before.blocks.size() != now.blocks.size() || now.blocks.size() != document.sections.size() ||
        previous.blockStarts.empty())
        return std::nullopt;
    const int caret = std::clamp(caretParagraph, 0, std::max(0, int(now.paragraphs.size()) - 1));
    // The old block holding the paragraph before the caret (the head of a split): the last block
    // starting at or before it. Paragraphs before the edit keep their indexes, so the old starts
    // find it.
    const auto& starts = previous.blockStarts;
    const int head = std::max(0, caret - 1);
    auto it = std::upper_bound(starts.begin(), starts.end(), head,
                               [](int p, const LaidOutBlockStart& s) { return p < s.paragraphIndex; });
    if (it == starts.begin()) return std::nullopt;
    const LaidOutBlockStart& headStart = *std::prev(it);
    const int s = headStart.sectionIndex;
    if (s < 0 || size_t(s) >= now.blocks.size() || !document.sections[size_t(s)]) return std::nullopt;
    for (size_t other = 0; other < now.blocks.size(); ++other)
        if (int(other) != s && before.blocks[other] != now.blocks[other]) return std::nullopt;

    const auto& oldBlocks = before.blocks[size_t(s)];
    const auto& newBlocks = now.blocks[size_t(s)];
    const size_t shorter = std::min(oldBlocks.size(), newBlocks.size());
    size_t prefix = 0;
    while (prefix < shorter && oldBlocks[prefix] == newBlocks[prefix]) ++prefix;
    size_t suffix = 0;
    while (suffix < shorter - prefix &&
           oldBlocks[oldBlocks.size() - 1 - suffix] == newBlocks[newBlocks.size() - 1 - suffix])
        ++suffix;

    WordLayoutEngine::BlockEdit edit;
    edit.sectionIndex = s;
    edit.fromBlock = std::min(int(prefix), headStart.blockIndex);
    // The caret's block in the new list, counted from the first block laid out again, whose start
    // is unchanged.
    const WmlBlockList& blocks = document.sections[size_t(s)]->blocks;
    auto at = std::lower_bound(starts.begin(), starts.end(), std::pair{s, edit.fromBlock},
                               [](const LaidOutBlockStart& a, const std::pair<int, int>& key) {
                                   return std::pair{a.sectionIndex, a.blockIndex} < key;
                               });
    if (at == starts.end() || at->sectionIndex != s || at->blockIndex != edit.fromBlock) return std::nullopt;
    int paragraph = at->paragraphIndex;
    int caretBlock = int(blocks.size()) - 1;
    for (size_t b = size_t(edit.fromBlock); b < blocks.size(); ++b) {
        paragraph += WordLayoutEngine::paragraphCountIn(blocks[b]);
        if (paragraph > caret) {
            caretBlock = int(b);
            break;
        }
    }
    // With the same blocks before and after (a paragraph's text edited in place) nothing but the
    // caret's block changed; else the changed run ends where the unchanged tail begins.
    const bool sameBlocks = oldBlocks.size() == newBlocks.size() && prefix == newBlocks.size();
    const int changedTail = sameBlocks ? edit.fromBlock : int(newBlocks.size() - suffix);
    edit.changedEnd = std::clamp(std::max(changedTail, caretBlock + 1), edit.fromBlock, int(newBlocks.size()));
    edit.blockShift = int(newBlocks.size()) - int(oldBlocks.size());
    edit.paragraphShift = int(now.paragraphs.size()) - int(before.paragraphs.size());
    return edit;
}

std::shared_ptr<LaidOutDocument> WordParagraphRelayout::relayout(WordLayoutEngine& engine, const WmlDocument& document,
                                                                 const LaidOutDocument& previous, int paragraphIndex,
                                                                 const WmlParagraph& paragraph) {
    // The paragraph must stand directly in a section's block list.
    const WmlSection* section = nullptr;
    for (const auto& s : document.sections) {
        if (!s) continue;
        for (const auto& block : s->blocks)
            if (block.get() == &paragraph) section = s.get();
        if (section) break;
    }
    if (!section || section->columns > 1 || section->lineNumbers || chromeQuotesBody(*section)) return nullptr;
    const WmlParagraphProps& props = *paragraph.properties;
    if (props.noteId || props.dropCapLines > 0 || props.pageBreakBefore || props.columnBreakBefore ||
        (props.shadingFill && !props.shadingFill->empty()) || (props.borderColor && !props.borderColor->empty()))
        return nullptr;
    for (const auto& item : paragraph.inlines) {
        // Breaks move pages; note references bring notes along.
        if (!item || item->inlineKind != WmlInlineKind::run) return nullptr;
        const auto& run = static_cast<const WmlRun&>(*item);
        if (run.noteId || run.endnoteRef) return nullptr;
    }

    // The paragraph's lines in the previous layout: one page, one unbroken stretch.
    size_t pageAt = previous.pages.size(), first = 0, count = 0;
    for (size_t p = 0; p < previous.pages.size(); ++p) {
        const auto& lines = previous.pages[p]->lines;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].paragraphIndex != paragraphIndex) continue;
            if (pageAt == previous.pages.size()) {
                pageAt = p;
                first = i;
            }
            if (p != pageAt || i != first + count) return nullptr;
            ++count;
        }
    }
    if (count == 0) return nullptr;
    const LaidOutPage& page = *previous.pages[pageAt];
    for (const auto& box : page.boxes)
        if (box.paragraphIndex && *box.paragraphIndex == paragraphIndex) return nullptr;

    const LaidOutLine& firstLine = page.lines[first];
    WordLayoutEngine::ParagraphPlacement placement;
    placement.originX = section->columnOriginX(0);
    placement.maxWidthOverride = section->columnWidth();
    LaidOutPageList spill;
    std::vector<LaidOutLine> lines;
    std::vector<LaidOutBox> boxes;
    engine.layoutParagraph(paragraph, *section, spill, lines, boxes, firstLine.y - props.spacingBefore,
                           firstLine.pageIndex, paragraphIndex, placement);
    // A line that left the page, another line count or height, or a box: the rest moves.
    if (!spill.empty() || !boxes.empty() || lines.size() != count) return nullptr;
    for (size_t i = 0; i < count; ++i) {
        if (!sameExtent(lines[i], page.lines[first + i])) return nullptr;
        // The very positions of before, so nothing drifts by rounding over many edits.
        lines[i].y = page.lines[first + i].y;
    }

    auto patched = std::make_shared<LaidOutPage>(page);
    std::move(lines.begin(), lines.end(), patched->lines.begin() + std::ptrdiff_t(first));
    auto result = std::make_shared<LaidOutDocument>(previous);
    result->pages[pageAt] = std::move(patched);
    return result;
}

} // namespace kivo
