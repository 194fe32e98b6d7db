/*
 * Looks icon names up in a table of code points and draws the result as a one-character text in
 * the icon font, either straight onto a painter or into a pixmap.
 */
#include "app/ui/icons.h"

#include "app/ui/app_fonts.h"

#include <QPainter>
#include <algorithm>
#include <vector>

namespace vudozor {

namespace {

struct NamedGlyph {
    std::string_view name;
    char32_t code;
};

// Generated at configure time from the icon font's own code-point list, sorted by name.
constexpr NamedGlyph kGlyphs[] = {
#include "material_icon_names.inc"
};

QFont iconFont(double size) {
    // The family has to be registered before a QFont can resolve it by name; this runs on each
    // paint, so registration must bear repeated calls.
    registerAppFonts();
    QFont font(QString::fromLatin1(kIconFamily));
    setFontPixelSize(font, size);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

} // namespace

Icon Icon::named(std::string_view name) {
    // Sorted once, on the first call, with the same comparison that the binary search below relies
    // on.
    static const std::vector<NamedGlyph> sorted = [] {
        std::vector<NamedGlyph> list(std::begin(kGlyphs), std::end(kGlyphs));
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
        return list;
    }();
    auto it = std::lower_bound(sorted.begin(), sorted.end(), name,
                               [](const NamedGlyph& g, std::string_view n) { return g.name < n; });
    // lower_bound() gives the first name not less than the one asked for, so an unknown name lands
    // on a neighbour and must be compared.
    if (it == sorted.end() || it->name != name) return {};
    return Icon{it->code};
}

void paintIcon(QPainter& painter, const QRectF& box, Icon icon, double size, const QColor& color) {
    if (icon.isNull()) return;
    painter.save();
    painter.setFont(iconFont(size));
    painter.setPen(color);
    const char32_t code = icon.code;
    painter.drawText(box, Qt::AlignCenter, QString::fromUcs4(&code, 1));
    painter.restore();
}

QPixmap iconPixmap(Icon icon, double size, const QColor& color, qreal devicePixelRatio) {
    const int side = int(std::ceil(size * devicePixelRatio));
    QPixmap pixmap(side, side);
    // Set before painting so that the painter works in logical pixels: size 20 at ratio 1.5 gives
    // 30 device pixels, still drawn as 20.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paintIcon(painter, QRectF(0, 0, size, size), icon, size, color);
    return pixmap;
}

} // namespace vudozor
