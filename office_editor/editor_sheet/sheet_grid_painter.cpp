/*
 * Paints one frame of the grid in layers, from background and formula bar through cells, drawings
 * and headers to insert handles, suggestion list and scroll bars, so later layers cover earlier
 * ones. paint drives the other painting methods and gives each pane of a frozen sheet its own
 * clip, which keeps scrolled content out of the frozen bands. Geometry comes from g_ and the state
 * to show from in_, and neither is changed. The returned Stats carries the suggestion list's
 * rectangle, which hitFunctionAssist needs afterwards to turn a press into a row.
 */
#include "office_editor/editor_sheet/sheet_grid_painter.h"

#include "office_editor/editor_sheet/sheet_grid_hit_test.h"
#include "office_editor/core/paint_run_text.h"
#include "office_editor/ui_components/office_chrome.h"
#include "office_editor/visual/paint_office_visual.h"
#include "office_editor/visual/transform_handles.h"
#include "office_engine/sheet/model/sml_worksheet.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kivo {

using sheet::SmlDrawing;

namespace {

QString columnLabel(int32_t col) {
    return QString::fromStdString(sheet::columnLetters(col));
}

} // namespace

// Decides whether headers are highlighted and the selected drawing gets handles. With no config
// the mode counts as viewing, so neither is shown.
bool SheetGridPainter::tintsSelection() const {
    const auto mode = in_.config ? in_.config->mode : OfficeInteractionMode::viewing;
    return mode == OfficeInteractionMode::editing || mode == OfficeInteractionMode::selecting;
}

// Anchor and focus can lie in any order, hence the minima and maxima. The bounds then grow to take
// in merges they overlap: B2:B3 with a merge over B3:D3 becomes B2:D3. Merges are taken in one
// pass in list order, each tested against the bounds as grown so far.
SheetGridPainter::Bounds SheetGridPainter::selectionBounds(const sheet::SmlWorksheet& sheet,
                                                           const SelectionMatrix& selection) {
    Bounds b{std::min(selection.anchor.col, selection.focus.col), std::max(selection.anchor.col, selection.focus.col),
             std::min(selection.anchor.row, selection.focus.row), std::max(selection.anchor.row, selection.focus.row)};
    for (const sheet::SmlMerge& m : sheet.merges) {
        // Both ranges include their ends, so they overlap when each starts no later than the other
        // stops. A merge ending in column 2 leaves bounds starting at column 3 alone.
        if (m.firstCol <= b.maxCol && m.lastCol >= b.minCol && m.firstRow <= b.maxRow && m.lastRow >= b.minRow) {
            b = {std::min(b.minCol, m.firstCol), std::max(b.maxCol, m.lastCol), std::min(b.minRow, m.firstRow),
                 std::max(b.maxRow, m.lastRow)};
        }
    }
    return b;
}

