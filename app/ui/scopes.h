#pragma once

#include <QObject>
#include <QSize>
#include <QString>
#include <QWidget>

// Ancestor scopes: a view asks its parent chain for a marker or a value that an outer view
// placed (the widget form of an inherited scope). None of the markers notifies dependants.
namespace vudozor {

// Marks the content of every sheet, so that pushPage keeps new pages inside it.
class InSheet {
public:
    static void mark(QWidget* root);
    static bool of(const QWidget* widget);
};

// The second sheet marker: inside a window-wide sheet the window buttons reserve no room and a
// top bar does not drag the window.
class WindowSheetScope {
public:
    static void mark(QWidget* root);
    static bool of(const QWidget* widget);
};

// The window's own buttons (the hidden title bar's replacement) mark the content they stand over;
// headers leave `kReserved` pixels free at their right end for them.
class WindowChromeScope {
public:
    static constexpr int kReserved = 108;
    static void mark(QWidget* root);
    static bool of(const QWidget* widget);
    // 108 inside the chrome and outside a window sheet, else 0.
    static int reserved(const QWidget* widget);
};

// A filler that moves the window when dragged, inside the chrome and outside a window sheet;
// elsewhere an empty box of the same size.
class WindowDrag : public QWidget {
    Q_OBJECT
public:
    explicit WindowDrag(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// The size of "the window" as a view sees it: the card's size inside a sheet (its metrics replace
// the window's), else the size of the area pages are laid out in (the navigator), else the
// top-level window's.
class WindowMetricsScope {
public:
    static void mark(QWidget* root);
    static QSize sizeOf(const QWidget* widget);
    static QWidget* hostOf(const QWidget* widget);
};

// Carries the client's `restored` counter (it rises after each restored relay connection) to the
// views under it. The application view places one bound to the client; AsyncPane reloads when
// the value it last saw changes.
class ContentRefreshScope : public QObject {
    Q_OBJECT
public:
    // Creates the scope as a child of `root` and marks `root` with it.
    static ContentRefreshScope* install(QWidget* root, int initial = 0);
    // The nearest scope above `widget`, or nullptr.
    static ContentRefreshScope* find(const QWidget* widget);
    // The counter's value, 0 outside any scope.
    static int of(const QWidget* widget);

    int value() const { return value_; }
    void setValue(int value);

Q_SIGNALS:
    void valueChanged(int value);

private:
    explicit ContentRefreshScope(QObject* parent, int initial) : QObject(parent), value_(initial) {}
    int value_;
};

// Carries the app-wide loading text ("加载中…" / "Loading…" in the current language); loading
// placeholders show it when they have no text of their own.
class LoadingTextScope {
public:
    static void set(QWidget* root, const QString& text);
    // The nearest text, or "加载中…" outside any scope.
    static QString of(const QWidget* widget);
};

} // namespace vudozor
