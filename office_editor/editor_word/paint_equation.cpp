/*
 * Draws a laid-out equation and maps a pointer position to a slot and a caret offset. Texts are
 * tied to slots by geometry alone: `_ownedTexts` works out which texts belong to a slot, and the
 * cell rectangle, the caret's x and the caret hit are built on its ordered result. A pointer is
 * resolved in two steps, `hitSlot` for the slot and `hitCaret` for the offset in it, and `paint`
 * turns such an offset back into a line.
 */
#include "office_editor/editor_word/paint_equation.h"

#include "office_editor/visual/paint_office_visual.h"
#include "office_engine/base/checked.h"
#include "office_engine/word/omml_edit.h"

#include <QPainter>
#include <QPainterPath>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kivo {

namespace {

constexpr QRgb kBackground = 0xFFF7FBFF;
constexpr QRgb kSelectionTint = 0x142B579A;
constexpr QRgb kActiveFill = 0xFFE8F1FB;
constexpr QRgb kCellOutline = 0xFFB4C7E7;
constexpr QRgb kInk = 0xFF1F4E79;
constexpr QRgb kActive = 0xFF2B579A;

QRectF rectOf(const LaidOutOmmlItem& item) {
    return QRectF(item.x, item.y, item.width, item.height);
}

double area(const LaidOutOmmlItem& item) {
    return item.width * item.height;
}

// Left and top edges inside, right and bottom outside.
bool containsHalfOpen(const QRectF& r, QPointF p) {
    return p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
}

QPointF centreOf(const LaidOutOmmlItem& item) {
    return QPointF(item.x + item.width / 2, item.y + item.height / 2);
}

// An empty set lifts the restriction: with a null root, or one that yields no cell indexes, every
// slot of the layout qualifies.
bool eligible(const PaintEquation::Cells& cells, int index) {
    return cells.empty() || cells.count(index) > 0;
}

PaintEquation::Cells cellsOf(const OmmlSeq* root) {
    return root ? OmmlEdit::cellIndexes(*root) : PaintEquation::Cells();
}

QPen strokePen(QRgb color, double width, Qt::PenCapStyle cap = Qt::FlatCap, Qt::PenJoinStyle join = Qt::MiterJoin) {
    QPen pen(QColor::fromRgba(color), width);
    pen.setCapStyle(cap);
    pen.setJoinStyle(join);
    return pen;
}

void outlineRounded(QPainter& painter, const QRectF& rect, double width, QRgb color) {
    painter.setPen(strokePen(color, width));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect, 2, 2);
}

// The number of parts a text's width is spread over: its length within 1..1000.
double spread(const std::u16string& text) {
    return double(std::clamp<size_t>(text.size(), 1, 1000));
}

} // namespace

using Cells = PaintEquation::Cells;

const LaidOutOmmlSlot* PaintEquation::_slotByIndex(const LaidOutOmml& layout, int index) {
    for (const LaidOutOmmlSlot& slot : layout.slots)
        if (slot.slotIndex == index) return &slot;
    return nullptr;
}

double PaintEquation::_distanceToRect(QPointF p, const QRectF& r) {
    const double dx = p.x() < r.left() ? r.left() - p.x() : (p.x() > r.right() ? p.x() - r.right() : 0);
    const double dy = p.y() < r.top() ? r.top() - p.y() : (p.y() > r.bottom() ? p.y() - r.bottom() : 0);
    return dx * dx + dy * dy;
}

