/*
 * Turns Qt widget events into calls on a `RenderWordCanvas`, and what that renderer reports into
 * repaints and cursor shapes. A press is handed over first, and the renderer says whether it began
 * a pan; while one is active, moves become deltas against `panLast_`, and letting go of the last
 * button ends it. The hovering position lives in the renderer as `pointer`, from which the cursor
 * is derived, so release and leave set it before they refresh. An accessibility adapter reads the
 * same props that drive painting.
 */
#include "office_editor/editor_word/word_canvas.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QPointer>

#include <cmath>

namespace kivo {

namespace {

// The canvas as assistive technology sees it: a document (an editable text while editing
// without a selected picture) named and valued by the controller.
class WordCanvasAccessible : public QAccessibleWidget {
public:
    explicit WordCanvasAccessible(WordCanvas* canvas)
        : QAccessibleWidget(canvas, QAccessible::Document), canvas_(canvas) {}

    // Worked out on each query, because mode and selected picture change with new props while this
    // interface object stays. It overrides the fixed role given to the base constructor.
    QAccessible::Role role() const override {
        return editableText() ? QAccessible::EditableText : QAccessible::Document;
    }

    QString text(QAccessible::Text t) const override {
        const WordCanvasProps& props = canvas_->render().props();
        switch (t) {
        case QAccessible::Name: return props.semanticsLabel;
        case QAccessible::Value: return props.semanticsValue;
        default: return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        const bool editing = canvas_->render().props().mode() == OfficeInteractionMode::editing;
        // Read-only follows the mode alone, editable also needs that no picture is selected.
        // Editing with a picture selected therefore gives readOnly false and editable false, with
        // the role Document.
        s.readOnly = !editing;
        s.editable = editableText();
        s.focusable = true;
        return s;
    }

private:
    bool editableText() const {
        const WordCanvasProps& props = canvas_->render().props();
        return props.mode() == OfficeInteractionMode::editing && !props.selectedVisual;
    }

    WordCanvas* canvas_;
};

// Qt offers each factory the class names of an object; null for other classes lets Qt go on
// looking. The name must match the meta-object's, namespace included, and that match is what makes
// the cast valid.
QAccessibleInterface* accessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("kivo::WordCanvas") && object && object->isWidgetType())
        return new WordCanvasAccessible(static_cast<WordCanvas*>(object));
    return nullptr;
}

} // namespace

WordCanvas::WordCanvas(PaintRunText& runs, QWidget* parent) : QWidget(parent) {
    // Qt keeps one factory list for the process; registering ours once serves every canvas.
    static const bool registered = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    (void)registered;
    setObjectName(QStringLiteral("word-canvas"));
    // Without tracking, Qt sends moves only while a button is down, and hovering would change
    // neither hints nor cursor.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background before painting, so the renderer has to cover the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The repaint callback holds the widget weakly: once the widget is gone, a late request does
    // nothing.
    QPointer<WordCanvas> self(this);
    render_ = std::make_unique<RenderWordCanvas>(runs, [self] {
        if (self) self->update();
    });
    // Asks the platform for the keys held right now, not those of the last event delivered. On
    // macOS Qt reports Command as Control and Control as Meta, so accepting both covers either key
    // there.
    render_->ctrlHeld = [] {
        return (QGuiApplication::queryKeyboardModifiers() & (Qt::ControlModifier | Qt::MetaModifier)) != 0;
    };
}

WordCanvas::~WordCanvas() {
    // Runs while the renderer and the widget base are both still whole; members are destroyed only
    // after this body.
    render_->dispose();
}

void WordCanvas::setProps(WordCanvasProps props) {
    render_->update(std::move(props));
    refreshCursor();
    update();
}

QSize WordCanvas::sizeHint() const {
    const QSizeF natural = render_->naturalSize();
    // Rounds up so that a fraction is not cut off: 612.2 becomes 613. The cap at 1e6 comes before
    // the conversion, since a double outside int's range has no defined int value.
    return QSize(int(std::ceil(std::min(natural.width(), 1e6))), int(std::ceil(std::min(natural.height(), 1e6))));
}

Qt::CursorShape WordCanvas::cursorShape(WordCanvasCursor cursor) {
    switch (cursor) {
    case WordCanvasCursor::basic: return Qt::ArrowCursor;
    case WordCanvasCursor::text: return Qt::IBeamCursor;
    case WordCanvasCursor::click: return Qt::PointingHandCursor;
    case WordCanvasCursor::move: return Qt::SizeAllCursor;
    case WordCanvasCursor::grab: return Qt::OpenHandCursor;
    case WordCanvasCursor::precise: return Qt::CrossCursor;
    case WordCanvasCursor::rowResize: return Qt::SplitVCursor;
    case WordCanvasCursor::columnResize: return Qt::SplitHCursor;
    case WordCanvasCursor::resizeUpLeftDownRight: return Qt::SizeFDiagCursor;
    case WordCanvasCursor::resizeUpRightDownLeft: return Qt::SizeBDiagCursor;
    case WordCanvasCursor::resizeUpDown: return Qt::SizeVerCursor;
    case WordCanvasCursor::resizeLeftRight: return Qt::SizeHorCursor;
    case WordCanvasCursor::resizeDown: return Qt::SizeVerCursor;
    case WordCanvasCursor::resizeRight: return Qt::SizeHorCursor;
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new cursor is not mapped.
    return Qt::ArrowCursor;
}

void WordCanvas::refreshCursor() {
    setCursor(cursorShape(render_->cursorFor(render_->pointer)));
}

void WordCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    render_->paint(painter);
}

void WordCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    render_->layout(QSizeF(size()));
}

namespace {

WordPointerPress pressOf(const QMouseEvent& event) {
    WordPointerPress press;
    press.point = event.position();
    press.global = event.globalPosition().toPoint();
    const Qt::MouseButtons buttons = event.buttons();
    // `buttons` is the set of all buttons held, compared whole: left alone is primary, but left
    // together with right is `other`.
    press.buttons = buttons == Qt::LeftButton    ? WordPointerButtons::primary
                    : buttons == Qt::RightButton ? WordPointerButtons::secondary
                                                 : WordPointerButtons::other;
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    press.shift = modifiers.testFlag(Qt::ShiftModifier);
    press.ctrl = modifiers & (Qt::ControlModifier | Qt::MetaModifier);
    press.alt = modifiers.testFlag(Qt::AltModifier);
    return press;
}

} // namespace

void WordCanvas::mousePressEvent(QMouseEvent* event) {
    // A press while another button holds a pan: the pan goes on with the first button.
    if (render_->panActive()) {
        event->accept();
        return;
    }
    // Handling the press can run host callbacks that destroy this widget, so the guard is checked
    // before any member is touched again.
    QPointer<WordCanvas> self(this);
    const bool pan = render_->handlePress(pressOf(*event));
    if (!self) return;
    // The first pan delta is measured from here: a press at (100, 80) and a move to (103, 78) give
    // (3, -2).
    panLast_ = event->position();
    event->accept();
    if (pan) refreshCursor();
}

void WordCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    // The canvas counts its own clicks: a double click is one more press of the series.
    mousePressEvent(event);
}

void WordCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (render_->panActive()) {
        const QPointF delta = event->position() - panLast_;
        panLast_ = event->position();
        render_->panUpdate(delta, event->position(), event->modifiers().testFlag(Qt::AltModifier));
    } else {
        render_->handleHover(event->position());
    }
    refreshCursor();
    update();
}

void WordCanvas::mouseReleaseEvent(QMouseEvent* event) {
    render_->pointer = event->position();
    // On a release Qt leaves the released button out of `buttons()`, so none left means the last
    // one came up. A pan goes on while another is still held.
    if (render_->panActive() && event->buttons() == Qt::NoButton) render_->panEnd();
    event->accept();
    refreshCursor();
    update();
}

void WordCanvas::wheelEvent(QWheelEvent* event) {
    render_->pointer = event->position();
    // Pixels when the device reports them (trackpads), else 40 px for each notch of the wheel.
    QPointF delta = -QPointF(event->pixelDelta());
    // Qt gives 120 units for a usual wheel notch. The sign is turned because a positive Qt delta
    // means scrolling up: a `y` of 120 becomes -40.
    if (delta.isNull()) delta = -QPointF(event->angleDelta()) / 120.0 * 40.0;
    // Begin comes before the scroll is applied and end after it, so the deltas of both events fall
    // inside the gesture. A plain wheel has no phase and triggers neither.
    if (event->phase() == Qt::ScrollBegin) render_->panZoomStart();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    render_->applyWheelScroll(delta, modifiers & (Qt::ControlModifier | Qt::MetaModifier),
                              modifiers.testFlag(Qt::ShiftModifier));
    if (event->phase() == Qt::ScrollEnd) render_->panZoomEnd();
    event->accept();
}

bool WordCanvas::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
            pinchScale_ = 1.0;
            render_->panZoomStart();
            break;
        case Qt::ZoomNativeGesture:
            // Each event carries only the change since the last one, while the renderer is given
            // the scale since the gesture began: 0.1 twice gives 1.1, then 1.21.
            pinchScale_ *= 1 + gesture->value();
            render_->applyPanZoom(QPointF(), pinchScale_, gesture->position(), false);
            break;
        case Qt::EndNativeGesture: render_->panZoomEnd(); break;
        default: break;
        }
        // Every native gesture counts as handled, including the kinds ignored above.
        return true;
    }
    return QWidget::event(event);
}

void WordCanvas::leaveEvent(QEvent* event) {
    // Cleared first, so the cursor below is worked out for no pointer instead of the last place
    // inside.
    render_->pointer.reset();
    render_->hoverRuler(std::nullopt);
    refreshCursor();
    update();
    QWidget::leaveEvent(event);
}

} // namespace kivo
