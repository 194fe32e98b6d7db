#pragma once

#include "app/data/chat_message.h"
#include "app/data/json.h"
#include "app/data/node_data.h"
#include "app/features/composer/chat_file_stager.h"
#include "app/features/composer/client_commands.h"
#include "app/features/composer/command_pages.h"
#include "app/features/composer/command_records.h"
#include "app/features/composer/composer_controller.h"
#include "app/features/settings/model_page_services.h"
#include "app/ui/motion_context.h"
#include "app/ui/translate.h"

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
class ReasoningSlider;
class UrlOpener;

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

// What the composer widget is made with: the services its controller works over, and what it
// hands on to the views it opens (`files` stages attachments, `commands` is what client commands
// act on, `pages` the pages of other areas that commands open; `platform` is the computer's
// clipboard, dialogs, battery and quitting). The shell makes them.
struct ChatComposerServices {
    ComposerServices core;
    MotionContext motion;
    ComposerPlatform& platform;
    FileAccess files;
    ClientCommandServices commands;
    CommandPageServices pages;
    // Where the pages commands open take their links; none opens no link.
    UrlOpener* urls = nullptr;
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
    static constexpr int64_t kFollowPollMs = ComposerController::kFollowPollMs;

    ChatComposer(ChatComposerServices services, QString nodeId, QString conversationId,
                 std::function<void()> onSent = {}, QWidget* parent = nullptr);
    ~ChatComposer() override;

    // The composer's decisions and state, without its views.
    ComposerController& controller() const { return *controller_; }

    // ---- state ----
    const QString& conversationId() const { return controller_->conversationId(); }
    ComposerInput* input() const { return input_; }
    QString text() const;
    bool sending() const { return controller_->sending(); }
    bool reasoningSaving() const { return controller_->reasoningSaving(); }
    int reasoningRevision() const { return controller_->reasoningRevision(); }
    const QString& errorText() const { return controller_->errorText(); }
    const std::optional<QString>& commandBotId() const { return controller_->commandBotId(); }
    const std::vector<Json>& commands() const { return controller_->commands(); }
    bool commandsLoading() const { return controller_->commandsLoading(); }
    const std::optional<CommandOperation>& operation() const { return controller_->operation(); }
    const std::optional<QString>& followedCommand() const { return controller_->followedCommand(); }
    const std::optional<QString>& followedNodeId() const { return controller_->followedNodeId(); }
    bool attaching() const { return controller_->attaching(); }
    const std::optional<QString>& quoteText() const { return controller_->quoteText(); }

    QString draftKey() const { return controller_->draftKey(); }
    Json attached() const { return controller_->attached(); }
    std::optional<Json> routineDraft() const { return controller_->routineDraft(); }
    bool sideCommand() const { return controller_->sideCommand(); }
    QString withQuote(const QString& text) const { return controller_->withQuote(text); }
    // Whether the send button would send now.
    bool sendEnabled() const { return controller_->sendEnabled(); }
    const ComposerView& view() const { return controller_->view(); }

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
    // Escape from the input or the palette closes the palette.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void onInputChanged();
    // Rebuilds what depends on the controller's state.
    void rebuild();
    void rebuildColumn();
    Json columnState() const;
    void updateButtons();
    void setInputText(const QString& text);
    QWidget* undeliveredRow(const Json& item);
    QWidget* attachmentChip(const Json& record, int index);
    void pickMention(const QString& key);
    std::vector<ChatMessage> loadedMessages() const;
    // The reasoning control for the conversation's bot: a new one for another node,
    // conversation or model; told the composer's state on every rebuild.
    void updateReasoning();
    ModelPageServices modelServices();

    ChatComposerServices services_;
    // The composer's own words in the language of the moment.
    Translate tr_;
    MotionContext motion_;
    std::function<void()> onSent_;
    ComposerPlatform& platform_;
    ComposerController* controller_;

    ComposerInput* input_;
    bool historyFocused_ = false;
    // What the rows above the card were last built from.
    Json shownColumn_;
    QWidget* column_;
    QVBoxLayout* columnLayout_;
    PromptCard* card_;
    QWidget* attach_;
    QWidget* reasoningSlot_;
    ReasoningSlider* reasoning_ = nullptr;
    QString reasoningKey_;
    std::unique_ptr<UrlOpener> noLinks_;
    QWidget* voice_;
    QWidget* stop_;
    QWidget* send_;
    QWidget* statusBar_;
    QPointer<MetaText> statusTexts_;
    std::optional<std::pair<bool, bool>> statusSwitches_;
    bool restoring_ = true;
};

} // namespace vudozor
