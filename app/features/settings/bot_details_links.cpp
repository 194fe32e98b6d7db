/*
 * Hands a set of page links down the widget tree: a scope keeps them around its one child, and
 * of() climbs from a widget through its parents to find them.
 */
#include "app/features/settings/bot_details_links.h"

#include <QVBoxLayout>

namespace vudozor {

BotDetailsScope::BotDetailsScope(BotDetailsLinks links, QWidget* child, QWidget* parent)
    : QWidget(parent), links_(std::move(links)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
}

BotDetailsLinks BotDetailsScope::of(const QWidget* context) {
    for (const QWidget* w = context; w; w = w->parentWidget())
        if (auto* scope = qobject_cast<const BotDetailsScope*>(w)) return scope->links_;
    return {};
}

} // namespace vudozor
