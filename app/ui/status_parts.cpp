/*
 * Small widgets for status lines: a line of texts with bars between them, dots that are filled or
 * hollow, a pulsing dot and a box that follows its child's size. Setters store a value and ask for
 * a repaint, adding updateGeometry() when the size hint depends on that value. Fonts and theme
 * colours are looked up when measuring or painting and are not kept, so a theme change needs just
 * those two calls. The two animated widgets own a Motion, whose value steps set the dot's opacity
 * or the box's interpolated size.
 */
#include "app/ui/status_parts.h"

#include "app/ui/app_fonts.h"
#include "app/ui/motion.h"
#include "app/ui/painting.h"
#include "app/ui/platform_look.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

namespace vudozor {

namespace {

// An empty text counts as blank too, since the loop then finds nothing to reject.
bool isBlank(const QString& text) {
    for (QChar c : text)
        if (!c.isSpace()) return false;
    return true;
}

} // namespace

// --- MetaText --------------------------------------------------------------------------------

MetaText::MetaText(const QStringList& texts, std::optional<TextRole> role, QWidget* parent)
    : QWidget(parent), texts_(texts), role_(role) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    watchTheme(this, [this] {
        updateGeometry();
        update();
    });
}

void MetaText::setTexts(const QStringList& texts) {
    texts_ = texts;
    setAccessibleName(shownTexts().join(QStringLiteral(" | ")));
    updateGeometry();
    update();
}

// Measuring, bar placement and painting all index this filtered list, so they must not mix its
// indexes with those of texts_.
QStringList MetaText::shownTexts() const {
    QStringList shown;
    for (const QString& text : texts_)
        if (!isBlank(text)) shown << text;
    return shown;
}

void MetaText::setRole(std::optional<TextRole> role) {
    role_ = role;
    updateGeometry();
    update();
}

void MetaText::setColorSlot(std::optional<ToneSlot> slot) {
    slot_ = slot;
    update();
}

void MetaText::setPixelSize(std::optional<double> size) {
    size_ = size;
    updateGeometry();
    update();
}

void MetaText::setWeight(std::optional<int> weight) {
    weight_ = weight;
    updateGeometry();
    update();
}

void MetaText::setMonospace(bool monospace) {
    monospace_ = monospace;
    updateGeometry();
    update();
}

QFont MetaText::textFont() const {
    const Theme& theme = themeOf(this);
    const TextStyle& style = theme.text(role_.value_or(TextRole::bodyMedium));
    // An explicit size or weight wins over the role's, each on its own; without a role the base is
    // bodyMedium.
    const double size = size_.value_or(style.size);
    const int weight = weight_.value_or(style.weight);
    return monospace_ ? codeFont(size, weight) : uiFont(size, weight);
}

QColor MetaText::textColor() const {
    const Theme& theme = themeOf(this);
    if (slot_) return theme.tone().color(*slot_);
    return theme.textColor(role_.value_or(TextRole::bodyMedium), ToneSlot::ink);
}

// Works from left to right whatever the layout direction; paintEvent() mirrors the result. Bar i
// stands between shown texts i and i + 1, so n texts give n - 1 bars. With texts 40 and 30 wide at
// pixel ratio 2, the bar starts at 47, is 0.5 wide, and the second text starts at 54.5.
std::vector<QRectF> MetaText::barRects() const {
    std::vector<QRectF> bars;
    const QFont font = textFont();
    const QFontMetricsF fm(font);
    // pixelSize() is -1 for a font set in points; the size is then converted at 96 dpi, so 12 pt
    // counts as 16 px.
    const double size = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
    const double barWidth = 1.0 / std::max<qreal>(devicePixelRatioF(), 1e-3);
    const double barHeight = 0.8 * size;
    const QStringList shown = shownTexts();
    double x = 0;
    for (int i = 0; i < shown.size(); ++i) {
        if (i > 0) {
            x += kBarGap;
            bars.emplace_back(x, (height() - barHeight) / 2, barWidth, barHeight);
            x += barWidth + kBarGap;
        }
        x += fm.horizontalAdvance(shown[i]);
    }
    return bars;
}

