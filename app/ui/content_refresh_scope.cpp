/*
 * Stores a reload counter and lets widgets find it by walking up from themselves through their
 * parents, so the nearest enclosing scope wins.
 */
#include "app/ui/content_refresh_scope.h"

#include <QVBoxLayout>

namespace vudozor {

ContentRefreshScope::ContentRefreshScope(int counter, QWidget* child, QWidget* parent)
    : QWidget(parent), counter_(counter), child_(child) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child_);
}

void ContentRefreshScope::setCounter(int counter) {
    // Setting the same value again emits nothing, so listeners don't reload without a new
    // reconnect.
    if (counter == counter_) return;
    counter_ = counter;
    Q_EMIT counterChanged(counter_);
}

ContentRefreshScope* ContentRefreshScope::find(const QWidget* context) {
    for (const QWidget* w = context; w; w = w->parentWidget())
        if (auto* scope = qobject_cast<const ContentRefreshScope*>(w)) return const_cast<ContentRefreshScope*>(scope);
    return nullptr;
}

int ContentRefreshScope::of(const QWidget* context) {
    // The search includes context itself, and a null context finds no scope and gives 0.
    auto* scope = find(context);
    return scope ? scope->counter() : 0;
}

} // namespace vudozor
