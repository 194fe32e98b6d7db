/*
 * Drives one top-level widget and turns its window events into signals of the host. HostWindow
 * overrides the event handlers and reports through its back pointer, while QtWindowHost owns the
 * widget and forwards commands to it. After destroy() the widget pointer is null, so later
 * commands do nothing and queries answer false, null or an empty size. Resizing and moving are
 * handed to the window manager.
 */
#include "app/platform/qt_window_host.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace vudozor {

// The top-level widget. Without a native title bar the window manager draws no resize border,
// so the widget offers its outer few pixels as resize handles itself.
class HostWindow final : public QWidget {
public:
    // The filter sits on the application because mouse events go to the child widget under the
    // pointer, and children may cover the edges of the window.
    explicit HostWindow(QtWindowHost& host) : host_(&host) {
        setObjectName(QStringLiteral("main-window"));
        // The host owns the widget through a unique_ptr, so closing must only hide it.
        setAttribute(Qt::WA_DeleteOnClose, false);
        qApp->installEventFilter(this);
    }
    ~HostWindow() override { qApp->removeEventFilter(this); }

    bool preventClose = false;
    bool frameless = false;

    // The host lets go of the window before it is deleted; from then on it reports nothing.
    void detach() { host_ = nullptr; }

protected:
    void closeEvent(QCloseEvent* event) override {
        // The close is refused and only reported; whoever listens to closeRequested() decides
        // whether to hide the window or quit.
        if (preventClose) {
            event->ignore();
            if (host_) Q_EMIT host_->closeRequested();
            return;
        }
        QWidget::closeEvent(event);
    }

    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (host_) Q_EMIT host_->resized();
    }

    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        if (host_) Q_EMIT host_->shown();
    }

    void hideEvent(QHideEvent* event) override {
        QWidget::hideEvent(event);
        if (host_) Q_EMIT host_->hidden();
    }

    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (!host_) return;
        if (event->type() == QEvent::WindowStateChange) {
            // Signals come from comparing the old and new state bits, so an unchanged bit stays
            // silent. Minimising a maximised window goes from Maximized to Maximized with
            // Minimized: only minimized() is sent, and bringing it back sends only restored().
            const auto before = static_cast<QWindowStateChangeEvent*>(event)->oldState();
            const auto now = windowState();
            const bool wasMax = before & Qt::WindowMaximized, isMax = now & Qt::WindowMaximized;
            const bool wasMin = before & Qt::WindowMinimized, isMin = now & Qt::WindowMinimized;
            if (isMax && !wasMax) Q_EMIT host_->maximized();
            if (!isMax && wasMax) Q_EMIT host_->unmaximized();
            if (isMin && !wasMin) Q_EMIT host_->minimized();
            if (!isMin && wasMin) Q_EMIT host_->restored();
        } else if (event->type() == QEvent::ActivationChange) {
            const bool active = isActiveWindow();
            // Activation events can arrive without a change for this window; the remembered value
            // keeps focusGained() and focusLost() alternating.
            if (active == active_) return;
            active_ = active;
            if (active)
                Q_EMIT host_->focusGained();
            else
                Q_EMIT host_->focusLost();
        }
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // A maximised or full-screen window has no edges to drag, and with a native title bar the
        // window manager handles them.
        if (!frameless || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) return false;
        const auto type = event->type();
        if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        // The filter sees the events of the whole application, so dialogs, menus and other windows
        // are let through untouched.
        if (!widget || widget->window() != this) return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The event's own position is relative to the watched child, so the global one is mapped
        // into this window.
        const Qt::Edges edges = edgesAt(mapFromGlobal(mouse->globalPosition().toPoint()));
        // With a button held the pointer is dragging something, and the cursor is left as it is.
        if (type == QEvent::MouseMove && mouse->buttons() == Qt::NoButton) {
            showEdgeCursor(edges);
            return false;
        }
        // A started resize returns true and swallows the press, so a control under the edge is not
        // clicked as well. If the platform cannot resize this way, false lets the press reach the
        // control.
        if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && edges && windowHandle())
            return windowHandle()->startSystemResize(edges);
        return false;
    }

