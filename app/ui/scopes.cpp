/*
 * Answers questions about a view's surroundings by walking up its parent chain, starting at the
 * view itself, to a dynamic property or a widget class that an ancestor carries.
 */
#include "app/ui/scopes.h"

#include <QVariant>

namespace vudozor {

namespace {

constexpr const char* kInSheet = "vudozorInSheet";
constexpr const char* kMetrics = "vudozorWindowMetrics";

// A property that was not set reads back as an invalid QVariant, so the test is for presence, and
// a null widget gives null.
const QWidget* findMarked(const QWidget* widget, const char* property) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w->property(property).isValid()) return w;
    return nullptr;
}

} // namespace

void InSheet::mark(QWidget* root) {
    root->setProperty(kInSheet, true);
}

bool InSheet::of(const QWidget* widget) {
    return findMarked(widget, kInSheet) != nullptr;
}

WindowSheetScope::WindowSheetScope(QWidget* parent) : QWidget(parent) {}

bool WindowSheetScope::of(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (qobject_cast<const WindowSheetScope*>(w)) return true;
    return false;
}

void WindowMetricsScope::mark(QWidget* root) {
    root->setProperty(kMetrics, true);
}

QWidget* WindowMetricsScope::hostOf(const QWidget* widget) {
    if (const QWidget* host = findMarked(widget, kMetrics)) return const_cast<QWidget*>(host);
    return widget ? widget->window() : nullptr;
}

// A null widget yields the invalid size, width -1, which fails a minimum-width test.
QSize WindowMetricsScope::sizeOf(const QWidget* widget) {
    const QWidget* host = hostOf(widget);
    return host ? host->size() : QSize();
}

} // namespace vudozor
