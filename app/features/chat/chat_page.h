#pragma once

#include "app/data/json.h"
#include "app/ui/app_page.h"
#include "app/ui/motion_context.h"

#include <QPointer>
#include <QSet>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace vudozor {

struct ChatMessage;
class ChatTimeline;
class IconAction;
class NodeData;
class TextLabel;
class Timer;
class UrlOpener;
class VudozorClient;

// The page of one conversation of the selected node, embedded beside the home sidebar or pushed
// as a page of its own: the header with the conversation's title, status and actions ("chat-flow",
// and "chat-details" for a bot conversation), the timeline, the pill recalling the user's last
// question ("chat-asked") and the button back to the latest message ("chat-latest") while the
// user reads older messages. It holds the conversation's messages while open, restores where
// the user was reading, and raises the read position while the latest end is in view.
class ChatPage : public AppPage {
    Q_OBJECT
public:
    // Brings a flow step's message into view.
    using FocusFlowMessage = std::function<QCoro::Task<void>(QString messageId)>;
    using DetailsHook = std::function<void(Json bot)>;
    using FlowHook = std::function<void(FocusFlowMessage focus)>;

    static constexpr int kComposerHeight = 76;
    static constexpr int64_t kScrollWriteDelayMs = 500;

    // `motion` is the clock and platform look the page's avatars and tiles animate by; `urls` opens
    // the links of its entries.
    ChatPage(VudozorClient& client, MotionContext motion, UrlOpener& urls, QString conversationId, bool embedded, bool windowButtonsRoom, bool active,
             DetailsHook onDetails = {}, FlowHook onFlow = {}, bool flowOpen = false, QWidget* parent = nullptr);
    ~ChatPage() override;

    VudozorClient& client() const { return client_; }
    const QString& conversationId() const { return conversationId_; }
    bool embedded() const { return embedded_; }
    bool windowButtonsRoom() const { return windowButtonsRoom_; }
    bool active() const { return active_; }
    bool flowOpen() const { return flowOpen_; }

    ChatTimeline* timeline() const { return timeline_; }
    // The list is more than 64 px away from its latest end.
    bool away() const { return away_; }
    // A newer message arrived while away.
    bool newBelow() const { return newBelow_; }
    std::optional<int64_t> since() const { return since_; }
    // The user's last question as the pill shows it.
    const QString& askedText() const { return asked_; }

    QCoro::Task<void> focusFlowMessage(QString messageId);
    // The header's tap: the details of the conversation's bot.
    void openDetails();
    // Raises the read position when the user can see the latest end (see the conditions inside).
    void markViewed();
    // Back to the latest message.
    void toLatest();
    // Whether a message's entry plays its entrance: once, for messages newer than those held
    // when the page finished restoring.
    bool fresh(const ChatMessage& message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The bot of a direct conversation, or null.
    Json conversationBot() const;
    void rebuild();
    void onScroll();
    void placeOverlays();
    QCoro::Task<void> restoreMessages();
    QString scrollKey() const;

    VudozorClient& client_;
    QString conversationId_;
    bool embedded_;
    bool windowButtonsRoom_;
    bool active_;
    DetailsHook onDetails_;
    FlowHook onFlow_;
    bool flowOpen_;

    UrlOpener& urls_;
    MotionContext motion_;
    std::shared_ptr<NodeData> data_;
    QString nodeId_;
    QWidget* body_;
    ChatTimeline* timeline_;
    QWidget* empty_;
    TextLabel* status_;
    IconAction* latest_;
    QWidget* latestDot_;
    QWidget* askedPill_;
    TextLabel* askedLabel_;
    std::unique_ptr<Timer> scrollWrite_;

    std::optional<int64_t> seenSeq_;
    std::optional<int64_t> lastSeq_;
    QSet<QString> animated_;
    bool away_ = false;
    bool newBelow_ = false;
    double offset_ = 0;
    std::optional<int64_t> since_;
    QString asked_;
    bool restored_ = false;
};

} // namespace vudozor