private:
    static constexpr int kResizeMargin = 6;

    // Two edges together mean a corner. In an 800 by 600 window the point (3, 597) gives left and
    // bottom, since 3 < 6 and 597 >= 594; the point (400, 300) gives none.
    Qt::Edges edgesAt(QPoint p) const {
        Qt::Edges edges;
        if (p.x() < kResizeMargin) edges |= Qt::LeftEdge;
        if (p.x() >= width() - kResizeMargin) edges |= Qt::RightEdge;
        if (p.y() < kResizeMargin) edges |= Qt::TopEdge;
        if (p.y() >= height() - kResizeMargin) edges |= Qt::BottomEdge;
        return edges;
    }

    void showEdgeCursor(Qt::Edges edges) {
        // Mouse moves come in great numbers; the cursor is touched only when the edges change.
        if (edges == cursorEdges_) return;
        cursorEdges_ = edges;
        const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
        const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
        if (!edges)
            unsetCursor();
        else if (horizontal && vertical)
            setCursor((bool(edges & Qt::LeftEdge) == bool(edges & Qt::TopEdge)) ? Qt::SizeFDiagCursor
                                                                                : Qt::SizeBDiagCursor);
        else
            setCursor(horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor);
    }

    // Null once detach() has run, hence the check before each signal.
    QtWindowHost* host_;
    bool active_ = false;
    Qt::Edges cursorEdges_;
};

QtWindowHost::QtWindowHost(QObject* parent) : WindowHost(parent), window_(std::make_unique<HostWindow>(*this)) {}

// Defined here because the unique_ptr needs the complete HostWindow to delete it.
QtWindowHost::~QtWindowHost() = default;

QWidget* QtWindowHost::window() const {
    return window_.get();
}

// Meant to run before show(), because changing a window flag hides a widget that is already
// visible.
QCoro::Task<void> QtWindowHost::waitUntilReadyToShow(WindowOptions options) {
    if (!window_) co_return;
    window_->frameless = options.titleBarHidden;
    window_->setWindowFlag(Qt::FramelessWindowHint, options.titleBarHidden);
    window_->setWindowTitle(options.title);
    window_->setMinimumSize(options.minimumSize);
    // Each dimension is raised to its minimum: 800 by 500 with a minimum of 900 by 400 becomes 900
    // by 500.
    window_->resize(options.size.expandedTo(options.minimumSize));
    co_return;
}

void QtWindowHost::show() {
    if (!window_) return;
    // A window hidden while minimised comes back in its earlier state, not as an icon.
    if (window_->windowState() & Qt::WindowMinimized)
        window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
}

void QtWindowHost::hide() {
    if (window_) window_->hide();
}

void QtWindowHost::focus() {
    if (!window_) return;
    window_->raise();
    window_->activateWindow();
}

void QtWindowHost::minimize() {
    if (window_) window_->showMinimized();
}

void QtWindowHost::maximize() {
    if (!window_) return;
    // showMaximized() would also show a hidden window, so in that case only the state is set, and
    // it takes effect at the next show(). unmaximize() makes the same distinction.
    if (window_->isVisible())
        window_->showMaximized();
    else
        window_->setWindowState((window_->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
}

void QtWindowHost::unmaximize() {
    if (!window_) return;
    if (window_->isVisible())
        window_->showNormal();
    else
        window_->setWindowState(window_->windowState() & ~Qt::WindowMaximized);
}

bool QtWindowHost::isVisible() const {
    return window_ && window_->isVisible();
}

bool QtWindowHost::isMaximized() const {
    return window_ && window_->isMaximized();
}

bool QtWindowHost::isMinimized() const {
    return window_ && window_->isMinimized();
}

bool QtWindowHost::isFocused() const {
    return window_ && window_->isActiveWindow();
}

QSize QtWindowHost::size() const {
    return window_ ? window_->size() : QSize();
}

void QtWindowHost::setPreventClose(bool prevent) {
    if (window_) window_->preventClose = prevent;
}

void QtWindowHost::close() {
    if (window_) window_->close();
}

bool QtWindowHost::startMove(QPoint) {
    // The native handle is null until the window has been created. The position is not needed,
    // since the window manager follows the pointer itself.
    if (!window_ || !window_->windowHandle()) return false;
    return window_->windowHandle()->startSystemMove();
}

void QtWindowHost::destroy() {
    if (!window_) return;
    // Quitting may start from a control inside the window (a page's quit button): the widget
    // goes away once that control's event has finished, never beneath it.
    HostWindow* window = window_.release();
    // Detached before hiding, so the farewell does not send hidden(). window_ is already null
    // here, which also makes a second destroy() return without another destroyedForGood().
    window->detach();
    window->hide();
    window->deleteLater();
    Q_EMIT destroyedForGood();
}

} // namespace vudozor
