#pragma once

#include "office_engine/sheet/model/sml_cell_ref.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <vector>

namespace kivo::sheet {
class SmlWorksheet;
struct SmlDrawing;
} // namespace kivo::sheet

namespace kivo {

// Where everything of a worksheet lies on the grid for one frame: the header strips, the up to
// four cell panes of frozen rows and columns, cells, merges, ranges and drawings, the visible
// rows and columns, the insert handles and the scroll bars. All positions are the grid's own
// logical px with the origin at its top-left corner; `pan` is already scaled.
//
// A value made afresh per paint or hit test: it holds a reference to the sheet and asks it for
// row and column positions every time, so it must not outlive the frame it was made for.
class SheetGridGeometry {
public:
    static constexpr double kRowHeaderWidth = 28;
    static constexpr double kColumnHeaderHeight = 20;
    static constexpr double kFormulaBarHeight = 28;
    static constexpr double kTrackThickness = 12;
    static constexpr double kThumbMinLength = 22;
    static constexpr double kThumbThickness = 8;
    static constexpr double kInsertHandleSize = 12;

    struct Frame {
        QSizeF size;
        double barHeight = 0;
        double scale = 1;
        QPointF pan;
        // The counts the host passes; below 1 the sheet's own counts apply.
        int frozenRows = 0;
        int frozenColumns = 0;
    };

    // One row or column insert handle: it inserts at `index`, the line after the handle.
    struct InsertHit {
        bool column = false;
        int32_t index = 0;
        QRectF rect;
        friend bool operator==(const InsertHit&, const InsertHit&) = default;
    };

    SheetGridGeometry(const sheet::SmlWorksheet& sheet, const Frame& frame);

    // The size the grid asks for when nothing bounds it.
    static QSizeF preferredSize(double barHeight) { return {1052, 820 + barHeight}; }

    const sheet::SmlWorksheet& sheet() const { return sheet_; }
    const Frame& frame() const { return frame_; }
    double width() const { return frame_.size.width(); }
    double height() const { return frame_.size.height(); }
    double barHeight() const { return frame_.barHeight; }
    double scale() const { return frame_.scale; }
    QPointF pan() const { return frame_.pan; }
    bool mirrored() const { return mirrored_; }

    int32_t frozenRowCount() const { return fr_; }
    int32_t frozenColumnCount() const { return fc_; }
    double frozenWidth() const { return frozenW_; }
    double frozenHeight() const { return frozenH_; }
    double rowHeadLeft() const { return mirrored_ ? width() - kRowHeaderWidth : 0; }

    // Strips and panes; a pane that would have no area comes back empty.
    QRectF rowHeaderStrip() const;
    QRectF columnHeaderStrip() const;
    QRectF cornerBox() const;
    double frozenXLeft() const;
    double frozenXRight() const { return frozenXLeft() + frozenW_; }
    double scrollXLeft() const;
    double scrollXRight() const;
    double frozenYTop() const { return barHeight() + kColumnHeaderHeight; }
    double scrollYTop() const { return frozenYTop() + frozenH_; }
    QRectF frozenCornerRect() const;
    QRectF frozenRowScrollRect() const;
    QRectF frozenColBand() const;
    QRectF unfrozenRect() const;
    QRectF scrollColHeaderRect() const;
    QRectF frozenColHeaderRect() const;
    QRectF scrollRowHeaderRect() const;

    // Lines: frozen ones stay put, the others move with the pan. A row the filter hides is 0 high.
    double colLeft(int32_t col) const;
    double rowTopY(int32_t row) const;
    double colWidthAt(int32_t col) const;
    double rowHeightAt(int32_t row) const;

    QRectF cellRect(int32_t col, int32_t row) const;
    QRectF fullMergeRect(const sheet::SmlMerge& merge) const;
    // The full rectangle of the first merge holding the cell, else the cell's own.
    QRectF displayRect(int32_t col, int32_t row) const;
    QRectF rangeRect(const sheet::SmlRange& range) const;
    // Drawings are never mirrored: they extend rightwards from their anchor column's left edge.
    QRectF drawingRect(const sheet::SmlDrawing& drawing) const;
    // The pane a drawing is painted in, chosen by its anchor.
    QRectF drawingPane(const sheet::SmlDrawing& drawing) const;

    // Sheet px × scale of a local position, ignoring the frozen panes.
    double contentX(double x) const;
    double contentY(double y) const;

    // The scrolling range: the first line under the pan and the exclusive end past the far edge
    // of the view (at least one line past the first). The end is found by searching the line
    // edges, so any zoom and any window size reach the edge, and rows the filter hides cost
    // nothing.
    int32_t firstVisibleCol() const;
    int32_t firstVisibleRow() const;
    int32_t lastVisibleCol(int32_t first) const;
    int32_t lastVisibleRow(int32_t first) const;
    // The exclusive end of the frozen lines that reach into the box: a frozen count larger than
    // the window paints only what shows.
    int32_t frozenColEnd() const;
    int32_t frozenRowEnd() const;

    // Column handles then row handles, each in increasing order; only while editing.
    std::vector<InsertHit> insertHits(bool editing) const;

    // Both bars are always present; the vertical one stays at the right on mirrored sheets.
    QRectF vTrack() const;
    QRectF hTrack() const;
    QRectF hThumb(QSizeF content) const;
    QRectF vThumb(QSizeF content) const;

private:
    const sheet::SmlWorksheet& sheet_;
    Frame frame_;
    bool mirrored_ = false;
    int32_t fr_ = 0;
    int32_t fc_ = 0;
    double frozenW_ = 0;
    double frozenH_ = 0;
};

} // namespace kivo
