/*
 * Finds what lies under a point on the Word canvas: pages, text lines, cells, pictures, frames,
 * equations, links, comments and table controls. A query normally starts with hitPage, which turns
 * a canvas point into a page index and a point in page units; pageAt then yields the page that the
 * other lookups search. Lines are chosen by a distance score and nested boxes by smallest area,
 * while table lookups work on geometry derived from the page on each call. Returned line and box
 * pointers point into the current layout, so a caller that runs callbacks while using them must
 * hold that layout.
 */
#include "office_editor/editor_word/render_word_canvas.h"

#include "office_engine/base/text_trim.h"
#include "office_engine/word/word_table.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kivo {

namespace {

// Distance from a value to a range, 0 inside.
double gap(double v, double lo, double hi) {
    return v < lo ? lo - v : (v > hi ? v - hi : 0);
}

// The score of `_lineAt` and `_nearestChromeLine`: rows first, then columns. A line's hit width is
// at least 8 pt, so an empty line can be reached.
double lineScore(const LaidOutLine& line, QPointF p, bool* inside) {
    const double width = std::max(line.width, 8.0);
    const double dy = gap(p.y(), line.y, line.y + line.height);
    const double dx = gap(p.x(), line.x, line.x + width);
    *inside = dx == 0 && dy == 0;
    // One point of vertical distance weighs as much as 10000 points sideways. A line level with
    // the pointer but 500 to its side scores 500 and beats a line directly above that is 1 away
    // and scores 10000.
    return dy * 10000 + dx;
}

// The candidate with the lowest score; one containing the point wins at once.
template <typename Lines, typename Accept>
const LaidOutLine* bestLine(const Lines& lines, QPointF p, Accept accept) {
    const LaidOutLine* best = nullptr;
    double bestScore = std::numeric_limits<double>::infinity();
    for (const LaidOutLine& line : lines) {
        if (!accept(line)) continue;
        bool inside = false;
        const double score = lineScore(line, p, &inside);
        if (inside) return &line;
        // The strict comparison keeps the earlier line on equal scores. The result is null when no
        // line is accepted, and otherwise points into the caller's container.
        if (score < bestScore) {
            bestScore = score;
            best = &line;
        }
    }
    return best;
}

// The containing box with the smallest area, the first on ties.
template <typename Accept>
const LaidOutBox* smallestBox(const LaidOutPage& page, QPointF p, Accept accept) {
    // Cells of a nested table lie inside a cell of the outer table, so both contain the point. The
    // smaller area picks the innermost one.
    const LaidOutBox* best = nullptr;
    double bestArea = std::numeric_limits<double>::infinity();
    for (const LaidOutBox& box : page.boxes) {
        if (!accept(box) || !RenderWordCanvas::boxContains(box, p)) continue;
        const double area = box.width * box.height;
        if (area < bestArea) {
            bestArea = area;
            best = &box;
        }
    }
    return best;
}

bool holdsParagraph(const LaidOutBox& box, int paragraph) {
    if (!box.paragraphIndex) return false;
    // Both ends are inclusive. A box from paragraph 5 to 7 holds 5, 6 and 7; without an end it
    // holds just its own paragraph.
    return paragraph >= *box.paragraphIndex && paragraph <= box.paragraphEnd.value_or(*box.paragraphIndex);
}

} // namespace

