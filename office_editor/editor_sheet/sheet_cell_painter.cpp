/*
 * Draws a block of worksheet cells in layers. One pass decides which cells and merged areas to
 * paint. Over that list it lays down fills, tints and borders, then formula reference tints, then
 * texts and marks, and reference outlines last, so each layer may cover the ones before it. One
 * routine builds text painters for both painting and the hit test of the in-cell edit, so the two
 * share side margins and reading direction. The geometry, paint state and text services are held
 * by reference and must outlive the painter.
 */
#include "office_editor/editor_sheet/sheet_cell_painter.h"

#include "office_editor/core/caret_engine.h"
#include "office_editor/core/paint_run_text.h"
#include "office_editor/core/run_text_painter.h"
#include "office_engine/base/unicode_case.h"
#include "office_engine/word/office_typeface.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kivo {

using sheet::SmlCell;
using sheet::SmlCellRef;
using sheet::SmlHAlign;
using sheet::SmlMerge;

namespace {

// An unset colour gives no value, so callers can fall back to a table band or the default text
// colour. Otherwise the alpha byte is forced to full: 0x112233 becomes 0xFF112233.
std::optional<QRgb> opaque(sheet::SmlColor color) {
    if (color.empty()) return std::nullopt;
    return QRgb(0xFF000000u | color.rgb());
}

QString qs(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

// The pen is centred on the rectangle's edge, so half of `width` falls outside it. Callers that
// must stay closer to the edge inset the rectangle first.
void strokeRect(QPainter& painter, const QRectF& rect, QRgb color, double width) {
    painter.setPen(QPen(QColor::fromRgba(color), width));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect);
}

void fillPolygon(QPainter& painter, std::initializer_list<QPointF> points, QRgb color) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(color));
    painter.drawPolygon(QPolygonF(QList<QPointF>(points)));
}

} // namespace

bool SheetCellPainter::isFillMark(char16_t ch) {
    return ch == u'\u2588' || ch == u'\u2589' || ch == u'\u258A' || ch == u'\u25A0';
}

// For a table whose first row is 4, row 4 gets the header band and rows 6 and 8 the stripe. Rows 5
// and 7 do not end the search: a later table holding the cell may still answer.
std::optional<QRgb> SheetCellPainter::tableBand(const sheet::SmlWorksheet& sheet, int32_t col, int32_t row) {
    for (const sheet::SmlTable& t : sheet.tables) {
        if (!t.range.contains(col, row)) continue;
        if (row == t.range.minRow()) return kHeaderBand;
        if ((row - t.range.minRow()) % 2 == 0) return kStripeBand;
    }
    return std::nullopt;
}

// On a mirrored grid even left-to-right text is laid out right to left. On other grids the text
// itself decides.
bool SheetCellPainter::rtlFor(std::u16string_view text) const {
    return g_.mirrored() || OfficeTypeface::isRtlText(text);
}

// The result is a position in hit order, because the caller compares it with findIndex to tell the
// current hit from the others. A cell listed twice answers with its first position. The search is
// linear and runs once for each painted item.
int SheetCellPainter::findHitIndex(int32_t col, int32_t row) const {
    const auto it = std::find(state_.findHits.begin(), state_.findHits.end(), SmlCellRef(col, row));
    return it == state_.findHits.end() ? -1 : int(it - state_.findHits.begin());
}

