/*
 * Works out a section's column geometry and picks the header or footer list that a page shows. The
 * four page getters hand their first-page, even-page and default lists to one shared choice, so
 * stories and visuals follow the same order of preference.
 */
#include "office_engine/word/wml_section.h"

#include "office_engine/base/checked.h"

#include <algorithm>

namespace kivo {

std::string toString(WmlSectionBreakKind value) {
    static constexpr const char* names[] = {"nextPage", "continuous", "oddPage", "evenPage"};
    return std::string("WmlSectionBreakKind.") + names[static_cast<int>(value)];
}

double WmlSection::columnWidth() const {
    // A column count from a damaged file is held to 1..64 like table spans.
    double n = std::clamp(columns, 1, kMaxColumns);
    double usable = pageSize.width - margins.left - margins.right;
    // For a usable 468 pt, two columns and a gap of 36 pt, this gives (468 - 36) / 2 = 216 pt.
    return clampSafe((usable - columnSpacing * (n - 1)) / n, 12.0, usable);
}

double WmlSection::columnOriginX(int column) const {
    // With a left margin of 72 pt and those figures, column 1 starts at 72 + (216 + 36) = 324 pt.
    return margins.left + column * (columnWidth() + columnSpacing);
}

const WmlStory& WmlSection::headerForPage(int page, bool firstInSection) const {
    return choose(firstHeader, evenHeader, header, page, firstInSection);
}

const WmlStory& WmlSection::footerForPage(int page, bool firstInSection) const {
    return choose(firstFooter, evenFooter, footer, page, firstInSection);
}

const WmlVisualList& WmlSection::headerVisualsForPage(int page, bool firstInSection) const {
    return choose(firstHeaderVisuals, evenHeaderVisuals, headerVisuals, page, firstInSection);
}

const WmlVisualList& WmlSection::footerVisualsForPage(int page, bool firstInSection) const {
    return choose(firstFooterVisuals, evenFooterVisuals, footerVisuals, page, firstInSection);
}

} // namespace kivo