WordPageHit RenderWordCanvas::hitPage(QPointF canvasPoint) const {
    const double z = pageScale();
    const QPointF pan = props_.viewport ? props_.viewport->offset : QPointF();
    // windowForPagePoint is the inverse of this mapping. Scale, pan, left margin and page gaps
    // must be treated the same way in both, or zooming would drift away from the pointer.
    const double x = (canvasPoint.x() + pan.x() - pageLeftPx()) / z;
    const double contentY = canvasPoint.y() + pan.y();
    const LaidOutDocument* d = laid();
    // Without pages the answer is still page 0. pageAt(0) then returns null, and that is where
    // callers stop.
    if (!d || d->pages.empty()) return {0, QPointF(x, (contentY - kTopGap) / z)};
    // The nearest page: the one whose band (grown by 8 pt) holds the point, else, in a gap, the
    // nearer neighbour, and below the last page the last page.
    double top = kTopGap;
    double previousBottom = 0;
    for (size_t i = 0; i < d->pages.size(); ++i) {
        const LaidOutPage& page = *d->pages[i];
        const double y = (contentY - top) / z;
        // The point may lie slightly outside the page, so y can be negative or exceed the page
        // height. Callers must not assume that it is within the page.
        if (y >= -8 && y <= page.height + 8) return {int(i), QPointF(x, y)};
        if (y < -8) {
            if (i == 0) return {0, QPointF(x, y)};
            // Reached only in a gap too wide for the 8 pt margins to cover. At scale 1, with one
            // page ending at 1000 and the next starting at 1040, a point at 1015 is 15 from the
            // first and 25 from the second, so it goes to the first with y 15 below its end. Ties
            // also go to the earlier page.
            const double toPrevious = contentY - previousBottom;
            const double toThis = top - contentY;
            if (toPrevious <= toThis) {
                const double previousTop = previousBottom - d->pages[i - 1]->height * z;
                return {int(i - 1), QPointF(x, (contentY - previousTop) / z)};
            }
            return {int(i), QPointF(x, y)};
        }
        previousBottom = top + page.height * z;
        top = previousBottom + kPageGap;
    }
    // The loop has left previousBottom at the lower edge of the last page, so its top is recovered
    // from there rather than from top, which already includes another gap.
    const double lastTop = previousBottom - d->pages.back()->height * z;
    return {int(d->pages.size()) - 1, QPointF(x, (contentY - lastTop) / z)};
}

const LaidOutPage* RenderWordCanvas::pageAt(int index) const {
    const LaidOutDocument* d = laid();
    // The sign is tested before the cast to size_t, since a negative index would turn into a huge
    // one. The page belongs to the layout, and the pointer is only good while that layout lives.
    if (!d || index < 0 || size_t(index) >= d->pages.size()) return nullptr;
    return d->pages[size_t(index)].get();
}

const LaidOutLine* RenderWordCanvas::lineAt(const LaidOutPage& page, QPointF p) const {
    // Inside a cell only that cell's lines compete, so a click in a short cell cannot land in a
    // taller neighbour. If the cell has no line the result is null, and placeCaret then falls back
    // to the cell's first paragraph.
    if (const LaidOutBox* cell = cellAt(page, p)) {
        return bestLine(page.lines, p, [&](const LaidOutLine& line) {
            if (cell->paragraphIndex) return holdsParagraph(*cell, line.paragraphIndex);
            // A cell without a paragraph range is matched by the left end of the line alone, with
            // 1 pt of slack on its left side.
            return line.x >= cell->x - 1 && line.x <= cell->x + cell->width;
        });
    }
    if (const LaidOutLine* line =
            bestLine(page.lines, p, [&](const LaidOutLine& l) { return p.y() >= l.y && p.y() <= l.y + l.height; }))
        return line;
    // No line spans the point: the best-scored body line of the page by the same score.
    return bestLine(page.lines, p, [](const LaidOutLine&) { return true; });
}

bool RenderWordCanvas::boxContains(const LaidOutBox& box, QPointF p, double pad) {
    // All four edges count as inside, so a point on the shared edge of two cells lies in both.
    // smallestBox then settles which one is used.
    return p.x() >= box.x - pad && p.x() <= box.x + box.width + pad && p.y() >= box.y - pad &&
           p.y() <= box.y + box.height + pad;
}

const LaidOutBox* RenderWordCanvas::cellAt(const LaidOutPage& page, QPointF p) const {
    return smallestBox(page, p, [](const LaidOutBox& b) { return b.kind == LaidOutBoxKind::tableCell; });
}