QSize MetaText::sizeHint() const {
    const QFontMetricsF fm(textFont());
    const QStringList shown = shownTexts();
    double width = 0;
    // Reserves a whole pixel for each bar, which is enough for pixel ratios of 1 and above: texts
    // 40 and 30 wide ask for 40 + 30 + 15 = 85.
    for (int i = 0; i < shown.size(); ++i) width += fm.horizontalAdvance(shown[i]) + (i > 0 ? 2 * kBarGap + 1 : 0);
    return QSize(int(std::ceil(width)), int(std::ceil(fm.height())));
}

QSize MetaText::minimumSizeHint() const {
    // The width may shrink to nothing because painting elides whatever does not fit.
    return QSize(0, sizeHint().height());
}

void MetaText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QFont font = textFont();
    const QFontMetricsF fm(font);
    const QColor color = textColor();
    const QColor barColor = withOpacity(toneOf(this).muted, 0.6);
    painter.setFont(font);
    const QStringList shown = shownTexts();
    const std::vector<QRectF> bars = barRects();
    const double available = width();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Mirrors a span for right-to-left layouts: in a width of 200, a text 40 wide at x = 0 lands
    // at 160. x itself keeps counting from the leading edge.
    auto place = [&](double x, double w) { return rtl ? available - x - w : x; };
    double x = 0;
    for (int i = 0; i < shown.size(); ++i) {
        if (i > 0) {
            // Text i comes after bar i - 1. The bar is drawn only if its gap and at least an
            // ellipsis still fit behind it.
            const QRectF& bar = bars[size_t(i - 1)];
            // A bar that would stand at the very end is left out with the text after it.
            if (bar.right() + kBarGap + fm.horizontalAdvance(QStringLiteral("…")) > available) {
                painter.setPen(color);
                painter.drawText(QRectF(place(x, available - x), 0, available - x, height()),
                                 Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("…"));
                return;
            }
            painter.fillRect(QRectF(place(bar.x(), bar.width()), bar.y(), bar.width(), bar.height()), barColor);
            x = bar.right() + kBarGap;
        }
        const double w = fm.horizontalAdvance(shown[i]);
        painter.setPen(color);
        // The first text that overflows is cut and ends the line; later texts are not tried, even
        // if they are shorter.
        if (x + w > available) {
            const QString cut = fm.elidedText(shown[i], Qt::ElideRight, available - x);
            painter.drawText(QRectF(place(x, available - x), 0, available - x, height()),
                             Qt::AlignVCenter | Qt::AlignLeft, cut);
            return;
        }
        // The rectangle is a pixel wider than the text, so rounding cannot clip the last glyph; x
        // still advances by the exact width.
        painter.drawText(QRectF(place(x, w + 1), 0, w + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, shown[i]);
        x += w;
    }
}

// --- StatusDot -------------------------------------------------------------------------------

StatusDot::StatusDot(bool on, double diameter, QWidget* parent) : QWidget(parent), on_(on), diameter_(diameter) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    watchTheme(this, [this] { update(); });
}

void StatusDot::setOn(bool on) {
    on_ = on;
    update();
}

void StatusDot::setDiameter(double diameter) {
    diameter_ = diameter;
    updateGeometry();
    update();
}

void StatusDot::setColorSlot(std::optional<ToneSlot> slot) {
    slot_ = slot;
    update();
}

void StatusDot::setColor(std::optional<QColor> color) {
    color_ = color;
    update();
}

void StatusDot::setOpacity(double opacity) {
    opacity_ = opacity;
    update();
}

QColor StatusDot::fillColor() const {
    // An explicit colour wins over the slot, and the slot over the default ink.
    if (color_) return *color_;
    return toneOf(this).color(slot_.value_or(ToneSlot::ink));
}

