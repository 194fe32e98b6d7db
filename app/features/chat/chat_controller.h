#pragma once

#include "app/data/chat_message.h"
#include "app/data/json.h"
#include "app/data/node_records.h"
#include "app/features/chat/chat_presentation.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace vudozor {

class ClientPreferences;
class Clock;
class DraftStore;
class NodeData;
class NodeRegistry;
class ReadPositions;
class RelayCalls;
class SessionInfo;
class Timer;

// The services the chat page works over; the shell makes each once.
struct ChatServices {
    NodeRegistry& nodes;
    DraftStore& drafts;
    RelayCalls& relay;
    SessionInfo& session;
    ReadPositions& reads;
    ClientPreferences& preferences;
    Clock& clock;
};

// The chat page without its views: one conversation of the computer its opener named. It
// holds the conversation's messages while it lives, restores where the user was reading, tells
// which messages are new (the fresh entrance, the dot on the way back to the latest), finds the
// user's last question, remembers the scroll position once the scroll rests, and raises the read
// position while the latest end is in view. The page shows its state and tells it of scrolls.
class ChatController : public QObject {
    Q_OBJECT
public:
    static constexpr int64_t kScrollWriteDelayMs = 500;
    // Farther than this from the latest end, the user reads older messages.
    static constexpr double kLatestSlack = 64;

    ChatController(ChatServices services, QString nodeId, QString conversationId, bool active,
                   QObject* parent = nullptr);
    // The reading place stays for the next page of the conversation when the user read older
    // messages; the messages are let go.
    ~ChatController() override;

    const ChatServices& services() const { return services_; }
    const QString& conversationId() const { return conversationId_; }
    const QString& nodeId() const { return nodeId_; }
    NodeData& node() const { return *data_; }
    bool active() const { return active_; }

    // The conversation's record on the node, or null.
    const ConversationRecord* conversation() const;
    bool group() const;
    // The bot of a direct conversation, or null.
    const BotRecord* conversationBot() const;

    // ---- what the last refresh found ----
    // The presentation made by the last refresh; null while the node has no such conversation.
    const ChatPresentation* presentation() const { return current_.get(); }
    // The conversation's group or bot is archived or gone.
    bool archived() const { return archived_; }
    std::optional<QString> status() const;
    // Messages newer than this seq count as the current turn's (the timeline's "since" line).
    std::optional<int64_t> since() const { return since_; }
    // The user's last question, on one line, without quoted lines.
    const QString& asked() const { return asked_; }
    // The list is more than 64 px away from its latest end.
    bool away() const { return away_; }
    // A newer message arrived while away.
    bool newBelow() const { return newBelow_; }
    bool restored() const { return restored_; }
    double offset() const { return offset_; }

    // Reads the conversation again and tells changed().
    void refresh();
    // The timeline now shows the last refresh's presentation; the next is made from it, so that
    // only what changed since is read again.
    void presentationShown() { shown_ = current_; }
    // Loads the latest messages and pages back to where the user was reading; the distance from
    // the latest end to restore, if any.
    QCoro::Task<std::optional<double>> restore();
    // The list moved: `distance` from its latest end. True when being away changed.
    bool scrolled(double distance);
    // Raises the read position when the user can see the latest end: the page is `inFront`
    // (its window active, the application in front and its route the current one), the
    // conversation is the active one on the selected node and the relay keeps its link.
    void markViewed(bool inFront);
    // Whether a message's entry plays its entrance: once, for messages newer than those held when
    // the page finished restoring.
    bool fresh(const ChatMessage& message);
    // Loads the page around a message when the list does not hold it.
    QCoro::Task<void> loadAround(QString messageId);
    // The page came into view, or was taken off a shown window: the active conversation follows.
    void pageShown();
    void pageHidden();

Q_SIGNALS:
    void changed();

private:
    QString scrollKey() const;

    ChatServices services_;
    QString conversationId_;
    QString nodeId_;
    bool active_;
    std::shared_ptr<NodeData> data_;
    std::shared_ptr<ChatPresentation> current_;
    // The presentation the timeline shows.
    std::shared_ptr<ChatPresentation> shown_;
    std::unique_ptr<Timer> scrollWrite_;

    bool archived_ = false;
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
