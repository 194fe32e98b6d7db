#include "app/features/settings/bot_details.h"

#include "app/data/vudozor_client.h"
#include "app/ui/buttons.h"

namespace vudozor {

BotDetails::BotDetails(VudozorClient& client, Json bot, std::function<void()> onClose, QWidget* parent)
    : AppPage(json::text(json::at(bot, "displayName")), new QWidget, parent), bot_(std::move(bot)) {
    setObjectName(QStringLiteral("bot-details"));
    if (onClose) {
        auto* close = new IconAction(Icon::named("close"), client.tr(QStringLiteral("关闭"), QStringLiteral("Close")),
                                     std::move(onClose));
        close->setObjectName(QStringLiteral("bot-details-close"));
        addAction(close);
    }
}

} // namespace vudozor