QSize StatusDot::sizeHint() const {
    // A diameter of 6.5 asks for 7 px; paintEvent() centres the exact circle in whatever size the
    // widget gets.
    const int side = int(std::ceil(diameter_));
    return QSize(side, side);
}

void StatusDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    const QRectF circle((width() - diameter_) / 2, (height() - diameter_) / 2, diameter_, diameter_);
    if (on_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fillColor());
        painter.drawEllipse(circle);
    } else {
        painter.setPen(QPen(toneOf(this).muted, 1.0));
        painter.setBrush(Qt::NoBrush);
        // The pen straddles its path, so the path is inset by half the pen width: a ring of
        // diameter 8 follows a circle of 7 and its outer edge matches the filled dot.
        painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

// --- ChainDots -------------------------------------------------------------------------------

ChainDots::ChainDots(int count, int maximum, QWidget* parent) : QWidget(parent), count_(count), maximum_(maximum) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    rebuild();
}

void ChainDots::setCount(int count, int maximum) {
    count_ = count;
    maximum_ = maximum;
    rebuild();
}

void ChainDots::rebuild() {
    auto* row = static_cast<QHBoxLayout*>(layout());
    // takeAt() hands the item over, so both it and its widget are deleted here. Spacing items have
    // no widget, and deleting null does nothing.
    while (QLayoutItem* item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // A negative maximum gives no dots, and a count above the maximum turns all of them on. Three
    // dots take 3 * (6 + 3) = 27 px, the last gap included.
    for (int i = 0; i < std::max(0, maximum_); ++i) {
        row->addWidget(new StatusDot(i < count_, 6, this));
        row->addSpacing(3);
    }
    setAccessibleName(QStringLiteral("%1 / %2").arg(count_).arg(maximum_));
}

// --- Breathing -------------------------------------------------------------------------------

Breathing::Breathing(MotionContext motion, double diameter, QWidget* parent)
    : StatusDot(true, diameter, parent), look_(motion.look), controller_(new Motion(motion.clock, 1100, 1100, this)) {
    setColorSlot(ToneSlot::ink);
    connect(controller_, &Motion::valueChanged, this,
            [this](double v) { setOpacity(0.25 + 0.75 * curves::easeInOut(v)); });
    // Reduced motion can be switched while the dot is on screen, so the state is worked out again
    // on each change.
    connect(&look_, &PlatformLook::changed, this, [this] { sync(); });
    sync();
}

bool Breathing::isBreathing() const {
    return controller_->isAnimating();
}

// Brings the motion in line with visibility and the reduced-motion setting. It can be called at
// any time and as often as needed: the constructor, show, hide and setting changes all come here.
void Breathing::sync() {
    if (animationsDisabled(look_) || !isVisible()) {
        controller_->stop();
        if (animationsDisabled(look_)) controller_->setValue(1.0);
        // A hidden dot keeps the opacity of the value it stopped at; with reduced motion it goes
        // to full opacity.
        setOpacity(animationsDisabled(look_) ? 1.0 : 0.25 + 0.75 * curves::easeInOut(controller_->value()));
        return;
    }
    // Only a resting motion is started, so a repeated call does not disturb a running pulse.
    if (!controller_->isAnimating()) controller_->repeat(true);
}

void Breathing::showEvent(QShowEvent* event) {
    StatusDot::showEvent(event);
    // Qt has already updated isVisible() when a show or hide event arrives, so sync() can rely on
    // it.
    sync();
}

void Breathing::hideEvent(QHideEvent* event) {
    StatusDot::hideEvent(event);
    sync();
}

// --- SizeMotion ------------------------------------------------------------------------------

SizeMotion::SizeMotion(MotionContext motion, QWidget* child, int durationMs, Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent),
      child_(child),
      alignment_(alignment),
      look_(motion.look),
      motion_(new Motion(motion.clock, durationMs, durationMs, this)) {
    child->setParent(this);
    child->installEventFilter(this);
    current_ = to_ = from_ = childTarget();
    connect(motion_, &Motion::valueChanged, this, [this](double v) {
        const double c = curves::easeOutCubic(v);
        // From 40 to 100 at an eased value of 0.5 gives 70. Both ends are hit exactly, since c is
        // 0 or 1 there.
        current_ = QSize(int(std::round(from_.width() + (to_.width() - from_.width()) * c)),
                         int(std::round(from_.height() + (to_.height() - from_.height()) * c)));
        updateGeometry();
        place();
    });
    place();
}

bool SizeMotion::isAnimating() const {
    return motion_->isAnimating();
}

QSize SizeMotion::childTarget() const {
    // A hidden child counts as empty, so hiding it makes the box shrink to nothing. isHidden()
    // looks at the child itself and not at hidden ancestors.
    if (!child_ || child_->isHidden()) return QSize(0, 0);
    QSize hint = child_->sizeHint().expandedTo(child_->minimumSizeHint());
    // The height of wrapping content depends on the box's width, which is usable only once a
    // layout has given one.
    if (child_->hasHeightForWidth() && width() > 0) hint.setHeight(child_->heightForWidth(width()));
    return hint;
}

void SizeMotion::retarget() {
    const QSize target = childTarget();
    // Repeated layout requests for the same size must not restart the motion; a box that stopped
    // short of its target still goes on.
    if (target == to_ && (motion_->isAnimating() || current_ == target)) return;
    if (animationsDisabled(look_)) {
        motion_->stop();
        from_ = to_ = current_ = target;
        updateGeometry();
        place();
        return;
    }
    // Starts from the size now on screen, so an interrupted change does not jump: caught at 70 on
    // the way to 100 and sent to 20, it runs from 70 to 20. from_ and to_ must be set before the
    // motion, whose steps read them.
    from_ = current_;
    to_ = target;
    motion_->setValue(0.0);
    motion_->forward();
}

void SizeMotion::place() {
    if (!child_) return;
    // The child keeps its own size (the full target) and is anchored inside the animated box.
    const QSize size(std::max(width(), to_.width()), to_.height());
    // A child of fixed width gets at least its target width and may stick out of the box; others
    // follow the box. In a box of 70, a fixed child with target 100, centred, sits at x = -15.
    const int childWidth =
        (alignment_ & Qt::AlignJustify) || child_->sizePolicy().horizontalPolicy() != QSizePolicy::Fixed ? width()
                                                                                                         : size.width();
    int x = 0;
    if (alignment_ & Qt::AlignRight)
        x = width() - childWidth;
    else if (alignment_ & Qt::AlignHCenter)
        x = (width() - childWidth) / 2;
    int y = 0;
    // While the box grows this is negative: height 30 with target 50 gives -20, so the child's
    // lower edge stays visible.
    if (alignment_ & Qt::AlignBottom)
        y = height() - to_.height();
    else if (alignment_ & Qt::AlignVCenter)
        y = (height() - to_.height()) / 2;
    child_->setGeometry(x, y, childWidth, to_.height());
}

QSize SizeMotion::sizeHint() const {
    return current_;
}

QSize SizeMotion::minimumSizeHint() const {
    // The width can be squeezed, but the height cannot fall below the animated one.
    return QSize(0, current_.height());
}

bool SizeMotion::eventFilter(QObject* watched, QEvent* event) {
    if (watched == child_ &&
        (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show || event->type() == QEvent::Hide))
        retarget();
    // The events are only observed and are passed on, so the child still handles them.
    return QWidget::eventFilter(watched, event);
}

void SizeMotion::resizeEvent(QResizeEvent*) {
    // Only a child with height for width can change its target through a resize; comparing first
    // keeps the resizes of the animation itself from starting a new one.
    if (child_ && child_->hasHeightForWidth() && childTarget() != to_) retarget();
    place();
}

} // namespace vudozor
