#pragma once

#include <QSize>
#include <QWidget>

// Ancestor scopes of the sheets: a view asks its parent chain for a marker that an outer view
// placed (the widget form of an inherited scope). None of them notifies dependants. The window
// chrome, the window drag area, the loading text and the content refresh counter have scopes of
// their own (window_chrome.h, window_drag.h, loading_text_scope.h, content_refresh_scope.h).
namespace vudozor {

// Marks the content of every sheet, so that pushPage keeps new pages inside it.
class InSheet {
public:
    static void mark(QWidget* root);
    static bool of(const QWidget* widget);
};

// The second sheet marker, a widget class of its own that the window chrome looks for: inside a
// window-wide sheet the window buttons reserve no room and a top bar does not drag the window.
class WindowSheetScope : public QWidget {
    Q_OBJECT
public:
    explicit WindowSheetScope(QWidget* parent = nullptr);
    static bool of(const QWidget* widget);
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

} // namespace vudozor
