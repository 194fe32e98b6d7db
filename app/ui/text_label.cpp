/*
 * Turns a text role plus optional overrides into the font, palette and painting of a label.
 * Setters for role, colour, size, weight and code font store their choice and call applyTheme(),
 * which works everything out again from the current theme, so overrides survive a theme change.
 * Normal text is then painted by QLabel from that palette, while elided text is painted here.
 */
#include "app/ui/text_label.h"

#include "app/ui/app_fonts.h"

#include <QPainter>

namespace vudozor {

TextLabel::TextLabel(const QString& text, TextRole role, QWidget* parent) : QLabel(text, parent), role_(role) {
    setTextFormat(Qt::PlainText);
    watchTheme(this, [this] { applyTheme(); });
}

void TextLabel::setRole(TextRole role) {
    role_ = role;
    applyTheme();
}

// An empty optional drops the override and brings back the role's own colour.
void TextLabel::setColorSlot(std::optional<ToneSlot> slot) {
    slot_ = slot;
    applyTheme();
}

void TextLabel::setPixelSize(std::optional<double> size) {
    size_ = size;
    applyTheme();
}

void TextLabel::setWeight(std::optional<int> weight) {
    weight_ = weight;
    applyTheme();
}

void TextLabel::setElided(bool elided) {
    elided_ = elided;
    if (elided) setWordWrap(false);
    updateGeometry();
    update();
}

void TextLabel::setMonospace(bool monospace) {
    monospace_ = monospace;
    applyTheme();
}

void TextLabel::setSelectable(bool selectable) {
    setTextInteractionFlags(selectable ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                       : Qt::NoTextInteraction);
    if (selectable) setCursor(Qt::IBeamCursor);
}

QColor TextLabel::color() const {
    const Theme& theme = themeOf(this);
    if (slot_) return theme.tone().color(*slot_);
    return theme.textColor(role_, ToneSlot::ink);
}

void TextLabel::applyTheme() {
    const Theme& theme = themeOf(this);
    const TextStyle& style = theme.text(role_);
    // An override beats the role's value: with setPixelSize(13), a later setRole() changes the
    // weight but the size stays 13.
    const double size = size_.value_or(style.size);
    const int weight = weight_.value_or(style.weight);
    setFont(monospace_ ? codeFont(size, weight) : uiFont(size, weight));
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color());
    p.setColor(QPalette::Text, color());
    p.setColor(QPalette::Highlight, theme.palette().color(QPalette::Highlight));
    p.setColor(QPalette::HighlightedText, theme.tone().ink);
    setPalette(p);
    updateGeometry();
    update();
}

QSize TextLabel::minimumSizeHint() const {
    QSize size = QLabel::minimumSizeHint();
    // Lets a layout squeeze the label down to the ellipsis plus 2 pixels; std::min keeps an even
    // smaller minimum as it is.
    if (elided_) size.setWidth(std::min(size.width(), fontMetrics().horizontalAdvance(QStringLiteral("…")) + 2));
    return size;
}

void TextLabel::paintEvent(QPaintEvent* event) {
    if (!elided_) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setPen(color());
    painter.setFont(font());
    const QRect r = contentsRect();
    // Text that fits the width comes back uncut.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, r.width());
    painter.drawText(r, int(alignment()) | Qt::TextSingleLine, shown);
}

} // namespace vudozor