int SheetCellPainter::paintRange(QPainter& painter, int32_t colStart, int32_t colEnd, int32_t rowStart,
                                 int32_t rowEnd) const {
    if (colStart >= colEnd || rowStart >= rowEnd) return 0;
    const sheet::SmlWorksheet& sheet = g_.sheet();
    // Only the merges that touch the range can matter; keeping their list order keeps "the first
    // merge holding the cell" the same answer as over the whole list.
    std::vector<const SmlMerge*> merges;
    for (const SmlMerge& m : sheet.merges)
        if (m.lastCol >= colStart && m.firstCol < colEnd && m.lastRow >= rowStart && m.firstRow < rowEnd)
            merges.push_back(&m);
    auto mergeAt = [&](int32_t col, int32_t row) -> const SmlMerge* {
        for (const SmlMerge* m : merges)
            if (col >= m->firstCol && col <= m->lastCol && row >= m->firstRow && row <= m->lastRow) return m;
        return nullptr;
    };
    // The selection is copied, with a default one standing in for a null pointer, so the code
    // below needs no null checks.
    const SelectionMatrix selection = state_.selection ? *state_.selection : SelectionMatrix();
    const SmlCellRef focus = selection.focus;
    // The mode limits only the selection tint. The active cell keeps its border in every mode.
    const bool tintsSelection =
        state_.mode == OfficeInteractionMode::editing || state_.mode == OfficeInteractionMode::selecting;

    struct Item {
        QRectF rect;
        int32_t col, row; // the painted cell: a merge's first cell inside the range
        SmlCellRef origin;
        const SmlMerge* merge;
        bool active;
    };
    std::vector<Item> items;
    for (int32_t row = rowStart; row < rowEnd; ++row) {
        for (int32_t col = colStart; col < colEnd; ++col) {
            const SmlMerge* m = mergeAt(col, row);
            // A merge yields one item, at its first cell inside the range. With a merge over
            // columns 2 to 5 and colStart 4, it is taken at column 4 and skipped at column 5.
            // Testing against firstCol alone would lose merges that begin before the range.
            if (m && (col != std::max(m->firstCol, colStart) || row != std::max(m->firstRow, rowStart))) continue;
            const QRectF rect = m ? g_.fullMergeRect(*m) : g_.cellRect(col, row);
            // Written as negated comparisons so that NaN sizes are dropped along with zero and
            // negative ones.
            if (!(rect.width() > 0) || !(rect.height() > 0)) continue;
            const bool active = m ? (focus.col >= m->firstCol && focus.col <= m->lastCol && focus.row >= m->firstRow &&
                                     focus.row <= m->lastRow)
                                  : focus == SmlCellRef(col, row);
            // The origin is where a merge's content, find hits and marks are looked up. The
            // painted column and row serve the table band and the selection test.
            items.push_back({rect, col, row, m ? m->origin() : SmlCellRef(col, row), m, active});
        }
    }

    // Backgrounds and borders.
    for (const Item& it : items) {
        const SmlCell* cell = sheet.findCell(it.origin);
        std::optional<QRgb> fill = cell ? opaque(cell->fillColor) : std::nullopt;
        // The cell's own fill wins; a table band shows only where there is none.
        if (!fill) fill = tableBand(sheet, it.col, it.row);
        if (fill) painter.fillRect(it.rect, QColor::fromRgba(*fill));
        // The edited cell gets an opaque fill in place of the selection tint, covering whatever
        // fill it has while its text is typed.
        if (state_.editing && it.active) {
            painter.fillRect(it.rect, QColor::fromRgba(kEditFill));
        } else if (tintsSelection) {
            bool selected = false;
            if (it.merge) {
                // Any cell of the merge in the selection: the rectangles overlap.
                const sheet::SmlRange r = selection.range();
                // Two spans overlap when each one ends no earlier than the other begins. A
                // selection of columns 4 to 6 meets a merge over columns 2 to 4, since 6 >= 2 and
                // 4 <= 4; the rows must overlap too.
                selected = r.maxCol() >= it.merge->firstCol && r.minCol() <= it.merge->lastCol &&
                           r.maxRow() >= it.merge->firstRow && r.minRow() <= it.merge->lastRow;
            } else {
                selected = selection.contains({it.col, it.row});
            }
            if (selected) painter.fillRect(it.rect, QColor::fromRgba(kSelectionTint));
        }
        // Hits are matched by origin, so a hit in a merge tints the whole merged area. The tint is
        // translucent and goes over the selection tint, so a selected hit shows both.
        if (const int hit = findHitIndex(it.origin.col, it.origin.row); hit >= 0)
            painter.fillRect(it.rect, QColor::fromRgba(hit == state_.findIndex ? kCurrentFindTint : kFindTint));
        if (it.active)
            strokeRect(painter, it.rect, kActiveBorder, 1.8);
        else
            strokeRect(painter, it.rect, kGridLine, 1.0);
    }

    if (!state_.refs.empty()) {
        // Tints come after all backgrounds, which would otherwise cover them, and before the
        // texts, which stay untinted.
        paintFormulaRefs(painter, false);
        // A reference over the edited cell must not tint it: the cell is shown afresh on top.
        if (state_.editing) {
            // The rectangle comes from the focus and not from the items, so it may lie outside the
            // painted range. The caller's clip then cuts it off.
            const SmlMerge* m = sheet.mergeAtRef(focus);
            const QRectF rect = m ? g_.fullMergeRect(*m) : g_.cellRect(focus.col, focus.row);
            painter.fillRect(rect, QColor::fromRgba(kEditFill));
            strokeRect(painter, rect, kActiveBorder, 1.6);
        }
    }

    // Contents.
    for (const Item& it : items) {
        const bool editCell = state_.editing && it.active;
        const SmlCell* cell = sheet.findCell(it.origin);
        std::u16string text;
        // The edited cell shows the text being typed, not the stored value. Without a cellText
        // function stored cells have no text, but their marks are still painted.
        if (editCell)
            text = state_.editText;
        else if (cell && state_.cellText)
            text = state_.cellText(*cell);
        const bool filled = cell && !cell->fillColor.empty();
        // A filled cell holding only block characters shows as its fill alone, while one other
        // character brings the whole text back. all_of is true for an empty text, so without the
        // emptiness test every empty filled cell would stop here and lose its marks.
        if (!editCell && filled && !text.empty() && std::all_of(text.begin(), text.end(), isFillMark)) continue;
        // An empty edited cell still goes through paintText, which draws the caret.
        if (!text.empty() || editCell) {
            paintText(painter, it.rect, text, cell ? cell->hAlign : SmlHAlign::general, cell && cell->bold,
                      cell ? cell->fontSize : 11, cell ? opaque(cell->fontColor) : std::nullopt, editCell);
        }
        paintChrome(painter, it.rect, it.origin.col, it.origin.row);
    }
    // Outlines go last so that neither texts nor marks cover them.
    if (!state_.refs.empty()) paintFormulaRefs(painter, true);
    return int(items.size());
}

