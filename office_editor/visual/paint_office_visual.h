#pragma once

#include "office_engine/visual/office_visual.h"

#include <QFont>
#include <QRectF>
#include <QRgb>
#include <QString>

#include <functional>
#include <string_view>

class QPainter;
class QPaintDevice;

namespace kivo {

class VisualImageCache;

enum class VisualLabelAlign { left, center, right };

// Paints one picture, chart or diagram into a rectangle of a canvas. Lengths are in the canvas's
// units at the call: the caller has placed and scaled the rectangle; the visual's own size and
// offsets are not read. Charts and diagrams are fixed-style renderings of one data series on a
// white panel; pictures come from the surface's image cache and appear on the repaint that
// follows their decoding.
class PaintOfficeVisual {
public:
    using Repaint = std::function<void()>;

    static void paint(QPainter& painter, const QRectF& rect, const OfficeVisual& visual, const QString& fontFamily,
                      VisualImageCache& cache, const Repaint& repaint, bool cropPreview = false);

    // "4472c4", "#4472c4" and "FFF" (padded on the left) as opaque colours; anything that does not
    // read as a hexadecimal number gives 0xFF4472C4.
    static QRgb _hex(std::u16string_view text);

    struct LabelStyle {
        VisualLabelAlign align = VisualLabelAlign::center;
        bool bold = false;
        QRgb color = 0xFF222222;
        QString fontFamily; // empty: "Noto Naskh Arabic"
        double fontSize = 11;
    };
    // One line of text centred vertically in the rectangle, cut with "…" to its width; right to
    // left when the text holds right-to-left characters. Nothing for an empty text or a rectangle
    // at most 2 wide.
    static void _label(QPainter& painter, const QRectF& rect, const QString& text, const LabelStyle& style);

    static void _picture(QPainter& painter, const QRectF& rect, const OfficeVisual& visual, VisualImageCache& cache,
                         const Repaint& repaint, bool cropPreview);

    // Charts: the panel with title, axes, gridlines and legend row, and the plot inside it.
    static void _frame(QPainter& painter, const QRectF& rect, const OfficeVisual& visual, const QString& family);
    static QRectF _plot(const QRectF& rect, const OfficeVisual& visual);
    static void _column(QPainter& painter, const QRectF& rect, const OfficeVisual& visual, const QString& family);
    static void _bar(QPainter& painter, const QRectF& rect, const OfficeVisual& visual, const QString& family);
    static void _line(QPainter& painter, const QRectF& rect, const OfficeVisual& visual, const QString& family);
    static void _pie(QPainter& painter, const QRectF& rect, const OfficeVisual& visual, const QString& family);

    // Diagrams: values never matter, only labels and colours.
    static void _process(QPainter& painter, const QRectF& rect, const OfficeVisual& visual, const QString& family);
    static void _cycle(QPainter& painter, const QRectF& rect, const OfficeVisual& visual, const QString& family);
    static void _hierarchy(QPainter& painter, const QRectF& rect, const OfficeVisual& visual, const QString& family);

    // A value rounded to a whole number, halves away from zero ("3" for 2.5, "-3" for −2.5).
    static QString wholeValueText(double value);

    // A font whose em is `size` canvas units on the painter's device, whatever its resolution.
    static QFont canvasFont(const QPaintDevice* device, const QStringList& families, double size, int weight,
                            bool italic = false);
};

} // namespace kivo
