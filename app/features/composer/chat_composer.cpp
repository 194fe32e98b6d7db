#include "app/features/composer/chat_composer.h"

#include "app/data/delivery_queue.h"
#include "app/data/trim.h"
#include "app/data/vudozor_client.h"
#include "app/features/composer/client_commands.h"
#include "app/features/composer/command_pages.h"
#include "app/features/composer/command_palette.h"
#include "app/features/composer/composer_platform.h"
#include "app/features/composer/composer_rules.h"
#include "app/features/composer/device_battery.h"
#include "app/features/composer/mention_card.h"
#include "app/features/composer/quote_chip.h"
#include "app/features/files/file_helpers.h"
#include "app/ui/app_theme.h"
#include "app/ui/buttons.h"
#include "app/ui/error_notice.h"
#include "app/ui/navigator.h"
#include "app/ui/notice.h"
#include "app/ui/prompt_card.h"
#include "app/ui/shining_text.h"
#include "app/ui/status_parts.h"
#include "app/ui/text_label.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QKeyEvent>
#include <QPainter>
#include <QProgressBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace vudozor {

namespace {

QString textOf(const Json& value) {
    return value.is_string() ? qs(value) : QString();
}

// A filled round button of the card: `ink` with a `base` icon, `selected` and `muted` when
// disabled; drawn muted (`selected` with an `ink` icon) where another button should stand out.
class RoundButton : public QAbstractButton {
public:
    RoundButton(Icon icon, const QString& toolTip, std::function<void()> action) : icon_(icon) {
        setToolTip(toolTip);
        setFixedSize(32, 32);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
            if (action) action();
        });
    }
    void setMuted(bool muted) {
        if (muted_ == muted) return;
        muted_ = muted;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Tone& tone = toneOf(this);
        const bool quiet = !isEnabled() || muted_;
        painter.setPen(Qt::NoPen);
        painter.setBrush(quiet ? tone.selected : tone.ink);
        painter.drawEllipse(QRectF(rect()));
        const QColor foreground = !isEnabled() ? tone.muted : muted_ ? tone.ink : tone.base;
        paintIcon(painter, QRectF(rect()), icon_, 17, foreground);
    }

private:
    Icon icon_;
    bool muted_ = false;
};

// A chip on the `quiet` tone with a leading icon, a label and a delete button.
class Chip : public QWidget {
public:
    Chip(Icon icon, QWidget* label, const QString& deleteTip, std::function<void()> onDelete, bool deletable) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 3, 4, 3);
        row->setSpacing(8);
        auto* leading = new IconView(icon, 16);
        row->addWidget(leading);
        row->addWidget(label, 1);
        remove_ =
            new IconAction(Icon::named("close"), deleteTip, deletable ? std::move(onDelete) : std::function<void()>());
        remove_->setIconSize(16);
        row->addWidget(remove_);
    }
    IconAction* removeButton() const { return remove_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(toneOf(this).quiet);
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    }

private:
    IconAction* remove_;
};

// Adds a staged file to a draft's list, which the client stores with the account.
void appendAttachment(VudozorClient& client, const QString& key, const Json& record) {
    const Json* held = client.attachments().find(key);
    Json list = held && held->is_array() ? *held : Json::array();
    list.push_back(record);
    client.setAttachments(key, std::move(list));
    client.saveContent();
}

} // namespace

// ---- the input ----

