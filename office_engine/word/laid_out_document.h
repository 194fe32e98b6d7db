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
    double y = 0;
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
    double width = 0;
    double height = 0;
    std::vector<LaidOutLine> lines; // body lines in layout order
    std::vector<LaidOutBox> boxes;
    std::vector<LaidOutLine> headerLines;
    std::vector<LaidOutLine> footerLines;
    std::vector<LaidOutLine> noteLines;
    LaidOutBand headerBand;
    LaidOutBand footerBand;
};

struct LaidOutDocument {
    std::vector<std::shared_ptr<LaidOutPage>> pages;
    WmlPageSize pageSize;
};

} // namespace kivo
