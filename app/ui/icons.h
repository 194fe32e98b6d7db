#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <string_view>

class QPainter;

namespace vudozor {

// A glyph of the bundled Material Icons font (the platform's standard icon set), by its name:
// Icon::named("refresh"), Icon::named("expand_more"). A null icon paints nothing.
struct Icon {
    char32_t code = 0;

    bool isNull() const { return code == 0; }
    bool operator==(const Icon&) const = default;

    // 0 code (a null icon) when the name is unknown.
    static Icon named(std::string_view name);
};

// Paints the icon centred in box at a size of `size` logical pixels.
void paintIcon(QPainter& painter, const QRectF& box, Icon icon, double size, const QColor& color);

// The icon as a pixmap for the given device pixel ratio (for QIcon users such as QAction).
QPixmap iconPixmap(Icon icon, double size, const QColor& color, qreal devicePixelRatio = 1.0);

} // namespace vudozor