std::unique_ptr<RunTextPainter> SheetCellPainter::textPainter(const std::u16string& text, bool editCell, bool bold,
                                                              std::optional<QRgb> color, double fontSize,
                                                              SmlHAlign horizontal) const {
    const bool rtl = rtlFor(text);
    Qt::Alignment align = Qt::AlignLeft;
    // General alignment follows only the reading direction; numbers get no side of their own here.
    switch (horizontal) {
    case SmlHAlign::center: align = Qt::AlignHCenter; break;
    case SmlHAlign::right: align = Qt::AlignRight; break;
    case SmlHAlign::left: align = Qt::AlignLeft; break;
    case SmlHAlign::general: align = rtl ? Qt::AlignRight : Qt::AlignLeft; break;
    }
    const QRgb rgb = color.value_or(state_.textColor);
    // Coloured references need a painter built from spans. An edited text in which the scanner
    // finds no reference takes the plain path below, like any other cell.
    if (editCell && !sheet::FormulaRefScanner::scan(text).empty()) {
        RunTextPainter::Options options;
        options.direction = rtl ? Qt::RightToLeft : Qt::LeftToRight;
        // Left and right are sides of the cell, not of the reading direction.
        options.alignment = (align & (Qt::AlignLeft | Qt::AlignRight)) ? align | Qt::AlignAbsolute : align;
        return FormulaRefStyle::textSpan(runs_, qs(text), rgb, PaintRunText::familyFor(text),
                                         PaintRunText::fallbacksFor(text), fontSize, options);
    }
    PaintRunText::PlainOptions options;
    options.align = align;
    options.bold = bold;
    options.rtl = rtl;
    return runs_.plain(QColor::fromRgba(rgb), qs(text), fontSize, options);
}

// Only the horizontal position counts, since y is passed on as 0. The side margins are the 2 units
// that paintText uses.
int SheetCellPainter::hitEditIndex(QPointF position, SmlCellRef ref) const {
    const QRectF r = g_.displayRect(ref.col, ref.row);
    auto tp = textPainter(state_.editText, true);
    // The layout must come before width() and the hit test, which measure it. A cell 64 wide is
    // laid out at 60; at 12 or less a fixed 8 keeps the layout width positive.
    tp->layout(r.width() > 12 ? r.width() - 4 : 8);
    const double left = rtlFor(state_.editText) ? r.right() - 2 - tp->width() : r.left() + 2;
    return PaintRunText::hitIndex(*tp, QPointF(position.x() - left, 0), int(state_.editText.size()));
}

