#include "app/ui/scopes.h"

#include <QMouseEvent>
#include <QVariant>
#include <QWindow>

namespace vudozor {

namespace {

constexpr const char* kInSheet = "vudozorInSheet";
constexpr const char* kWindowSheet = "vudozorWindowSheet";
constexpr const char* kChrome = "vudozorChrome";
constexpr const char* kMetrics = "vudozorWindowMetrics";
constexpr const char* kRefresh = "vudozorContentRefresh";
constexpr const char* kLoadingText = "vudozorLoadingText";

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

void WindowSheetScope::mark(QWidget* root) {
    root->setProperty(kWindowSheet, true);
}

bool WindowSheetScope::of(const QWidget* widget) {
    return findMarked(widget, kWindowSheet) != nullptr;
}

void WindowChromeScope::mark(QWidget* root) {
    root->setProperty(kChrome, true);
}

bool WindowChromeScope::of(const QWidget* widget) {
    return findMarked(widget, kChrome) != nullptr;
}

int WindowChromeScope::reserved(const QWidget* widget) {
    return of(widget) && !WindowSheetScope::of(widget) ? kReserved : 0;
}

WindowDrag::WindowDrag(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void WindowDrag::mousePressEvent(QMouseEvent* event) {
    if (event->buttons() == Qt::LeftButton && WindowChromeScope::of(this) && !WindowSheetScope::of(this)) {
        if (QWindow* handle = window()->windowHandle()) {
            handle->startSystemMove();
            event->accept();
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

void WindowDrag::mouseDoubleClickEvent(QMouseEvent* event) {
    // Keep the default (it forwards to mousePressEvent) so a second click can start a move too.
    QWidget::mouseDoubleClickEvent(event);
}

void WindowMetricsScope::mark(QWidget* root) {
    root->setProperty(kMetrics, true);
}

QWidget* WindowMetricsScope::hostOf(const QWidget* widget) {
    if (const QWidget* host = findMarked(widget, kMetrics)) return const_cast<QWidget*>(host);
    return widget ? widget->window() : nullptr;
}

QSize WindowMetricsScope::sizeOf(const QWidget* widget) {
    const QWidget* host = hostOf(widget);
    return host ? host->size() : QSize();
}

ContentRefreshScope* ContentRefreshScope::install(QWidget* root, int initial) {
    auto* scope = new ContentRefreshScope(root, initial);
    root->setProperty(kRefresh, QVariant::fromValue(static_cast<QObject*>(scope)));
    return scope;
}

ContentRefreshScope* ContentRefreshScope::find(const QWidget* widget) {
    const QWidget* marked = findMarked(widget, kRefresh);
    return marked ? qobject_cast<ContentRefreshScope*>(marked->property(kRefresh).value<QObject*>()) : nullptr;
}

int ContentRefreshScope::of(const QWidget* widget) {
    const ContentRefreshScope* scope = find(widget);
    return scope ? scope->value() : 0;
}

void ContentRefreshScope::setValue(int value) {
    if (value == value_) return;
    value_ = value;
    Q_EMIT valueChanged(value);
}

void LoadingTextScope::set(QWidget* root, const QString& text) {
    root->setProperty(kLoadingText, text);
}

QString LoadingTextScope::of(const QWidget* widget) {
    const QWidget* marked = findMarked(widget, kLoadingText);
    return marked ? marked->property(kLoadingText).toString() : QStringLiteral("加载中…");
}

} // namespace vudozor
