#pragma once

#include "office_engine/word/wml_block.h"
#include "office_engine/word/wml_page_margins.h"

#include <memory>
#include <string>
#include <vector>

namespace kivo {

enum class WmlSectionBreakKind { nextPage, continuous, oddPage, evenPage };
std::string toString(WmlSectionBreakKind value);

using WmlStory = std::vector<std::shared_ptr<WmlParagraph>>;
using WmlVisualList = std::vector<std::shared_ptr<WmlVisual>>;

// A body section: its blocks, page geometry, columns and header and footer stories.
class WmlSection {
public:
    WmlBlockList blocks;
    WmlPageSize pageSize;
    WmlPageMargins margins;
    static constexpr int kMaxColumns = 64;
    int columns = 1; // taken as 1..kMaxColumns
    double columnSpacing = 36;
    bool columnSeparator = false;
    WmlSectionBreakKind breakKind = WmlSectionBreakKind::nextPage;
    bool titlePage = false;         // the first page has its own header and footer
    bool evenAndOddHeaders = false; // a document-wide setting, held on every section
    bool lineNumbers = false;
    WmlStory header;
    WmlStory footer;
    WmlStory firstHeader;
    WmlStory firstFooter;
    WmlStory evenHeader;
    WmlStory evenFooter;
    WmlVisualList headerVisuals;
    WmlVisualList footerVisuals;
    WmlVisualList firstHeaderVisuals;
    WmlVisualList firstFooterVisuals;
    WmlVisualList evenHeaderVisuals;
    WmlVisualList evenFooterVisuals;

    explicit WmlSection(WmlBlockList blocks = {}, WmlPageSize pageSize = {}, WmlPageMargins margins = {})
        : blocks(std::move(blocks)), pageSize(pageSize), margins(margins) {}

    // The width of one text column: the usable width shared out after the gaps, never below
    // 12 pt. On a page narrower than its margins the 12 pt floor wins, so layout always has a
    // positive measure to fill.
    double columnWidth() const;
    // The left edge of column `column` (from 0) on the page.
    double columnOriginX(int column) const;

    // The stories for a page (numbered from 1 over the document): the first-page list on the
    // section's first page when the title-page flag is set and that list is not empty; else the
    // even-page list on even pages when the even/odd flag is set and that list is not empty; else
    // the default list. Paragraphs and pictures are chosen independently.
    const WmlStory& headerForPage(int page, bool firstInSection) const;
    const WmlStory& footerForPage(int page, bool firstInSection) const;
    const WmlVisualList& headerVisualsForPage(int page, bool firstInSection) const;
    const WmlVisualList& footerVisualsForPage(int page, bool firstInSection) const;

private:
    template <typename List>
    const List& choose(const List& first, const List& even, const List& fallback, int page, bool firstInSection) const {
        if (titlePage && firstInSection && !first.empty()) return first;
        if (evenAndOddHeaders && page % 2 == 0 && !even.empty()) return even;
        return fallback;
    }
};

} // namespace kivo
