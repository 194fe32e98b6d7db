/*
 * Plays a widget's entrance by painting it through a graphics effect while a Motion runs from 0 to
 * 1. Showing the widget starts the motion, each value change calls apply(), and the effect reads
 * opacity, offset and scale back from its owner as it draws. At the end apply() removes the
 * effect.
 */
#include "app/ui/entry_motion.h"

#include "app/ui/motion.h"
#include "app/ui/platform_look.h"

#include <QGraphicsEffect>
#include <QPainter>
#include <QVBoxLayout>

namespace vudozor {

// Draws the child's picture with the entry's opacity, drop and scale.
class EntryEffect : public QGraphicsEffect {
public:
    explicit EntryEffect(const EntryMotion& owner) : owner_(owner) {}

protected:
    void draw(QPainter* painter) override {
        QPoint origin;
        const QPixmap picture =
            sourcePixmap(Qt::LogicalCoordinates, &origin, QGraphicsEffect::PadToEffectiveBoundingRect);
        const QRectF bounds = sourceBoundingRect(Qt::LogicalCoordinates);
        painter->save();
        painter->setOpacity(owner_.opacity());
        painter->translate(0, owner_.offset());
        const double s = owner_.scale();
        if (s != 1) {
            // Moving the origin to the bottom-right corner and back keeps that corner fixed while
            // the picture is scaled.
            painter->translate(bounds.bottomRight());
            painter->scale(s, s);
            painter->translate(-bounds.bottomRight());
        }
        painter->drawPixmap(origin, picture);
        painter->restore();
    }

private:
    const EntryMotion& owner_;
};

EntryMotion::EntryMotion(MotionContext motion, QWidget* child, bool animate, bool scale, QWidget* parent)
    : QWidget(parent),
      motion_(motion),
      child_(child),
      scale_(scale),
      controller_(new Motion(motion.clock, kDurationMs, kDurationMs, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child_);
    controller_->setValue(animate ? 0 : 1);
    connect(controller_, &Motion::valueChanged, this, &EntryMotion::apply);
    // Turning on reduced motion during an entrance finishes it at once. A hidden entry is left to
    // its showEvent.
    connect(&motion_.look, &PlatformLook::changed, this, [this] {
        if (isVisible()) start();
    });
    // The initial value was set before the signal was connected, so the first state is applied by
    // hand.
    apply();
}

EntryMotion::~EntryMotion() = default;

bool EntryMotion::animating() const {
    return controller_->isAnimating();
}

double EntryMotion::value() const {
    return curves::easeOutCubic(controller_->value());
}

double EntryMotion::opacity() const {
    return value();
}

// At a curved value of 0.5 the child sits 5 px low, and scale() gives 0.98.
double EntryMotion::offset() const {
    return (1 - value()) * kRise;
}

double EntryMotion::scale() const {
    return scale_ ? 0.96 + 0.04 * value() : 1.0;
}

void EntryMotion::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    start();
}

void EntryMotion::start() {
    // A finished entry doesn't play again when it is hidden and shown once more.
    if (controller_->value() >= 1) return;
    if (motion_.look.reducedMotion())
        controller_->setValue(1);
    else if (!controller_->isAnimating())
        controller_->forward();
    apply();
}

void EntryMotion::apply() {
    // At rest the child is drawn as it is, without an effect in between.
    if (controller_->value() >= 1) {
        if (effect_) {
            child_->setGraphicsEffect(nullptr); // deletes the effect
            effect_ = nullptr;
        }
        return;
    }
    if (!effect_) {
        effect_ = new EntryEffect(*this);
        child_->setGraphicsEffect(effect_);
    }
    effect_->update();
}

} // namespace vudozor
