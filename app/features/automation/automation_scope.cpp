/*
 * Climbs the widget tree to find the automation services and uses them to open pages bound to one
 * computer. Each open function looks up the scope, copies its services with the given node id
 * filled in, and builds the page it pushes from that copy.
 */
#include "app/features/automation/automation_scope.h"

#include "app/data/detach.h"
#include "app/data/session_info.h"
#include "app/features/automation/bot_sessions_page.h"
#include "app/features/automation/routine_page.h"
#include "app/ui/navigator.h"

#include <QVBoxLayout>

namespace vudozor {

QString AutomationServices::tr(const char16_t* zh, const char16_t* en) const {
    return QString::fromUtf16(session.zh() ? zh : en);
}

AutomationServices AutomationServices::forNode(QString node) const {
    // The copy's reference members still name the same shared objects; only the node id differs,
    // and this object keeps its own.
    AutomationServices out = *this;
    out.nodeId = std::move(node);
    return out;
}

AutomationScope::AutomationScope(AutomationServices services, QWidget* child, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
}

const AutomationServices* AutomationScope::of(const QWidget* context) {
    // Starts at context itself, so a scope passed in finds its own services, and a null context
    // gives null. The result points into the scope and must not outlive it.
    for (const QWidget* w = context; w; w = w->parentWidget())
        if (auto* scope = qobject_cast<const AutomationScope*>(w)) return &scope->services_;
    return nullptr;
}

void openBotSessions(QWidget* context, QString nodeId, const QString& botId) {
    const AutomationServices* services = AutomationScope::of(context);
    // Checked before the page is built, because the page starts without a parent and an early
    // return after that would leave it unowned.
    if (!services || !Navigator::of(context)) return;
    auto* page = new BotSessionsPage(services->forNode(std::move(nodeId)), botId);
    detach(context, "sessions page", [&] { return pushPage(context, page); });
}

void openRoutine(QWidget* context, QString nodeId, const QString& botId, const QString& routineId,
                 std::optional<QString> executionId) {
    const AutomationServices* services = AutomationScope::of(context);
    if (!services || !Navigator::of(context)) return;
    // With no execution named, the empty optional is passed on as it is.
    auto* page = new RoutinePage(services->forNode(std::move(nodeId)), botId, routineId, std::move(executionId));
    detach(context, "routine page", [&] { return pushPage(context, page); });
}

} // namespace vudozor
