/*
 * Widens the spaces of a finished line, and converts between page indexes and positions in the
 * zoomed page stack. Both conversions walk the pages from the same first gap, so they must agree
 * on how gaps and heights add up.
 */
#include "office_engine/word/laid_out_document.h"

#include <algorithm>

namespace kivo {

void LaidOutLine::applyJustification(double width) {
    if (glyphs.empty() || spaceStretch == 0) return;
    if (justification != WmlJustification::justify && justification != WmlJustification::distributed) return;
    double sum = 0;
    size_t spaces = 0;
    const LaidOutGlyph* firstSpace = nullptr;
    for (const auto& g : glyphs) {
        sum += g.advance;
        if (g.glyph.isSpace && g.glyph.codePoint != U'\t') {
            if (!firstSpace) firstSpace = &g;
            ++spaces;
        }
    }
    if (spaces == 0 || width - sum <= 0.5) return;
    // With width 200, glyphs summing to 180, four spaces and size 11, the equal share is 5 but the
    // cap is 4.95, so the line ends at 199.8.
    double extra = std::min((width - sum) / double(spaces), std::max(0.45 * firstSpace->size, 1.0));
    double pen = x;
    for (auto& g : glyphs) {
        // Positions are rebuilt from the line's x, with each glyph's own offset kept out of the
        // pen so that it does not shift the glyphs after it.
        g.x = g.offset + pen;
        if (g.glyph.isSpace && g.glyph.codePoint != U'\t') g.advance += extra;
        pen += g.advance;
    }
    this->width = sum + extra * double(spaces);
}

double LaidOutDocument::pageStackTop(int pageIndex, double zoom) const {
    double top = kPageGap;
    int laidOut = std::clamp(pageIndex, 0, int(pages.size()));
    for (int i = 0; i < laidOut; ++i) top += pages[size_t(i)]->height * zoom + kPageGap;
    // Pages past the last laid-out one take the first section's size; counted in one step so a
    // far position costs no more than a near one.
    if (pageIndex > laidOut) top += double(pageIndex - laidOut) * (pageSize.height * zoom + kPageGap);
    return top;
}

int LaidOutDocument::pageIndexAtContentY(double y, double zoom) const {
    if (pages.empty()) return 0;
    double top = kPageGap;
    for (size_t i = 0; i < pages.size(); ++i) {
        double bottom = top + pages[i]->height * zoom;
        // At zoom 1 an 800-point first page spans 24 to 824 and owns every y below 836, including
        // those above its top.
        if (y < bottom + kPageGap / 2) return int(i);
        top = bottom + kPageGap;
    }
    return int(pages.size()) - 1;
}

} // namespace kivo