ComposerInput::ComposerInput(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("chat-input"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTabChangesFocus(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    document()->setDocumentMargin(2);
    setViewportMargins(0, 4, 0, 4);
    inputMethodHints();
    setInputMethodHints(Qt::ImhMultiLine);
    connect(document(), &QTextDocument::contentsChanged, this, [this] { updateGeometry(); });
}

QSize ComposerInput::sizeHint() const {
    const int lineHeight = fontMetrics().lineSpacing();
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    lines = std::clamp(lines, 1, kMaxLines);
    return {200, lines * lineHeight + 4 + 8 + 4};
}

void ComposerInput::inputMethodEvent(QInputMethodEvent* event) {
    composing_ = !event->preeditString().isEmpty();
    QPlainTextEdit::inputMethodEvent(event);
}

// ---- the composer ----

ChatComposer::ChatComposer(VudozorClient& client, MotionContext motion, QString conversationId,
                           ComposerPlatform& platform, std::function<void()> onSent, QWidget* parent)
    : QWidget(parent),
      client_(client),
      motion_(motion),
      conversationId_(std::move(conversationId)),
      onSent_(std::move(onSent)),
      platform_(platform) {
    setObjectName(QStringLiteral("chat-composer"));
    setAttribute(Qt::WA_TranslucentBackground);
    data_ = client_.nodeData(client_.selectedNodeId().value_or(QString()));

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(12, 6, 12, 10);
    auto* centre = new QWidget;
    centre->setMaximumWidth(kMaxWidth);
    auto* stack = new QVBoxLayout(centre);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    outer->addStretch(1);
    outer->addWidget(centre, 100);
    outer->addStretch(1);

    column_ = new QWidget;
    column_->setObjectName(QStringLiteral("composer-column"));
    columnLayout_ = new QVBoxLayout(column_);
    columnLayout_->setContentsMargins(0, 0, 0, 0);
    columnLayout_->setSpacing(0);
    // The rows above the card grow and shrink in 180 ms, the card staying where it is.
    stack->addWidget(new SizeMotion(motion_, column_, PromptCard::kMotionMs, Qt::AlignBottom | Qt::AlignHCenter));

    input_ = new ComposerInput;
    input_->setPlaceholderText(client_.tr(QStringLiteral("发消息"), QStringLiteral("Message")));
    input_->installEventFilter(this);

    auto* attach = new IconAction(Icon::named("add"),
                                  client_.tr(QStringLiteral("发送文件或图片"), QStringLiteral("Attach file or image")),
                                  [this] { detach(this, "attach file", [this] { return attachFile(); }); });
    attach->setObjectName(QStringLiteral("composer-attach"));
    attach->setIconSize(19);
    attach_ = attach;

    auto* voice =
        new RoundButton(Icon::named("mic"), client_.tr(QStringLiteral("语音"), QStringLiteral("Voice")), [this] {
            if (view_.bot)
                detach(this, "voice page", [this] {
                    return pushPage(this,
                                    makeCommandPage(client_, QStringLiteral("voice"), view_.bot->botId(), QString()));
                });
        });
    voice->setObjectName(QStringLiteral("composer-voice"));
    voice_ = voice;
    auto* stopButton = new RoundButton(Icon::named("stop"), client_.tr(QStringLiteral("停止"), QStringLiteral("Stop")),
                                       [this] { detach(this, "stop run", [this] { return stop(); }); });
    stopButton->setObjectName(QStringLiteral("composer-stop"));
    stop_ = stopButton;
    auto* sendButton =
        new RoundButton(Icon::named("arrow_upward"), client_.tr(QStringLiteral("发送"), QStringLiteral("Send")),
                        [this] { detach(this, "send", [this] { return send(); }); });
    sendButton->setObjectName(QStringLiteral("composer-send"));
    send_ = sendButton;
    auto* trailing = new QWidget;
    auto* trailingRow = new QHBoxLayout(trailing);
    trailingRow->setContentsMargins(0, 0, 0, 0);
    trailingRow->setSpacing(4);
    trailingRow->addWidget(voice_);
    trailingRow->addWidget(stop_);
    trailingRow->addWidget(send_);

    card_ = new PromptCard(motion_, input_, {attach_}, {trailing});
    card_->setObjectName(QStringLiteral("composer-card"));
    stack->addWidget(card_);

    statusBar_ = new QWidget;
    statusBar_->setObjectName(QStringLiteral("chat-statusbar"));
    stack->addWidget(statusBar_);

    // The draft and the quote come back before the input is listened to, so restoring them
    // writes nothing back.
    const QString key = draftKey();
    if (const QString* draft = client_.drafts().find(key)) input_->setPlainText(*draft);
    input_->moveCursor(QTextCursor::End);
    if (const QString* stored = client_.quotes().find(key)) quoteText_ = *stored;
    restoring_ = false;

    connect(&client_.deliveries(), &DeliveryQueue::changed, this, &ChatComposer::deliveriesChanged);
    QTimer::singleShot(0, this, &ChatComposer::deliveriesChanged);
    connect(input_, &QPlainTextEdit::textChanged, this, &ChatComposer::onInputChanged);
    connect(input_, &QPlainTextEdit::cursorPositionChanged, this, &ChatComposer::onInputChanged);
    if (input_->toPlainText().startsWith(QLatin1Char('/'))) QTimer::singleShot(0, this, &ChatComposer::onInputChanged);

    connect(&client_, &VudozorClient::changed, this, &ChatComposer::rebuild);
    // Of the per-user state only this conversation's quote, attachments and routine matter here;
    // the draft is the input's own text, written back by the input.
    DraftStore& drafts = client_.draftStore();
    const auto ownKey = [this](const QString& key) {
        if (key == draftKey()) rebuild();
    };
    connect(&drafts, &DraftStore::quoteChanged, this, ownKey);
    connect(&drafts, &DraftStore::attachmentsChanged, this, ownKey);
    connect(&drafts, &DraftStore::routineDraftChanged, this, ownKey);
    connect(&drafts, &DraftStore::reset, this, &ChatComposer::rebuild);
    connect(&client_.preferences(), &ClientPreferences::changed, this, &ChatComposer::rebuild);
    connect(data_.get(), &NodeData::changed, this, &ChatComposer::rebuild);
    connect(&data_->conversation(conversationId_), &ValueCounter::changed, this, &ChatComposer::rebuild);
    rebuild();
}

ChatComposer::~ChatComposer() {
    // The column's views call back into the composer; they go first.
    delete column_;
    column_ = nullptr;
}

QString ChatComposer::text() const {
    return input_->toPlainText();
}

QString ChatComposer::draftKey() const {
    return client_.draftKey(conversationId_);
}

Json ChatComposer::attached() const {
    const Json* list = client_.attachments().find(draftKey());
    return list && list->is_array() ? *list : Json::array();
}

std::optional<Json> ChatComposer::routineDraft() const {
    const Json* draft = client_.routineDrafts().find(draftKey());
    if (!draft) return std::nullopt;
    return *draft;
}

bool ChatComposer::sideCommand() const {
    return composer::isSideCommand(followedCommand_);
}

QString ChatComposer::withQuote(const QString& text) const {
    return composer::withQuote(text, quoteText_);
}

bool ChatComposer::sendEnabled() const {
    const QString input = text();
    if (view_.waiting && !composer::isQueueCommand(input, view_.activity.state)) return false;
    if (sending_ || reasoningSaving_ || attaching_) return false;
    if (trimRt(input).isEmpty() && attached().empty()) return false;
    if (operation_ && operation_->running() && !(sideCommand() && !input.startsWith(QLatin1Char('/')))) return false;
    return true;
}

void ChatComposer::setView(ComposerView view) {
    view_ = std::move(view);
    rebuild();
}

void ChatComposer::setHistoryFocused(bool focused) {
    historyFocused_ = focused;
    updateButtons();
}

// ---- keys ----

bool ChatComposer::eventFilter(QObject* watched, QEvent* event) {
    if (watched != input_ || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    switch (composer::enterAction(key->key(), key->modifiers(), input_->composing())) {
    case composer::EnterAction::pass: return false;
    case composer::EnterAction::confirmComposition:
        // The input method ends its composition; nothing is sent and no line break is added.
        QGuiApplication::inputMethod()->commit();
        return true;
    case composer::EnterAction::lineBreak: input_->textCursor().insertText(QStringLiteral("\n")); return true;
    case composer::EnterAction::send: {
        if (!view_.waiting || composer::isQueueCommand(text(), view_.activity.state))
            detach(this, "send", [this] { return send(); });
        return true;
    }
    }
    return false;
}

// ---- drafts ----

void ChatComposer::onInputChanged() {
    if (restoring_) return;
    const QString current = text();
    if (const QString* held = client_.drafts().find(draftKey()); !held || *held != current) {
        client_.setDraft(draftKey(), current);
        client_.saveContent();
    }
    rebuild();
    if (current.startsWith(QLatin1Char('/')) && !commandBotId_)
        if (const std::optional<QString> botId = composer::commandBotId(*data_, conversationId_))
            detach(this, "load commands", [this, id = *botId] { return loadCommands(id); });
}

void ChatComposer::setInputText(const QString& text) {
    input_->setPlainText(text);
    input_->moveCursor(QTextCursor::End);
}

void ChatComposer::editDraft(const QString& text) {
    setInputText(text);
    rebuild();
}

void ChatComposer::showError(const QString& text) {
    errorText_ = text;
    rebuild();
}

void ChatComposer::refreshReasoning() {
    ++reasoningRevision_;
    rebuild();
}

// ---- sending ----

QCoro::Task<void> ChatComposer::send() {
    const QPointer<ChatComposer> self(this);
    const QString text = trimRt(this->text());
    const Json files = attached();
    if (text.isEmpty() && files.empty()) co_return;
    if (sending_ || reasoningSaving_ || attaching_) co_return;
    if (operation_ && operation_->running() && !(sideCommand() && !text.startsWith(QLatin1Char('/')))) co_return;
    const bool command = text.startsWith(QLatin1Char('/'));
    if (command && !commandBotId_) co_return;

    // Everything the clean-up needs is taken now: a switch of node while the queue stores the
    // item must not move the clean-up to another draft.
    const QString key = draftKey();
    const std::optional<QString> nodeId = client_.selectedNodeId();
    const QString body = withQuote(text);
    std::optional<QString> executionId;
    if (const std::optional<Json> routine = routineDraft()) {
        const Json& id = json::at(*routine, "executionId");
        if (!id.is_null()) executionId = json::text(id);
    }
    const std::optional<QString> quote = quoteText_;
    const std::optional<QString> botId = commandBotId_;
    const QPointer<VudozorClient> client(&client_);

    sending_ = true;
    errorText_.clear();
    rebuild();
    try {
        std::optional<QString> sessionId;
        if (const ConversationRecord* conversation = data_->findConversationRecord(conversationId_))
            sessionId = conversation->sessionId();
        if (!nodeId) throw StateError(QStringLiteral("No node is selected"));
        Json params = Json::object();
        params["conversationId"] = conversationId_.toStdString();
        if (sessionId) params["sessionId"] = sessionId->toStdString();
        if (command) {
            params["botId"] = botId->toStdString();
            params["command"] = text.toStdString();
        } else {
            params["text"] = body.toStdString();
        }
        params["clientMsgId"] = json::uid().toStdString();
        if (!command && executionId) params["routineExecutionId"] = executionId->toStdString();
        // Named values only: a conditional expression inside a co_await argument list is not
        // reliably kept alive by every compiler.
        const QString method = command ? QStringLiteral("commands.execute") : QStringLiteral("messages.send");
        Json carried = command ? Json::array() : files;
        DeliveryQueue& queue = client_.deliveries();
        co_await queue.enqueue(method, std::move(params), *nodeId, std::move(carried));
        if (!client) co_return;
        if (!command) {
            if (const Json* routine = client->routineDrafts().find(key)) {
                const Json& id = json::at(*routine, "executionId");
                if (executionId && !id.is_null() && json::text(id) == *executionId)
                    client->setRoutineDraft(key, std::nullopt);
            }
            client->setAttachments(key, std::nullopt);
        }
        if (const QString* draft = client->drafts().find(key); draft && trimRt(*draft) == text)
            client->setDraft(key, QString());
        client->setQuote(key, std::nullopt);
        client->saveContent();
        if (!self) co_return;
        if (!command && quoteText_ == quote) quoteText_.reset();
        if (trimRt(this->text()) == text) input_->clear();
        if (onSent_) onSent_();
    } catch (...) {
        if (self) errorText_ = vudozor::errorText(std::current_exception());
    }
    if (!self) co_return;
    sending_ = false;
    rebuild();
}

QCoro::Task<void> ChatComposer::stop() {
    const QPointer<ChatComposer> self(this);
    Json params = Json::object();
    params["conversationId"] = conversationId_.toStdString();
    const ConversationActivity* activity = data_->activities().find(conversationId_);
    params["runId"] = activity && activity->runId ? Json(activity->runId->toStdString()) : Json();
    try {
        co_await client_.continueAction(QStringLiteral("runs.stop"), std::move(params), client_.selectedNodeId());
        if (!self) co_return;
        errorText_.clear();
    } catch (...) {
        if (!self) co_return;
        errorText_ = vudozor::errorText(std::current_exception());
    }
    rebuild();
}

// ---- quotes, mentions and commands ----

void ChatComposer::quote(const QString& text) {
    const QString trimmed = trimRt(text);
    quoteText_ = trimmed;
    client_.setQuote(draftKey(), trimmed);
    client_.saveContent();
    input_->setFocus();
    rebuild();
}

void ChatComposer::pickMention(const QString& key) {
    input_->setFocus();
    const QTextCursor cursor = input_->textCursor();
    const composer::TextEdit edit = composer::applyMention(text(), cursor.position(), key);
    input_->setPlainText(edit.text);
    QTextCursor moved = input_->textCursor();
    moved.setPosition(edit.caret);
    input_->setTextCursor(moved);
}

QCoro::Task<void> ChatComposer::loadCommands(QString botId) {
    const QPointer<ChatComposer> self(this);
    commandBotId_ = botId;
    commandsLoading_ = true;
    commands_.clear();
    errorText_.clear();
    rebuild();
    try {
        Json params = Json::object();
        params["botId"] = botId.toStdString();
        const Json answer = co_await client_.rpc(QStringLiteral("commands.list"), std::move(params));
        // An answer for a bot that is no longer the command bot is dropped.
        if (self && commandBotId_ == botId) {
            const Json list = json::objects(json::at(answer, "commands"));
            commands_.assign(list.begin(), list.end());
        }
    } catch (...) {
        if (self && commandBotId_ == botId) errorText_ = vudozor::errorText(std::current_exception());
    }
    // A late answer for an earlier bot leaves the loading line of the current one in place.
    if (!self || commandBotId_ != botId) co_return;
    commandsLoading_ = false;
    rebuild();
}

// ---- attachments ----

QCoro::Task<void> ChatComposer::attachFile(composer::StageSource source) {
    if (attaching_ || sending_) co_return;
    const QPointer<ChatComposer> self(this);
    const QPointer<VudozorClient> client(&client_);
    const QString key = draftKey();
    attaching_ = true;
    errorText_.clear();
    rebuild();
    try {
        const std::optional<Json> record =
            co_await composer::pickChatFile(client_, conversationId_, std::move(source), platform_);
        if (record && client) appendAttachment(*client, key, *record);
    } catch (...) {
        if (self) errorText_ = vudozor::errorText(std::current_exception());
    }
    if (!self) co_return;
    attaching_ = false;
    rebuild();
}

QCoro::Task<void> ChatComposer::attachDroppedFiles(std::vector<composer::DroppedFile> files) {
    if (attaching_ || sending_ || files.empty()) co_return;
    const QPointer<ChatComposer> self(this);
    const QPointer<VudozorClient> client(&client_);
    const QString key = draftKey();
    const QString conversationId = conversationId_;
    attaching_ = true;
    errorText_.clear();
    rebuild();
    // The drop stops once the composer is gone or the selected node changed under it.
    const auto stopped = [&] { return !self || !client || client->draftKey(conversationId) != key; };
    try {
        for (composer::DroppedFile& file : files) {
            if (stopped()) break;
            if (!file.path.isEmpty() && QFileInfo(file.path).isDir()) continue;
            if (stopped()) break;
            composer::StageSource source;
            source.droppedFile = std::move(file);
            const std::optional<Json> record =
                co_await composer::pickChatFile(*client, conversationId, std::move(source), platform_);
            if (!client) break;
            if (!record) continue;
            appendAttachment(*client, key, *record);
            if (!self) break;
            rebuild();
            // The chip shows before the next file is copied, and a change of node meanwhile
            // ends the drop.
            co_await composer::nextTurn();
        }
    } catch (...) {
        if (self) errorText_ = vudozor::errorText(std::current_exception());
    }
    if (!self) co_return;
    attaching_ = false;
    rebuild();
}

void ChatComposer::removeAttachment(int index) {
    Json list = attached();
    if (index < 0 || index >= int(list.size())) return;
    list.erase(list.begin() + index);
    client_.setAttachments(draftKey(), std::move(list));
    rebuild();
    client_.saveContent();
}

// ---- command follow-up ----

void ChatComposer::deliveriesChanged() {
    rebuild();
    const std::optional<QString> nodeId = client_.selectedNodeId();
    if (!nodeId) return;
    DeliveryQueue::Item found;
    for (const DeliveryQueue::Item& item : client_.deliveries().items()) {
        const DeliveryItem view(item);
        if (view.nodeId() != *nodeId || !view.is(DeliveryState::completed)) continue;
        if (textOf(json::at(view.params(), "conversationId")) != conversationId_) continue;
        found = item;
        break;
    }
    if (!found) return;
    if (operation_ && operation_->running()) return;
    const DeliveryItem view(found);
    DeliveryItem(found).observe();
    followedCommand_ = textOf(json::at(view.params(), "command"));
    followedNodeId_ = view.nodeId();
    CommandOperation operation;
    try {
        operation = CommandOperation::fromJson(json::object(view.result().value_or(Json())));
    } catch (...) {
        errorText_ = vudozor::errorText(std::current_exception());
        rebuild();
        detach(&client_.deliveries(), "dismiss command",
               [queue = &client_.deliveries(), id = view.id()] { return queue->dismiss(id); });
        return;
    }
    operation_ = operation;
    detach(this, "command follow-up", [this, found, operation] { return runFollowUp(found, operation); });
}

QCoro::Task<void> ChatComposer::runFollowUp(std::shared_ptr<Json> item, CommandOperation operation) {
    const QPointer<ChatComposer> self(this);
    const QPointer<DeliveryQueue> queue(&client_.deliveries());
    const QString id = DeliveryItem(item).id();
    const bool stillRunning = co_await followCommand(std::move(operation));
    if (!queue) co_return;
    if (!self && stillRunning) {
        DeliveryItem(item).stopObserving();
        co_await queue->save();
    } else {
        co_await queue->dismiss(id);
    }
}

std::vector<ChatMessage> ChatComposer::loadedMessages() const {
    std::vector<ChatMessage> out;
    if (const auto list = client_.node().messages(conversationId_))
        out.assign(list->items().begin(), list->items().end());
    return out;
}

QCoro::Task<bool> ChatComposer::followCommand(CommandOperation op) {
    const QPointer<ChatComposer> self(this);
    VudozorClient* client = &client_;
    const QPointer<VudozorClient> clientAlive(client);
    const QString nodeId = followedNodeId_.value_or(QString());
    const QString typed = followedCommand_.value_or(QString());
    const QString conversationId = conversationId_;
    try {
        while (op.running()) {
            if (!self) co_return true;
            co_await client->clock().sleep(kFollowPollMs);
            if (!self || !clientAlive) co_return true;
            Json params = Json::object();
            params["operationId"] = op.operationId.toStdString();
            const Json answer = co_await client->awaitOperation(std::move(params), nodeId);
            op = CommandOperation::fromJson(json::object(answer));
            if (!self) co_return op.running();
            operation_ = op;
            rebuild();
        }
        if (!self) co_return false;
        operation_ = op;
        if (op.done()) {
            if (trimRt(text()) == typed) input_->clear();
        } else {
            errorText_ = op.detail;
        }
        rebuild();
        for (const CommandAction& action : op.results) {
            if (!self) co_return false;
            if (action.prefill && text().isEmpty()) setInputText(*action.prefill);
            if (action.action && client->selectedNodeId() == nodeId) {
                ClientCommandContext context{*client,
                                             platform_,
                                             motion_,
                                             this,
                                             [self](composer::StageSource source) -> QCoro::Task<void> {
                                                 if (self) co_await self->attachFile(std::move(source));
                                             },
                                             typed};
                co_await clientCommand(std::move(context), *action.action, action.argument, loadedMessages());
                if (!self) co_return false;
            }
            if (action.exportFile) {
                const bool saved = co_await platform_.saveFile(
                    action.exportFile->first.toUtf8(),
                    client->tr(QStringLiteral("保存原生会话"), QStringLiteral("Save native transcript")),
                    action.exportFile->second);
                if (!self) co_return false;
                if (saved)
                    showNotice(motion_, this,
                               client->tr(QStringLiteral("会话已保存到当前设备"),
                                          QStringLiteral("Transcript saved on this device")));
            }
        }
        if (!clientAlive) co_return false;
        co_await client->loadMessages(conversationId, std::nullopt, std::nullopt, nodeId);
        if (!self || client->selectedNodeId() != nodeId) co_return false;
        refreshReasoning();
        for (const CommandAction& action : op.results) {
            if (!action.page) continue;
            co_await openCommandPage(this, *client, *action.page, action.botId, action.argument);
            if (!self) co_return false;
        }
    } catch (...) {
        if (self) {
            errorText_ = vudozor::errorText(std::current_exception());
            rebuild();
        }
    }
    co_return false;
}

// ---- the view ----

void ChatComposer::rebuild() {
    if (!column_) return;
    rebuildColumn();
    updateButtons();
}

QWidget* ChatComposer::undeliveredRow(const Json& item) {
    const DeliveryItem view(std::make_shared<Json>(item));
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("undelivered-") + view.id());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 4, 4, 4);
    layout->setSpacing(8);
    const bool failed = view.is(DeliveryState::failed);
    auto* icon = new IconView(Icon::named(failed ? "error_outline" : "schedule"), 16);
    layout->addWidget(icon, 0, Qt::AlignTop);
    const Json params = view.params();
    QString shown = view.lastError();
    if (shown.isEmpty()) shown = textOf(json::at(params, "text"));
    if (shown.isEmpty()) shown = textOf(json::at(params, "command"));
    auto* label = new TextLabel(shown, TextRole::bodySmall);
    label->setObjectName(QStringLiteral("undelivered-text-") + view.id());
    label->setWordWrap(true);
    label->setMaximumHeight(label->fontMetrics().lineSpacing() * 2 + 2);
    layout->addWidget(label, 1);
    const bool locked = (view.is(DeliveryState::sending) || view.submitted()) && !failed;
    auto* cancel =
        new IconAction(Icon::named("close"), client_.tr(QStringLiteral("取消"), QStringLiteral("Cancel")),
                       locked ? std::function<void()>() : std::function<void()>([this, id = view.id()] {
                           detach(this, "cancel delivery", [this, id] { return client_.deliveries().cancel(id); });
                       }));
    cancel->setObjectName(QStringLiteral("undelivered-cancel-") + view.id());
    cancel->setIconSize(16);
    layout->addWidget(cancel, 0, Qt::AlignTop);
    return row;
}

QWidget* ChatComposer::attachmentChip(const Json& record, int index) {
    const QString name = textOf(json::at(record, "name"));
    auto* label = new QWidget;
    auto* texts = new QHBoxLayout(label);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(8);
    auto* nameLabel = new TextLabel(name, TextRole::bodySmall);
    nameLabel->setElided(true);
    texts->addWidget(nameLabel, 1);
    const std::optional<int64_t> size = json::asInt64(json::at(record, "size"));
    auto* sizeLabel = new TextLabel(size ? fileSize(double(*size)) : QString(), TextRole::bodySmall);
    sizeLabel->setPixelSize(12);
    sizeLabel->setColorSlot(ToneSlot::muted);
    texts->addWidget(sizeLabel);
    label->setMaximumWidth(280);
    auto* chip = new Chip(
        fileIcon(name, textOf(json::at(record, "mime"))), label,
        client_.tr(QStringLiteral("移除"), QStringLiteral("Remove")), [this, index] { removeAttachment(index); },
        !sending_);
    chip->setObjectName(QStringLiteral("attachment-") + QString::number(index));
    chip->removeButton()->setObjectName(QStringLiteral("attachment-remove-") + QString::number(index));
    return chip;
}

Json ChatComposer::columnState() const {
    // Everything the rows above the card are built from; the client tells of many changes that
    // leave them as they are (a draft being stored, a read position), and rebuilding them would
    // drop an open menu or the hover of a row.
    Json state = Json::object();
    state["error"] = errorText_.toStdString();
    Json rows = Json::array();
    for (const DeliveryQueue::Item& item : client_.deliveries().items()) rows.push_back(*item);
    state["deliveries"] = std::move(rows);
    state["node"] = client_.selectedNodeId() ? Json(client_.selectedNodeId()->toStdString()) : Json();
    state["routine"] = routineDraft().value_or(Json());
    state["attaching"] = attaching_;
    state["sending"] = sending_;
    state["attached"] = attached();
    state["running"] = operation_ && operation_->running();
    state["input"] = text().toStdString();
    state["caret"] = input_->textCursor().position();
    state["selection"] = input_->textCursor().hasSelection();
    state["commandBot"] = commandBotId_ ? Json(commandBotId_->toStdString()) : Json();
    state["commands"] = Json(commands_);
    state["loading"] = commandsLoading_;
    state["activity"] = view_.activity.state.toStdString();
    state["group"] = view_.group ? view_.group->json() : Json();
    Json members = Json::array();
    for (const BotRecord& member : view_.members) members.push_back(member.json());
    state["members"] = std::move(members);
    state["quote"] = quoteText_ ? Json(quoteText_->toStdString()) : Json();
    state["zh"] = client_.zh();
    return state;
}

void ChatComposer::rebuildColumn() {
    Json state = columnState();
    if (state == shownColumn_) return;
    shownColumn_ = std::move(state);
    while (QLayoutItem* item = columnLayout_->takeAt(0)) {
        // A view may be rebuilt from inside one of its own handlers (a chip's close button), so
        // the old views leave the tree now and are deleted once that handler has returned.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    const ComposerView& view = view_;
    const auto add = [&](QWidget* widget, Qt::Alignment alignment = {}) {
        columnLayout_->addWidget(widget, 0, alignment);
    };

    if (!errorText_.isEmpty()) {
        auto* error = new ErrorNotice(errorText_);
        error->setObjectName(QStringLiteral("composer-error"));
        add(error);
    }
    const std::optional<QString> nodeId = client_.selectedNodeId();
    for (const DeliveryQueue::Item& item : client_.deliveries().items()) {
        const DeliveryItem delivery(item);
        if (delivery.isAction() || !nodeId || delivery.nodeId() != *nodeId) continue;
        if (textOf(json::at(delivery.params(), "conversationId")) != conversationId_) continue;
        if (!(delivery.is(DeliveryState::queued) || delivery.is(DeliveryState::sending) ||
              delivery.is(DeliveryState::failed)))
            continue;
        add(undeliveredRow(*item));
    }
    if (const std::optional<Json> routine = routineDraft()) {
        auto* name = new TextLabel(json::text(json::at(*routine, "name")), TextRole::bodySmall);
        name->setElided(true);
        auto* chip = new Chip(
            Icon::named("schedule"), name, client_.tr(QStringLiteral("移除"), QStringLiteral("Remove")),
            [this] {
                client_.setRoutineDraft(draftKey(), std::nullopt);
                client_.saveContent();
            },
            !sending_);
        chip->setObjectName(QStringLiteral("routine-followup-chip"));
        chip->setMaximumWidth(320);
        add(chip, Qt::AlignLeft);
    }
    if (attaching_) {
        auto* bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("composer-attaching"));
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedHeight(2);
        add(bar);
    }
    const Json files = attached();
    if (!files.empty()) {
        auto* chips = new QWidget;
        chips->setObjectName(QStringLiteral("composer-attachments"));
        auto* row = new QVBoxLayout(chips);
        row->setContentsMargins(0, 0, 0, 6);
        row->setSpacing(6);
        for (int i = 0; i < int(files.size()); ++i)
            row->addWidget(attachmentChip(files[size_t(i)], i), 0, Qt::AlignLeft);
        add(chips);
    }
    if (operation_ && operation_->running()) {
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("composer-running"));
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->addWidget(new ShiningText(motion_, client_.tr(QStringLiteral("Hermes 指令执行中…"),
                                                              QStringLiteral("Running Hermes command…"))),
                          1);
        if (!errorText_.isEmpty()) {
            auto* check = new Button(client_.tr(QStringLiteral("查看结果"), QStringLiteral("Check result")),
                                     Button::Variant::text);
            check->setObjectName(QStringLiteral("composer-check-result"));
            check->onClick([this] {
                if (operation_)
                    detach(this, "command follow-up", [this, op = *operation_] { return followCommand(op); });
            });
            layout->addWidget(check);
        }
        add(line);
    }
    const QString input = text();
    if (composer::paletteShown(input, bool(commandBotId_))) {
        CommandPalette::Callbacks callbacks;
        callbacks.onBot = [this](QString botId) {
            detach(this, "load commands", [this, botId] { return loadCommands(botId); });
        };
        callbacks.onPick = [this](QString name) {
            setInputText(name + QLatin1Char(' '));
            rebuild();
        };
        callbacks.onRefresh = [this] {
            if (commandBotId_) detach(this, "load commands", [this, id = *commandBotId_] { return loadCommands(id); });
        };
        add(new CommandPalette(client_, motion_, commands_, view.members, input, *commandBotId_, commandsLoading_,
                               std::move(callbacks)));
    }
    if (view.activity.state == QLatin1String("unknown")) {
        auto* notice = new ErrorNotice(client_.tr(
            QStringLiteral("执行已中断。请先点击停止确认，再发送新任务；已完成的操作会保留。"),
            QStringLiteral(
                "Click Stop to acknowledge the interrupted execution before sending a new task. Completed effects are kept.")));
        notice->setObjectName(QStringLiteral("composer-unknown"));
        add(notice);
    }
    if (quoteText_) {
        auto* chip = new QuoteChip(*quoteText_, client_.tr(QStringLiteral("取消"), QStringLiteral("Cancel")), [this] {
            quoteText_.reset();
            client_.setQuote(draftKey(), std::nullopt);
            client_.saveContent();
            rebuild();
        });
        auto* holder = new QWidget;
        auto* layout = new QHBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 8);
        layout->addWidget(chip);
        layout->addStretch(1);
        add(holder);
    }
    if (view.group) {
        const QTextCursor cursor = input_->textCursor();
        if (const std::optional<QString> query =
                composer::mentionQuery(input, cursor.position(), !cursor.hasSelection())) {
            auto* card =
                new MentionCard(motion_, *query, client_.tr(QStringLiteral("所有成员"), QStringLiteral("Everyone")),
                                view.members, [this](QString key) { pickMention(key); });
            if (card->rowCount() > 0)
                add(card);
            else
                delete card;
        }
    }
}