const LaidOutBox* RenderWordCanvas::visualAt(const LaidOutPage& page, QPointF p) const {
    return smallestBox(page, p, [](const LaidOutBox& b) { return b.kind != LaidOutBoxKind::tableCell && b.visual; });
}

const LaidOutBox* RenderWordCanvas::frameAt(const LaidOutPage& page, QPointF p) const {
    return smallestBox(page, p, [](const LaidOutBox& b) { return b.kind == LaidOutBoxKind::frame && b.frame; });
}

const LaidOutBox* RenderWordCanvas::equationAt(const LaidOutPage& page, QPointF p) const {
    // The first matching equation in box order wins, with 4 pt of slack around it. Unlike the
    // picture and frame lookups, area plays no part.
    for (const LaidOutBox& box : page.boxes)
        if (box.kind == LaidOutBoxKind::equation && box.equation && boxContains(box, p, 4)) return &box;
    return nullptr;
}

std::optional<int> RenderWordCanvas::tocTargetAt(const LaidOutPage& page, QPointF p) const {
    // Searches from the back, so where padded entries overlap, the one later in the page's box
    // list wins.
    for (auto it = page.boxes.rbegin(); it != page.boxes.rend(); ++it)
        if (it->kind == LaidOutBoxKind::tocEntry && it->paragraphIndex && boxContains(*it, p, 3))
            return it->paragraphIndex;
    return std::nullopt;
}

std::shared_ptr<WmlHyperlink> RenderWordCanvas::linkAt(const LaidOutPage& page, QPointF p) const {
    // A contents entry has no hyperlink of its own, so one is built on each call. Its anchor is
    // the target paragraph's bookmark name or, lacking that, its trimmed text. An index outside
    // the body story falls through to the ordinary links.
    if (auto target = tocTargetAt(page, p)) {
        const auto& paragraphs = bodyStory();
        if (*target >= 0 && size_t(*target) < paragraphs.size()) {
            const WmlParagraph& paragraph = *paragraphs[size_t(*target)];
            auto link = std::make_shared<WmlHyperlink>();
            if (paragraph.properties && paragraph.properties->bookmarkName)
                link->anchor = *paragraph.properties->bookmarkName;
            else
                link->anchor = trim16(paragraph.text());
            return link;
        }
    }
    for (const auto* lines : {&page.headerLines, &page.lines, &page.footerLines}) {
        for (const LaidOutLine& line : *lines) {
            // A link on the whole line accepts points up to 4 pt beside and 2 pt above or below
            // it. Links on single glyphs get the same vertical slack but must be hit exactly in x,
            // so that adjoining text does not trigger them.
            if (line.hyperlink &&
                containsClosed(QRectF(line.x, line.y, line.width, line.height).adjusted(-4, -2, 4, 2), p))
                return line.hyperlink;
            if (p.y() < line.y - 2 || p.y() > line.y + line.height + 2) continue;
            for (const LaidOutGlyph& glyph : line.glyphs)
                if (glyph.hyperlink && p.x() >= glyph.x && p.x() <= glyph.x + glyph.advance) return glyph.hyperlink;
        }
    }
    return nullptr;
}

std::optional<int> RenderWordCanvas::commentIdAt(const LaidOutPage& page, QPointF p) const {
    for (const auto* lines : {&page.headerLines, &page.lines, &page.footerLines}) {
        for (const LaidOutLine& line : *lines) {
            if (p.y() < line.y - 2 || p.y() > line.y + line.height + 2) continue;
            // Where comments overlap on a glyph, the last id in its list wins: ids 3 and 7 give 7.
            for (const LaidOutGlyph& glyph : line.glyphs)
                if (!glyph.commentIds.empty() && p.x() >= glyph.x - 2 && p.x() <= glyph.x + glyph.advance + 2)
                    return glyph.commentIds.back();
        }
    }
    return std::nullopt;
}

