#pragma once

#include "app/data/delivery_queue.h"
#include "app/data/json.h"
#include "app/data/node_data.h"
#include "app/data/node_records.h"
#include "app/features/composer/command_records.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace vudozor {

class ClientPreferences;
class Clock;
class DraftStore;
class NodeRegistry;
class RelayCalls;
class SessionInfo;

// What the composer reads of its conversation as the chat page presents it: its group (none for
// a one-bot conversation), its lead bot, its member bots, its live activity, whether a turn runs
// or waits for the user, and the status line.
struct ComposerView {
    std::optional<GroupRecord> group;
    std::optional<BotRecord> bot;
    std::vector<BotRecord> members;
    ConversationActivity activity = [] {
        ConversationActivity idle;
        idle.state = QStringLiteral("idle");
        return idle;
    }();
    bool running = false;
    bool waiting = false;
    std::optional<QString> status;
};

// The services the composer works over; the shell makes each once.
struct ComposerServices {
    DraftStore& drafts;
    NodeRegistry& nodes;
    DeliveryQueue& deliveries;
    RelayCalls& relay;
    SessionInfo& session;
    ClientPreferences& preferences;
    Clock& clock;
};

// The composer without its views: the draft of one conversation of the computer its page names
// (with its quote, attachments and routine), what is sent and how, the slash commands of
// the conversation's bot and the command the node runs for it. Everything it does stays with that
// node, whichever computer is selected later. The widget shows its state, hands it the input's text
// and carries out what a finished command asks of the desktop.
//
// Messages and commands are never sent directly: they go into the delivery queue, which delivers
// them when the relay and the node are ready.
class ComposerController : public QObject {
    Q_OBJECT
public:
    static constexpr int64_t kFollowPollMs = 1000;

    ComposerController(ComposerServices services, QString nodeId, QString conversationId, QObject* parent = nullptr);

    const ComposerServices& services() const { return services_; }
    const QString& conversationId() const { return conversationId_; }
    // The node the composer was opened on ("" when none was selected: nothing can be sent then).
    const QString& nodeId() const { return nodeId_; }
    NodeData& node() const { return *data_; }

    // ---- state, in the order of the composer model ----
    // The input as the widget last told it (the stored draft until then).
    const QString& text() const { return text_; }
    int caret() const { return caret_; }
    bool hasSelection() const { return selection_; }
    bool sending() const { return sending_; }
    bool reasoningSaving() const { return reasoningSaving_; }
    int reasoningRevision() const { return reasoningRevision_; }
    const QString& errorText() const { return errorText_; }
    const std::optional<QString>& commandBotId() const { return commandBotId_; }
    const std::vector<Json>& commands() const { return commands_; }
    bool commandsLoading() const { return commandsLoading_; }
    const std::optional<CommandOperation>& operation() const { return operation_; }
    const std::optional<QString>& followedCommand() const { return followedCommand_; }
    const std::optional<QString>& followedNodeId() const { return followedNodeId_; }
    bool attaching() const { return attaching_; }
    const std::optional<QString>& quoteText() const { return quoteText_; }
    const ComposerView& view() const { return view_; }

    // ---- derived ----
    // Node id, ":", conversation id, for the composer's node.
    QString draftKey() const;
    Json attached() const;
    std::optional<Json> routineDraft() const;
    bool sideCommand() const;
    QString withQuote(const QString& text) const;
    // The input holds text or files are attached.
    bool hasContent() const;
    // Whether the send button would send now.
    bool sendEnabled() const;
    // Enter sends (the conversation does not wait for an answer, or the input is a queue command).
    bool enterSends() const;
    bool commandRunning() const { return operation_ && operation_->running(); }
    bool paletteShown() const;
    // Escape: the palette closes until the input changes.
    void dismissPalette();
    // This conversation's items the queue has not delivered yet (queued, sending or failed).
    std::vector<DeliveryQueue::Item> undelivered() const;
    bool online() const;
    bool zh() const;

    // ---- input from the widget ----
    // The input's text, caret and selection changed: the draft is stored, and a leading "/" loads
    // the commands of the conversation's bot.
    void inputChanged(QString text, int caret, bool selection);
    void setView(ComposerView view);
    void showError(QString text);
    void refreshReasoning();
    // The reasoning control saves a level: nothing is sent meanwhile.
    void setReasoningSaving(bool saving);

    // ---- operations ----
    QCoro::Task<void> send();
    QCoro::Task<void> stop();
    QCoro::Task<void> loadCommands(QString botId);
    void quote(const QString& text);
    void removeQuote();
    void removeRoutine();
    void removeAttachment(int index);
    // Staging a file: begins unless staging or sending already; the end shows its failure.
    bool beginAttaching();
    void endAttaching();
    // Adds a staged file to a draft's list, which is stored with the account.
    static void appendAttachment(DraftStore& drafts, SessionInfo& session, const QString& key, const Json& record);

    // ---- commands the node runs for this conversation ----
    // Takes up the first command of this conversation the queue has seen finish: `follow` (the
    // widget's, which also carries out the results) or followOperation follows it.
    void deliveriesChanged();
    using Follow = std::function<QCoro::Task<bool>(CommandOperation operation)>;
    void setFollow(Follow follow) { follow_ = std::move(follow); }

    // How following an operation ended: the last answer, or none when the controller went away
    // first (`stillRunning` tells whether the operation still ran then).
    struct FollowEnd {
        std::optional<CommandOperation> operation;
        bool stillRunning = false;
    };
    // Polls the operation every second until it ends and shows each answer; at its end the typed
    // command leaves the input, or the failure shows.
    QCoro::Task<FollowEnd> followOperation(CommandOperation operation);
    // After a command: the conversation's messages again; false when the node changed meanwhile.
    QCoro::Task<bool> reloadAfterCommand();

Q_SIGNALS:
    // Any state above changed.
    void changed();
    // The controller replaced the input's text (cleared after a send, a prefill, a picked command).
    void inputReplaced(const QString& text);
    // A message or command went into the queue.
    void sent();

private:
    void setInput(const QString& text);
    QCoro::Task<void> runFollowUp(std::shared_ptr<Json> item, CommandOperation operation);

    ComposerServices services_;
    QString conversationId_;
    QString nodeId_;
    std::shared_ptr<NodeData> data_;
    Follow follow_;

    QString text_;
    int caret_ = 0;
    bool selection_ = false;
    bool sending_ = false;
    bool reasoningSaving_ = false;
    int reasoningRevision_ = 0;
    QString errorText_;
    std::optional<QString> commandBotId_;
    // Escape closed the palette over the input as it stands.
    bool paletteDismissed_ = false;
    std::vector<Json> commands_;
    bool commandsLoading_ = false;
    std::optional<CommandOperation> operation_;
    std::optional<QString> followedCommand_;
    std::optional<QString> followedNodeId_;
    bool attaching_ = false;
    std::optional<QString> quoteText_;
    ComposerView view_;
};

} // namespace vudozor
