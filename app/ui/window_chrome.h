#pragma once

#include "app/platform/window_host.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

namespace vudozor {

// The window's own minimise, maximise/restore and close buttons over the top-right corner of
// the application's content, since the native title bar is hidden. Being inside a
// WindowChrome is also how headers learn that they must leave room for the buttons.
class WindowChrome : public QWidget {
    Q_OBJECT
public:
    static constexpr int kButtonWidth = 36;
    static constexpr int kButtonHeight = 30;
    static constexpr int kReservedWidth = 3 * kButtonWidth;

    // Takes ownership of child, which fills the chrome.
    WindowChrome(QWidget* child, WindowHost* host, QWidget* parent = nullptr);

    QWidget* child() const { return child_; }
    WindowHost* host() const { return host_; }

    // The width a header at context must leave free at its right end: 108 inside the chrome
    // and outside a window-wide sheet (a widget of class vudozor::WindowSheetScope), else 0.
    static int reserved(const QWidget* context);
    // The chrome around context when context is not inside a window-wide sheet, else null.
    static WindowChrome* find(const QWidget* context);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void place();

    QWidget* child_;
    QPointer<WindowHost> host_;
    QWidget* buttons_ = nullptr;
};

// One of the three chrome buttons: a small line icon in the hint colour with a hover and
// pressed highlight on a transparent surface.
class ChromeButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Glyph { minimize, maximize, close };
    ChromeButton(Glyph glyph, QWidget* parent);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Glyph glyph_;
    bool hovered_ = false;
};

} // namespace vudozor
