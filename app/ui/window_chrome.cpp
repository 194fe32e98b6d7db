/*
 * Lays the window's buttons over the top-right corner of the content and passes their clicks to
 * the window host. The content fills the whole chrome, also beneath the buttons, so headers ask
 * for the width to keep free, which is found by walking up their parents. place() restores this
 * layout after each resize, and event() keeps the buttons on top as children are added.
 * ChromeButton paints its own glyph from palette colours.
 */
#include "app/ui/window_chrome.h"

#include "app/platform/window_host.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>

namespace vudozor {

namespace {

// Walks up from context: a window-wide sheet met before the chrome hides the chrome from it.
WindowChrome* enclosingChrome(const QWidget* context) {
    // The nearest match decides: content of a chrome that itself sits inside a sheet still finds
    // that chrome. A null context gives null.
    for (const QWidget* w = context; w; w = w->parentWidget()) {
        if (w->inherits("vudozor::WindowSheetScope")) return nullptr;
        if (auto* chrome = qobject_cast<const WindowChrome*>(w)) return const_cast<WindowChrome*>(chrome);
    }
    return nullptr;
}

} // namespace

WindowChrome::WindowChrome(QWidget* child, WindowHost* host, QWidget* parent)
    : QWidget(parent), child_(child), host_(host) {
    setObjectName(QStringLiteral("window-chrome"));
    // Sends ChildAdded while buttons_ is still null, which is why event() tests the pointer.
    child_->setParent(this);
    buttons_ = new QWidget(this);
    buttons_->setObjectName(QStringLiteral("window-buttons"));
    auto* row = new QHBoxLayout(buttons_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* minimize = new ChromeButton(ChromeButton::Glyph::minimize, buttons_);
    minimize->setObjectName(QStringLiteral("window-minimize"));
    minimize->setAccessibleName(QStringLiteral("Minimize"));
    connect(minimize, &QAbstractButton::clicked, this, [this] {
        if (host_) host_->minimize();
    });
    auto* maximize = new ChromeButton(ChromeButton::Glyph::maximize, buttons_);
    maximize->setObjectName(QStringLiteral("window-maximize"));
    maximize->setAccessibleName(QStringLiteral("Maximize"));
    connect(maximize, &QAbstractButton::clicked, this, [this] {
        if (!host_) return;
        // Asked at each click, so the button also acts rightly after the window was maximised by
        // other means.
        if (host_->isMaximized())
            host_->unmaximize();
        else
            host_->maximize();
    });
    auto* close = new ChromeButton(ChromeButton::Glyph::close, buttons_);
    close->setObjectName(QStringLiteral("window-close"));
    close->setAccessibleName(QStringLiteral("Close"));
    // Closing is prevented by the desktop host, so this hides the window into the tray.
    connect(close, &QAbstractButton::clicked, this, [this] {
        if (host_) host_->close();
    });
    for (auto* button : {minimize, maximize, close}) row->addWidget(button);
    // Three buttons of 36 by 30 fill the 108 by 30 strip exactly.
    buttons_->setFixedSize(kReservedWidth, kButtonHeight);
    place();
}

int WindowChrome::reserved(const QWidget* context) {
    return enclosingChrome(context) ? kReservedWidth : 0;
}

WindowChrome* WindowChrome::find(const QWidget* context) {
    return enclosingChrome(context);
}

void WindowChrome::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

bool WindowChrome::event(QEvent* event) {
    // Whatever the content adds later, the buttons stay on top of it.
    if (buttons_ && (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished)) buttons_->raise();
    return QWidget::event(event);
}

void WindowChrome::place() {
    child_->setGeometry(rect());
    // Flush with the right edge: in a chrome 1000 wide the strip starts at 892.
    buttons_->move(width() - kReservedWidth, 0);
    buttons_->raise();
}

ChromeButton::ChromeButton(Glyph glyph, QWidget* parent) : QAbstractButton(parent), glyph_(glyph) {
    // A click leaves the keyboard focus where it was, for example in a text field.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setFixedSize(sizeHint());
}

QSize ChromeButton::sizeHint() const {
    return {WindowChrome::kButtonWidth, WindowChrome::kButtonHeight};
}

void ChromeButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ChromeButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ChromeButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = palette().color(QPalette::WindowText);
    if (isDown() || hovered_) {
        QColor wash = ink;
        // Pressed wins over hovered: 12% of the ink colour against 6%.
        wash.setAlphaF(isDown() ? 0.12 : 0.06);
        p.fillRect(rect(), wash);
    }
    QPen pen(palette().color(QPalette::PlaceholderText), 1.3);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Going through QRectF gives the exact middle, (18, 15) for 36 by 30, where the integer
    // QRect::center() would give (17, 14).
    const QPointF c = QRectF(rect()).center();
    switch (glyph_) {
    case Glyph::minimize: {
        // Half the length: 7.5 - 2 = 5.5, so the line is 11 long and runs from x 12.5 to 23.5.
        const qreal h = 15.0 / 2 - 2;
        p.drawLine(QPointF(c.x() - h, c.y()), QPointF(c.x() + h, c.y()));
        break;
    }
    case Glyph::maximize: {
        // 7 - 2 = 5, which makes a square with sides of 10.
        const qreal h = 14.0 / 2 - 2;
        p.drawRoundedRect(QRectF(c.x() - h, c.y() - h, 2 * h, 2 * h), 1.5, 1.5);
        break;
    }
    case Glyph::close: {
        // 7.5 - 2.5 = 5, so the cross spans the same 10 by 10 as the maximise square.
        const qreal h = 15.0 / 2 - 2.5;
        p.drawLine(QPointF(c.x() - h, c.y() - h), QPointF(c.x() + h, c.y() + h));
        p.drawLine(QPointF(c.x() - h, c.y() + h), QPointF(c.x() + h, c.y() - h));
        break;
    }
    }
}

} // namespace vudozor
