/*
 * Turns paragraph indents, tab stops and page margins into ruler positions and turns pointer
 * positions back into new values. The page-position helpers feed both hit testing and the drag
 * guide, so a marker is grabbed where its guide appears. Values stay in points from the page or
 * content edge, and WordRulerFrame converts them to canvas pixels only for comparison or display.
 * For a drag, the pointer position is snapped first and then passed to the tab, indent or margin
 * function, which limits it and returns a new value. No function here keeps state between calls.
 */
#include "office_editor/editor_word/word_ruler.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kivo {

namespace {

// std::clamp with lo > hi is undefined; callers decide what an empty range means before this.
double clampTo(double v, double lo, double hi) {
    // The upper bound is applied last, so it wins if the bounds ever cross: limiting 5 to the
    // range 0 to -4 gives -4.
    return std::min(std::max(v, lo), hi);
}

} // namespace

// The enumerator's value is the index into this table, so the names must keep the order and number
// of the RulerHitKind entries.
std::string toString(RulerHitKind kind) {
    static constexpr std::array<const char*, 10> kNames{"firstLine",    "hanging",    "leftIndent",  "rightIndent",
                                                        "tab",          "marginLeft", "marginRight", "marginTop",
                                                        "marginBottom", "track"};
    return std::string("RulerHitKind.") + kNames[static_cast<std::size_t>(kind)];
}

// Indents and tabs are measured from the side where reading starts, which is the right edge for
// right-to-left text.
double WordRuler::contentOriginX(bool rtl, double contentLeft, double contentRight) {
    return rtl ? contentRight : contentLeft;
}

double WordRuler::firstLinePageX(const WmlIndent& indent, bool rtl, double contentLeft, double contentRight) {
    // A hanging indent pulls the first line back towards the origin. With left 36 and hanging 18
    // the offset is 18: in a box from 72 to 523.28 the marker stands at 90, or at 505.28 for
    // right-to-left text.
    const double offset = indent.left + indent.firstLine - indent.hanging;
    const double origin = contentOriginX(rtl, contentLeft, contentRight);
    return rtl ? origin - offset : origin + offset;
}

double WordRuler::hangingPageX(const WmlIndent& indent, bool rtl, double contentLeft, double contentRight) {
    const double origin = contentOriginX(rtl, contentLeft, contentRight);
    return rtl ? origin - indent.left : origin + indent.left;
}

// The right indent belongs to the side where lines end, so it is measured from the edge opposite
// contentOriginX.
double WordRuler::rightIndentPageX(const WmlIndent& indent, bool rtl, double contentLeft, double contentRight) {
    return rtl ? contentLeft + indent.right : contentRight - indent.right;
}

double WordRuler::tabPageX(const WmlTabStop& tab, bool rtl, double contentLeft, double contentRight) {
    return rtl ? contentRight - tab.position : contentLeft + tab.position;
}

bool WordRuler::nearX(double x, double target, double slop) {
    return std::abs(x - target) <= slop;
}

