/*
 * Turns a worksheet's row and column positions, together with one frame's size, scale and pan,
 * into rectangles in the grid's local px. The constructor settles the scale, the frozen counts and
 * the frozen sizes; pane edges and line positions derive from those, and cells, merges, ranges,
 * drawings and insert handles build on colLeft and rowTopY. A line lies at header offset + sheet
 * position × scale − pan, with the pan dropped for frozen lines and the x axis reversed on
 * right-to-left sheets. The frozen sizes are kept from construction while line positions are read
 * from the sheet on each call, so resizing a frozen line calls for a new geometry.
 */
#include "office_editor/editor_sheet/sheet_grid_geometry.h"

#include "office_engine/sheet/model/sml_worksheet.h"

#include <algorithm>
#include <cmath>

namespace kivo {

using sheet::kMaxCol;
using sheet::kMaxRow;
using sheet::SmlDrawing;
using sheet::SmlMerge;
using sheet::SmlRange;

namespace {

// A rectangle from its edges; nothing when it has no area, so panes squeezed out by frozen
// lines wider than the box paint and hit nothing.
QRectF span(double left, double top, double right, double bottom) {
    // Written as negated comparisons so that a NaN edge also gives the empty rectangle.
    if (!(right > left) || !(bottom > top)) return {};
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// The first line in first..last + 1 whose leading edge reaches the limit, or last + 1.
template <typename Edge>
int32_t firstLineReaching(int32_t first, int32_t last, double limit, Edge&& edge) {
    int64_t lo = first, hi = int64_t(last) + 1;
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (edge(mid) >= limit)
            hi = mid;
        else
            lo = mid + 1;
    }
    return int32_t(lo);
}

} // namespace

SheetGridGeometry::SheetGridGeometry(const sheet::SmlWorksheet& sheet, const Frame& frame)
    : sheet_(sheet), frame_(frame), mirrored_(sheet.rightToLeft) {
    // A zero, negative, NaN or infinite scale becomes 1, because later methods divide by it. This
    // must come before the frozen sizes below, which are multiplied by it.
    if (!(frame_.scale > 0) || !std::isfinite(frame_.scale)) frame_.scale = 1;
    // These are counts, so the upper bound is one more than the highest index. A count also serves
    // as the index of the first scrolling line, which is how fr_ and fc_ are compared below.
    fr_ = std::clamp(frame.frozenRows >= 1 ? frame.frozenRows : sheet.frozenRows, 0, kMaxRow + 1);
    fc_ = std::clamp(frame.frozenColumns >= 1 ? frame.frozenColumns : sheet.frozenCols, 0, kMaxCol + 1);
    frozenW_ = sheet.columnLeft(fc_) * frame_.scale;
    frozenH_ = sheet.rowTop(fr_) * frame_.scale;
}

// Starts at 0 rather than under the formula bar, so it also covers the corner box.
QRectF SheetGridGeometry::rowHeaderStrip() const {
    return span(rowHeadLeft(), 0, rowHeadLeft() + kRowHeaderWidth, height());
}

QRectF SheetGridGeometry::columnHeaderStrip() const {
    return span(0, barHeight(), width(), barHeight() + kColumnHeaderHeight);
}

QRectF SheetGridGeometry::cornerBox() const {
    return span(rowHeadLeft(), barHeight(), rowHeadLeft() + kRowHeaderWidth, barHeight() + kColumnHeaderHeight);
}

// Mirrored sheets keep the row headers at the right, with the frozen columns just left of them. At
// width 1000 and a frozen width of 100, the frozen pane runs from 872 to 972 and the scrolling
// pane from 0 to 872.
double SheetGridGeometry::frozenXLeft() const {
    return mirrored_ ? width() - kRowHeaderWidth - frozenW_ : kRowHeaderWidth;
}

double SheetGridGeometry::scrollXLeft() const {
    return mirrored_ ? 0 : kRowHeaderWidth + frozenW_;
}

double SheetGridGeometry::scrollXRight() const {
    return mirrored_ ? width() - kRowHeaderWidth - frozenW_ : width();
}

QRectF SheetGridGeometry::frozenCornerRect() const {
    return span(frozenXLeft(), frozenYTop(), frozenXRight(), scrollYTop());
}

QRectF SheetGridGeometry::frozenRowScrollRect() const {
    return span(scrollXLeft(), frozenYTop(), scrollXRight(), scrollYTop());
}

QRectF SheetGridGeometry::frozenColBand() const {
    return span(frozenXLeft(), scrollYTop(), frozenXRight(), height());
}

QRectF SheetGridGeometry::unfrozenRect() const {
    return span(scrollXLeft(), scrollYTop(), scrollXRight(), height());
}

QRectF SheetGridGeometry::scrollColHeaderRect() const {
    return span(scrollXLeft(), barHeight(), scrollXRight(), barHeight() + kColumnHeaderHeight);
}

QRectF SheetGridGeometry::frozenColHeaderRect() const {
    return span(frozenXLeft(), barHeight(), frozenXRight(), barHeight() + kColumnHeaderHeight);
}

QRectF SheetGridGeometry::scrollRowHeaderRect() const {
    return span(rowHeadLeft(), scrollYTop(), rowHeadLeft() + kRowHeaderWidth, height());
}

double SheetGridGeometry::colLeft(int32_t col) const {
    const bool scrolls = col >= fc_;
    // Mirrored columns grow leftwards, so a column's left edge on screen is its far edge in the
    // sheet, which is where the next column starts. With width 1000, 64 px columns, scale 1 and no
    // pan, column 0 starts at 1000 - 28 - 64 = 908. The pan is added here because scrolling
    // forward moves the columns right.
    if (mirrored_)
        return width() - kRowHeaderWidth - sheet_.columnLeft(int64_t(col) + 1) * scale() + (scrolls ? pan().x() : 0);
    return kRowHeaderWidth + sheet_.columnLeft(col) * scale() - (scrolls ? pan().x() : 0);
}

double SheetGridGeometry::rowTopY(int32_t row) const {
    return barHeight() + kColumnHeaderHeight + sheet_.rowTop(row) * scale() - (row >= fr_ ? pan().y() : 0);
}

double SheetGridGeometry::colWidthAt(int32_t col) const {
    return sheet_.columnWidth(col) * scale();
}

double SheetGridGeometry::rowHeightAt(int32_t row) const {
    return sheet_.rowHeightAt(row) * scale();
}

QRectF SheetGridGeometry::cellRect(int32_t col, int32_t row) const {
    return QRectF(colLeft(col), rowTopY(row), colWidthAt(col), rowHeightAt(row));
}

// Uniting the two corner cells also works on mirrored sheets, where the first column lies to the
// right of the last.
QRectF SheetGridGeometry::fullMergeRect(const SmlMerge& merge) const {
    return cellRect(merge.firstCol, merge.firstRow).united(cellRect(merge.lastCol, merge.lastRow));
}

QRectF SheetGridGeometry::displayRect(int32_t col, int32_t row) const {
    if (const SmlMerge* m = sheet_.mergeAt(col, row)) return fullMergeRect(*m);
    return cellRect(col, row);
}

QRectF SheetGridGeometry::rangeRect(const SmlRange& range) const {
    return cellRect(range.minCol(), range.minRow()).united(cellRect(range.maxCol(), range.maxRow()));
}

QRectF SheetGridGeometry::drawingRect(const SmlDrawing& d) const {
    // A drawing without a visual gets a zero size, so its rectangle is empty and can't be hit.
    const double w = d.visual ? d.visual->width : 0;
    const double h = d.visual ? d.visual->height : 0;
    return QRectF(colLeft(d.anchorCol) + d.colOffset * scale(), rowTopY(d.anchorRow) + d.rowOffset * scale(),
                  w * scale(), h * scale());
}

// The anchor cell alone decides, so a drawing that reaches over a frozen border is still confined
// to one pane.
QRectF SheetGridGeometry::drawingPane(const SmlDrawing& d) const {
    const bool scrollCol = d.anchorCol >= fc_;
    const bool scrollRow = d.anchorRow >= fr_;
    if (scrollCol && scrollRow) return unfrozenRect();
    if (scrollCol) return frozenRowScrollRect();
    if (scrollRow) return frozenColBand();
    return frozenCornerRect();
}

// Dividing by the scale gives unscaled sheet px. At x 128, pan 50 and scale 2, an unmirrored sheet
// gives (50 + 100) / 2 = 75. The pan is added even over frozen columns, so use this for scrolling
// positions.
double SheetGridGeometry::contentX(double x) const {
    return (pan().x() + (mirrored_ ? width() - kRowHeaderWidth - x : x - kRowHeaderWidth)) / scale();
}

double SheetGridGeometry::contentY(double y) const {
    return (y - barHeight() - kColumnHeaderHeight + pan().y()) / scale();
}

// The frozen width is not added, so with frozen columns the range can begin at a column that lies
// beneath the frozen pane.
int32_t SheetGridGeometry::firstVisibleCol() const {
    return std::clamp(sheet_.columnAt(pan().x() / scale()), 0, kMaxCol);
}

int32_t SheetGridGeometry::firstVisibleRow() const {
    return std::clamp(sheet_.rowAt(pan().y() / scale()), 0, kMaxRow);
}

int32_t SheetGridGeometry::lastVisibleCol(int32_t first) const {
    // Keeps first + 1 within kMaxCol + 1, since std::clamp at the end needs ordered bounds.
    first = std::clamp(first, 0, kMaxCol);
    // The header width is not subtracted and 8 px are added, so the range runs slightly past the
    // view. With pan 100, width 800 and 64 px columns at scale 1, the limit is 908 and the end is
    // 15, whose left edge is 960.
    const double limit = pan().x() + width() + 8;
    const int32_t end =
        firstLineReaching(first, kMaxCol, limit, [&](int64_t i) { return sheet_.columnLeft(i) * scale(); });
    return std::clamp(end, first + 1, kMaxCol + 1);
}

int32_t SheetGridGeometry::lastVisibleRow(int32_t first) const {
    first = std::clamp(first, 0, kMaxRow);
    const double limit = pan().y() + height() + 8;
    const int32_t end = firstLineReaching(first, kMaxRow, limit, [&](int64_t i) { return sheet_.rowTop(i) * scale(); });
    return std::clamp(end, first + 1, kMaxRow + 1);
}

int32_t SheetGridGeometry::frozenColEnd() const {
    // Without this exit the clamp below would get a lower bound of 1 above an upper bound of 0,
    // which is undefined.
    if (fc_ == 0) return 0;
    // The limit leaves out the pan because frozen columns do not scroll.
    const int32_t end =
        firstLineReaching(0, kMaxCol, width() + 8, [&](int64_t i) { return sheet_.columnLeft(i) * scale(); });
    return std::clamp(end, 1, fc_);
}

int32_t SheetGridGeometry::frozenRowEnd() const {
    if (fr_ == 0) return 0;
    const int32_t end =
        firstLineReaching(0, kMaxRow, height() + 8, [&](int64_t i) { return sheet_.rowTop(i) * scale(); });
    return std::clamp(end, 1, fr_);
}

std::vector<SheetGridGeometry::InsertHit> SheetGridGeometry::insertHits(bool editing) const {
    std::vector<InsertHit> hits;
    if (!editing) return hits;
    const double half = kInsertHandleSize / 2;
    auto around = [&](double cx, double cy) {
        return QRectF(cx - half, cy - half, kInsertHandleSize, kInsertHandleSize);
    };
    const int32_t firstCol = firstVisibleCol();
    // The exclusive end is used as an inclusive one here, so one further line gets a handle,
    // capped at the sheet's last column.
    const int32_t endCol = std::min(lastVisibleCol(firstCol), kMaxCol);
    for (int32_t col = firstCol; col <= endCol; ++col) {
        // The handle sits on the trailing edge, which is the left one on mirrored sheets.
        const double edge = mirrored_ ? colLeft(col) : colLeft(col) + colWidthAt(col);
        hits.push_back({true, col + 1, around(edge, barHeight() + 2)});
    }
    // Row handles sit 2 px outside the outer edge of the row-header strip on either side.
    const double rowX = mirrored_ ? width() + 2 : -2;
    const int32_t firstRow = firstVisibleRow();
    const int32_t endRow = std::min(lastVisibleRow(firstRow), kMaxRow);
    for (int32_t row = firstRow; row <= endRow; ++row)
        hits.push_back({false, row + 1, around(rowX, rowTopY(row) + rowHeightAt(row))});
    return hits;
}

// Stops one track thickness above the bottom, which leaves that strip to the horizontal track and
// keeps the two from overlapping.
QRectF SheetGridGeometry::vTrack() const {
    return span(width() - kTrackThickness, barHeight() + kColumnHeaderHeight, width(), height() - kTrackThickness);
}

QRectF SheetGridGeometry::hTrack() const {
    return mirrored_ ? span(kTrackThickness, height() - kTrackThickness, width(), height())
                     : span(0, height() - kTrackThickness, width() - kTrackThickness, height());
}

namespace {

// Length and start of a thumb along a track. A track shorter than the smallest thumb is filled
// rather than overrun; the start stays on the track even before the pan has been clamped.
std::pair<double, double> thumbSpan(double trackStart, double track, double view, double content, double pan) {
    // The lower bound is cut to the track so the clamp stays ordered on very short tracks. A track
    // of 400, view 500 and content 2000 give a length of 100. Pan 750 is half of the 1500
    // overflow, so the thumb starts 150 px along the track. Empty content skips the division and
    // fills the track.
    const double length =
        content > 0 ? std::clamp(track * view / content, std::min(SheetGridGeometry::kThumbMinLength, track), track)
                    : track;
    const double overflow = std::max(0.0, content - view);
    const double fraction = overflow > 0 ? std::clamp(pan / overflow, 0.0, 1.0) : 0.0;
    return {trackStart + (track - length) * fraction, length};
}

} // namespace

QRectF SheetGridGeometry::hThumb(QSizeF content) const {
    const QRectF track = hTrack();
    if (track.isEmpty()) return {};
    const auto [start, length] = thumbSpan(track.left(), track.width(), width(), content.width(), pan().x());
    // The 2 px inset centres the 8 px thumb in the 12 px track.
    return QRectF(start, track.top() + 2, length, kThumbThickness);
}

QRectF SheetGridGeometry::vThumb(QSizeF content) const {
    const QRectF track = vTrack();
    if (track.isEmpty()) return {};
    const auto [start, length] = thumbSpan(track.top(), track.height(), height(), content.height(), pan().y());
    return QRectF(track.left() + 2, start, kThumbThickness, length);
}

} // namespace kivo
