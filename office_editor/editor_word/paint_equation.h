#pragma once

#include "office_engine/word/laid_out_omml.h"

#include <QPointF>
#include <QRectF>

#include <optional>
#include <set>
#include <vector>

class QPainter;

namespace kivo {

// Paints one laid-out equation with its editing decorations (background, active cell, cell
// outlines, empty-slot placeholders, caret, selection frame) and answers pointer questions: the
// slot under a point and the caret offset a point stands for. Holds no state.
//
// A caret cell is a slot whose index is in `OmmlEdit::cellIndexes` of the equation's root; only
// cells take the caret. Every rectangle of the layout is relative to the equation box's top-left
// corner, in points.
class PaintEquation {
public:
    using Cells = std::set<int>;

    // `box` is the equation's rectangle on the page. The word canvas passes the active slot and a
    // visible caret only for the selected equation.
    static void paint(QPainter& painter, const QRectF& box, const LaidOutOmml& layout, int caretOffset, bool showCaret,
                      std::optional<int> activeSlot, const OmmlSeq* root, bool selected);

    // The caret's x in equation coordinates: the centre of a placeholder's cell, else after
    // `caretOffset` characters of the slot's own texts (spread evenly over each text's width),
    // else the cell's right edge minus 1.
    static double caretPosition(const LaidOutOmml& layout, const LaidOutOmmlSlot& slot, int caretOffset,
                                const Cells& cells, const QRectF& cellRect);

    // The slot under a point (equation coordinates): of the cells whose rectangle grown by 3 holds
    // it, the one with the smallest slot area; else the nearest cell. None without cells.
    static std::optional<int> hitSlot(const LaidOutOmml& layout, QPointF point, const OmmlSeq* root);

    // The number of characters of the slot's texts, in x order, whose centre lies at or left of
    // the point; 0 when no slot has that index.
    static int hitCaret(const LaidOutOmml& layout, QPointF point, const OmmlSeq* root, int slotIndex);

    // The texts a slot owns, by x: their centre lies in the slot grown by 2, and in no smaller
    // eligible slot nested inside it.
    static std::vector<const LaidOutOmmlText*> _ownedTexts(const LaidOutOmml& layout, const LaidOutOmmlSlot& slot,
                                                           const Cells& cells);
    static QRectF _cellRect(const LaidOutOmml& layout, const LaidOutOmmlSlot& slot, const Cells& cells);
    static const LaidOutOmmlSlot* _slotByIndex(const LaidOutOmml& layout, int index);
    // Squared distance from the point to the rectangle, 0 inside.
    static double _distanceToRect(QPointF point, const QRectF& rect);
    static void _stroke(QPainter& painter, const LaidOutOmmlStroke& stroke);
    static void _text(QPainter& painter, const LaidOutOmmlText& text);

    // The radical's hook width: 0.42 of its height kept within 8 and 0.28 of its width; when a
    // narrow radical crosses the bounds, 8.
    static double radicalHookWidth(double width, double height);
    // A rule's drawn width: its thickness kept within 1.0 and 2.2.
    static double ruleWidth(double thickness);
};

} // namespace kivo