std::optional<RulerHit> WordRuler::hit(const WmlIndent& indent, QPointF point, const WmlPageMargins& margins, bool rtl,
                                       std::span<const WmlTabStop> tabs, QSizeF canvasSize, const WordRulerFrame& f) {
    const double x = point.x(), y = point.y();
    // Written as a negated range test so that a NaN coordinate, which fails every comparison, is
    // rejected too.
    if (!(x >= 0 && x <= canvasSize.width() && y >= 0 && y <= canvasSize.height())) return std::nullopt;
    const bool horizontal = y <= kThickness;
    const bool vertical = x <= kThickness;
    if (!horizontal && !vertical) return std::nullopt;

    // The corner lies in both bands and is handled as part of the horizontal ruler, because only
    // points outside that band enter this branch.
    if (!horizontal) {
        if (std::abs(y - f.toCanvasY(margins.top)) <= kMarginSlop) return RulerHit{RulerHitKind::marginTop, {}};
        if (std::abs(y - f.toCanvasY(f.pageHeight - margins.bottom)) <= kMarginSlop)
            return RulerHit{RulerHitKind::marginBottom, {}};
        return RulerHit{RulerHitKind::track, {}};
    }

    const double firstX = f.toCanvasX(firstLinePageX(indent, rtl, f.contentLeft, f.contentRight));
    const double hangX = f.toCanvasX(hangingPageX(indent, rtl, f.contentLeft, f.contentRight));
    const double rightX = f.toCanvasX(rightIndentPageX(indent, rtl, f.contentLeft, f.contentRight));
    // The indent markers share nearby x positions and are told apart by height. With no first-line
    // indent, y = 10 picks the first line, 12 the hanging marker and 16 the left indent. The left
    // indent must be tested before the hanging marker, whose range also covers y = 14 and below.
    if (nearX(x, firstX) && y <= 11) return RulerHit{RulerHitKind::firstLine, {}};
    if (nearX(x, hangX) && y >= 14) return RulerHit{RulerHitKind::leftIndent, {}};
    if (nearX(x, hangX) && y >= 8) return RulerHit{RulerHitKind::hanging, {}};
    if (nearX(x, rightX) && y >= 8) return RulerHit{RulerHitKind::rightIndent, {}};
    // Later stops are drawn over earlier ones, so the later one is the one the user sees and grabs.
    for (int i = static_cast<int>(tabs.size()) - 1; i >= 0; --i) {
        const double tabX =
            f.toCanvasX(tabPageX(tabs[static_cast<std::size_t>(i)], rtl, f.contentLeft, f.contentRight));
        if (nearX(x, tabX, kTabSlop)) return RulerHit{RulerHitKind::tab, i};
    }
    // Margins come after indents and tabs, so a marker standing on a margin takes the pointer
    // first. With no right indent and the content box ending at the right margin, y = 16 there
    // grabs the indent and y = 5 the margin.
    if (std::abs(x - f.toCanvasX(margins.left)) <= kMarginSlop) return RulerHit{RulerHitKind::marginLeft, {}};
    if (std::abs(x - f.toCanvasX(f.pageWidth - margins.right)) <= kMarginSlop)
        return RulerHit{RulerHitKind::marginRight, {}};
    return RulerHit{RulerHitKind::track, {}};
}

// The grid starts at the page edge, not at the content box: 100 pt is 22.2 steps and snaps to 22
// steps, which is 99 pt.
double WordRuler::snap(bool altHeld, double points) {
    if (altHeld) return points;
    return std::round(points / kSnapStep) * kSnapStep;
}

double WordRuler::tabPosition(bool rtl, double contentLeft, double contentRight, double points) {
    const double raw = rtl ? contentRight - points : points - contentLeft;
    // The inner max keeps the range valid when the box is empty or reversed, and the result is
    // then 0. In a box starting at 72, a pointer at 60 gives -12, which also becomes 0.
    return clampTo(raw, 0, std::max(0.0, contentRight - contentLeft));
}

WmlIndent WordRuler::applyIndentDrag(const WmlIndent& indent, RulerHitKind kind, bool rtl, double contentLeft,
                                     double contentRight, double pageWidth, double points) {
    // A page narrower than the minimum content width leaves no sensible indent to drag to.
    if (!(pageWidth >= 36)) return indent;
    // The page width test above keeps these bounds in order, as std::clamp requires. A column only
    // 20 pt wide is treated as 36 pt.
    const double width = std::clamp(contentRight - contentLeft, 36.0, pageWidth);
    // Both distances are mirrored here for right-to-left text, so applyDistances needs no
    // direction: s runs from the starting edge and e from the opposite one.
    const double fromOrigin = rtl ? contentRight - points : points - contentLeft;
    const double toFarEdge = rtl ? points - contentLeft : contentRight - points;
    return applyDistances(indent, kind, fromOrigin, toFarEdge, width);
}