// Each text's centre is tested against this slot and then against the other eligible slots. With a
// slot of 40 by 20 (area 800) around one of 10 by 8 (area 80), a centre inside both is claimed by
// the inner one. The returned pointers lead into `layout.items` and hold only while the layout
// lives and its items stay put.
std::vector<const LaidOutOmmlText*> PaintEquation::_ownedTexts(const LaidOutOmml& layout, const LaidOutOmmlSlot& slot,
                                                               const Cells& cells) {
    const QRectF grown = rectOf(slot).adjusted(-2, -2, 2, 2);
    const double ownArea = area(slot);
    std::vector<const LaidOutOmmlText*> owned;
    for (const LaidOutOmmlAnyItem& item : layout.items) {
        const auto* text = std::get_if<LaidOutOmmlText>(&item);
        if (!text) continue;
        const QPointF c = centreOf(*text);
        if (!containsHalfOpen(grown, c)) continue;
        bool claimed = false;
        for (const LaidOutOmmlSlot& other : layout.slots) {
            if (other.slotIndex == slot.slotIndex || !eligible(cells, other.slotIndex)) continue;
            // Strictly smaller, so slots of equal area never take a text from each other.
            if (area(other) < ownArea && containsHalfOpen(rectOf(other), c)) {
                claimed = true;
                break;
            }
        }
        if (!claimed) owned.push_back(text);
    }
    // Offsets count through the texts in this order, in `caretPosition` and in `hitCaret` alike.
    // The stable sort keeps texts with the same x in layout order, so both agree.
    std::stable_sort(owned.begin(), owned.end(),
                     [](const LaidOutOmmlText* a, const LaidOutOmmlText* b) { return a->x < b->x; });
    return owned;
}

// A filled slot is measured by its texts: the union of their rectangles plus 2 on each side. An
// empty slot, or a filled one that owns no text, gives the slot's own rectangle.
QRectF PaintEquation::_cellRect(const LaidOutOmml& layout, const LaidOutOmmlSlot& slot, const Cells& cells) {
    if (slot.empty) return rectOf(slot);
    QRectF united;
    bool any = false;
    for (const LaidOutOmmlText* text : _ownedTexts(layout, slot, cells)) {
        united = any ? united.united(rectOf(*text)) : rectOf(*text);
        any = true;
    }
    return any ? united.adjusted(-2, -2, 2, 2) : rectOf(slot);
}

double PaintEquation::caretPosition(const LaidOutOmml& layout, const LaidOutOmmlSlot& slot, int caretOffset,
                                    const Cells& cells, const QRectF& cellRect) {
    if (slot.empty) return cellRect.center().x();
    // Texts are used up one after another. With `ab` at x 10, width 12, and `c` at x 30, width 6,
    // offset 1 gives 10 + 12 * 1 / 2 = 16, offset 2 gives 22 (the end of the first text, not the
    // start of the next) and offset 3 gives 36. Offset 4 runs past both to the fallback; zero or
    // less gives the first text's left edge.
    int64_t remaining = caretOffset;
    for (const LaidOutOmmlText* text : _ownedTexts(layout, slot, cells)) {
        const int64_t n = int64_t(text->text.size());
        if (remaining <= 0) return text->x;
        if (remaining < n) return text->x + text->width * double(remaining) / spread(text->text);
        if (remaining == n) return text->x + text->width;
        remaining -= n;
    }
    return cellRect.right() - 1;
}

std::optional<int> PaintEquation::hitSlot(const LaidOutOmml& layout, QPointF point, const OmmlSeq* root) {
    const Cells cells = cellsOf(root);
    const LaidOutOmmlSlot* best = nullptr;
    for (const LaidOutOmmlSlot& slot : layout.slots) {
        if (!eligible(cells, slot.slotIndex)) continue;
        // The slack of 3 can make neighbouring cells overlap. The slot's area, not that of the
        // cell rectangle, then decides, and on a tie the earlier slot stays.
        if (!containsHalfOpen(_cellRect(layout, slot, cells).adjusted(-3, -3, 3, 3), point)) continue;
        if (!best || area(slot) < area(*best)) best = &slot;
    }
    if (best) return best->slotIndex;
    double nearest = std::numeric_limits<double>::infinity();
    for (const LaidOutOmmlSlot& slot : layout.slots) {
        if (!eligible(cells, slot.slotIndex)) continue;
        const double d = _distanceToRect(point, _cellRect(layout, slot, cells));
        // `!best` accepts the first eligible slot whatever its distance, so the result is empty
        // only when the layout has no eligible slot.
        if (!best || d < nearest) {
            best = &slot;
            nearest = d;
        }
    }
    if (best) return best->slotIndex;
    return std::nullopt;
}

