/*
 * Holds the last "routines.get" answer and wraps the calls that change or test the routine.
 * start() loads once and arms a timer whose ticks lead to load(); the grant, toggle, rotate,
 * secret and test methods hand a step to action(), which awaits it and then load(), while busy_
 * holds off ticks and further actions. Views learn of new state through changed(), of a new answer
 * through answerChanged() and of short messages through notice(). Coroutines that use members
 * after an await keep a QPointer to the controller and check it first, as the page can close while
 * a call is out.
 */
#include "app/features/automation/routine_page_controller.h"

#include "app/data/clock.h"
#include "app/data/detach.h"
#include "app/data/draft_store.h"
#include "app/data/errors.h"
#include "app/data/node_registry.h"
#include "app/data/relay_calls.h"
#include "app/data/session_info.h"
#include "app/data/value_counter.h"
#include "app/features/automation/shown_text.h"

#include <QPointer>

namespace vudozor {

QString routineText(RoutineText code, bool zh) {
    switch (code) {
    case RoutineText::urlCopied: return QString::fromUtf16(zh ? u"已复制 URL" : u"URL copied");
    case RoutineText::secretCopied:
        return QString::fromUtf16(zh ? u"已复制密钥，请勿粘贴到聊天中" : u"Secret copied. Do not paste it into chat.");
    case RoutineText::otherComputerSelected:
        return QString::fromUtf16(zh ? u"请先选择此例行任务所在的电脑"
                                     : u"Select this routine's computer to continue in chat");
    }
    // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
    // when a new code lacks its text.
    return {};
}

RoutinePageController::RoutinePageController(AutomationServices services, QString botId, QString routineId,
                                             std::optional<QString> executionId, QObject* parent)
    : QObject(parent),
      services_(services),
      botId_(std::move(botId)),
      routineId_(std::move(routineId)),
      executionId_(std::move(executionId)) {
    // The offline line and what can act follow the connection at once.
    connect(&services_.session.onlineChanged(), &ValueCounter::changed, this, &RoutinePageController::changed);
    connect(&services_.session.languageChanged(), &ValueCounter::changed, this, &RoutinePageController::changed);
    // continueExecution() depends on which computer is selected, so a new selection is announced
    // like any other change.
    connect(&services_.nodes, &NodeRegistry::selectionChanged, this, &RoutinePageController::changed);
}

// Defined here because the header only forward-declares Timer, and destroying the unique_ptr needs
// the complete type.
RoutinePageController::~RoutinePageController() = default;

Json RoutinePageController::target() const {
    Json target = Json::object();
    target["botId"] = js(botId_);
    target["routineId"] = js(routineId_);
    return target;
}

bool RoutinePageController::online() const {
    return services_.relay.online();
}

bool RoutinePageController::canAct() const {
    return online() && !busy_;
}

QString RoutinePageController::botName() const {
    // The bot of the page's computer: another one may number a bot of its own alike.
    const std::shared_ptr<NodeData> node = services_.nodes.findNode(services_.nodeId);
    // Falls back to the id both when the node is not found and when the node does not list the
    // bot.
    const BotRecord* bot = node ? node->bot(botId_) : nullptr;
    return bot ? bot->displayName() : botId_;
}

void RoutinePageController::start() {
    // The timer doubles as the started mark, so a second call neither loads again nor arms a
    // second timer.
    if (poll_) return;
    const QPointer<RoutinePageController> self(this);
    detach(this, "routine load", [&] { return load(); });
    // load() runs up to its first suspension inside detach(), and a failure there already emits
    // changed(); a handler may have deleted the controller by now.
    if (!self) return;
    poll_ = services_.clock.createTimer(false, [this] { tick(); });
    poll_->start(kPollMs);
}

void RoutinePageController::tick() {
    // A tick that falls into an action or a load is dropped, not queued; the next one comes
    // kPollMs later.
    if (!online() || busy_ || loading_) return;
    detach(this, "routine poll", [&] { return load(); });
}

QCoro::Task<void> RoutinePageController::load() {
    if (loading_) co_return;
    const QPointer<RoutinePageController> self(this);
    loading_ = true;
    try {
        const Json answer = co_await services_.relay.rpc(QStringLiteral("routines.get"), target(), services_.nodeId);
        if (!self) co_return;
        loading_ = false;
        // An equal answer ends here without a signal, so quiet polls cause no rebuild. After a
        // failed load even an equal answer goes on, because the shown load error has to be
        // cleared.
        const bool same = answer_ && *answer_ == answer && loadError_.isEmpty();
        if (same) co_return;
        answer_ = answer;
        const Json& routine = json::at(answer, "routine");
        // The record is stored apart from the answer so that routine() can return a reference that
        // is an object even when the answer has none.
        routine_ = routine.is_object() ? routine : Json::object();
        loadError_.clear();
        Q_EMIT answerChanged();
        Q_EMIT changed();
    } catch (...) {
        if (!self) co_return;
        loading_ = false;
        // The last answer and routine record stay in place, so the page can show them beside the
        // error.
        loadError_ = errorText(std::current_exception());
        Q_EMIT changed();
    }
}

void RoutinePageController::setBusy(bool busy) {
    busy_ = busy;
    // Cleared only at the start: action() stores its failure before calling setBusy(false), whose
    // changed() then makes it visible.
    if (busy) actionError_.clear();
    Q_EMIT changed();
}

QCoro::Task<void> RoutinePageController::action(std::function<QCoro::Task<void>()> operation) {
    // A call made while another action runs is dropped without an error.
    if (busy_) co_return;
    const QPointer<RoutinePageController> self(this);
    setBusy(true);
    try {
        // The operation is a by-value parameter and so lives in this coroutine's frame; the
        // captures of a step that is itself a coroutine stay valid until it ends.
        co_await operation();
        if (!self) co_return;
        // Still busy here, so no tick competes with the reload. load() catches its own failures,
        // which become the load error and not the action error.
        co_await load();
    } catch (...) {
        if (self) actionError_ = errorText(std::current_exception());
    }
    if (self) setBusy(false);
}

QCoro::Task<void> RoutinePageController::call(QString method, Json extra) {
    Json params = target();
    // Extra keys are laid over the target: {"enabled": false} gives botId, routineId and enabled
    // in one object.
    for (auto it = extra.begin(); it != extra.end(); ++it) params[it.key()] = it.value();
    co_await services_.relay.rpc(std::move(method), std::move(params), services_.nodeId);
}

// The wrappers below are plain functions that hand their step to action(): g++ 12 copies lambda
// captures of a coroutine's locals and parameters without their copy constructors, so no step is
// made inside a coroutine.
QCoro::Task<void> RoutinePageController::copySecret() {
    const QPointer<RoutinePageController> self(this);
    return action([this, self]() -> QCoro::Task<void> {
        const Json answer =
            co_await services_.relay.rpc(QStringLiteral("routines.credentials"), target(), services_.nodeId);
        if (!self) co_return;
        // Straight from the answer to the clipboard: the secret stays in no field of the page.
        services_.copyText(shownText(json::at(answer, "secret")));
        Q_EMIT notice(RoutineText::secretCopied);
    });
}

QCoro::Task<void> RoutinePageController::grant() {
    return action([this] { return call(QStringLiteral("routines.grant"), Json::object()); });
}

QCoro::Task<void> RoutinePageController::toggleEnabled() {
    Json extra = Json::object();
    // Sends the opposite of the last loaded state, read before action() starts: a record with
    // enabled true sends false.
    extra["enabled"] = !json::isTrue(json::at(routine_, "enabled"));
    return action([this, extra] { return call(QStringLiteral("routines.enable"), extra); });
}

QCoro::Task<void> RoutinePageController::rotateSecret() {
    return action([this] { return call(QStringLiteral("routines.rotate"), Json::object()); });
}

QCoro::Task<void> RoutinePageController::test(QString text) {
    const QPointer<RoutinePageController> self(this);
    return action([this, self, text]() -> QCoro::Task<void> {
        // Parsed before the call, so a parse failure leaves through action() as the action error
        // with nothing sent. A text of [1, 2] parses but goes out as {}.
        Json payload = json::parse(text.toStdString());
        if (!payload.is_object()) payload = Json::object();
        Json params = target();
        params["payload"] = std::move(payload);
        params["requestId"] = js(json::uid());
        const Json answer =
            co_await services_.relay.rpc(QStringLiteral("routines.test"), std::move(params), services_.nodeId);
        if (!self) co_return;
        // A status of 200 gives "HTTP 200" on the first line, with the dumped body from the second
        // on. The receipt stays until the next test that gets an answer.
        testReceipt_ = QStringLiteral("HTTP ") + shownText(json::at(answer, "status")) + QLatin1Char('\n') +
                       QString::fromStdString(json::dump(json::at(answer, "body")));
        Q_EMIT changed();
    });
}

void RoutinePageController::copyUrl() {
    services_.copyText(shownText(json::at(routine_, "url")));
    Q_EMIT notice(RoutineText::urlCopied);
}

std::optional<QString> RoutinePageController::continueExecution(const Json& execution) {
    // The run is the routine's on the page's computer, and so is the bot's conversation it goes
    // on in, which opens for that computer. Going on in it is the user's work in front of them, on
    // the computer they have selected: with another one selected meanwhile, nothing is written or
    // opened, and the page says which to select.
    const QString& nodeId = services_.nodeId;
    const std::shared_ptr<NodeData> node = services_.nodes.findNode(nodeId);
    if (!node) return std::nullopt;
    // Checked before the loop, so that neither the draft nor the saved content changes for a
    // computer that is not selected.
    if (services_.nodes.selectedId() != nodeId) {
        Q_EMIT notice(RoutineText::otherComputerSelected);
        return std::nullopt;
    }
    for (const ConversationRecord& conversation : node->conversations()) {
        if (!conversation.isDirect() || conversation.botId() != botId_) continue;
        const QString conversationId = conversation.conversationId();
        Json draft = Json::object();
        draft["executionId"] = js(shownText(json::at(execution, "executionId")));
        draft["name"] = js(shownText(json::at(routine_, "name")));
        // The key joins node and conversation, as in "n1:c7", since ids of different nodes may
        // coincide. The draft is written before saveContent(), so it is already there when the
        // conversation is recorded as content.
        services_.drafts.setRoutineDraft(nodeId + QLatin1Char(':') + conversationId, std::move(draft));
        services_.session.saveContent(nodeId, conversationId);
        return conversationId;
    }
    return std::nullopt;
}

} // namespace vudozor
