#pragma once

#include "office_engine/text/line_breaker.h"
#include "office_engine/visual/office_visual.h"
#include "office_engine/word/laid_out_omml.h"
#include "office_engine/word/wml_block.h"
#include "office_engine/word/wml_page_margins.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

// The records a layout of a word-processing document produces: pages of positioned lines, glyphs
// and boxes, in points from the page's top-left corner. Pages are shared between a layout and the
// next one that reuses them, so nothing changes a page once its layout has returned.

struct LaidOutGlyph {
    ShapedGlyph glyph;
    double x = 0;
    // The baseline's distance below the top of the glyph's line: a line moved to another place
    // takes its glyphs along without touching them.
    double baseline = 0;
    std::u16string color;
    double size = 11;
    bool bold = false;
    WmlUnderline underline = WmlUnderline::none;
    bool italic = false;
    std::optional<std::u16string> highlight;
    std::u16string fontFamily;
    WmlVertAlign vertAlign = WmlVertAlign::baseline;
    std::shared_ptr<WmlHyperlink> hyperlink;
    std::vector<int> commentIds;
    double advance = 0;
    double offset = 0;
};

struct LaidOutLine {
    std::vector<LaidOutGlyph> glyphs; // visual order
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    int pageIndex = 0;
    WmlJustification justification = WmlJustification::left;
    // Body lines: the paragraph index (negative for a line of no body paragraph); header and
    // footer lines: the position in their story; note lines: 0.
    int paragraphIndex = 0;
    std::optional<std::u16string> listLabel;
    bool firstLine = false;
    std::optional<std::u16string> overlayText;
    std::optional<std::u16string> overlayColor;
    double overlaySize = 11;
    bool overlayBold = false;
    std::optional<std::u16string> sourceText;
    bool tocLeader = false;
    std::shared_ptr<WmlHyperlink> hyperlink;
    double spaceStretch = 0;
    double originX = 0;
    double maxWidth = 0;
    // The glyphs were fitted to the painted text (the editors' business); a later layout that
    // moves the line unchanged keeps them so, and a line made anew starts unfitted.
    bool paintFitted = false;

    // Stretches the spaces of a justified line so that its content fills `width`: each space
    // (tabs excluded) grows by an equal share, at most 0.45 of the first space's size (1 pt at
    // least), so a short line is never pulled apart into single words. Last lines of paragraphs
    // carry no stretch and stay as they are.
    void applyJustification(double width);
};

enum class LaidOutBoxKind {
    tableCell,
    picture,
    chart,
    diagram,
    equation,
    tocEntry,
    frame,
    columnSep,
    paragraphShade,
    footnote,
    lineNumber,
};

struct LaidOutBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    std::optional<std::u16string> fillColor;
    std::u16string borderColor; // "" or "00000000": no stroke
    std::optional<int> paragraphIndex;
    std::optional<int> paragraphEnd;
    LaidOutBoxKind kind = LaidOutBoxKind::tableCell;
    std::shared_ptr<OfficeVisual> visual;
    std::shared_ptr<WmlEquation> equation;
    std::shared_ptr<LaidOutOmml> omml;
    std::shared_ptr<WmlTable> table;
    std::optional<int> tableRow;
    std::optional<int> tableCol;
    std::optional<int> tableGridCol;
    std::shared_ptr<WmlFrame> frame;
    bool strokeBottom = true;
};

struct LaidOutBand {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

struct LaidOutPage {
    int index = 0; // the page number shown is index + 1
    int sectionIndex = 0;
    // The section whose text began the page: below `sectionIndex` when a continuous section took
    // the page over. A later layout reusing pages needs it to know where a section's pages start.
    int firstSectionIndex = 0;
    double width = 0;
    double height = 0;
    std::vector<LaidOutLine> lines; // body lines in layout order
    std::vector<LaidOutBox> boxes;
    std::vector<LaidOutLine> headerLines;
    std::vector<LaidOutLine> footerLines;
    std::vector<LaidOutLine> noteLines;
    // Of `boxes`, the first ones are the body's; the rest are what page making added (header and
    // footer pictures, the footnote rule, line numbers), which a page made again adds anew.
    size_t bodyBoxCount = 0;
    // Of `noteLines`, the first ones are footnotes; endnote lines, on the last page, follow them.
    size_t footnoteLineCount = 0;
    // Footnote lines the page's foot could not hold, which the next page shows first.
    std::vector<LaidOutLine> notesContinued;
    LaidOutBand headerBand;
    LaidOutBand footerBand;
};

// Where the text flow of a section stood before one of its top-level blocks: enough to lay the
// section out again from that block with the pages before it kept, and to see where a layout made
// again after an edit falls back into step with the earlier one.
struct LaidOutBlockStart {
    int sectionIndex = 0;
    int blockIndex = 0;
    int paragraphIndex = 0;
    int pageIndex = 0;
    int column = 0;
    double y = 0;
    double columnTop = 0;
    bool holdsPage = false;
    int firstSectionIndex = 0;
    // Lines and boxes the page being filled held already.
    size_t lineCount = 0;
    size_t boxCount = 0;

    // The same place of the flow, whichever block stands there.
    bool samePlace(const LaidOutBlockStart& o) const {
        return sectionIndex == o.sectionIndex && pageIndex == o.pageIndex && column == o.column && y == o.y &&
               columnTop == o.columnTop && holdsPage == o.holdsPage && firstSectionIndex == o.firstSectionIndex &&
               lineCount == o.lineCount && boxCount == o.boxCount;
    }
};

// Pages stacked vertically for display, each scaled by `zoom`, with a 24-unit gap before the first
// page and between pages. Units are those of page height × zoom.
struct LaidOutDocument {
    static constexpr double kPageGap = 24;

    std::vector<std::shared_ptr<LaidOutPage>> pages;
    WmlPageSize pageSize; // of the first section; stands in for pages past the last laid-out one
    // Before every top-level block of every section laid out, in order.
    std::vector<LaidOutBlockStart> blockStarts;

    // Where the page starts in the stack.
    double pageStackTop(int pageIndex, double zoom) const;
    // The page owning a stack position: each page owns the upper half of the gap below it; 0
    // without pages, the last page past the end.
    int pageIndexAtContentY(double y, double zoom) const;
};

} // namespace kivo