// Sheet names are compared in upper case, so a reference typed as sheet1!A1 is boxed on a sheet
// named Sheet1. A reference without a sheet name belongs to the active sheet.
void SheetCellPainter::paintFormulaRefs(QPainter& painter, bool outline) const {
    const std::u16string active = toUpper16(g_.sheet().name);
    painter.save();
    for (const ColoredFormulaRef& ref : state_.refs) {
        // A reference into another sheet keeps its colour in the text but has nothing to box here.
        if (ref.span.sheet && !ref.span.sheet->empty() && toUpper16(*ref.span.sheet) != active) continue;
        const QRectF rect = g_.rangeRect(ref.span.range);
        QColor color = QColor::fromRgba(ref.color);
        if (!outline) {
            color.setAlphaF(0.16f);
            painter.fillRect(rect, color);
        } else {
            // Half of the 2.0 pen lies outside its path. With the 0.6 inset the outline reaches
            // only 0.4 beyond the range.
            strokeRect(painter, rect.adjusted(0.6, 0.6, -0.6, -0.6), ref.color, 2.0);
        }
    }
    painter.restore();
}

void SheetCellPainter::paintText(QPainter& painter, const QRectF& rect, const std::u16string& text,
                                 SmlHAlign horizontal, bool bold, double fontSize, std::optional<QRgb> color,
                                 bool editCell) const {
    painter.save();
    // The clip is intersected with the one already set, so text stays inside both the cell and the
    // caller's pane.
    painter.setClipRect(rect, Qt::IntersectClip);
    // The 2-unit margins use up a width of 4, so a narrower cell would be laid out at zero or
    // less. Such cells show neither text nor caret.
    if (rect.width() > 4) {
        const bool rtl = rtlFor(text);
        std::shared_ptr<const RunTextPainter> tp;
        // The edited cell changes with every key and shows a caret: it is laid out afresh.
        const bool cached = state_.textCache && !editCell;
        SheetCellTextCache::Key key;
        if (cached) {
            // The key holds the resolved colour, so a changed default text colour misses the old
            // entries. Whatever comes to affect the layout must be added here, or cells would
            // share a wrong painter. Editing is absent because edited cells bypass the cache.
            key = {text, fontSize, bold, color.value_or(state_.textColor), int(horizontal), rtl, rect.width()};
            tp = state_.textCache->find(key);
        }
        if (!tp) {
            std::shared_ptr<RunTextPainter> laid = textPainter(text, editCell, bold, color, fontSize, horizontal);
            laid->layout(rect.width() - 4);
            tp = laid;
            // The cache and this call share ownership, so the painter stays valid here even if the
            // cache drops it. The key is moved away and must not be read afterwards.
            if (cached) state_.textCache->insert(std::move(key), tp);
        }
        // For a cell from 100 to 164 and a painter 20 wide, x is 102 at the left, 122 in the
        // centre and 142 at the right. Right-to-left text starts from the right side unless it is
        // centred.
        double x = rect.left() + 2;
        if (horizontal == SmlHAlign::center)
            x = rect.left() + (rect.width() - tp->width()) / 2;
        else if (horizontal == SmlHAlign::right || rtl)
            x = rect.right() - 2 - tp->width();
        // Text taller than the cell gets a negative offset: 30 in a cell of 20 starts 5 above the
        // top, and the clip trims both ends equally.
        double y = rect.top() + (rect.height() - tp->height()) / 2;
        if (editCell && state_.editAnchor != state_.editCaret) {
            // The first min and max put the two indexes in text order. In right-to-left text the
            // later index can lie further left, so the positions are ordered again for the
            // rectangle.
            const double a = PaintRunText::caretDx(*tp, std::min(state_.editAnchor, state_.editCaret));
            const double b = PaintRunText::caretDx(*tp, std::max(state_.editAnchor, state_.editCaret));
            painter.fillRect(QRectF(x + std::min(a, b), y, std::abs(b - a), tp->height()),
                             QColor::fromRgba(kSelectionTint));
        }
        tp->paint(painter, QPointF(x, y));
        if (editCell && state_.mode == OfficeInteractionMode::editing && state_.hasFocus) {
            double caretH = tp->height();
            // A layout with almost no height would give an invisible caret. The font size then
            // sets it: size 11 gives 13.75, centred in the cell on its own.
            if (caretH < 2) {
                caretH = fontSize * 1.25;
                y = rect.top() + (rect.height() - caretH) / 2;
            }
            CaretEngine::paintFlagged(painter, uint32_t(kCaret), rtl,
                                      QRectF(x + PaintRunText::caretDx(*tp, state_.editCaret), y, 1, caretH));
        }
    }
    painter.restore();
}