// Only x matters here. For a text of 4 characters at x 10, width 20, the centres are 12.5, 17.5,
// 22.5 and 27.5, so a point at x 18 gives 2. The count runs on across the slot's texts, which
// makes it the offset `caretPosition` expects.
int PaintEquation::hitCaret(const LaidOutOmml& layout, QPointF point, const OmmlSeq* root, int slotIndex) {
    const LaidOutOmmlSlot* slot = _slotByIndex(layout, slotIndex);
    if (!slot) return 0;
    int count = 0;
    for (const LaidOutOmmlText* text : _ownedTexts(layout, *slot, cellsOf(root))) {
        const double d = spread(text->text);
        for (size_t j = 0; j < text->text.size(); ++j) {
            if (text->x + text->width * (double(j) + 0.5) / d > point.x()) return count;
            ++count;
        }
    }
    return count;
}

// A radical 60 wide and 30 high gets 12.6, between 8 and 16.8; at height 60 the 25.2 is cut to
// 16.8.
double PaintEquation::radicalHookWidth(double width, double height) {
    // Below about 28.6 pt of width the upper bound falls under the lower one; the hook keeps 8.
    return clampSafe(0.42 * height, 8.0, 0.28 * width);
}

double PaintEquation::ruleWidth(double thickness) {
    return clampSafe(thickness, 1.0, 2.2);
}

