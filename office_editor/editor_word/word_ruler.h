#pragma once

#include "office_engine/word/laid_out_document.h"
#include "office_engine/word/wml_page_margins.h"
#include "office_engine/word/wml_paragraph_props.h"

#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

class QPainter;

namespace kivo {

// What lies under a pointer on the rulers. Index order is part of the contract (tests and the
// painter's hover table rely on it).
enum class RulerHitKind {
    firstLine,
    hanging,
    leftIndent,
    rightIndent,
    tab,
    marginLeft,
    marginRight,
    marginTop,
    marginBottom,
    track,
};

// "RulerHitKind.firstLine" and so on.
std::string toString(RulerHitKind kind);

struct RulerHit {
    RulerHitKind kind = RulerHitKind::track;
    std::optional<int> tabIndex; // only for `tab`

    bool operator==(const RulerHit&) const = default;
};

// The change one drag step asks for; only the parts present apply.
struct WordRulerEdit {
    std::optional<WmlIndent> indent;
    std::optional<std::vector<WmlTabStop>> tabs;
    std::optional<WmlPageMargins> margins;

    bool empty() const { return !indent && !tabs && !margins; }
};

// Where the rulers stand: the content box the horizontal ruler measures against (points from the
// page's left edge), the page size in points, and how the page sits on the canvas (its left and
// top edge in canvas pixels, pixels per point).
struct WordRulerFrame {
    double contentLeft = 72;
    double contentRight = 523.28;
    double pageWidth = 595.28;
    double pageHeight = 841.89;
    double pageLeft = 0;
    double pageTop = 0;
    double scale = 4.0 / 3.0; // pixels per point

    double toCanvasX(double pagePoints) const { return pageLeft + pagePoints * scale; }
    double toCanvasY(double pagePoints) const { return pageTop + pagePoints * scale; }
};

// What decides the horizontal ruler's content box for one paragraph; lengths in points from the
// page's left edge.
struct WordRulerContentInputs {
    std::optional<std::pair<double, double>> cell;  // table cell (x, width)
    std::optional<std::pair<double, double>> frame; // text frame holding the paragraph (x, width)
    bool frameSelected = false;                     // that frame is the selected one on this page
    int columnCount = 1;
    int columnIndex = 0;
    double columnWidth = 0;
    double columnSpacing = 0;
    std::optional<double> focusOriginX; // the focus line's origin, when its maximum width is positive
    double focusMaxWidth = 0;
    double pageWidth = 595.28;
    WmlPageMargins margins;
};

// Everything the rulers show: the focused paragraph's indent and tabs, the section's margins, where
// the page stands, what is dragged or hovered and the readout of a drag.
struct WordRulerPaintInputs {
    QSizeF canvasSize;
    std::optional<RulerHit> dragged;
    std::optional<RulerHit> hovered;
    WmlIndent indent;
    WmlPageMargins margins;
    WordRulerFrame frame;
    std::optional<QString> readout;
    bool rtl = false;
    std::vector<WmlTabStop> tabs;
    uint32_t textColor = 0xFF222222; // the theme's text colour
};

// Geometry, hit testing and drag arithmetic of the Word editor's rulers. Holds no state: the
// painter and the canvas both call these with what they know, so both agree on every position.
class WordRuler {
public:
    static constexpr double kThickness = 24;   // px, both rulers
    static constexpr double kMarkerSlop = 7;   // px, indent markers
    static constexpr double kTabSlop = 6;      // px
    static constexpr double kMarginSlop = 5;   // px
    static constexpr double kSnapStep = 4.5;   // pt, one sixteenth of an inch
    static constexpr double kMinMargin = 18;   // pt
    static constexpr double kMinTextArea = 72; // pt

    static double contentOriginX(bool rtl, double contentLeft, double contentRight);
    static double firstLinePageX(const WmlIndent& indent, bool rtl, double contentLeft, double contentRight);
    static double hangingPageX(const WmlIndent& indent, bool rtl, double contentLeft, double contentRight);
    static double rightIndentPageX(const WmlIndent& indent, bool rtl, double contentLeft, double contentRight);
    static double tabPageX(const WmlTabStop& tab, bool rtl, double contentLeft, double contentRight);

    // The ruler target under a canvas point, none outside both bands or outside the canvas.
    static std::optional<RulerHit> hit(const WmlIndent& indent, QPointF point, const WmlPageMargins& margins, bool rtl,
                                       std::span<const WmlTabStop> tabs, QSizeF canvasSize,
                                       const WordRulerFrame& frame);

    static bool nearX(double x, double target, double slop = kMarkerSlop);

    // Points from the page edge to the nearest sixteenth of an inch; Alt keeps the value.
    static double snap(bool altHeld, double points);
    // A tab position for a snapped page x, held inside the content box.
    static double tabPosition(bool rtl, double contentLeft, double contentRight, double points);

    // The indent after dragging `kind` to page x `points` (snapped by the caller).
    static WmlIndent applyIndentDrag(const WmlIndent& indent, RulerHitKind kind, bool rtl, double contentLeft,
                                     double contentRight, double pageWidth, double points);
    // The margins after dragging `kind` to `points` from the page's left (or top) edge. At least
    // 18 pt of margin and 72 pt of text area always remain; a page too small for both leaves the
    // margin where it was.
    static WmlPageMargins applyMarginDrag(RulerHitKind kind, const WmlPageMargins& margins, double pageHeight,
                                          double points, double pageWidth);

    // "1.25\"" for 90 pt.
    static QString inchLabel(double points);

    // The dashed guide of a dragged target, in canvas pixels: (x of a vertical guide, y of a
    // horizontal one); both none for the track or a tab index outside the list.
    static std::pair<std::optional<double>, std::optional<double>> guideLocal(const std::optional<RulerHit>& hit,
                                                                              const WmlIndent& indent,
                                                                              const WmlPageMargins& margins, bool rtl,
                                                                              std::span<const WmlTabStop> tabs,
                                                                              const WordRulerFrame& frame);

    // (contentLeft, contentRight) for one paragraph.
    static std::pair<double, double> paragraphContentBox(const WordRulerContentInputs& in);

    // The line the rulers follow on one page: the caret's line when it is on that page and has a
    // width, else the page's first line with a width, else the caret's line when the page has no
    // lines, else the page's first line.
    static const LaidOutLine* pickFocusLine(int pageIndex, const LaidOutLine* caretLine,
                                            std::span<const LaidOutLine> pageLines);

    // Paints both rulers over the canvas's top and left edges.
    static void paint(QPainter& painter, const WordRulerPaintInputs& in);

    // The left edge of the drag readout's box centre, kept on a canvas of `width` px.
    static double readoutAnchor(double markerX, double width);

private:
    static WmlIndent applyDistances(const WmlIndent& indent, RulerHitKind kind, double s, double e, double width);
};

} // namespace kivo
