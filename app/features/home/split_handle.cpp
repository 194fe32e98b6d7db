/*
 * Turns mouse moves over a narrow strip into horizontal steps for its owner and shows a line while
 * it is in use. The mouse handlers set the hover and drag flags and call sync(), which drives
 * line_ between 0 and 1; its value changes trigger repaints at the width lineWidth() derives.
 */
#include "app/features/home/split_handle.h"

#include "app/ui/app_theme.h"
#include "app/ui/motion.h"
#include "app/ui/platform_look.h"

#include <QMouseEvent>
#include <QPainter>

namespace vudozor {

SplitHandle::SplitHandle(MotionContext motion, std::function<void(double dx)> onDrag, std::function<void()> onEnd,
                         QWidget* parent)
    : QWidget(parent), onDrag_(std::move(onDrag)), onEnd_(std::move(onEnd)), look_(motion.look) {
    setObjectName(QStringLiteral("sidebar-split"));
    setCursor(Qt::SplitHCursor);
    setAttribute(Qt::WA_Hover);
    line_ = new Motion(motion.clock, 150, 150, this);
    connect(line_, &Motion::valueChanged, this, [this] { update(); });
}

double SplitHandle::lineWidth() const {
    return 2 * line_->value();
}

void SplitHandle::sync() {
    // A drag keeps the line even when the pointer leaves the strip.
    const bool shown = hovered_ || dragging_;
    if (animationsDisabled(look_))
        line_->setValue(shown ? 1 : 0);
    else if (shown)
        line_->forward();
    else
        line_->reverse();
    update();
}

void SplitHandle::paintEvent(QPaintEvent*) {
    const double line = lineWidth();
    if (line <= 0) return;
    QPainter painter(this);
    painter.fillRect(QRectF((width() - line) / 2, 0, line, height()), toneOf(this).muted);
}

void SplitHandle::enterEvent(QEnterEvent*) {
    hovered_ = true;
    sync();
}

void SplitHandle::leaveEvent(QEvent*) {
    hovered_ = false;
    sync();
}

void SplitHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Global position, because the strip itself can move during the drag and would shift local
    // coordinates.
    lastX_ = event->globalPosition().x();
    dragging_ = true;
    sync();
}

void SplitHandle::mouseMoveEvent(QMouseEvent* event) {
    const double x = event->globalPosition().x();
    if (!dragging_) return;
    const double dx = x - lastX_;
    // A press at 100 followed by moves to 104 and 101 reports 4, then -3.
    lastX_ = x;
    if (dx != 0 && onDrag_) onDrag_(dx);
}

void SplitHandle::mouseReleaseEvent(QMouseEvent* event) {
    Q_UNUSED(event);
    if (!dragging_) return;
    // Cleared before onEnd_, so the callback sees dragging() as false.
    dragging_ = false;
    sync();
    if (onEnd_) onEnd_();
}

} // namespace vudozor
