#pragma once

#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>
#include <qcoro/qcorotask.h>

class QWidget;

namespace vudozor {

// How the main window is set up before it is first shown.
struct WindowOptions {
    QSize size;
    QSize minimumSize;
    QString title;
    // The native title bar and its buttons are hidden; the application draws its own.
    bool titleBarHidden = true;
};

// The desktop window manager's hold on the program's one window: size, maximise, show, focus,
// hide, and a close that can be prevented. The Qt implementation serves Linux; a Windows
// implementation would add the native frame handling (snap layouts, resize borders of a window
// without a title bar) behind the same interface.
class WindowHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The top-level widget that holds the application's content; null once destroyed.
    virtual QWidget* window() const = 0;

    // Applies the options; completes when the window could be shown.
    virtual QCoro::Task<void> waitUntilReadyToShow(WindowOptions options) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    // Raises the window and gives it the keyboard focus.
    virtual void focus() = 0;
    virtual void minimize() = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;

    virtual bool isVisible() const = 0;
    virtual bool isMaximized() const = 0;
    virtual bool isMinimized() const = 0;
    virtual bool isFocused() const = 0;
    virtual QSize size() const = 0;

    // While prevented, a close request (the window manager's, or close()) does not close the
    // window but emits closeRequested.
    virtual void setPreventClose(bool prevent) = 0;
    // Asks the window to close, as a close button does.
    virtual void close() = 0;
    // Moves the window with the pointer from globalPos on (a drag of the application's own
    // title area); returns false when the window manager cannot do it.
    virtual bool startMove(QPoint globalPos) = 0;
    // Destroys the window for good; emits destroyedForGood afterwards.
    virtual void destroy() = 0;

Q_SIGNALS:
    void resized();
    void maximized();
    void unmaximized();
    void minimized();
    void restored();
    void shown();
    void hidden();
    void focusGained();
    void focusLost();
    void closeRequested();
    void destroyedForGood();
};

} // namespace vudozor