std::optional<bool> RenderWordCanvas::chromeHit(const LaidOutPage& page, QPointF p) const {
    auto inBand = [&](const LaidOutBand& band) {
        return p.x() >= 0 && p.x() <= band.width && p.y() >= band.y && p.y() <= band.y + band.height;
    };
    // True stands for the footer, false for the header and an empty result for neither. Callers
    // must therefore test the optional before its value, because a header hit is an engaged false.
    if (inBand(page.footerBand)) return true;
    if (inBand(page.headerBand)) return false;
    return std::nullopt;
}

const LaidOutLine* RenderWordCanvas::nearestChromeLine(const std::vector<LaidOutLine>& lines, QPointF p) {
    return bestLine(lines, p, [](const LaidOutLine&) { return true; });
}

std::optional<WordTableGeom> RenderWordCanvas::tableHandleAt(const LaidOutPage& page, QPointF p) const {
    for (WordTableGeom& geom : WordTableGeom::tablesOn(page))
        if (containsHalfOpen(geom.handleRect().adjusted(-8, -8, 8, 8), p)) return std::move(geom);
    return std::nullopt;
}

std::optional<WordTableEdge> RenderWordCanvas::tableEdgeAt(const LaidOutPage& page, QPointF p) const {
    if (props_.mode() != OfficeInteractionMode::editing) return std::nullopt;
    for (const WordTableGeom& geom : WordTableGeom::tablesOn(page)) {
        // The bounds grow by the same 5 pt as the edge tolerance, so the right and bottom borders
        // can also be grabbed from just outside the table.
        if (!containsHalfOpen(geom.bounds.adjusted(-5, -5, 5, 5), p)) continue;
        const WmlTable& table = *geom.table;
        // Boundary j closes column j - 1. Starting at 1 leaves out the table's left border, and
        // the row loop leaves out the top one. Columns are tried first, so at a crossing of both
        // the column edge wins.
        for (int j = 1; j <= geom.colCount(); ++j) {
            if (std::abs(p.x() - geom.colBoundary(j)) > 5) continue;
            // The stored grid width is the starting size for the drag. Only when the grid is too
            // short is the laid-out width used, clamped to the range that dragTableEdge allows.
            const double size = size_t(j - 1) < table.grid.size()
                                    ? table.grid[size_t(j - 1)]
                                    : std::clamp(geom.colBoundary(j) - geom.colBoundary(j - 1), 24.0, 900.0);
            return WordTableEdge{true, j - 1, size, geom.table};
        }
        for (int k = 1; k <= geom.rowCount(); ++k) {
            if (std::abs(p.y() - geom.rowBoundary(k)) > 5) continue;
            // Used only when the geometry has more rows than the table record. Otherwise the size
            // is the row's own height or, if none is set, the height it was laid out with.
            double size = 24;
            if (size_t(k - 1) < table.rows.size()) {
                const auto& row = table.rows[size_t(k - 1)];
                size = row->height.value_or(geom.rowBoundary(k) - geom.rowBoundary(k - 1));
            }
            return WordTableEdge{false, k - 1, size, geom.table};
        }
    }
    return std::nullopt;
}

std::optional<WordTableInsertHit> RenderWordCanvas::insertHitAt(const LaidOutPage& page, QPointF p) const {
    if (props_.mode() != OfficeInteractionMode::editing) return std::nullopt;
    for (const WordTableGeom& geom : WordTableGeom::tablesOn(page)) {
        auto hit = WordTableChrome::nearestInsertHit(geom, p);
        // A press must land within 6 pt of the control itself. If the nearest one of this table is
        // too far away, the search goes on with the next table.
        if (hit && containsHalfOpen(hit->rect.adjusted(-6, -6, 6, 6), p)) return hit;
    }
    return std::nullopt;
}

