#include "office_editor/editor_word/word_canvas.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QMouseEvent>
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
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    QPointer<WordCanvas> self(this);
    render_ = std::make_unique<RenderWordCanvas>(runs, [self] {
        if (self) self->update();
    });
    render_->ctrlHeld = [] {
        return (QGuiApplication::queryKeyboardModifiers() & (Qt::ControlModifier | Qt::MetaModifier)) != 0;
    };
}

WordCanvas::~WordCanvas() { render_->dispose(); }

void WordCanvas::setProps(WordCanvasProps props) {
    render_->update(std::move(props));
    refreshCursor();
    update();
}

QSize WordCanvas::sizeHint() const {
    const QSizeF natural = render_->naturalSize();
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
    return Qt::ArrowCursor;
}

void WordCanvas::refreshCursor() { setCursor(cursorShape(render_->cursorFor(render_->pointer))); }

void WordCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    render_->paint(painter);
}

void WordCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    render_->layout(QSizeF(size()));
}

void WordCanvas::mousePressEvent(QMouseEvent* event) {
    render_->pointer = event->position();
    // A primary press on the rulers starts a ruler gesture; other presses go on to the parent.
    if (event->buttons() == Qt::LeftButton &&
        render_->tryRuler(event->position(), event->modifiers().testFlag(Qt::AltModifier))) {
        event->accept();
        refreshCursor();
        return;
    }
    QWidget::mousePressEvent(event);
}

void WordCanvas::mouseMoveEvent(QMouseEvent* event) {
    render_->pointer = event->position();
    if (render_->rulerDragging())
        render_->dragRuler(event->position(), event->modifiers().testFlag(Qt::AltModifier));
    else
        render_->hoverRuler(event->position());
    refreshCursor();
    update();
}

void WordCanvas::mouseReleaseEvent(QMouseEvent* event) {
    render_->pointer = event->position();
    if (render_->rulerDragging()) {
        // The release ends the gesture even without a move in between.
        render_->finishRuler();
        event->accept();
        refreshCursor();
        update();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void WordCanvas::leaveEvent(QEvent* event) {
    render_->pointer.reset();
    render_->hoverRuler(std::nullopt);
    refreshCursor();
    update();
    QWidget::leaveEvent(event);
}

} // namespace kivo