SheetGridPainter::Stats SheetGridPainter::paint(QPainter& painter) const {
    Stats stats;
    const OfficeSurfaceConfig& config = in_.config ? *in_.config : *OfficeSurfaceConfig::defaults();
    const sheet::SmlWorksheet& sheet = g_.sheet();
    const double w = g_.width(), h = g_.height(), b = g_.barHeight();
    const int32_t fr = g_.frozenRowCount(), fc = g_.frozenColumnCount();
    painter.save();
    painter.fillRect(QRectF(0, 0, w, h), QColor::fromRgba(kBackground));

    // The references of a formula being typed colour the bar's text, the edited cell and boxes on the grid.
    SheetCellPaintState cellState = in_.cells;
    // The caller's references are dropped and worked out again from the text being edited, so the
    // colours fit the text painted in this frame.
    cellState.refs.clear();
    if (cellState.editing) cellState.refs = FormulaRefStyle::colored(cellState.editText);

    if (config.showFormulaBar) {
        std::vector<OfficeChromeRange> ranges;
        for (const ColoredFormulaRef& ref : cellState.refs) ranges.push_back({ref.span.start, ref.span.end, ref.color});
        OfficeChrome::paintFormulaBar(painter, QSizeF(w, h), in_.formulaText, ranges, in_.nameBoxText, g_.mirrored(),
                                      config.theme);
    }

    int32_t col0 = g_.firstVisibleCol(), row0 = g_.firstVisibleRow();
    const int32_t colEnd = g_.lastVisibleCol(col0), rowEnd = g_.lastVisibleRow(row0);
    // The ends are found from the true first visible lines, and only then are the starts moved
    // past the frozen ones, which have panes of their own. With 2 frozen columns and a first
    // visible column of 0, col0 becomes 2. The ends are exclusive.
    col0 = std::max(col0, fc);
    row0 = std::max(row0, fr);
    const SelectionMatrix selection = in_.cells.selection ? *in_.cells.selection : SelectionMatrix();
    const Bounds bounds = selectionBounds(sheet, selection);
    const SheetCellPainter cells(g_, cellState, runs_);

    painter.save();
    // Keeps cells, drawings and headers that are scrolled upwards from being painted over the
    // formula bar.
    painter.setClipRect(QRectF(0, b, w, h - b), Qt::IntersectClip);
    // Paints one pane's range under that pane's clip and adds to the cell count. The clip is
    // intersected with the one below the bar, and the restore brings that one back for the next
    // pane.
    auto pane = [&](const QRectF& rect, int32_t c0, int32_t c1, int32_t r0, int32_t r1) {
        if (rect.isEmpty()) return;
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
        stats.cells += cells.paintRange(painter, c0, c1, r0, r1);
        painter.restore();
    };
    pane(g_.unfrozenRect(), col0, colEnd, row0, rowEnd);
    const int32_t frEnd = g_.frozenRowEnd(), fcEnd = g_.frozenColEnd();
    if (fr > 0) pane(g_.frozenRowScrollRect(), col0, colEnd, 0, frEnd);
    if (fc > 0) pane(g_.frozenColBand(), 0, fcEnd, row0, rowEnd);
    if (fr > 0 && fc > 0) pane(g_.frozenCornerRect(), 0, fcEnd, 0, frEnd);

    // Drawings come after the cells to lie over them, and before the headers so that the headers
    // cover them.
    stats.drawings = paintDrawings(painter);

    const bool highlight = tintsSelection();
    auto colHeader = [&](int32_t col) {
        const QRectF rect(g_.colLeft(col), b, g_.colWidthAt(col), SheetGridGeometry::kColumnHeaderHeight);
        OfficeChrome::paintSheetHeader(painter, columnLabel(col), rect,
                                       highlight && col >= bounds.minCol && col <= bounds.maxCol);
    };
    auto rowHeader = [&](int32_t row) {
        const double rh = g_.rowHeightAt(row);
        // A row without height gets no header. Written as a negation, the test also drops a height
        // that is not a number.
        if (!(rh > 0)) return;
        const QRectF rect(g_.rowHeadLeft(), g_.rowTopY(row), SheetGridGeometry::kRowHeaderWidth, rh);
        // Rows count from 0 and are shown from 1. Widening first keeps the addition from
        // overflowing at the largest row number.
        OfficeChrome::paintSheetHeader(painter, QString::number(qint64(row) + 1), rect,
                                       highlight && row >= bounds.minRow && row <= bounds.maxRow);
    };
    auto clipped = [&](const QRectF& rect, auto&& body) {
        if (rect.isEmpty()) return;
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
        body();
        painter.restore();
    };
    // The scrolling headers are clipped to their own strip, as a partly scrolled column would
    // otherwise reach into the frozen headers or the corner.
    clipped(g_.scrollColHeaderRect(), [&] {
        for (int32_t col = col0; col < colEnd; ++col) colHeader(col);
    });
    clipped(g_.frozenColHeaderRect(), [&] {
        for (int32_t col = 0; col < fcEnd; ++col) colHeader(col);
    });
    clipped(g_.scrollRowHeaderRect(), [&] {
        for (int32_t row = row0; row < rowEnd; ++row) rowHeader(row);
    });
    for (int32_t row = 0; row < frEnd; ++row) rowHeader(row);

    // Comes after the headers, so it covers whatever reached into the corner.
    painter.fillRect(g_.cornerBox(), QColor::fromRgba(kCornerBox));
    if (fr > 0 || fc > 0) {
        QColor divider = QColor::fromRgba(config.theme.text);
        divider.setAlphaF(0.55f);
        painter.setPen(QPen(divider, 2.5));
        if (fr > 0) painter.drawLine(QLineF(0, g_.scrollYTop(), w, g_.scrollYTop()));
        if (fc > 0) {
            // Frozen columns lie next to the row headers, so on a mirrored sheet the divider is
            // measured back from the right edge.
            const double x = g_.mirrored() ? w - SheetGridGeometry::kRowHeaderWidth - g_.frozenWidth()
                                           : SheetGridGeometry::kRowHeaderWidth + g_.frozenWidth();
            painter.drawLine(QLineF(x, b, x, h));
        }
    }
    // Lifts the clip below the bar, because the focus frame painted further on encloses the bar as
    // well.
    painter.restore();

    paintInsertHandles(painter);
    stats.assistRect = paintFunctionAssist(painter, config.theme);
    paintScrollBars(painter);
    if (in_.cells.hasFocus) {
        painter.setPen(QPen(QColor::fromRgba(kAccent), 1.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(0, 0, w, h));
    }
    painter.restore();
    return stats;
}

// A drawing belongs to the one pane that holds its anchor cell and is clipped there, even if it is
// large enough to reach into the next. The four filters exclude each other, so no drawing is
// painted or counted twice. With 1 frozen row and no frozen columns, an anchor in row 0 goes to
// the frozen band and one in row 5 to the scrolling pane.
int SheetGridPainter::paintDrawings(QPainter& painter) const {
    const auto& drawings = g_.sheet().drawings;
    if (drawings.empty()) return 0;
    const int32_t fr = g_.frozenRowCount(), fc = g_.frozenColumnCount();
    int painted = 0;
    auto paintPane = [&](const QRectF& rect, auto&& filter) {
        if (rect.isEmpty()) return;
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
        for (size_t i = 0; i < drawings.size(); ++i) {
            const SmlDrawing& d = drawings[i];
            if (!d.visual || !filter(d)) continue;
            const QRectF r = g_.drawingRect(d);
            if (!r.intersects(rect)) continue; // clipped away entirely
            PaintOfficeVisual::paint(painter, r, *d.visual, QStringLiteral("Noto Naskh Arabic"), images_, repaint_);
            ++painted;
            // The selected drawing is a position in the sheet's list, so i has to count the
            // skipped drawings too.
            if (tintsSelection() && in_.selectedDrawing == int(i)) {
                TransformHandles::PaintOptions options;
                // The grid's resizing knows the eight edge and corner handles and no rotation.
                options.showRotate = false;
                TransformHandles(r).paint(painter, kAccent, options);
            }
        }
        painter.restore();
    };
    paintPane(g_.unfrozenRect(), [&](const SmlDrawing& d) { return d.anchorCol >= fc && d.anchorRow >= fr; });
    if (fr > 0)
        paintPane(g_.frozenRowScrollRect(), [&](const SmlDrawing& d) { return d.anchorRow < fr && d.anchorCol >= fc; });
    if (fc > 0)
        paintPane(g_.frozenColBand(), [&](const SmlDrawing& d) { return d.anchorCol < fc && d.anchorRow >= fr; });
    if (fr > 0 && fc > 0)
        paintPane(g_.frozenCornerRect(), [&](const SmlDrawing& d) { return d.anchorCol < fc && d.anchorRow < fr; });
    return painted;
}

// Handles appear while the pointer is over a header or over a handle itself. The second case
// matters where a handle reaches outside the header, as it would otherwise vanish just as the
// pointer arrives on it.
void SheetGridPainter::paintInsertHandles(QPainter& painter) const {
    if (!in_.hover) return;
    const bool editing = in_.config && in_.config->mode == OfficeInteractionMode::editing;
    const SelectionMatrix selection = in_.cells.selection ? *in_.cells.selection : SelectionMatrix();
    const SheetGridHitTest hits(g_, selection, in_.selectedDrawing, editing);
    const auto under = hits.insertHit(*in_.hover);
    const bool columns = hits.isColHeader(*in_.hover) || (under && under->column);
    const bool rows = hits.isRowHeader(*in_.hover) || (under && !under->column);
    if (!columns && !rows) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QColor accent = QColor::fromRgba(kAccent);
    for (const auto& handle : g_.insertHits(editing)) {
        // Hovering the column headers shows the column handles alone, and the row headers the row
        // handles alone.
        if (handle.column ? !columns : !rows) continue;
        // Matched by direction and index, since a row handle and a column handle can share the
        // same index.
        const bool active = under && under->column == handle.column && under->index == handle.index;
        const QPointF c = handle.rect.center();
        const double r = handle.rect.width() / 2;
        painter.setPen(QPen(accent, 1.1));
        painter.setBrush(active ? accent : QColor(Qt::white));
        painter.drawEllipse(c, r, r);
        QPen plus(active ? QColor(Qt::white) : accent, 1.3);
        plus.setCapStyle(Qt::RoundCap);
        painter.setPen(plus);
        painter.drawLine(QLineF(c.x() - 2.8, c.y(), c.x() + 2.8, c.y()));
        painter.drawLine(QLineF(c.x(), c.y() - 2.8, c.x(), c.y() + 2.8));
    }
    painter.restore();
}

// The tracks are painted even when there is nothing to scroll, and an empty thumb is left out. The
// pointer input tests and drags the same track and thumb rectangles from the geometry, so a change
// of shape belongs there and not here.
void SheetGridPainter::paintScrollBars(QPainter& painter) const {
    painter.save();
    painter.fillRect(g_.vTrack(), QColor::fromRgba(kTrack));
    painter.fillRect(g_.hTrack(), QColor::fromRgba(kTrack));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(kThumb));
    for (const QRectF& thumb : {g_.vThumb(in_.contentSize), g_.hThumb(in_.contentSize)})
        if (!thumb.isEmpty()) painter.drawRoundedRect(thumb, 4, 4);
    painter.restore();
}

