/*
 * Measures and draws one styled string through a QTextLayout that each layout pass throws away and
 * builds again. A layout takes up to three passes: measure, shorten with an ellipsis if too wide,
 * then align within the measured width. The caret, box and hit-test queries and the painting all
 * read the lines the last pass left, so layout has to run first. Before it, the queries give zeros
 * or empty results and painting draws nothing.
 */
#include "office_editor/core/run_text_painter.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QTextCharFormat>
#include <QTextLine>

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

// Wide enough for any line the editors measure; a line is never wrapped against it.
constexpr double kUnbounded = 1e6;

} // namespace

// Each thread has its own image, so the pointer must not be used after the calling thread ends.
const QPaintDevice* RunTextPainter::pointDevice() {
    // 72 dpi: 2835 dots per metre rounds back to exactly 72 logical dots per inch.
    thread_local const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(2835);
        image.setDotsPerMeterY(2835);
        return image;
    }();
    return &device;
}

RunTextPainter::RunTextPainter(QString text, const QFont& font, QColor color, Options options)
    : text_(std::move(text)), font_(font, pointDevice()), color_(color), options_(options) {
    options_.maxLines = std::max(options_.maxLines, 1);
    // Written as a negated comparison so that NaN also falls back to 1, not just zero and negative
    // factors.
    if (!(options_.lineHeight > 0) || !std::isfinite(options_.lineHeight)) options_.lineHeight = 1;
}

RunTextPainter::~RunTextPainter() = default;

void RunTextPainter::build(std::optional<double> lineWidth, Qt::Alignment alignment) {
    layout_ = std::make_unique<QTextLayout>(text_, font_, pointDevice());
    QTextOption option;
    option.setTextDirection(options_.direction);
    option.setAlignment(alignment);
    option.setWrapMode(options_.maxLines > 1 && lineWidth ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                                          : QTextOption::NoWrap);
    layout_->setTextOption(option);
    if (!options_.formats.empty()) {
        QList<QTextLayout::FormatRange> ranges;
        for (const FormatSpan& span : options_.formats) {
            QTextLayout::FormatRange range;
            range.start = span.start;
            range.length = span.length;
            range.format.setForeground(span.color);
            if (span.weight) range.format.setFontWeight(*span.weight);
            ranges.push_back(range);
        }
        // Set before the lines are created, because a span's weight changes the advances they are
        // measured from.
        layout_->setFormats(ranges);
    }
    // Keeps the shaped glyphs after endLayout, so later caret queries and drawing need not shape
    // the text again.
    layout_->setCacheEnabled(true);
    const double size = font_.pointSizeF() > 0 ? font_.pointSizeF() : 1;
    layout_->beginLayout();
    for (int i = 0; i < options_.maxLines; ++i) {
        QTextLine line = layout_->createLine();
        // The line is invalid once the text is used up. Text left over after maxLines lines gets
        // no line.
        if (!line.isValid()) break;
        line.setLineWidth(lineWidth.value_or(kUnbounded));
        // Line tops ignore the font's own spacing: size 12 with factor 1.5 puts them at 0, 18 and
        // 36.
        line.setPosition(QPointF(0, size * options_.lineHeight * i));
    }
    layout_->endLayout();
}

void RunTextPainter::layout(std::optional<double> maxWidth) {
    if (maxWidth) maxWidth = std::max(0.0, *maxWidth);
    // Without AlignAbsolute, Qt mirrors left to right for right-to-left text, which would push an
    // unbounded line out towards kUnbounded.
    const Qt::Alignment absoluteLeft = Qt::AlignLeft | Qt::AlignAbsolute;
    build(maxWidth, options_.alignment.value_or(absoluteLeft));
    double natural = 0;
    for (int i = 0; i < layout_->lineCount(); ++i) natural = std::max(natural, layout_->lineAt(i).horizontalAdvance());
    if (maxWidth && options_.ellipsis && natural > *maxWidth) {
        const QFontMetricsF metrics(font_, pointDevice());
        // This replaces the stored text, so text() and all later indexes refer to the shortened
        // string.
        text_ = metrics.elidedText(text_, Qt::ElideRight, *maxWidth);
        build(maxWidth, options_.alignment.value_or(absoluteLeft));
        natural = 0;
        for (int i = 0; i < layout_->lineCount(); ++i)
            natural = std::max(natural, layout_->lineAt(i).horizontalAdvance());
    }
    // With a bound of 100, text 40 wide gives width 40, and text 130 wide without an ellipsis
    // gives 100.
    width_ = maxWidth ? std::min(natural, *maxWidth) : natural;
    // An alignment acts within the painter's own width, so lay out once more at that width.
    if (options_.alignment && (maxWidth || width_ > 0)) build(width_, *options_.alignment);
    laidOut_ = true;
}

int RunTextPainter::lineCount() const {
    return layout_ ? layout_->lineCount() : 0;
}

double RunTextPainter::height() const {
    return double(std::max(lineCount(), 1)) * font_.pointSizeF() * options_.lineHeight;
}

QPointF RunTextPainter::caretOffset(int index) const {
    if (!layout_ || layout_->lineCount() == 0) return {};
    index = std::clamp(index, 0, int(text_.size()));
    QTextLine line = layout_->lineForTextPosition(index);
    // An index in text that got no line takes its caret from the last line.
    if (!line.isValid()) line = layout_->lineAt(layout_->lineCount() - 1);
    return {line.cursorToX(index), line.y()};
}

std::vector<QRectF> RunTextPainter::boxesForRange(int start, int end) const {
    std::vector<QRectF> boxes;
    start = std::clamp(start, 0, int(text_.size()));
    end = std::clamp(end, 0, int(text_.size()));
    if (!layout_ || start >= end) return boxes;
    for (const QGlyphRun& run : layout_->glyphRuns(start, end - start)) {
        const QRectF box = run.boundingRect();
        if (box.width() > 0 || !run.glyphIndexes().isEmpty()) boxes.push_back(box);
    }
    return boxes;
}

int RunTextPainter::positionAt(QPointF point) const {
    if (!layout_ || layout_->lineCount() == 0) return 0;
    QTextLine chosen = layout_->lineAt(0);
    // Tops increase, so the last match wins: with tops 0, 12 and 24, y = 20 picks the second line.
    // Points above the first line stay on it.
    for (int i = 0; i < layout_->lineCount(); ++i) {
        QTextLine line = layout_->lineAt(i);
        if (point.y() >= line.y()) chosen = line;
    }
    return chosen.xToCursor(point.x());
}

void RunTextPainter::paint(QPainter& painter, QPointF origin) const {
    if (!layout_) return;
    const QFontMetricsF metrics(font_, pointDevice());
    const double size = font_.pointSizeF();
    const double ascent = metrics.ascent(), descent = metrics.descent();
    // Line height 1.0: the line is `size` tall and the ascent keeps its share of it.
    const double leading = size * (options_.lineHeight - 1) / 2;
    // With size 12, ascent 11, descent 4 and factor 1, the baseline is 12 × 11 / 15 = 8.8. Qt
    // draws it one ascent below the line top, hence the shift of 8.8 − 11 = −2.2 when drawing.
    const double baseline = leading + (ascent + descent > 0 ? size * ascent / (ascent + descent) : ascent);
    painter.save();
    painter.setPen(color_);
    layout_->draw(&painter, origin + QPointF(0, baseline - ascent));
    painter.restore();
}

} // namespace kivo
