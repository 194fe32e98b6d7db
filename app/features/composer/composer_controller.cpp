/*
 * Keeps the state of one conversation's input and turns it into queued deliveries, stop requests
 * and followed command operations. Text arrives through inputChanged, which stores the draft; send
 * puts it into the delivery queue and clears what was sent. Once the queue holds a completed
 * command of this conversation, deliveriesChanged takes it up and its operation is polled to the
 * end. Attachments and routines are read from the shared DraftStore under one key of node and
 * conversation. The coroutines can outlive the controller, so after a wait they check a QPointer
 * before touching members.
 */
#include "app/features/composer/composer_controller.h"

#include "app/data/client_preferences.h"
#include "app/data/clock.h"
#include "app/data/delivery_item.h"
#include "app/data/detach.h"
#include "app/data/draft_store.h"
#include "app/data/errors.h"
#include "app/data/node_registry.h"
#include "app/data/relay_calls.h"
#include "app/data/session_info.h"
#include "app/data/trim.h"
#include "app/features/composer/composer_rules.h"

#include <QPointer>
#include <QTimer>

namespace vudozor {

namespace {

// A value of any other type, null included, reads as an empty string instead of throwing, so a
// delivery without a conversationId is passed over like one of another conversation.
QString textOf(const Json& value) {
    return value.is_string() ? qs(value) : QString();
}

} // namespace

ComposerController::ComposerController(ComposerServices services, QString nodeId, QString conversationId,
                                       QObject* parent)
    : QObject(parent), services_(services), conversationId_(std::move(conversationId)), nodeId_(std::move(nodeId)) {
    data_ = services_.nodes.nodeData(nodeId_);
    // The draft and the quote come back before the input is listened to, so restoring them
    // writes nothing back.
    const QString key = draftKey();
    if (const QString* draft = services_.drafts.drafts().find(key)) text_ = *draft;
    caret_ = int(text_.size());
    if (const QString* stored = services_.drafts.quotes().find(key)) quoteText_ = *stored;

    connect(&services_.deliveries, &DeliveryQueue::changed, this, &ComposerController::deliveriesChanged);
    // A command may have completed before this controller existed, so the queue is looked through
    // once without waiting for a change. Going through the event loop gives the owner time to call
    // setFollow first.
    QTimer::singleShot(0, this, &ComposerController::deliveriesChanged);
    // Of the per-user state only this conversation's quote, attachments and routine matter here;
    // the draft is the input's own text, written back by the input.
    DraftStore& drafts = services_.drafts;
    const auto ownKey = [this](const QString& changedKey) {
        if (changedKey == draftKey()) Q_EMIT changed();
    };
    connect(&drafts, &DraftStore::quoteChanged, this, ownKey);
    connect(&drafts, &DraftStore::attachmentsChanged, this, ownKey);
    connect(&drafts, &DraftStore::routineDraftChanged, this, ownKey);
    connect(&drafts, &DraftStore::reset, this, &ComposerController::changed);
    connect(&services_.preferences, &ClientPreferences::changed, this, &ComposerController::changed);
    connect(&services_.session.onlineChanged(), &ValueCounter::changed, this, &ComposerController::changed);
    connect(&services_.session.languageChanged(), &ValueCounter::changed, this, &ComposerController::changed);
    connect(data_.get(), &NodeData::changed, this, &ComposerController::changed);
    connect(&data_->conversation(conversationId_), &ValueCounter::changed, this, &ComposerController::changed);
}

QString ComposerController::draftKey() const {
    // Node n1 and conversation c7 give "n1:c7". Stored drafts, quotes, attachments and routines
    // are all found by this key, so with another format the existing entries would no longer be
    // found.
    return nodeId_ + QLatin1Char(':') + conversationId_;
}

Json ComposerController::attached() const {
    // A missing or non-array entry reads as an empty list. The result is a copy, which
    // removeAttachment edits and writes back.
    const Json* list = services_.drafts.attachments().find(draftKey());
    return list && list->is_array() ? *list : Json::array();
}

std::optional<Json> ComposerController::routineDraft() const {
    const Json* draft = services_.drafts.routineDrafts().find(draftKey());
    if (!draft) return std::nullopt;
    return *draft;
}

bool ComposerController::sideCommand() const {
    return composer::isSideCommand(followedCommand_);
}

QString ComposerController::withQuote(const QString& text) const {
    return composer::withQuote(text, quoteText_);
}

bool ComposerController::hasContent() const {
    return !trimRt(text_).isEmpty() || !attached().empty();
}

bool ComposerController::sendEnabled() const {
    if (view_.waiting && !composer::isQueueCommand(text_, view_.activity.state)) return false;
    if (sending_ || reasoningSaving_ || attaching_) return false;
    if (!hasContent()) return false;
    // While an operation runs, input passes only if the followed command is a side command and the
    // text is not itself a slash command: "hello" can then be sent, "/copy" cannot. send applies
    // the same test to the trimmed text.
    if (commandRunning() && !(sideCommand() && !text_.startsWith(QLatin1Char('/')))) return false;
    return true;
}

bool ComposerController::enterSends() const {
    // True does not mean there is something to send: an empty input gives true as well while
    // nothing waits. sendEnabled covers that case.
    return !view_.waiting || composer::isQueueCommand(text_, view_.activity.state);
}

bool ComposerController::paletteShown() const {
    return !paletteDismissed_ && composer::paletteShown(text_, bool(commandBotId_));
}

void ComposerController::dismissPalette() {
    // Without an open palette the flag stays unset and no change is announced.
    if (!paletteShown()) return;
    paletteDismissed_ = true;
    Q_EMIT changed();
}

std::vector<DeliveryQueue::Item> ComposerController::undelivered() const {
    std::vector<DeliveryQueue::Item> out;
    if (nodeId_.isEmpty()) return out;
    // Completed items are left out here; deliveriesChanged takes those up.
    for (const DeliveryQueue::Item& item : services_.deliveries.items()) {
        const DeliveryItem delivery(item);
        if (delivery.isAction() || delivery.nodeId() != nodeId_) continue;
        if (textOf(json::at(delivery.params(), "conversationId")) != conversationId_) continue;
        if (!(delivery.is(DeliveryState::queued) || delivery.is(DeliveryState::sending) ||
              delivery.is(DeliveryState::failed)))
            continue;
        out.push_back(item);
    }
    return out;
}

bool ComposerController::online() const {
    return services_.relay.online();
}

bool ComposerController::zh() const {
    return services_.session.zh();
}

// ---- input ----

void ComposerController::inputChanged(QString text, int caret, bool selection) {
    // Must come before text_ is overwritten. A mere caret move keeps a dismissed palette closed,
    // while an edit lets it open again.
    if (text != text_) paletteDismissed_ = false;
    text_ = std::move(text);
    caret_ = caret;
    selection_ = selection;
    const QString key = draftKey();
    // Compared with the stored draft, not with the previous text_: a caret move writes nothing,
    // yet a text that setInput has already put into text_ is still stored when the widget reports
    // it back.
    if (const QString* held = services_.drafts.drafts().find(key); !held || *held != text_) {
        services_.drafts.setDraft(key, text_);
        services_.session.saveContent(std::nullopt, std::nullopt);
    }
    Q_EMIT changed();
    // loadCommands sets commandBotId_ as it starts, which keeps the keystrokes after the slash
    // from requesting the list again.
    if (text_.startsWith(QLatin1Char('/')) && !commandBotId_)
        if (const std::optional<QString> botId = composer::commandBotId(*data_, conversationId_))
            detach(this, "load commands", [this, id = *botId] { return loadCommands(id); });
}

// Neither writes the draft store nor emits changed. The callers emit changed afterwards, and send
// empties the stored draft itself.
void ComposerController::setInput(const QString& text) {
    if (text != text_) paletteDismissed_ = false;
    text_ = text;
    caret_ = int(text.size());
    selection_ = false;
    Q_EMIT inputReplaced(text);
}

void ComposerController::setView(ComposerView view) {
    view_ = std::move(view);
    Q_EMIT changed();
}

void ComposerController::showError(QString text) {
    errorText_ = std::move(text);
    Q_EMIT changed();
}

void ComposerController::setReasoningSaving(bool saving) {
    if (saving == reasoningSaving_) return;
    reasoningSaving_ = saving;
    Q_EMIT changed();
}

void ComposerController::refreshReasoning() {
    // The number carries no meaning beyond being different from the last one, so a reload counts
    // as a change even when the data is the same.
    ++reasoningRevision_;
    Q_EMIT changed();
}

// ---- sending ----

QCoro::Task<void> ComposerController::send() {
    const QPointer<ComposerController> self(this);
    const QString text = trimRt(text_);
    // Text and files are copied before the first wait, because the user can go on typing or
    // removing files while the item is being queued.
    const Json files = attached();
    if (text.isEmpty() && files.empty()) co_return;
    // sending_ stays set until the end of the wait, so a second call in the meantime ends here and
    // the same text is not queued twice.
    if (sending_ || reasoningSaving_ || attaching_) co_return;
    if (commandRunning() && !(sideCommand() && !text.startsWith(QLatin1Char('/')))) co_return;
    const bool command = text.startsWith(QLatin1Char('/'));
    // Also guarantees that botId holds a value where it is dereferenced below.
    if (command && !commandBotId_) co_return;

    // Everything the clean-up needs is taken now. The stores and the session belong to the shell
    // and outlive every composer.
    const QString key = draftKey();
    const QString nodeId = nodeId_;
    const QString body = withQuote(text);
    std::optional<QString> executionId;
    if (const std::optional<Json> routine = routineDraft()) {
        const Json& id = json::at(*routine, "executionId");
        if (!id.is_null()) executionId = json::text(id);
    }
    const std::optional<QString> quote = quoteText_;
    const std::optional<QString> botId = commandBotId_;
    DraftStore* drafts = &services_.drafts;
    SessionInfo* session = &services_.session;
    const QPointer<DraftStore> storesAlive(drafts);

    sending_ = true;
    errorText_.clear();
    Q_EMIT changed();
    try {
        std::optional<QString> sessionId;
        if (const ConversationRecord* conversation = data_->findConversationRecord(conversationId_))
            sessionId = conversation->sessionId();
        // Thrown inside the try, so that it shows as the error text and sending_ is released like
        // after any other failure.
        if (nodeId.isEmpty()) throw StateError(QStringLiteral("No node is selected"));
        // The wire shape: the keys in this order.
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
        // A command carries no files; those attached stay with the draft for the next message,
        // which is why only a message clears them below.
        Json carried = command ? Json::array() : files;
        DeliveryQueue& queue = services_.deliveries;
        co_await queue.enqueue(method, std::move(params), nodeId, std::move(carried));
        // The stores are cleaned up even when this controller is gone. Otherwise a composer closed
        // during the wait would later reopen with a draft that is already in the queue.
        if (!storesAlive) co_return;
        if (!command) {
            // Only the routine that went out with this message is removed. One attached during the
            // wait has another executionId and stays for the next message.
            if (const Json* routine = drafts->routineDrafts().find(key)) {
                const Json& id = json::at(*routine, "executionId");
                if (executionId && !id.is_null() && json::text(id) == *executionId)
                    drafts->setRoutineDraft(key, std::nullopt);
            }
            drafts->setAttachments(key, std::nullopt);
        }
        // The draft is cleared only if it still matches what was sent: with "hello" queued and
        // "hello again" typed during the wait, the new text is kept. The input itself gets the
        // same test further down.
        if (const QString* draft = drafts->drafts().find(key); draft && trimRt(*draft) == text)
            drafts->setDraft(key, QString());
        drafts->setQuote(key, std::nullopt);
        session->saveContent(std::nullopt, std::nullopt);
        if (!self) co_return;
        if (!command && quoteText_ == quote) quoteText_.reset();
        if (trimRt(text_) == text) setInput(QString());
        Q_EMIT sent();
    } catch (...) {
        // An enqueue that throws skips all the clearing above, so text, quote and files remain for
        // another try. The namespace is spelled out because errorText alone would name the member
        // function here.
        if (self) errorText_ = vudozor::errorText(std::current_exception());
    }
    if (!self) co_return;
    sending_ = false;
    Q_EMIT changed();
}

QCoro::Task<void> ComposerController::stop() {
    const QPointer<ComposerController> self(this);
    // The wire shape: the conversation, then the run (null when none is known).
    Json params = Json::object();
    params["conversationId"] = conversationId_.toStdString();
    const ConversationActivity* activity = data_->activities().find(conversationId_);
    params["runId"] = activity && activity->runId ? Json(activity->runId->toStdString()) : Json();
    try {
        // Called on the relay instead of going through the delivery queue, so a failure comes back
        // to this coroutine and is shown as the error text.
        co_await services_.relay.continueAction(QStringLiteral("runs.stop"), std::move(params), nodeId_);
        if (!self) co_return;
        errorText_.clear();
    } catch (...) {
        if (!self) co_return;
        errorText_ = vudozor::errorText(std::current_exception());
    }
    Q_EMIT changed();
}

// ---- quotes and commands ----

void ComposerController::quote(const QString& text) {
    // The quote is held twice: quoteText_ is what this composer sends, and the stored copy is what
    // a later composer of the same conversation starts from.
    const QString trimmed = trimRt(text);
    quoteText_ = trimmed;
    services_.drafts.setQuote(draftKey(), trimmed);
    services_.session.saveContent(std::nullopt, std::nullopt);
    Q_EMIT changed();
}

void ComposerController::removeQuote() {
    quoteText_.reset();
    services_.drafts.setQuote(draftKey(), std::nullopt);
    services_.session.saveContent(std::nullopt, std::nullopt);
    Q_EMIT changed();
}

void ComposerController::removeRoutine() {
    // routineDraft reads the store each time, so there is no member to reset here.
    services_.drafts.setRoutineDraft(draftKey(), std::nullopt);
    services_.session.saveContent(std::nullopt, std::nullopt);
}

QCoro::Task<void> ComposerController::loadCommands(QString botId) {
    const QPointer<ComposerController> self(this);
    // Set before the request goes out, since it is the mark by which a late answer is recognised:
    // if bot A is asked and then bot B, A's answer finds B here. Two loads for the same bot both
    // pass, and the answer arriving last fills the list.
    commandBotId_ = botId;
    commandsLoading_ = true;
    commands_.clear();
    errorText_.clear();
    Q_EMIT changed();
    try {
        Json params = Json::object();
        params["botId"] = botId.toStdString();
        const Json answer = co_await services_.relay.rpc(QStringLiteral("commands.list"), std::move(params), nodeId_);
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
    Q_EMIT changed();
}

// ---- attachments ----

void ComposerController::appendAttachment(DraftStore& drafts, SessionInfo& session, const QString& key,
                                          const Json& record) {
    // Works on its arguments alone, so a file can still be added to its draft when the composer
    // that began staging it is gone.
    const Json* held = drafts.attachments().find(key);
    Json list = held && held->is_array() ? *held : Json::array();
    list.push_back(record);
    drafts.setAttachments(key, std::move(list));
    session.saveContent(std::nullopt, std::nullopt);
}

// After a true result the caller has to reach endAttaching on failure as well, because send and
// sendEnabled refuse while attaching_ is set.
bool ComposerController::beginAttaching() {
    if (attaching_ || sending_) return false;
    attaching_ = true;
    errorText_.clear();
    Q_EMIT changed();
    return true;
}

void ComposerController::endAttaching() {
    attaching_ = false;
    Q_EMIT changed();
}

void ComposerController::removeAttachment(int index) {
    Json list = attached();
    // An index that no longer exists, as when the same file is removed twice in a row, changes
    // nothing.
    if (index < 0 || index >= int(list.size())) return;
    list.erase(list.begin() + index);
    services_.drafts.setAttachments(draftKey(), std::move(list));
    Q_EMIT changed();
    services_.session.saveContent(std::nullopt, std::nullopt);
}

// ---- command follow-up ----

void ComposerController::deliveriesChanged() {
    // Comes before the early returns, because undelivered draws on the same list and may have
    // changed even when no command has finished.
    Q_EMIT changed();
    if (nodeId_.isEmpty()) return;
    DeliveryQueue::Item found;
    for (const DeliveryQueue::Item& item : services_.deliveries.items()) {
        const DeliveryItem view(item);
        if (view.nodeId() != nodeId_ || !view.is(DeliveryState::completed)) continue;
        if (textOf(json::at(view.params(), "conversationId")) != conversationId_) continue;
        found = item;
        break;
    }
    if (!found) return;
    // One operation is followed at a time. A second finished command stays in the queue untouched
    // until a later call finds nothing running.
    if (commandRunning()) return;
    const DeliveryItem view(found);
    // The counterpart is stopObserving in runFollowUp, used when the controller goes away while
    // the operation still runs.
    DeliveryItem(found).observe();
    // Kept for the whole follow-up: polling and the reload go to the node that ran the command,
    // and the typed text tells at the end whether the input still holds it.
    followedCommand_ = textOf(json::at(view.params(), "command"));
    followedNodeId_ = view.nodeId();
    CommandOperation operation;
    try {
        // A missing result becomes null, which cannot supply the required status, so it ends in
        // the catch, where the error is shown and the item dismissed.
        operation = CommandOperation::fromJson(json::object(view.result().value_or(Json())));
    } catch (...) {
        errorText_ = vudozor::errorText(std::current_exception());
        Q_EMIT changed();
        // Tied to the queue and capturing nothing of this controller, so the dismissal does not
        // depend on the composer staying open.
        detach(&services_.deliveries, "dismiss command",
               [queue = &services_.deliveries, id = view.id()] { return queue->dismiss(id); });
        return;
    }
    operation_ = operation;
    detach(this, "command follow-up", [this, found, operation] { return runFollowUp(found, operation); });
}

// Runs the widget's follow-up or the built-in one, then settles the queue item. If the controller
// is gone and the operation still runs, the item is released and saved in the queue; in every
// other case it is dismissed. The item and its id are held by value, so this last step needs no
// member.
QCoro::Task<void> ComposerController::runFollowUp(std::shared_ptr<Json> item, CommandOperation operation) {
    const QPointer<ComposerController> self(this);
    const QPointer<DeliveryQueue> queue(&services_.deliveries);
    const QString id = DeliveryItem(item).id();
    bool stillRunning = false;
    if (follow_) {
        // The widget's follow-up outlives neither the widget nor this controller.
        Follow follow = follow_;
        // The local copy keeps the callable alive during the wait, even if setFollow replaces the
        // member or the controller is destroyed.
        stillRunning = co_await follow(std::move(operation));
    } else {
        const FollowEnd end = co_await followOperation(std::move(operation));
        stillRunning = end.stillRunning;
        // An operation is present once it has ended, a failed one included. After a polling error
        // or a closed composer it is empty, and the messages are not loaded again.
        if (self && end.operation) co_await reloadAfterCommand();
    }
    if (!queue) co_return;
    if (!self && stillRunning) {
        DeliveryItem(item).stopObserving();
        co_await queue->save();
    } else {
        co_await queue->dismiss(id);
    }
}

QCoro::Task<ComposerController::FollowEnd> ComposerController::followOperation(CommandOperation op) {
    const QPointer<ComposerController> self(this);
    RelayCalls* relay = &services_.relay;
    Clock* clock = &services_.clock;
    const QString nodeId = followedNodeId_.value_or(nodeId_);
    const QString typed = followedCommand_.value_or(QString());
    try {
        // An operation that has already ended on arrival skips the loop and is never polled. For a
        // running one the sleep comes first, so the first poll goes out after 1000 ms.
        while (op.running()) {
            if (!self) co_return FollowEnd{std::nullopt, true};
            co_await clock->sleep(kFollowPollMs);
            if (!self) co_return FollowEnd{std::nullopt, true};
            Json params = Json::object();
            params["operationId"] = op.operationId.toStdString();
            const Json answer = co_await relay->awaitOperation(std::move(params), nodeId);
            op = CommandOperation::fromJson(json::object(answer));
            // The answer just received decides: if it reports the end, stillRunning is false and
            // runFollowUp dismisses the item even though the composer is gone.
            if (!self) co_return FollowEnd{std::nullopt, op.running()};
            operation_ = op;
            Q_EMIT changed();
        }
        if (!self) co_return FollowEnd{};
        operation_ = op;
        // Any status other than running or done counts as a failure. With status "failed" and
        // detail "no session", the error text becomes "no session" and the typed command stays in
        // the input; after done it is removed, unless the user has typed something else since.
        if (op.done()) {
            if (trimRt(text_) == typed) setInput(QString());
        } else {
            errorText_ = op.detail;
        }
        Q_EMIT changed();
        co_return FollowEnd{op, false};
    } catch (...) {
        if (self) showError(vudozor::errorText(std::current_exception()));
    }
    co_return FollowEnd{};
}

QCoro::Task<bool> ComposerController::reloadAfterCommand() {
    const QPointer<ComposerController> self(this);
    const QString nodeId = followedNodeId_.value_or(nodeId_);
    NodeRegistry* nodes = &services_.nodes;
    try {
        co_await services_.relay.loadMessages(conversationId_, std::nullopt, std::nullopt, nodeId);
        // The messages are fetched from the followed node in any case; only the reasoning refresh
        // is skipped when another node has been selected during the load.
        if (!self || nodes->selectedNodeId() != nodeId) co_return false;
        refreshReasoning();
        co_return true;
    } catch (...) {
        if (self) showError(vudozor::errorText(std::current_exception()));
    }
    // A failed load gives false too, after its error has been shown.
    co_return false;
}

} // namespace vudozor
