/*
 * Draws the themed button widgets by hand: the size hints and the paint handlers work from the
 * same constants, so a change to one has to be matched in the other. Setters store a value and
 * then ask for a new layout, a repaint or both, depending on what the value affects. Colours are
 * looked up from the theme at paint time, and a theme watcher set up in each constructor triggers
 * the refresh. The two push-button classes also remember whether focus arrived by keyboard, so
 * that the highlight appears for tabbing but not merely because a click gave focus.
 */
#include "app/ui/buttons.h"

#include "app/ui/app_fonts.h"
#include "app/ui/app_theme.h"
#include "app/ui/painting.h"

#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace vudozor {

namespace {

// Separates focus reached by Tab, Shift+Tab or a shortcut from focus given by a click or by code;
// the latter leaves no lasting highlight.
bool isKeyboardReason(Qt::FocusReason reason) {
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

// An icon with its gap takes 26 px, a sum that `sizeHint` and `paintEvent` both rely on.
constexpr double kButtonIconSize = 18;
constexpr double kIconGap = 8;
// The side of a floating icon button's surface circle.
constexpr double kFloatingSide = 36;

} // namespace

// --- Button ----------------------------------------------------------------------------------

Button::Button(const QString& text, Variant variant, QWidget* parent) : QAbstractButton(parent), variant_(variant) {
    setText(text);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The theme supplies the label's font as well as its colours, so a theme change can alter the
    // size hint and needs a new layout, not just a repaint.
    watchTheme(this, [this] {
        setFont(labelFont());
        updateGeometry();
        update();
    });
}

// The side padding depends on the variant, so the preferred width may change along with the
// colours.
void Button::setVariant(Variant variant) {
    variant_ = variant;
    updateGeometry();
    update();
}

void Button::setLeadingIcon(Icon icon) {
    leading_ = icon;
    updateGeometry();
    update();
}

void Button::setTrailingIcon(Icon icon) {
    trailing_ = icon;
    updateGeometry();
    update();
}

void Button::setOptionStyle(bool on) {
    option_ = on;
    setFont(labelFont());
    updateGeometry();
    update();
}

// Passing nullopt goes back to the height computed from the font. The width may follow too, since
// `sizeHint` keeps it at least as large as the height.
void Button::setButtonHeight(std::optional<int> height) {
    height_ = height;
    updateGeometry();
}

// Each call adds a connection and leaves earlier ones in place, so calling it twice runs both
// actions on a click. An empty function is accepted and does nothing.
void Button::onClick(std::function<void()> action) {
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
}

QFont Button::labelFont() const {
    const TextStyle& style = themeOf(this).text(TextRole::labelLarge);
    return option_ ? uiFont(12.5, 700) : uiFont(style.size, style.weight);
}

// The option style takes precedence over the variant. A filled button drops from 20 to 16 when it
// has a leading icon; a trailing icon makes no difference.
int Button::sidePadding() const {
    if (option_) return 12;
    switch (variant_) {
    case Variant::filled: return leading_.isNull() ? 20 : 16;
    case Variant::outlined: return 14;
    case Variant::text: return 10;
    }
    return 12;
}

// For example, a filled button with a leading icon and a label 60 px wide asks for 2 * 16 + 60 +
// 26 = 118. The width never falls below the height, so even an empty label gives at least a full
// circle.
QSize Button::sizeHint() const {
    const QFontMetrics fm(labelFont());
    int width = 2 * sidePadding() + fm.horizontalAdvance(text());
    if (!leading_.isNull()) width += int(kButtonIconSize + kIconGap);
    if (!trailing_.isNull()) width += int(kButtonIconSize + kIconGap);
    const int minHeight = option_ ? 32 : 30;
    // An explicit height replaces the whole computation, including the minimum. Otherwise a font
    // 17 px high gives max(30, 29) = 30, and one 24 px high gives 36.
    const int height = height_.value_or(std::max(minHeight, fm.height() + 12));
    return QSize(std::max(width, height), height);
}

QSize Button::minimumSizeHint() const {
    return sizeHint();
}

// The base handler requests the repaint that makes the new flag visible.
void Button::focusInEvent(QFocusEvent* event) {
    keyboardFocus_ = isKeyboardReason(event->reason());
    QAbstractButton::focusInEvent(event);
}

void Button::focusOutEvent(QFocusEvent* event) {
    keyboardFocus_ = false;
    QAbstractButton::focusOutEvent(event);
}

// Paints from back to front: fill, state overlay, outline, then icons and label. The order matters
// because the overlay would otherwise tint the edge and the text.
void Button::paintEvent(QPaintEvent*) {
    const Tone& tone = toneOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    const double radius = box.height() / 2;
    const bool enabled = isEnabled();

    QColor fill = Qt::transparent;
    QColor foreground;
    switch (variant_) {
    case Variant::filled:
        fill = enabled ? tone.ink : tone.selected;
        foreground = enabled ? tone.base : tone.muted;
        break;
    case Variant::outlined: foreground = enabled ? tone.ink : tone.muted; break;
    case Variant::text: foreground = enabled ? tone.secondary : tone.muted; break;
    }
    painter.setPen(Qt::NoPen);
    // Outlined and text buttons keep the transparent fill and skip this step.
    if (fill.alpha() > 0) {
        painter.setBrush(fill);
        painter.drawRoundedRect(box, radius, radius);
    }
    // State layer: hover, press and keyboard focus.
    if (enabled && (underMouse() || isDown() || keyboardFocus_)) {
        // A filled button is already `ink`, so its overlay is a thin veil of the `base` tone,
        // stronger while pressed. The other variants use the theme's hover tone, replaced by the
        // selected tone on press.
        QColor overlay = variant_ == Variant::filled ? withOpacity(tone.base, isDown() ? 0.18 : 0.12) : tone.hover;
        if (variant_ != Variant::filled && isDown()) overlay = tone.selected;
        painter.setBrush(overlay);
        painter.drawRoundedRect(box, radius, radius);
    }
    if (variant_ == Variant::outlined) {
        const double w = hairlineWidth(this);
        QPen pen(tone.hairline, w);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so the edge moves in by half its width; a 1 px line is
        // inset by 0.5 and stays wholly inside the widget.
        const QRectF edge = box.adjusted(w / 2, w / 2, -w / 2, -w / 2);
        painter.drawRoundedRect(edge, edge.height() / 2, edge.height() / 2);
    }

    const QFontMetricsF fm(font());
    double contentWidth = fm.horizontalAdvance(text());
    if (!leading_.isNull()) contentWidth += kButtonIconSize + kIconGap;
    if (!trailing_.isNull()) contentWidth += kButtonIconSize + kIconGap;
    // Centres the content but never starts it inside the side padding. With 100 px of content in
    // an outlined button, a width of 200 starts at 50, while a width of 110 would give 5 and is
    // raised to 14.
    double x = std::max<double>(sidePadding(), (box.width() - contentWidth) / 2);
    if (!leading_.isNull()) {
        paintIcon(painter, QRectF(x, 0, kButtonIconSize, box.height()), leading_, kButtonIconSize, foreground);
        x += kButtonIconSize + kIconGap;
    }
    // Room for the trailing icon is set aside before the label is elided, so a long label shortens
    // instead of running under the icon. At 110 px wide, an outlined button with a trailing icon
    // ends its text at 110 - 14 - 26 = 70.
    const double textRight = box.width() - sidePadding() - (trailing_.isNull() ? 0 : kButtonIconSize + kIconGap);
    painter.setPen(foreground);
    painter.setFont(font());
    // The extra pixel absorbs rounding: the size hint uses whole-pixel metrics and this code
    // fractional ones, so a label that just fits could otherwise be elided. The outer max keeps
    // the width from going negative in a very narrow button.
    const QString shown = fm.elidedText(text(), Qt::ElideRight, std::max(0.0, textRight - x + 1));
    painter.drawText(QRectF(x, 0, textRight - x + 1, box.height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    if (!trailing_.isNull()) {
        // Measures the text as drawn, so after elision the icon still follows the ellipsis
        // directly.
        x += fm.horizontalAdvance(shown) + kIconGap;
        paintIcon(painter, QRectF(x, 0, kButtonIconSize, box.height()), trailing_, kButtonIconSize, foreground);
    }
}

void applyOptionStyle(Button* button) {
    button->setOptionStyle(true);
}

// --- IconAction ------------------------------------------------------------------------------

IconAction::IconAction(Icon icon, const QString& toolTip, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), icon_(icon) {
    setToolTip(toolTip);
    setAccessibleName(toolTip);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The connection is made once and reads `action_` at click time, so `setAction` can replace
    // the action without reconnecting.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_) action_();
    });
    // Going through the setter also sets the initial enabled state.
    setAction(std::move(action));
    watchTheme(this, [this] { update(); });
}

void IconAction::setIcon(Icon icon) {
    icon_ = icon;
    update();
}

// The enabled state follows the action, so this call overrides an earlier `setEnabled` from
// outside.
void IconAction::setAction(std::function<void()> action) {
    action_ = std::move(action);
    setEnabled(bool(action_));
}

// Passing nullopt returns the icon to `ink`. A disabled button ignores the slot and stays `muted`.
void IconAction::setIconColor(std::optional<ToneSlot> slot) {
    slot_ = slot;
    update();
}

void IconAction::setIconSize(double size) {
    iconSize_ = size;
    updateGeometry();
    update();
}

void IconAction::setFloating(bool floating) {
    // A repeated call with the same value changes nothing, so the shadow is not rebuilt. Past this
    // point `shadow_` is kept non-null exactly while the button floats.
    if (floating == floating_) return;
    floating_ = floating;
    if (floating_ && !shadow_) {
        // A radius of 18, half the floating side, makes the shadow round like the surface. The
        // colour comes from a callback, so it is read from the target's current theme instead of
        // being fixed here.
        shadow_ = new ShadowCaster(this, kFloatingSide / 2.0,
                                   [](const QWidget* target) { return toneOf(target).panelShadow; });
    } else if (!floating_ && shadow_) {
        delete shadow_;
        shadow_ = nullptr;
    }
    updateGeometry();
    update();
}

QSize IconAction::sizeHint() const {
    const double least = floating_ ? kFloatingSide : toneOf(this).iconButtonSize;
    // A large icon can outgrow the least side: a floating button with an icon of 40.5 becomes 41
    // rather than 36.
    const int side = int(std::max(least, std::ceil(iconSize_)));
    return QSize(side, side);
}

void IconAction::focusInEvent(QFocusEvent* event) {
    keyboardFocus_ = isKeyboardReason(event->reason());
    QAbstractButton::focusInEvent(event);
}

void IconAction::focusOutEvent(QFocusEvent* event) {
    keyboardFocus_ = false;
    QAbstractButton::focusOutEvent(event);
}

void IconAction::paintEvent(QPaintEvent*) {
    const Tone& tone = toneOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    // The circle takes the shorter side and is centred, so it stays round if a layout stretches
    // the widget: in 40 by 30 it is 30 across and starts at x = 5.
    const double side = std::min(box.width(), box.height());
    const QRectF circle(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    painter.setPen(Qt::NoPen);
    if (floating_) {
        painter.setBrush(tone.surface);
        painter.drawEllipse(circle);
    }
    if (isEnabled() && (underMouse() || isDown() || keyboardFocus_)) {
        painter.setBrush(isDown() ? tone.selected : tone.hover);
        painter.drawEllipse(circle);
    }
    const QColor color = !isEnabled() ? tone.muted : slot_ ? tone.color(*slot_) : tone.ink;
    paintIcon(painter, box, icon_, iconSize_, color);
}

// --- IconView --------------------------------------------------------------------------------

IconView::IconView(Icon icon, double size, QWidget* parent) : QWidget(parent), icon_(icon), size_(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Clicks and hover pass through to the widget beneath, so an icon placed on a clickable row
    // does not block it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    watchTheme(this, [this] { update(); });
}

void IconView::setIcon(Icon icon) {
    icon_ = icon;
    update();
}

void IconView::setIconSize(double size) {
    size_ = size;
    updateGeometry();
    update();
}

void IconView::setColorSlot(ToneSlot slot) {
    slot_ = slot;
    update();
}

QSize IconView::sizeHint() const {
    // Rounded up so that a fractional size is not clipped: 17.5 asks for 18.
    const int side = int(std::ceil(size_));
    return QSize(side, side);
}

void IconView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintIcon(painter, QRectF(rect()), icon_, size_, toneOf(this).color(slot_));
}

// --- CheckBox --------------------------------------------------------------------------------

namespace {
constexpr double kBoxSize = 18;
constexpr double kBoxGap = 10;
} // namespace

CheckBox::CheckBox(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setCheckable(true);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    watchTheme(this, [this] {
        setFont(themeOf(this).font(TextRole::bodyMedium));
        updateGeometry();
        update();
    });
}

// The extra 8 leaves 4 px around the box for the hover circle. With text 50 px wide the width is
// 18 + 8 + 10 + 50 = 86; without text the widget is at least 26 square and the gap is dropped.
QSize CheckBox::sizeHint() const {
    const QFontMetrics fm(font());
    const int textWidth = text().isEmpty() ? 0 : int(kBoxGap) + fm.horizontalAdvance(text());
    return QSize(int(kBoxSize) + 8 + textWidth, std::max(int(kBoxSize) + 8, fm.height()));
}

void CheckBox::paintEvent(QPaintEvent*) {
    const Tone& tone = toneOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The left offset of 4 matches the margin in `sizeHint`; at x = 0 the hover circle would be
    // cut off.
    const QRectF box(4, (height() - kBoxSize) / 2, kBoxSize, kBoxSize);
    if (isEnabled() && underMouse()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(tone.hover);
        painter.drawEllipse(box.adjusted(-4, -4, 4, 4));
    }
    const bool on = isChecked();
    const QColor edge = !isEnabled() ? withOpacity(tone.muted, 0.5) : on ? tone.ink : tone.muted;
    if (on) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(isEnabled() ? tone.ink : tone.muted);
        painter.drawRoundedRect(box, 4, 4);
        QPen pen(tone.base, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        QPainterPath mark;
        // The tick is placed relative to the box. In a widget 26 high the box spans 4 to 22 both
        // ways, and the stroke runs from (8.5, 13.5) down to (11.8, 17) and up to (18, 9.5).
        mark.moveTo(box.left() + 4.5, box.center().y() + 0.5);
        mark.lineTo(box.left() + 7.8, box.bottom() - 5);
        mark.lineTo(box.right() - 4, box.top() + 5.5);
        painter.drawPath(mark);
    } else {
        painter.setPen(QPen(edge, 1.5));
        painter.setBrush(Qt::NoBrush);
        // Inset by half the 1.5 px pen, so the empty box has the same outer size as the filled one
        // and does not jump when toggled.
        painter.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 3.5, 3.5);
    }
    if (!text().isEmpty()) {
        painter.setPen(isEnabled() ? tone.ink : tone.muted);
        painter.setFont(font());
        painter.drawText(QRectF(box.right() + kBoxGap, 0, width() - box.right() - kBoxGap, height()),
                         Qt::AlignVCenter | Qt::AlignLeft, text());
    }
}

} // namespace vudozor
