#pragma once

#include "app/data/json.h"
#include "app/ui/app_page.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace vudozor {

class VudozorClient;

// The page of one conversation of the selected node, embedded beside the home sidebar or pushed
// as a page of its own. This build carries the page's final arguments and its frame: the
// conversation's title, the Flow button ("chat-flow") and, for a bot conversation, the details
// button ("chat-details"); the timeline and the composer come with the chat page.
class ChatPage : public AppPage {
    Q_OBJECT
public:
    // Brings a flow step's message into view.
    using FocusFlowMessage = std::function<QCoro::Task<void>(QString messageId)>;
    using DetailsHook = std::function<void(Json bot)>;
    using FlowHook = std::function<void(FocusFlowMessage focus)>;

    ChatPage(VudozorClient& client, QString conversationId, bool embedded, bool windowButtonsRoom, bool active,
             DetailsHook onDetails = {}, FlowHook onFlow = {}, bool flowOpen = false, QWidget* parent = nullptr);

    VudozorClient& client() const { return client_; }
    const QString& conversationId() const { return conversationId_; }
    bool embedded() const { return embedded_; }
    bool windowButtonsRoom() const { return windowButtonsRoom_; }
    bool active() const { return active_; }
    bool flowOpen() const { return flowOpen_; }

    QCoro::Task<void> focusFlowMessage(QString messageId);
    // The header's tap: the details of the conversation's bot.
    void openDetails();

private:
    // The bot of a direct conversation, or null.
    Json conversationBot() const;

    VudozorClient& client_;
    QString conversationId_;
    bool embedded_;
    bool windowButtonsRoom_;
    bool active_;
    DetailsHook onDetails_;
    FlowHook onFlow_;
    bool flowOpen_;
};

} // namespace vudozor