// For a merge, column and row are its origin, so only marks attached to that cell appear. The
// comment corner and the sparkline use the full rectangle, while the filter and list arrows stay
// in the origin cell.
void SheetCellPainter::paintChrome(QPainter& painter, const QRectF& rect, int32_t col, int32_t row) const {
    const sheet::SmlWorksheet& sheet = g_.sheet();
    painter.save();
    for (const sheet::SmlComment& c : sheet.comments) {
        if (c.anchor != SmlCellRef(col, row)) continue;
        fillPolygon(painter,
                    {{rect.right() - 8, rect.top()}, {rect.right(), rect.top()}, {rect.right(), rect.top() + 8}},
                    kCommentMarker);
        // One marker is enough however many comments share the cell.
        break;
    }
    if (sheet.autoFilter) {
        const sheet::SmlRange& r = sheet.autoFilter->range;
        if (row == r.minRow() && col >= r.minCol() && col <= r.maxCol()) {
            const QRectF a = filterArrowRect(g_.cellRect(col, row));
            QPainterPath chevron(QPointF(a.left() + 2, a.top() + 3));
            chevron.lineTo(a.center().x(), a.bottom() - 3);
            chevron.lineTo(a.right() - 2, a.top() + 3);
            painter.setPen(QPen(QColor::fromRgba(kAccentGreen), 1.4));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(chevron);
        }
    }
    for (const sheet::SmlSparkline& s : sheet.sparklines) {
        if (s.target != SmlCellRef(col, row)) continue;
        paintSparkline(painter, rect, s);
        break;
    }
    for (const sheet::SmlDataValidation& v : sheet.validations) {
        // Only list validations show an arrow. Other kinds are passed over, so a list rule later
        // in the order can still match.
        if (v.kind != sheet::SmlValidationKind::list || !v.range.contains(col, row)) continue;
        // With the cell's right edge at 100 and its bottom at 40, the box spans x 86 to 98 and y
        // 26 to 38.
        const QRectF a = validationArrowRect(g_.cellRect(col, row));
        painter.fillRect(a, QColor::fromRgba(kListBoxFill));
        strokeRect(painter, a, kListBoxBorder, 1.0);
        fillPolygon(painter,
                    {{a.left() + 2, a.top() + 4}, {a.center().x(), a.bottom() - 3}, {a.right() - 2, a.top() + 4}},
                    kListArrow);
        break;
    }
    painter.restore();
}

void SheetCellPainter::paintSparkline(QPainter& painter, const QRectF& rect, const sheet::SmlSparkline& s) const {
    const std::vector<double> samples = s.samples(g_.sheet());
    if (samples.empty()) return;
    const auto [loIt, hiIt] = std::minmax_element(samples.begin(), samples.end());
    const double lo = *loIt;
    double span = *hiIt - lo;
    // Equal samples would divide by zero. A span of 1 puts them all on the base line instead.
    if (std::abs(span) < 1e-9) span = 1;
    const double x0 = rect.left() + 3;
    // Three units stay free on each side, but at least 1 is drawn: a cell 4 wide would give -2 and
    // gets 1. The upper bound is kept at 1 or more because std::clamp requires it not to be below
    // the lower.
    const double w = std::clamp(rect.right() - 3 - x0, 1.0, std::max(1.0, rect.width()));
    const double base = rect.bottom() - 3;
    const double h = base - (rect.top() + 3);
    const size_t n = samples.size();
    const QColor color = QColor::fromRgba(kAccentGreen);
    if (s.kind == sheet::SmlSparklineKind::column) {
        const double step = w / double(n);
        for (size_t j = 0; j < n; ++j) {
            // Heights are relative to the smallest sample, not to zero. For samples 2, 4 and 6
            // with h = 20 the columns are 0, 10 and 20 high.
            const double top = base - (samples[j] - lo) / span * h;
            painter.fillRect(
                QRectF(QPointF(x0 + double(j) * step, top), QPointF(x0 + double(j) * step + step - 1, base)), color);
        }
        return;
    }
    if (n < 2) return; // one point makes no line
    QPainterPath path;
    for (size_t j = 0; j < n; ++j) {
        // Dividing by n - 1 puts the first point at the left edge and the last at the right: five
        // points over a width of 40 stand 10 apart. The check above keeps the divisor from being
        // zero.
        const QPointF p(x0 + w * double(j) / double(n - 1), base - (samples[j] - lo) / span * h);
        if (j == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    painter.setPen(QPen(color, 1.2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

} // namespace kivo
