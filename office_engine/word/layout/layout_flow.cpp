#include "office_engine/word/layout/layout_flow.h"

#include <algorithm>

namespace kivo {

LayoutFlow::LayoutFlow(const WmlSection& section, int sectionIndex, LaidOutPageList& pages, MakePage makePage)
    : section(section),
      sectionIndex(sectionIndex),
      pages(pages),
      pageIndex(int(pages.size())),
      y(section.margins.top),
      columnTop(section.margins.top),
      firstSectionIndex(sectionIndex),
      makePage_(std::move(makePage)) {}

int LayoutFlow::columnCount() const {
    return std::clamp(section.columns, 1, WmlSection::kMaxColumns);
}

void LayoutFlow::nextColumn() {
    if (column + 1 < columnCount()) {
        ++column;
        y = columnTop;
    } else {
        flushPage();
    }
}

void LayoutFlow::flushPage() {
    pages.push_back(make());
    lines.clear();
    boxes.clear();
    holdsPage = false;
    ++pageIndex;
    column = 0;
    firstSectionIndex = sectionIndex;
    // Only the section's first page clears a header logo; later pages start at the margin.
    y = columnTop = section.margins.top;
}

void LayoutFlow::finish() {
    if (!hasContent() && !pages.empty()) return;
    pages.push_back(make());
    lines.clear();
    boxes.clear();
    holdsPage = false;
}

void LayoutFlow::addSeparators() {
    int columns = columnCount();
    if (!section.columnSeparator || columns < 2) return;
    const auto& m = section.margins;
    double width = section.columnWidth();
    for (int i = 1; i < columns; ++i) {
        LaidOutBox rule;
        rule.x = m.left + i * (width + section.columnSpacing) - section.columnSpacing / 2;
        rule.y = m.top;
        rule.width = 0.7;
        rule.height = section.pageSize.height - m.top - m.bottom;
        rule.fillColor = u"B0B0B0";
        rule.borderColor = u"B0B0B0";
        rule.kind = LaidOutBoxKind::columnSep;
        boxes.push_back(std::move(rule));
    }
}

std::shared_ptr<LaidOutPage> LayoutFlow::make() {
    addSeparators();
    // Section indexes only grow along the page list, so the section has no page yet exactly when
    // the last page belongs to another one.
    bool firstInSection = pages.empty() || pages.back()->sectionIndex != sectionIndex;
    return makePage_(section, pageIndex, lines, boxes, sectionIndex, firstInSection, firstSectionIndex);
}

} // namespace kivo
