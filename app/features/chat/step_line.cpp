/*
 * Draws the lines, frames and detail boxes that show work steps. A StepLine lays out its parts
 * once and turns a click or a key press into one stored callback, whose presence also decides
 * cursor and focus. StepFrame paints a rounded surface and cuts its child to the same curve on
 * resize. Colours come from the theme at paint time, so a repaint picks up the current tone.
 */
#include "app/features/chat/step_line.h"

#include "app/ui/painting.h"
#include "app/ui/status_parts.h"
#include "app/ui/text_label.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

namespace vudozor {

namespace {

// Shared by the painted frame and the child's mask, which must curve alike.
constexpr double kFrameRadius = 12;

// Paints a `quiet` rounded box behind its content.
class QuietBox : public QWidget {
public:
    explicit QuietBox(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(themeOf(this).tone().color(ToneSlot::quiet));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

} // namespace

// Leading and trailing may be null; the layouts reparent what they are given, so the line owns it.
StepLine::StepLine(QWidget* leading, const QStringList& texts, const StepTextStyle& style, QWidget* trailing,
                   std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), text_(new MetaText(texts, style.role)), leading_(leading), trailing_(trailing) {
    text_->setColorSlot(style.slot);
    text_->setPixelSize(style.pixelSize);
    text_->setWeight(style.weight);
    text_->setMonospace(style.monospace);
    // Ignored lets the text shrink below its hint, so a long text cannot widen the line.
    text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setMinimumHeight(32);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(0);
    // Added even without a mark, so texts start at the same x: 12 + 16 + 8 = 36.
    auto* box = new QWidget;
    box->setFixedWidth(16);
    auto* boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    if (leading_) boxLayout->addWidget(leading_, 0, Qt::AlignCenter);
    row->addWidget(box);
    row->addSpacing(8);
    row->addWidget(text_, 1);
    if (trailing_) {
        row->addSpacing(8);
        row->addWidget(trailing_);
    }
    setOnTap(std::move(onTap));
}

// An empty function makes the line inert again and takes it out of the tab order.
void StepLine::setOnTap(std::function<void()> onTap) {
    onTap_ = std::move(onTap);
    setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(onTap_ ? Qt::TabFocus : Qt::NoFocus);
}

void StepLine::mouseReleaseEvent(QMouseEvent* event) {
    // The release arrives here even after a drag off the line, so the position check lets the user
    // cancel.
    if (onTap_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        // The action may rebuild the owner; keep a copy so the callable outlives that.
        auto action = onTap_;
        action();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void StepLine::keyPressEvent(QKeyEvent* event) {
    if (onTap_ && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // Copied for the same reason as in mouseReleaseEvent.
        auto action = onTap_;
        action();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The child must not be null: the layout and resizeEvent both use it.
StepFrame::StepFrame(QWidget* child, QWidget* parent) : QWidget(parent), child_(child) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(child_);
}

void StepFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Tone& tone = themeOf(this).tone();
    painter.setPen(QPen(tone.color(ToneSlot::hairline), 0.5));
    painter.setBrush(tone.color(ToneSlot::surface));
    // The pen is centred on the path, so insetting by half its 0.5 width keeps the stroke inside
    // the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), kFrameRadius, kFrameRadius);
}

void StepFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Clip the content to the rounded shape.
    QPainterPath path;
    // A mask uses the child's own coordinates, hence its rect.
    path.addRoundedRect(QRectF(child_->rect()), kFrameRadius, kFrameRadius);
    child_->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

QSize fullWidthHint(const QWidget* widget, QSize hint) {
    // QWIDGETSIZE_MAX means no maximum was set. With a maximum of 640, a 200x40 hint becomes
    // 640x40.
    if (widget->maximumWidth() < QWIDGETSIZE_MAX) hint.setWidth(widget->maximumWidth());
    return hint;
}

QWidget* stepDetailBox(const QString& text, QWidget* parent) {
    // The outer widget holds the margins, so the quiet background stops short of the sides.
    auto* outer = new QWidget(parent);
    auto* margins = new QVBoxLayout(outer);
    margins->setContentsMargins(12, 0, 12, 8);
    auto* box = new QuietBox;
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(10, 10, 10, 10);
    auto* label = new TextLabel(text, TextRole::bodySmall);
    label->setMonospace(true);
    label->setPixelSize(12);
    label->setColorSlot(ToneSlot::secondary);
    label->setWordWrap(true);
    label->setSelectable(true);
    label->setObjectName(QStringLiteral("step-detail"));
    inner->addWidget(label);
    margins->addWidget(box);
    return outer;
}

} // namespace vudozor