// Braces share the single curve of the parentheses. A kind without a case leaves the path empty,
// so nothing is drawn.
void PaintEquation::_stroke(QPainter& painter, const LaidOutOmmlStroke& stroke) {
    const double x = stroke.x, y = stroke.y, w = stroke.width, h = stroke.height;
    QPainterPath path;
    switch (stroke.kind) {
    case OmmlStrokeKind::parenLeft:
    case OmmlStrokeKind::braceLeft:
        path.moveTo(x + w, y);
        path.cubicTo(QPointF(x, y + 0.2 * h), QPointF(x, y + 0.8 * h), QPointF(x + w, y + h));
        break;
    case OmmlStrokeKind::parenRight:
    case OmmlStrokeKind::braceRight:
        path.moveTo(x, y);
        path.cubicTo(QPointF(x + w, y + 0.2 * h), QPointF(x + w, y + 0.8 * h), QPointF(x, y + h));
        break;
    case OmmlStrokeKind::radical: {
        const double v = radicalHookWidth(w, h);
        path.moveTo(x, y + 0.55 * h);
        path.lineTo(x + 0.38 * v, y + h);
        path.lineTo(x + v, y + 1);
        path.lineTo(x + w, y + 1);
        break;
    }
    }
    painter.setPen(strokePen(kInk, 1.2, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

void PaintEquation::_text(QPainter& painter, const LaidOutOmmlText& text) {
    if (text.text.empty()) return;
    static const QStringList families{QStringLiteral("Cambria Math"), QStringLiteral("Cambria"),
                                      QStringLiteral("Calibri"), QStringLiteral("Noto Naskh Arabic"),
                                      QStringLiteral("serif")};
    const QFont font = PaintOfficeVisual::canvasFont(painter.device(), families, text.fontSize, 400, text.italic);
    const QFontMetricsF metrics(font, painter.device());
    // Line height 1.0: the glyphs' own ascent and descent, centred in the item's rectangle.
    const double height = metrics.ascent() + metrics.descent();
    painter.save();
    painter.setFont(font);
    painter.setPen(QColor::fromRgba(kInk));
    painter.setLayoutDirection(Qt::LeftToRight);
    // `drawText` takes the baseline. For an item at y 10, height 20, with ascent 9 and descent 3,
    // it is 10 + (20 - 12) / 2 + 9 = 23.
    painter.drawText(QPointF(text.x, text.y + (text.height - height) / 2 + metrics.ascent()),
                     QString::fromStdU16String(text.text));
    painter.restore();
}

void PaintEquation::paint(QPainter& painter, const QRectF& box, const LaidOutOmml& layout, int caretOffset,
                          bool showCaret, std::optional<int> activeSlot, const OmmlSeq* root, bool selected) {
    // Layers go from back to front: background, selection tint, active fill, cell outlines, the
    // items in layout order, then the active frame and the caret, so glyphs do not cover those
    // two.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(box.adjusted(-1, -1, 1, 1), Qt::IntersectClip);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(kBackground));
    painter.drawRoundedRect(box, 3, 3);
    painter.setBrush(Qt::NoBrush);

    painter.translate(box.topLeft());
    if (selected) painter.fillRect(QRectF(0, 0, box.width(), box.height()), QColor::fromRgba(kSelectionTint));

    const Cells cells = cellsOf(root);
    // Null as well when no slot of the layout has that index; the fill, the frame and the caret
    // are then left out.
    const LaidOutOmmlSlot* active = activeSlot ? _slotByIndex(layout, *activeSlot) : nullptr;
    QRectF activeRect;
    if (active) {
        activeRect = _cellRect(layout, *active, cells).adjusted(-1.2, -1.2, 1.2, 1.2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(kActiveFill));
        painter.drawRoundedRect(activeRect, 2, 2);
        painter.setBrush(Qt::NoBrush);
    }

    if (selected && !cells.empty()) {
        for (const LaidOutOmmlSlot& slot : layout.slots) {
            if (!cells.count(slot.slotIndex)) continue;
            const QRectF cell = _cellRect(layout, slot, cells);
            // A cell filling nearly the whole equation would only double the frame.
            if (cell.width() >= 0.88 * layout.width && cell.height() >= 0.8 * layout.height) continue;
            outlineRounded(painter, cell, 0.9, kCellOutline);
        }
    }

    for (const LaidOutOmmlAnyItem& item : layout.items) {
        if (const auto* text = std::get_if<LaidOutOmmlText>(&item)) {
            _text(painter, *text);
        } else if (const auto* rule = std::get_if<LaidOutOmmlRule>(&item)) {
            // The line is centred on the item's y and gets its thickness from the pen; round caps
            // reach half that width past each end.
            painter.setPen(strokePen(kInk, ruleWidth(rule->height), Qt::RoundCap));
            painter.drawLine(QPointF(rule->x, rule->y), QPointF(rule->x + rule->width, rule->y));
        } else if (const auto* stroke = std::get_if<LaidOutOmmlStroke>(&item)) {
            _stroke(painter, *stroke);
        } else if (const auto* slot = std::get_if<LaidOutOmmlSlot>(&item)) {
            if (slot->empty && !(activeSlot && slot->slotIndex == *activeSlot))
                outlineRounded(painter, rectOf(*slot), 1.0, kCellOutline);
        }
    }

    if (active) {
        outlineRounded(painter, activeRect, 1.6, kActive);
        if (showCaret) {
            const double x = caretPosition(layout, *active, caretOffset, cells, activeRect);
            painter.setPen(strokePen(kActive, 1.4));
            painter.drawLine(QPointF(x, activeRect.top() + 1), QPointF(x, activeRect.bottom() - 1));
        }
    }
    // This also ends the clip, which reaches 1 beyond the box. The selection frame lies 2 beyond
    // it and would be cut if drawn before.
    painter.restore();

    if (selected) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(strokePen(kActive, 1.6));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box.adjusted(-2, -2, 2, 2));
        painter.restore();
    }
}

} // namespace kivo
