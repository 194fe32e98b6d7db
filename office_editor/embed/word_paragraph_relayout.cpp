#include "office_editor/embed/word_paragraph_relayout.h"

#include "office_engine/word/word_fields.h"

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

WordParagraphRelayout::Stamp WordParagraphRelayout::Stamp::of(const WmlDocument& document,
                                                             const std::vector<std::shared_ptr<WmlParagraph>>& paragraphs) {
    Stamp stamp;
    stamp.paragraphs.reserve(paragraphs.size());
    for (const auto& p : paragraphs) stamp.paragraphs.push_back(p.get());
    stamp.versions.push_back(document.sections.version());
    for (const auto& section : document.sections) stamp.versions.push_back(section ? section->blocks.version() : 0);
    return stamp;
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
        const double dy = page.lines[first + i].y - lines[i].y;
        lines[i].y = page.lines[first + i].y;
        if (dy != 0)
            for (auto& g : lines[i].glyphs) g.y += dy;
    }

    auto patched = std::make_shared<LaidOutPage>(page);
    std::move(lines.begin(), lines.end(), patched->lines.begin() + std::ptrdiff_t(first));
    auto result = std::make_shared<LaidOutDocument>(previous);
    result->pages[pageAt] = std::move(patched);
    return result;
}

} // namespace kivo
