/*
 * Connects a widget's Qt events to one `RenderSlideStage`, which does the layout, painting and
 * pointer handling. Properties come in through `update`, which passes them on, lays out to the
 * widget's size and repaints. The mouse handlers call the render object first and `refreshCursor`
 * after it, so the cursor follows the state the event left. Accessibility clients get the label,
 * value and read-only flag from the same render object.
 */
#include "office_editor/editor_slide/slide_stage.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>

namespace kivo {

namespace {

// The stage's node: its label and value, read-only unless the editor edits.
class SlideStageAccessible : public QAccessibleWidget {
public:
    explicit SlideStageAccessible(SlideStage* stage) : QAccessibleWidget(stage, QAccessible::Canvas), stage_(stage) {}

    QString text(QAccessible::Text t) const override {
        if (!stage_) return {};
        const SlideStageProps& props = stage_->renderObject().props();
        switch (t) {
        case QAccessible::Name: return props.semanticsLabel;
        case QAccessible::Value: return props.semanticsValue;
        default: return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (stage_) s.readOnly = stage_->renderObject().semanticsReadOnly();
        return s;
    }

private:
    // Guarded, so that a node kept by an accessibility client after the widget is gone answers
    // with an empty text.
    QPointer<SlideStage> stage_;
};

// The string must match the class name in the meta-object, namespace included, so it has to change
// with the class. Returning null leaves the object to other factories.
QAccessibleInterface* stageFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("kivo::SlideStage") && object && object->isWidgetType())
        if (auto* stage = qobject_cast<SlideStage*>(object)) return new SlideStageAccessible(stage);
    return nullptr;
}

} // namespace

// The repaint callback holds a guarded pointer, so it does nothing once the stage is gone. It
// names `QWidget::update` because the overload taking properties hides it.
SlideStage::SlideStage(const PaintRunText& runText, QWidget* parent)
    : QWidget(parent), render_(runText, [self = QPointer<SlideStage>(this)] {
          if (self) self->QWidget::update();
      }) {
    setObjectName(QStringLiteral("slide-stage"));
    // Without tracking, moves with no button down would not arrive and the hover branch of
    // `mouseMoveEvent` would not run.
    setMouseTracking(true);
    // Qt no longer clears the background, so each paint has to cover the whole area it is given.
    setAttribute(Qt::WA_OpaquePaintEvent);
    installAccessibility();
    render_.performLayout(QSizeF(size()));
}

SlideStage::~SlideStage() {
    render_.dispose();
}

void SlideStage::installAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(stageFactory);
        return true;
    }();
    (void)installed;
}

void SlideStage::update(SlideStageProps props) {
    render_.update(std::move(props));
    // The viewport may be a new one: it learns the stage's size as it would at layout.
    render_.performLayout(QSizeF(size()));
    refreshCursor();
    QWidget::update();
}

QSize SlideStage::sizeHint() const {
    return RenderSlideStage::kUnboundedSize.toSize();
}

void SlideStage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    render_.paint(painter, QPointF(0, 0));
}

void SlideStage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    render_.performLayout(QSizeF(size()));
}

void SlideStage::mousePressEvent(QMouseEvent* event) {
    render_.handlePress(event->position(), event->globalPosition(), event->buttons(), event->modifiers());
    refreshCursor();
    event->accept();
}

void SlideStage::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() == Qt::NoButton)
        render_.handleHover(event->position());
    else
        render_.handleMove(event->position());
    refreshCursor();
    event->accept();
}

void SlideStage::mouseReleaseEvent(QMouseEvent* event) {
    render_.handleRelease(event->position());
    refreshCursor();
    event->accept();
}

// Angles arrive in eighths of a degree: a usual notch of 120 away from the user becomes -15
// degrees.
void SlideStage::wheelEvent(QWheelEvent* event) {
    // Qt counts a turn away from the user as positive; the stage, like a scroll offset, the other
    // way round (toward the user zooms out).
    render_.handleScroll(-QPointF(event->angleDelta()) / 8.0);
    event->accept();
}

void SlideStage::enterEvent(QEnterEvent* event) {
    render_.hitTestSelf(event->position());
    refreshCursor();
    QWidget::enterEvent(event);
}

void SlideStage::leaveEvent(QEvent* event) {
    if (render_.onExit()) QWidget::update();
    refreshCursor();
    QWidget::leaveEvent(event);
}

void SlideStage::refreshCursor() {
    const Qt::CursorShape shape = render_.cursor();
    // Skips the call when the shape is unchanged, as this runs on each mouse move.
    if (cursor().shape() != shape) setCursor(shape);
}

} // namespace kivo
