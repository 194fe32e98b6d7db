#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace kivo {

// One line (or a few lines) of styled text laid out by Qt's QTextLayout: the text painter of the
// editors. Fonts are resolved at 72 dots per inch, so a font size in points comes back as widths
// in points, the unit of Word layout and of the editors' own geometry. Lines stand `size` apart
// (line height factor 1.0), the text's baseline placed as the font's ascent and descent share
// that height.
class RunTextPainter {
public:
    // A part of the text [start, start + length) drawn in its own colour and, when given, weight.
    struct FormatSpan {
        int start = 0;
        int length = 0;
        QColor color;
        std::optional<int> weight;
    };

    struct Options {
        Qt::LayoutDirection direction = Qt::LeftToRight;
        // Without an alignment the text starts at the painter's left edge, whatever its direction.
        std::optional<Qt::Alignment> alignment;
        int maxLines = 1;
        bool ellipsis = false;
        // Lines stand `lineHeight` × size apart, the extra shared above and below the text.
        double lineHeight = 1.0;
        // Spans over the base font and colour, in text order.
        std::vector<FormatSpan> formats;
    };

    RunTextPainter(QString text, const QFont& font, QColor color, Options options);
    ~RunTextPainter();
    RunTextPainter(const RunTextPainter&) = delete;
    RunTextPainter& operator=(const RunTextPainter&) = delete;

    // Lays the text out, without a width bound or within `maxWidth`.
    void layout(std::optional<double> maxWidth = std::nullopt);
    bool laidOut() const { return laidOut_; }

    const QString& text() const { return text_; }
    const QFont& font() const { return font_; }
    QColor color() const { return color_; }
    Qt::LayoutDirection direction() const { return options_.direction; }
    double width() const { return width_; }
    double height() const;
    int lineCount() const;

    // Where the caret before text position `index` stands (x, and the top of its line).
    QPointF caretOffset(int index) const;
    // The advance boxes covering text positions [start, end); empty inside a cluster that
    // cannot be divided.
    std::vector<QRectF> boxesForRange(int start, int end) const;
    // The text position nearest to the point.
    int positionAt(QPointF point) const;
    void paint(QPainter& painter, QPointF origin) const;

    // The paint device every editor font is resolved for: 72 dots per inch.
    static const QPaintDevice* pointDevice();

private:
    void build(std::optional<double> lineWidth, Qt::Alignment alignment);

    QString text_;
    QFont font_;
    QColor color_;
    Options options_;
    std::unique_ptr<QTextLayout> layout_;
    double width_ = 0;
    bool laidOut_ = false;
};

} // namespace kivo