void ChatComposer::updateButtons() {
    const ComposerView& view = view_;
    const QString input = text();
    const bool content = !trimRt(input).isEmpty() || !attached().empty();
    const bool oneBot = !view.group && view.bot;
    attach_->setEnabled(!attaching_ && !sending_);
    voice_->setVisible(oneBot && !content && !view.running);
    voice_->setEnabled(client_.online() && !attaching_ && !sending_ && !view.waiting);
    stop_->setVisible(view.running);
    static_cast<RoundButton*>(stop_)->setMuted(content);
    send_->setVisible(content || (!view.running && !oneBot));
    send_->setEnabled(sendEnabled());
    card_->setFlags(content || attaching_ || !attached().empty() || quoteText_, view.running, historyFocused_);

    // The status bar is made again only when a switch changes what it holds, so the battery
    // keeps its reading and its timer while the user types.
    const std::pair<bool, bool> switches{client_.preferences().chatDisplay(QStringLiteral("statusbar")),
                                         client_.preferences().chatDisplay(QStringLiteral("battery"))};
    if (switches != statusSwitches_) {
        statusSwitches_ = switches;
        delete statusBar_->layout();
        for (QWidget* child : statusBar_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
        statusTexts_ = nullptr;
        auto* row = new QHBoxLayout(statusBar_);
        row->setContentsMargins(8, 5, 8, 0);
        if (switches.first) {
            statusTexts_ = new MetaText({}, TextRole::labelSmall);
            statusTexts_->setObjectName(QStringLiteral("chat-status-texts"));
            row->addWidget(statusTexts_, 1);
        } else {
            row->addStretch(1);
        }
        if (switches.second) row->addWidget(new DeviceBattery(client_, platform_, client_.clock()));
    }
    statusBar_->setVisible(switches.first || switches.second);
    if (statusTexts_) {
        const QString model = view.bot ? textOf(json::at(view.bot->json(), "model")) : QString();
        statusTexts_->setTexts(
            {view.status.value_or(client_.tr(QStringLiteral("已连接"), QStringLiteral("Connected"))),
             client_.tr(QStringLiteral("Bot 配置"), QStringLiteral("Bot config")) + QStringLiteral(": ") + model});
    }
}

} // namespace vudozor