// Paints the suggestion list beside a description of the highlighted entry, and returns the list's
// rectangle alone, so presses on the description do not pick a row. The result is empty when no
// cell is being edited or nothing is suggested, which makes hitFunctionAssist report no hit.
std::optional<QRectF> SheetGridPainter::paintFunctionAssist(QPainter& painter, const OfficeTheme& theme) const {
    if (!in_.cells.editing || in_.suggestions.empty()) return std::nullopt;
    const int count = int(in_.suggestions.size());
    const int n = std::min(count, kAssistMaxRows);
    const double listHeight = kAssistRowHeight * n;
    const sheet::SmlCellRef focus = in_.cells.selection ? in_.cells.selection->focus : sheet::SmlCellRef();
    const QRectF anchor = g_.displayRect(focus.col, focus.row);
    // Below the edited cell, above it when the bottom edge is near, never over the bar; moved in
    // from the right edge so that the list, the gap and the description fit.
    double top = anchor.bottom() + 2;
    // In a grid 600 high, a cell from 560 to 580 and a list of 100 would end at 682, past 596, so
    // the list moves up to 560 - 100 - 2 = 458.
    if (top + listHeight > g_.height() - 4) top = anchor.top() - listHeight - 2;
    top = std::max(top, g_.barHeight() + 2);
    double left = anchor.left();
    // After the move the description ends 6 px from the right edge, since 12 px are held back and
    // the gap before it takes 6 of them.
    if (left + kAssistListWidth + 8 + kAssistBoxWidth > g_.width())
        left = g_.width() - kAssistListWidth - kAssistBoxWidth - 12;
    // In a grid too narrow for both parts the left margin wins, and the description runs over the
    // right edge.
    left = std::max(left, 4.0);
    const QRectF list(left, top, kAssistListWidth, listHeight);

    painter.save();
    painter.fillRect(list, Qt::white);
    painter.setPen(QPen(QColor::fromRgba(kAssistBorder), 0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(list);
    for (int i = 0; i < n; ++i) {
        const QRectF row(left, top + kAssistRowHeight * i, kAssistListWidth, kAssistRowHeight);
        const bool highlighted = i == in_.highlightedSuggestion;
        if (highlighted) painter.fillRect(row, QColor::fromRgba(0x332E75B6));
        auto name = runs_.plain(QColor::fromRgba(highlighted ? kAccent : theme.text),
                                QString::fromStdU16String(in_.suggestions[size_t(i)]->name), 11);
        name->layout(kAssistListWidth - 12);
        name->paint(painter, QPointF(left + 6, row.top() + (kAssistRowHeight - name->height()) / 2));
    }

    // Clamped to the whole count and not to the rows listed, so the description still follows a
    // highlight beyond the last visible row. A highlight of -1 tints no row but describes the
    // first suggestion.
    const sheet::FormulaFnDoc& doc = *in_.suggestions[size_t(std::clamp(in_.highlightedSuggestion, 0, count - 1))];
    const QRectF box(left + kAssistListWidth + 6, top, kAssistBoxWidth, std::max(listHeight, kAssistBoxMinHeight));
    painter.fillRect(box, QColor::fromRgba(theme.panel));
    painter.setPen(QPen(QColor::fromRgba(kAccent), 1.2));
    painter.drawRect(box);
    std::u16string text = doc.signature + u"\n" + (in_.arabicTexts ? doc.arabic : doc.english);
    if (!doc.example.empty()) text += u"\n" + doc.example;
    // The text layout breaks lines at line separators, not at line feeds.
    std::replace(text.begin(), text.end(), u'\n', u'\u2028');
    const QString description = QString::fromStdU16String(text);
    RunTextPainter::Options options;
    options.direction = in_.arabicTexts ? Qt::RightToLeft : Qt::LeftToRight;
    // Without AlignAbsolute Qt swaps left and right for right-to-left text, and this would end up
    // on the left.
    if (in_.arabicTexts) options.alignment = Qt::AlignRight | Qt::AlignAbsolute;
    options.maxLines = 8;
    options.lineHeight = 1.25;
    // The view points into text, which must stay unchanged while the font family and its fallbacks
    // are picked from its characters.
    const std::u16string_view view(text);
    RunTextPainter body(
        description, runs_.fontFor(PaintRunText::familyFor(view), PaintRunText::fallbacksFor(view), 11, false, false),
        QColor::fromRgba(theme.text), options);
    body.layout(kAssistBoxWidth - 12);
    body.paint(painter, QPointF(box.left() + 6, top + 6));
    painter.restore();
    return list;
}

// Takes the rectangle paint returned and the present number of suggestions. The right and bottom
// edges are outside, so a press exactly on the bottom edge does not give a row past the last. If
// rows were 20 px high, y at 145 in a list starting at 100 would give floor(45 / 20) = 2.
std::optional<int> SheetGridPainter::hitFunctionAssist(const std::optional<QRectF>& assistRect, int suggestionCount,
                                                       QPointF position) {
    if (!assistRect || suggestionCount <= 0) return std::nullopt;
    const QRectF& r = *assistRect;
    if (position.x() < r.left() || position.x() >= r.right() || position.y() < r.top() || position.y() >= r.bottom())
        return std::nullopt;
    const int row = int(std::floor((position.y() - r.top()) / kAssistRowHeight));
    // The suggestions may have become fewer since the frame was painted, and the caller uses the
    // row as an index into them.
    if (row < 0 || row >= suggestionCount) return std::nullopt;
    return row;
}

} // namespace kivo
