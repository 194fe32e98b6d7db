#pragma once

#include "app/data/chat_message.h"
#include "app/data/json.h"
#include "app/data/node_data.h"
#include "app/features/composer/chat_file_stager.h"
#include "app/features/composer/command_records.h"
#include "app/ui/motion_context.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace vudozor {

class ComposerPlatform;
class MetaText;
class NodeData;
class PromptCard;
class VudozorClient;

// The composer's text field ("chat-input"): one to seven lines, growing with its text. It tells
// whether the input method is composing, so that Enter can confirm a composition instead of
// sending.
class ComposerInput : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 7;

    explicit ComposerInput(QWidget* parent = nullptr);

    bool composing() const { return composing_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    bool composing_ = false;
};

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

// The input at the foot of a chat page. It keeps one draft per node and conversation (with its
// quote and attachments) in the client's per-user state, so half-written messages survive
// leaving the page and restarting. It sends nothing itself: messages and slash commands go into
// the delivery queue, which delivers them when the relay and the node are ready. Above its card
// it lists this conversation's undelivered items, the routine a message continues, the staged
// attachments, the command palette, the mention card and the quote; it follows commands the
// node finished for this conversation and carries out what their answers ask of the client.
class ChatComposer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 720;
    static constexpr int64_t kFollowPollMs = 1000;

    // `platform` is the computer's clipboard, dialogs, battery and quitting.
    ChatComposer(VudozorClient& client, MotionContext motion, QString conversationId, ComposerPlatform& platform,
                 std::function<void()> onSent = {}, QWidget* parent = nullptr);
    ~ChatComposer() override;

    // ---- state ----
    const QString& conversationId() const { return conversationId_; }
    ComposerInput* input() const { return input_; }
    QString text() const;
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

    QString draftKey() const;
    Json attached() const;
    std::optional<Json> routineDraft() const;
    bool sideCommand() const;
    QString withQuote(const QString& text) const;
    // Whether the send button would send now.
    bool sendEnabled() const;
    const ComposerView& view() const { return view_; }

    // ---- operations ----
    QCoro::Task<void> send();
    QCoro::Task<void> stop();
    void editDraft(const QString& text);
    void showError(const QString& text);
    void refreshReasoning();
    // The conversation as the chat page presents it now.
    void setView(ComposerView view);
    // The message history holds the focus: the card keeps its tall form.
    void setHistoryFocused(bool focused);
    void quote(const QString& text);
    QCoro::Task<void> loadCommands(QString botId);
    QCoro::Task<void> attachFile(composer::StageSource source = {});
    QCoro::Task<void> attachDroppedFiles(std::vector<composer::DroppedFile> files);
    // Takes up the first command of this conversation the queue has seen finish.
    void deliveriesChanged();
    // Follows one operation to its end and carries out its results; true when the operation was
    // still running when the follow-up stopped (the composer went away).
    QCoro::Task<bool> followCommand(CommandOperation operation);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onInputChanged();
    // Reads the conversation's state again and rebuilds what depends on it.
    void rebuild();
    void rebuildColumn();
    Json columnState() const;
    void updateButtons();
    void setInputText(const QString& text);
    QWidget* undeliveredRow(const Json& item);
    QWidget* attachmentChip(const Json& record, int index);
    void removeAttachment(int index);
    void pickMention(const QString& key);
    QCoro::Task<void> runFollowUp(std::shared_ptr<Json> item, CommandOperation operation);
    std::vector<ChatMessage> loadedMessages() const;

    VudozorClient& client_;
    MotionContext motion_;
    QString conversationId_;
    std::function<void()> onSent_;
    ComposerPlatform& platform_;
    std::shared_ptr<NodeData> data_;

    // Fields of the composer's state, in the order of the composer model.
    ComposerInput* input_;
    bool sending_ = false;
    bool reasoningSaving_ = false;
    int reasoningRevision_ = 0;
    QString errorText_;
    std::optional<QString> commandBotId_;
    std::vector<Json> commands_;
    bool commandsLoading_ = false;
    std::optional<CommandOperation> operation_;
    std::optional<QString> followedCommand_;
    std::optional<QString> followedNodeId_;
    bool attaching_ = false;
    std::optional<QString> quoteText_;
    bool historyFocused_ = false;

    ComposerView view_;
    // What the rows above the card were last built from.
    Json shownColumn_;
    QWidget* column_;
    QVBoxLayout* columnLayout_;
    PromptCard* card_;
    QWidget* attach_;
    QWidget* voice_;
    QWidget* stop_;
    QWidget* send_;
    QWidget* statusBar_;
    QPointer<MetaText> statusTexts_;
    std::optional<std::pair<bool, bool>> statusSwitches_;
    bool restoring_ = true;
};

} // namespace vudozor