std::optional<WordTableInsertHit> RenderWordCanvas::insertHoverAt(const LaidOutPage& page, QPointF p) const {
    if (props_.mode() != OfficeInteractionMode::editing) return std::nullopt;
    // Unlike insertHitAt, this does not ask how close the control's rectangle is: the first table
    // with a candidate answers, so hovering can react before a press would.
    for (const WordTableGeom& geom : WordTableGeom::tablesOn(page))
        if (auto hit = WordTableChrome::nearestInsertHit(geom, p)) return hit;
    return std::nullopt;
}

std::optional<WordTableBandHit> RenderWordCanvas::tableBandAt(const LaidOutPage& page, QPointF p) const {
    // There is no mode test here, so rows and columns can be selected in selecting mode too, where
    // edges and insert controls are off.
    return WordTableChrome::bandAt(WordTableGeom::tablesOn(page), p);
}

const LaidOutBox* RenderWordCanvas::selectedVisualBoxOn(int pageIndex) const {
    const LaidOutPage* page = pageAt(pageIndex);
    // The selected visual must be checked for null before the search, since a box without a visual
    // would otherwise equal an empty selection. Boxes match by identity of the record, not by its
    // content.
    if (!page || !props_.selectedVisual || !props_.selectedVisual->visual) return nullptr;
    for (const LaidOutBox& box : page->boxes)
        if (box.visual == props_.selectedVisual->visual) return &box;
    return nullptr;
}

const LaidOutBox* RenderWordCanvas::selectedFrameBoxOn(int pageIndex) const {
    const LaidOutPage* page = pageAt(pageIndex);
    if (!page || !props_.selectedFrame) return nullptr;
    for (const LaidOutBox& box : page->boxes)
        if (box.frame == props_.selectedFrame) return &box;
    return nullptr;
}

const LaidOutBox* RenderWordCanvas::selectedVisualBox() const {
    const LaidOutDocument* d = laid();
    if (!d) return nullptr;
    // Pages are searched in order and the first box wins, should the same record appear more than
    // once.
    for (size_t i = 0; i < d->pages.size(); ++i)
        if (const LaidOutBox* box = selectedVisualBoxOn(int(i))) return box;
    return nullptr;
}

const LaidOutBox* RenderWordCanvas::cellForLine(const LaidOutPage& page, const LaidOutLine& line) const {
    const LaidOutBox* best = nullptr;
    double bestArea = std::numeric_limits<double>::infinity();
    for (const LaidOutBox& box : page.boxes) {
        if (box.kind != LaidOutBoxKind::tableCell) continue;
        // Uses the same rule as lineAt, the paragraph range first and the line's x position as
        // fallback, but starts from a line instead of a point.
        const bool holds = box.paragraphIndex ? holdsParagraph(box, line.paragraphIndex)
                                              : line.x >= box.x - 1 && line.x <= box.x + box.width;
        if (!holds) continue;
        const double area = box.width * box.height;
        if (area < bestArea) {
            bestArea = area;
            best = &box;
        }
    }
    return best;
}

bool RenderWordCanvas::cellSelected(const LaidOutBox& box) const {
    if (box.table && box.table == props_.selectedTable) return true;
    // When the selected band belongs to this box's table, the band alone decides. The text
    // selection below is not consulted for such a cell.
    if (props_.selectedTableBand && box.table && box.table == props_.selectedTableBand->table)
        return WordTableChrome::boxInBand(box, *props_.selectedTableBand);
    if (!box.paragraphIndex || !props_.caret || props_.caret->collapsed()) return false;
    const CaretEngine& c = *props_.caret;
    const int lo = std::min(c.paragraph, c.anchorParagraph);
    const int hi = std::max(c.paragraph, c.anchorParagraph);
    const int first = *box.paragraphIndex;
    const int last = box.paragraphEnd.value_or(first);
    // Two inclusive ranges overlap when each starts no later than the other ends. A cell with
    // paragraphs 4 to 6 and a selection from 6 to 9 gives 4 <= 9 and 6 >= 6, so the cell counts as
    // selected even if the selection touches only part of paragraph 6.
    return first <= hi && last >= lo;
}

} // namespace kivo
