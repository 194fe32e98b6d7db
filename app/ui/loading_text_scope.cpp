/*
 * Wraps a child widget and holds a text that descendants find by walking up their parent chain.
 */
#include "app/ui/loading_text_scope.h"

#include <QVBoxLayout>

namespace vudozor {

LoadingTextScope::LoadingTextScope(QString text, QWidget* child, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), child_(child) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child_);
}

void LoadingTextScope::setText(const QString& text) {
    // Setting the same text again emits nothing, so followers do no needless work.
    if (text == text_) return;
    text_ = text;
    Q_EMIT textChanged(text_);
}

LoadingTextScope* LoadingTextScope::find(const QWidget* context) {
    // The walk starts at context itself, so a scope passed in finds itself, and an inner scope
    // hides an outer one.
    for (const QWidget* w = context; w; w = w->parentWidget())
        if (auto* scope = qobject_cast<const LoadingTextScope*>(w)) return const_cast<LoadingTextScope*>(scope);
    return nullptr;
}

QString LoadingTextScope::of(const QWidget* context) {
    auto* scope = find(context);
    return scope ? scope->text() : QString();
}

} // namespace vudozor