WmlIndent WordRuler::applyDistances(const WmlIndent& indent, RulerHitKind kind, double s, double e, double width) {
    switch (kind) {
    case RulerHitKind::rightIndent: return indent.copyWith({.right = clampTo(e, 0, width - 24)});
    // Only the left value changes. The first-line and hanging values are relative to it, so the
    // first line moves along with the body, unlike in the hanging case.
    case RulerHitKind::leftIndent: return indent.copyWith({.left = clampTo(s, 0, width - 24)});
    case RulerHitKind::firstLine: {
        const double left = indent.left;
        // The bounds keep the first line between the content origin and 12 pt before the far edge.
        // With left 36, dragging to 18 gives -18, stored as hanging 18; dragging to 54 gives a
        // first-line indent of 18.
        const double v = clampTo(s - left, -left, width - left - 12);
        if (v >= 0) return indent.copyWith({.firstLine = v, .hanging = 0.0});
        return indent.copyWith({.firstLine = 0.0, .hanging = -v});
    }
    case RulerHitKind::hanging: {
        const double left = clampTo(s, 0, width - 24);
        // The first line keeps its own place while the body of the paragraph moves.
        const double firstLineAt = indent.left + indent.firstLine - indent.hanging;
        // The fixed first line is expressed again relative to the new left edge. With left 36 and
        // hanging 18 it stands at 18: dragging the body to 54 gives hanging 36, and dragging it to
        // 9 gives a first-line indent of 9.
        if (firstLineAt >= left)
            return indent.copyWith({.left = left, .firstLine = firstLineAt - left, .hanging = 0.0});
        return indent.copyWith({.left = left, .firstLine = 0.0, .hanging = left - firstLineAt});
    }
    default: return indent;
    }
}

WmlPageMargins WordRuler::applyMarginDrag(RulerHitKind kind, const WmlPageMargins& margins, double pageHeight,
                                          double points, double pageWidth) {
    // Each margin keeps kMinMargin; the text area between it and the opposite margin keeps
    // kMinTextArea. When the page cannot give both, the drag leaves the margin alone rather than
    // picking one of two broken answers.
    const auto bounded = [](double value, double hi) -> std::optional<double> {
        // The negated test also refuses a NaN limit.
        if (!(hi >= kMinMargin)) return std::nullopt;
        return clampTo(value, kMinMargin, hi);
    };
    std::optional<double> next;
    switch (kind) {
    case RulerHitKind::marginLeft:
        // The condition tests whether a value is present, not whether it is nonzero. On a 595.28
        // pt page with a right margin of 72 the limit is 451.28, so a drag to 500 stops there and
        // a drag to 10 gives 18.
        if ((next = bounded(points, pageWidth - margins.right - kMinTextArea))) return margins.copyWith({.left = next});
        break;
    case RulerHitKind::marginRight:
        // The pointer is measured from the left edge but the right margin from the right edge, so
        // the distance is turned around before it is limited. The bottom margin does the same with
        // the page height.
        if ((next = bounded(pageWidth - points, pageWidth - margins.left - kMinTextArea)))
            return margins.copyWith({.right = next});
        break;
    case RulerHitKind::marginTop:
        if ((next = bounded(points, pageHeight - margins.bottom - kMinTextArea)))
            return margins.copyWith({.top = next});
        break;
    case RulerHitKind::marginBottom:
        if ((next = bounded(pageHeight - points, pageHeight - margins.top - kMinTextArea)))
            return margins.copyWith({.bottom = next});
        break;
    default: break;
    }
    return margins;
}

QString WordRuler::inchLabel(double points) {
    // QString::number ignores the user's locale, so the decimal separator is always a point. Two
    // decimals cannot show every snap step: 4.5 pt reads as 0.06.
    return QString::number(points / 72.0, 'f', 2) + QLatin1Char('"');
}

