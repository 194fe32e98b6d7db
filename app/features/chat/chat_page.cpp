#include "app/features/chat/chat_page.h"

#include "app/data/vudozor_client.h"
#include "app/ui/buttons.h"

#include <QPointer>

namespace vudozor {

namespace {

const Json* findBy(const Json& list, std::string_view key, const QString& id) {
    for (const Json& record : list)
        if (json::text(json::at(record, key)) == id) return &record;
    return nullptr;
}

QString conversationTitle(VudozorClient& client, const QString& conversationId) {
    NodeData& node = client.node();
    const Json* conversation = findBy(node.conversations(), "conversationId", conversationId);
    if (!conversation) return {};
    if (json::text(json::at(*conversation, "kind")) == QLatin1String("dm")) {
        const Json* bot = findBy(node.bots(), "botId", json::text(json::at(*conversation, "botId")));
        return bot ? json::text(json::at(*bot, "displayName")) : QString();
    }
    const Json* group = findBy(node.groups(), "groupId", json::text(json::at(*conversation, "groupId")));
    return group ? json::text(json::at(*group, "name")) : QString();
}

// The Flow button hands this to the host; it outlives neither the page nor its own wait.
QCoro::Task<void> focusIn(QPointer<ChatPage> page, QString messageId) {
    if (!page) co_return;
    co_await page->focusFlowMessage(std::move(messageId));
}

} // namespace

ChatPage::ChatPage(VudozorClient& client, QString conversationId, bool embedded, bool windowButtonsRoom, bool active,
                   DetailsHook onDetails, FlowHook onFlow, bool flowOpen, QWidget* parent)
    : AppPage(conversationTitle(client, conversationId), new QWidget, parent),
      client_(client),
      conversationId_(std::move(conversationId)),
      embedded_(embedded),
      windowButtonsRoom_(windowButtonsRoom),
      active_(active),
      onDetails_(std::move(onDetails)),
      onFlow_(std::move(onFlow)),
      flowOpen_(flowOpen) {
    setObjectName(QStringLiteral("chat-page"));
    if (!conversationBot().is_null()) {
        auto* details = new IconAction(Icon::named("info"), client.tr(QStringLiteral("详情"), QStringLiteral("Details")),
                                       [this] { openDetails(); });
        details->setObjectName(QStringLiteral("chat-details"));
        addAction(details);
    }
    auto* flow = new IconAction(Icon::named("account_tree"), client.tr(QStringLiteral("流程"), QStringLiteral("Flow")),
                                [this] {
                                    if (!onFlow_) return;
                                    onFlow_([self = QPointer<ChatPage>(this)](QString messageId) {
                                        return focusIn(self, std::move(messageId));
                                    });
                                });
    flow->setObjectName(QStringLiteral("chat-flow"));
    addAction(flow);
}

Json ChatPage::conversationBot() const {
    NodeData& node = client_.node();
    const Json* conversation = findBy(node.conversations(), "conversationId", conversationId_);
    if (!conversation || json::text(json::at(*conversation, "kind")) != QLatin1String("dm")) return nullptr;
    const Json* bot = findBy(node.bots(), "botId", json::text(json::at(*conversation, "botId")));
    return bot ? *bot : Json();
}

QCoro::Task<void> ChatPage::focusFlowMessage(QString messageId) {
    Q_UNUSED(messageId);
    co_return;
}

void ChatPage::openDetails() {
    const Json bot = conversationBot();
    if (!bot.is_null() && onDetails_) onDetails_(bot);
}

} // namespace vudozor
