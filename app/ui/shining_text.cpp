/*
 * Paints one line of text through a moving gradient. The repeating cycle_ supplies the phase, each
 * change of it repaints, and paintEvent turns it into the gradient's position. sync runs the cycle
 * only while the widget is visible and not in plain mode. A text of its own wins over the loading
 * scope's, and followScope keeps the subscription on the nearest scope so that its text changes
 * cause a new layout and repaint.
 */
#include "app/ui/shining_text.h"

#include "app/ui/app_theme.h"
#include "app/ui/cat_avatar.h"
#include "app/ui/loading_text_scope.h"
#include "app/ui/motion.h"
#include "app/ui/platform_look.h"

#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace vudozor {

const QColor ShiningText::kDarkBase = QColor::fromRgb(0x40, 0x40, 0x40);
const QColor ShiningText::kLightBase = QColor::fromRgb(0xA3, 0xA3, 0xA3);

ShiningText::ShiningText(MotionContext motion, std::optional<QString> text, QWidget* parent)
    : QWidget(parent),
      motion_(motion),
      text_(std::move(text)),
      cycle_(new Motion(motion.clock, kCycleMs, kCycleMs, this)) {
    setObjectName(QStringLiteral("shining-text"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(cycle_, &Motion::valueChanged, this, qOverload<>(&QWidget::update));
    // The explicit repaint matters when the look turns plain: the cycle has stopped, so no tick
    // would redraw the text.
    connect(&motion_.look, &PlatformLook::changed, this, [this] {
        sync();
        update();
    });
}

void ShiningText::setText(std::optional<QString> text) {
    if (text == text_) return;
    text_ = std::move(text);
    updateGeometry();
    update();
}

void ShiningText::setTextColor(std::optional<QColor> color) {
    color_ = color;
    update();
}

QString ShiningText::shownText() const {
    if (text_) return *text_;
    const QString scoped = LoadingTextScope::of(this);
    // An empty text from an existing scope is shown as empty; the default stands in only when
    // there is no scope.
    return scoped.isEmpty() && !LoadingTextScope::find(this) ? QStringLiteral("加载中…") : scoped;
}

bool ShiningText::plain() const {
    return motion_.look.reducedMotion() || motion_.look.highContrast();
}

bool ShiningText::animating() const {
    return cycle_->isAnimating();
}

// While sweeping, the text's colour only selects one of two greys by its luminance; the colour
// itself is drawn in plain mode.
QColor ShiningText::baseColor() const {
    // Without a colour of its own the text has the theme's: light text on a dark theme.
    const QColor color = color_.value_or(toneOf(this).ink);
    return relativeLuminance(color) > 0.5 ? kLightBase : kDarkBase;
}

double ShiningText::phase() const {
    return cycle_->value();
}

QFont ShiningText::textFont() const {
    QFont f = font();
    f.setWeight(QFont::Normal);
    return f;
}

// Rounded up because paintEvent elides to the widget's width: text 52.3 px wide in 52 px would
// lose its end.
QSize ShiningText::sizeHint() const {
    const QFontMetricsF fm(textFont());
    return {int(std::ceil(fm.horizontalAdvance(shownText()))), int(std::ceil(fm.height()))};
}

QSize ShiningText::minimumSizeHint() const {
    return {0, sizeHint().height()};
}

// The visibility test keeps a change of look from starting the cycle on a hidden widget; showEvent
// calls this again.
void ShiningText::sync() {
    // A running sweep goes on; only reduced motion or high contrast stop it.
    if (plain() || !isVisible()) {
        cycle_->stop();
        return;
    }
    if (!cycle_->isAnimating()) cycle_->repeat(false);
}

// Reparenting an ancestor sends this widget no ParentChange, so showEvent repeats the lookup. The
// old connection is dropped first, or a former scope would go on triggering updates.
void ShiningText::followScope() {
    LoadingTextScope* scope = LoadingTextScope::find(this);
    if (scope == scope_) return;
    disconnect(scopeConnection_);
    scope_ = scope;
    if (scope)
        scopeConnection_ = connect(scope, &LoadingTextScope::textChanged, this, [this] {
            updateGeometry();
            update();
        });
}

bool ShiningText::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Polish) followScope();
    return QWidget::event(event);
}

void ShiningText::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    followScope();
    sync();
}

void ShiningText::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    cycle_->stop();
}

void ShiningText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = textFont();
    p.setFont(font);
    const QFontMetricsF fm(font);
    const QString text = fm.elidedText(shownText(), Qt::ElideRight, width());
    const QRectF box(0, 0, width(), height());
    if (plain()) {
        p.setPen(color_.value_or(toneOf(this).ink));
        p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft, text);
        return;
    }
    // The highlight's rectangle is twice the text's width; its left edge runs from two text
    // widths right of the start to two widths left, so the white band crosses the text from right
    // to left in the third quarter of the cycle.
    const double textWidth = std::max(1.0, fm.horizontalAdvance(text));
    // For text 100 px wide, left is 200 at phase 0, 0 at 0.5, -100 at 0.75 and -200 at 1. White
    // sits 100 px further right, so it enters at the right end at 0.5 and leaves at the left at
    // 0.75. At both ends of the cycle the text is plain base grey, which hides the restart.
    const double left = (2 - 4 * cycle_->value()) * textWidth;
    const double h = box.height();
    QLinearGradient gradient(QPointF(left, h * 0.32), QPointF(left + 2 * textWidth, h * 0.68));
    const QColor base = baseColor();
    gradient.setColorAt(0, base);
    // The fade is uneven: with 100 px of text, 30 px ahead of the leftward-moving peak and 50 px
    // behind it.
    gradient.setColorAt(0.35, base);
    gradient.setColorAt(0.5, Qt::white);
    gradient.setColorAt(0.75, base);
    gradient.setColorAt(1, base);
    p.setPen(QPen(QBrush(gradient), 1));
    p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft, text);
}

} // namespace vudozor