std::pair<std::optional<double>, std::optional<double>> WordRuler::guideLocal(const std::optional<RulerHit>& hit,
                                                                              const WmlIndent& indent,
                                                                              const WmlPageMargins& margins, bool rtl,
                                                                              std::span<const WmlTabStop> tabs,
                                                                              const WordRulerFrame& f) {
    if (!hit) return {};
    const auto vertical = [&](double pagePoints) {
        return std::pair<std::optional<double>, std::optional<double>>{f.toCanvasX(pagePoints), std::nullopt};
    };
    const auto horizontal = [&](double pagePoints) {
        return std::pair<std::optional<double>, std::optional<double>>{std::nullopt, f.toCanvasY(pagePoints)};
    };
    switch (hit->kind) {
    case RulerHitKind::firstLine: return vertical(firstLinePageX(indent, rtl, f.contentLeft, f.contentRight));
    case RulerHitKind::hanging:
    // Both kinds sit at the left indent's position and differ only in what a drag changes, so they
    // share one guide.
    case RulerHitKind::leftIndent: return vertical(hangingPageX(indent, rtl, f.contentLeft, f.contentRight));
    case RulerHitKind::rightIndent: return vertical(rightIndentPageX(indent, rtl, f.contentLeft, f.contentRight));
    case RulerHitKind::tab:
        if (!hit->tabIndex || *hit->tabIndex < 0 || *hit->tabIndex >= static_cast<int>(tabs.size())) return {};
        return vertical(tabPageX(tabs[static_cast<std::size_t>(*hit->tabIndex)], rtl, f.contentLeft, f.contentRight));
    case RulerHitKind::marginLeft: return vertical(margins.left);
    case RulerHitKind::marginRight: return vertical(f.pageWidth - margins.right);
    case RulerHitKind::marginTop: return horizontal(margins.top);
    case RulerHitKind::marginBottom: return horizontal(f.pageHeight - margins.bottom);
    case RulerHitKind::track: return {};
    }
    return {};
}

// The first match wins: a selected frame, the focus line, a table cell, an unselected frame, a
// text column, then the page between its margins. The focus line's extent is used as it is, while
// frames and cells are narrowed by their insets.
std::pair<double, double> WordRuler::paragraphContentBox(const WordRulerContentInputs& in) {
    constexpr double kFrameInset = 8;
    constexpr double kCellInset = 5.4;
    if (in.frame && in.frameSelected && in.frame->second > 12)
        return {in.frame->first + kFrameInset, in.frame->first + in.frame->second - kFrameInset};
    if (in.focusOriginX && in.focusMaxWidth > 0) return {*in.focusOriginX, *in.focusOriginX + in.focusMaxWidth};
    if (in.cell && in.cell->second > 12)
        return {in.cell->first + kCellInset, in.cell->first + in.cell->second - kCellInset};
    if (in.frame && in.frame->second > 12)
        return {in.frame->first + kFrameInset, in.frame->first + in.frame->second - kFrameInset};
    if (std::max(1, in.columnCount) > 1 && in.columnWidth > 0) {
        // With a left margin of 72, columns of 200 and spacing of 20, column index 1 runs from 292
        // to 492. A column count of zero or less counts as one column and falls through to the
        // page margins.
        const double c = in.margins.left + in.columnIndex * (in.columnWidth + in.columnSpacing);
        return {c, c + in.columnWidth};
    }
    return {in.margins.left, in.pageWidth - in.margins.right};
}

// The result points at the caller's own line or into its span, so it lasts only as long as they
// do. It is null when there is neither a caret line nor a line on the page.
const LaidOutLine* WordRuler::pickFocusLine(int pageIndex, const LaidOutLine* caretLine,
                                            std::span<const LaidOutLine> pageLines) {
    if (caretLine && caretLine->pageIndex == pageIndex && caretLine->maxWidth > 0) return caretLine;
    for (const LaidOutLine& line : pageLines)
        if (line.maxWidth > 0) return &line;
    if (pageLines.empty()) return caretLine;
    return &pageLines.front();
}

} // namespace kivo
