/*
 * Prefers a move that the window host runs itself and falls back to following the pointer by hand.
 * Only the fallback sets grabOffset_, so move and release events act just when a press has left an
 * offset there.
 */
#include "app/ui/window_drag.h"

#include "app/platform/window_host.h"
#include "app/ui/window_chrome.h"

#include <QMouseEvent>

namespace vudozor {

WindowDrag::WindowDrag(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("window-drag"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

bool WindowDrag::isActive() const {
    auto* chrome = WindowChrome::find(this);
    return chrome && chrome->host();
}

void WindowDrag::mousePressEvent(QMouseEvent* event) {
    // Cleared before the checks, so a press that is ignored or passed to the host leaves no older
    // offset for mouseMoveEvent.
    grabOffset_.reset();
    if (event->buttons() != Qt::LeftButton || !isActive()) {
        event->ignore();
        return;
    }
    const QPoint global = event->globalPosition().toPoint();
    if (WindowChrome::find(this)->host()->startMove(global)) {
        event->accept();
        return;
    }
    // With the pointer at (500, 300) and the window at (400, 280) this stores (100, 20); a move to
    // (510, 300) then puts the window at (410, 280).
    grabOffset_ = global - window()->pos();
    event->accept();
}

void WindowDrag::mouseMoveEvent(QMouseEvent* event) {
    if (!grabOffset_ || !(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    window()->move(event->globalPosition().toPoint() - *grabOffset_);
    event->accept();
}

void WindowDrag::mouseReleaseEvent(QMouseEvent* event) {
    // A release always ends a drag, moved or not.
    const bool dragging = grabOffset_.has_value();
    grabOffset_.reset();
    if (dragging)
        event->accept();
    else
        event->ignore();
}

} // namespace vudozor
