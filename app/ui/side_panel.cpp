/*
 * Slides a content widget in and out by animating the panel's own size hint. setContent() sets a
 * Motion going, and each value step passes through onValue(), which has the layout read the hint
 * again, moves the content and repaints. content_ is what the caller last asked for and shown_ is
 * what still fills the panel, so the two differ while a closing runs. During a first opening and a
 * closing the live widget is hidden and a grabbed picture is painted in its place, until
 * onFinished() shows the widget or drops it.
 */
#include "app/ui/side_panel.h"

#include "app/ui/app_theme.h"
#include "app/ui/motion.h"
#include "app/ui/painting.h"
#include "app/ui/platform_look.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

namespace vudozor {

namespace {
// Offset to the right at curved value 0; at 0.75 it is (1 - 0.75) * 28 = 7 px.
constexpr double kSlide = 28;
} // namespace

SidePanel::SidePanel(MotionContext motion, QWidget* parent)
    : QWidget(parent), look_(motion.look), controller_(new Motion(motion.clock, 240, 180, this)) {
    setObjectName(QStringLiteral("side-panel"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    connect(controller_, &Motion::valueChanged, this, [this] { onValue(); });
    connect(controller_, &Motion::finished, this, [this](bool atEnd) { onFinished(atEnd); });
    watchTheme(this, [this] { update(); });
}

double SidePanel::value() const {
    return controller_->value();
}

double SidePanel::curved() const {
    const double v = controller_->value();
    return controller_->status() == Motion::Status::reverse ? curves::easeInCubic(v) : curves::easeOutCubic(v);
}

bool SidePanel::isAnimating() const {
    return controller_->isAnimating();
}

QSize SidePanel::sizeHint() const {
    if (!shown_) return QSize(0, 0);
    // Content 320 wide at curved value 0.5 asks for 160. The height can be 0 because the vertical
    // policy is Expanding.
    return QSize(int(std::round(shownWidth_ * curved())), 0);
}

QSize SidePanel::minimumSizeHint() const {
    // The minimum equals the hint, so a tight layout cannot squeeze the panel below its animated
    // width.
    return QSize(sizeHint().width(), 0);
}

void SidePanel::setContent(QWidget* content, int width) {
    if (!content) {
        // Closing: the shown content stays, frozen in a snapshot, until the panel has closed.
        content_ = nullptr;
        if (!shown_) return;
        if (animationsDisabled(look_)) {
            controller_->setValue(0.0);
            dropShown();
            return;
        }
        // Grab before reversing: the steps that follow then move a picture and never lay out the
        // content again.
        takeSnapshot();
        controller_->reverse();
        return;
    }
    const bool wasShown = bool(shown_);
    if (shown_ && shown_ != content) {
        // Gone from sight at once: it is deleted only when control returns to the event loop.
        shown_->hide();
        shown_->deleteLater();
    }
    content_ = content;
    shown_ = content;
    shownWidth_ = width;
    // A picture left from a closing would otherwise be painted behind the new content.
    snapshot_ = QPixmap();
    content->setParent(this);
    placeContent();
    if (!shadow_)
        shadow_ = new ShadowCaster(
            this, 0, [](const QWidget* target) { return toneOf(target).panelShadow; }, true);
    if (animationsDisabled(look_)) {
        controller_->setValue(1.0);
        content->show();
        onValue();
        return;
    }
    if (!wasShown) {
        // A first opening starts after two frames, so that the content lays itself out first.
        controller_->setValue(0.0);
        content->hide();
        afterFirstFrames(this, [this] {
            // The panel may have been closed again during the two frames; then there is nothing to
            // open.
            if (!content_) return;
            takeSnapshot();
            controller_->forward();
        });
    } else {
        // Updating or turning back a closing: run forwards at once (nothing to do when open).
        content->show();
        controller_->forward();
    }
    onValue();
}

void SidePanel::takeSnapshot() {
    if (!shown_) return;
    placeContent();
    // The full width is set even while the panel is 0 wide, so the picture shows the final layout.
    shown_->setGeometry(0, 0, shownWidth_, height());
    snapshot_ = shown_->grab();
    shown_->hide();
}

void SidePanel::dropShown() {
    if (shown_) shown_->deleteLater();
    shown_ = nullptr;
    snapshot_ = QPixmap();
    updateGeometry();
    update();
    if (shadow_) shadow_->sync();
    Q_EMIT roomChanged();
}

void SidePanel::onValue() {
    updateGeometry();
    placeContent();
    update();
    if (shadow_) shadow_->sync();
    Q_EMIT roomChanged();
}

void SidePanel::onFinished(bool atEnd) {
    if (atEnd) {
        if (content_) {
            // The live widget takes over from the picture, so it can repaint and take input again.
            snapshot_ = QPixmap();
            content_->show();
            placeContent();
        }
        update();
        return;
    }
    // Closed: drop the old content unless new content arrived meanwhile.
    if (!content_) dropShown();
}

void SidePanel::placeContent() {
    if (!shown_) return;
    const double c = curved();
    // The content keeps its full width and the narrower panel clips it on the right.
    shown_->setGeometry(int(std::round((1 - c) * kSlide)), 0, shownWidth_, height());
}

void SidePanel::resizeEvent(QResizeEvent*) {
    placeContent();
}

void SidePanel::paintEvent(QPaintEvent*) {
    if (!shown_) return;
    const double c = curved();
    QPainter painter(this);
    painter.setOpacity(c);
    // The same offset as in placeContent() but not rounded, so the picture moves by fractions of a
    // pixel.
    const QRectF box((1 - c) * kSlide, 0, shownWidth_, height());
    painter.fillRect(box, toneOf(this).base);
    if (!snapshot_.isNull()) painter.drawPixmap(box.topLeft(), snapshot_);
}

} // namespace vudozor
