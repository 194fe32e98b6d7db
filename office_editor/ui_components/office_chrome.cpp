/*
 * Draws the formula bar and the header cells of a sheet with a plain QPainter. Both entry points
 * fill their background, frame it without smoothing and send their text through one shared
 * line-layout helper, which is also where the colours of formula ranges enter. Each restores the
 * painter before it returns, so the caller's pen, clip and transform survive. Positions are fixed
 * logical pixels measured from the painter's origin or the given cell.
 */
#include "office_editor/ui_components/office_chrome.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace kivo {

namespace {

constexpr QRgb kRule = 0xFFD0D0D0;
constexpr QRgb kNameText = 0xFF000000;
// The alpha 0x33 is 51 of 255, a fifth, so this tint lets what was painted beneath the cell show
// through, unlike the opaque fill.
constexpr QRgb kHeaderSelected = 0x332E75B6;
constexpr QRgb kHeaderFill = 0xFFF3F3F3;
constexpr QRgb kHeaderText = 0xFF444444;

QColor argb(uint32_t value) {
    // fromRgba keeps the alpha byte; the QColor constructor that takes a QRgb ignores it and would
    // make the selected tint opaque.
    return QColor::fromRgba(value);
}

QFont pixelFont(int pixels) {
    QFont font;
    font.setPixelSize(pixels);
    return font;
}

// A one-line layout at `width`, drawn with its top-left at `origin`.
void drawLine(QPainter& painter, const QString& text, const QFont& font, const QTextOption& option, double width,
              QPointF origin, const QList<QTextLayout::FormatRange>& formats, uint32_t color) {
    QTextLayout layout(text, font);
    layout.setTextOption(option);
    layout.setFormats(formats);
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    painter.save();
    // The pen colours just the characters that no format range covers.
    painter.setPen(argb(color));
    layout.draw(&painter, origin);
    painter.restore();
}

// Outlines the pixels on the rectangle's edge, (left, top) to (right, bottom) inclusive of the
// edge lines, without anti-aliasing spreading it over two pixels.
void outline(QPainter& painter, const QRectF& rect, QRgb color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(argb(color));
    pen.setWidth(1);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect);
    painter.restore();
}

} // namespace

void OfficeChrome::paintFormulaBar(QPainter& painter, QSizeF size, const QString& text,
                                   const std::vector<OfficeChromeRange>& ranges, const QString& cellName,
                                   bool rightToLeft, const OfficeTheme& theme) {
    const double w = size.width();
    painter.save();
    painter.fillRect(QRectF(0, 0, w, kFormulaBarHeight), argb(theme.panel));
    // Row 27 is the last of the bar's 28, so it has to change together with kFormulaBarHeight.
    painter.fillRect(QRectF(0, 27, w, 1), argb(kRule));

    const QRectF nameBox(4, 4, 88, 20);
    painter.fillRect(nameBox, Qt::white);
    outline(painter, nameBox, kRule);
    QTextOption nameOption;
    nameOption.setWrapMode(QTextOption::NoWrap);
    drawLine(painter, cellName, pixelFont(12), nameOption, 80, QPointF(8, 6), {}, kNameText);

    // Colour runs: text before a range in the theme's colour, the range (cut to the text) in its own.
    QList<QTextLayout::FormatRange> formats;
    const int length = int(text.size());
    auto addRun = [&](int from, int to, uint32_t color) {
        if (from >= to) return;
        QTextLayout::FormatRange range;
        range.start = from;
        range.length = to - from;
        range.format.setForeground(argb(color));
        formats.append(range);
    };
    // p is the end of what is coloured so far. With 10 characters and ranges 1..3 and 5..20 the
    // runs are 0..1 theme, 1..3 own, 3..5 theme, 5..10 own; the tail 10..10 is empty and addRun
    // drops it.
    int p = 0;
    for (const OfficeChromeRange& range : ranges) {
        const int s = std::clamp(range.start, 0, length);
        // With s as the lower bound, a range that ends before it starts becomes empty.
        const int e = std::clamp(range.end, s, length);
        addRun(p, s, theme.text);
        addRun(s, e, range.color);
        p = std::max(p, e);
    }
    addRun(p, length, theme.text);

    painter.save();
    painter.setClipRect(QRectF(96, 0, std::max(0.0, w - 96), kFormulaBarHeight));
    painter.translate(96, 0);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    // AlignAbsolute makes left and right mean the physical sides; without it a right-to-left
    // direction swaps them.
    option.setAlignment(rightToLeft ? (Qt::AlignRight | Qt::AlignAbsolute) : (Qt::AlignLeft | Qt::AlignAbsolute));
    // The 16 leaves 8 px on both sides: in a bar 400 wide the line runs from 104 to 392.
    drawLine(painter, text, pixelFont(12), option, std::max(0.0, w - 96 - 16), QPointF(8, 6), formats, theme.text);
    painter.restore();
    painter.restore();
}

void OfficeChrome::paintSheetHeader(QPainter& painter, const QString& label, const QRectF& rect, bool selected) {
    painter.save();
    painter.fillRect(rect, argb(selected ? kHeaderSelected : kHeaderFill));
    outline(painter, rect, kRule);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setAlignment(Qt::AlignHCenter | Qt::AlignAbsolute);
    drawLine(painter, label, pixelFont(10), option, rect.width(), QPointF(rect.left(), rect.top() + 3), {},
             kHeaderText);
    painter.restore();
}

} // namespace kivo
