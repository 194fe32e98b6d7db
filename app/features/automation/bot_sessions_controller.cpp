/*
 * Loads one bot's sessions through the relay, keeps them as rows prepared for searching, and sends
 * the commands that create or switch a session. An answer goes from load() to setAnswer(), which
 * replaces rows_ and has refilter() derive matches_ from them; matches_ and current_ are indexes
 * into rows_, so they have to be renewed whenever rows_ is. listChanged() tells of new rows or
 * matches, changed() of the remaining state. The coroutines hold a QPointer to the controller and
 * test it after waiting, because it may be destroyed meanwhile.
 */
#include "app/features/automation/bot_sessions_controller.h"

#include "app/data/errors.h"
#include "app/data/node_registry.h"
#include "app/data/relay_calls.h"
#include "app/data/session_info.h"
#include "app/data/value_counter.h"
#include "app/features/automation/shown_text.h"

#include <QPointer>

namespace vudozor {

BotSessionsController::BotSessionsController(AutomationServices services, QString botId, QObject* parent)
    : QObject(parent), services_(services), botId_(std::move(botId)) {
    connect(&services_.session.languageChanged(), &ValueCounter::changed, this, &BotSessionsController::changed);
}

BotSessionsController::Body BotSessionsController::body() const {
    // The answer is tested first, so a list once received is never replaced by a loading or failed
    // body. After a first failure a retry stays on failed, since only setAnswer() clears
    // loadError_.
    if (hasAnswer_) return Body::list;
    return loadError_.isEmpty() ? Body::loading : Body::failed;
}

const SessionRow* BotSessionsController::currentRow() const {
    // Points into rows_, so it holds only until the next answer replaces them.
    return current_ < 0 ? nullptr : &rows_[size_t(current_)];
}

QString BotSessionsController::botName() const {
    // The bot of the page's computer: another one may number a bot of its own alike.
    const std::shared_ptr<NodeData> node = services_.nodes.findNode(services_.nodeId);
    const BotRecord* bot = node ? node->bot(botId_) : nullptr;
    return bot ? bot->displayName() : QStringLiteral("Bot");
}

void BotSessionsController::setQuery(const QString& query) {
    if (query == query_) return;
    query_ = query;
    lowerQuery_ = query.toLower();
    refilter();
    Q_EMIT listChanged();
}

void BotSessionsController::refilter() {
    matches_.clear();
    matches_.reserve(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i)
        if (lowerQuery_.isEmpty() || rows_[i].haystack.contains(lowerQuery_)) matches_.push_back(int(i));
}

QCoro::Task<void> BotSessionsController::load() {
    const QPointer<BotSessionsController> self(this);
    // With two loads under way the counter is 2, so the one that took 1 drops its result, be it an
    // answer or an error.
    const int64_t generation = ++loadGeneration_;
    Json params = Json::object();
    params["botId"] = js(botId_);
    try {
        const Json answer =
            co_await services_.relay.rpc(QStringLiteral("sessions.list"), std::move(params), services_.nodeId);
        // The object is tested before the counter, which is a member of it.
        if (!self || generation != loadGeneration_) co_return;
        setAnswer(answer);
    } catch (...) {
        if (!self || generation != loadGeneration_) co_return;
        // With an earlier answer the earlier list stays and the failure is not shown.
        if (hasAnswer_) co_return;
        loadError_ = errorText(std::current_exception());
        Q_EMIT changed();
    }
}

void BotSessionsController::setAnswer(const Json& answer) {
    // Returning without a signal also keeps the page's scrolled-in rows, which listChanged() would
    // reset.
    if (hasAnswer_ && answer == answer_) return;
    hasAnswer_ = true;
    answer_ = answer;
    loadError_.clear();
    currentSessionId_ = shownText(json::at(answer, "currentSessionId"));
    rows_.clear();
    current_ = -1;
    const Json& sessions = json::at(answer, "sessions");
    if (sessions.is_array()) {
        rows_.reserve(sessions.size());
        for (const Json& record : sessions) {
            // Skipped entries get no row, so an index into rows_ can differ from the position in
            // the answer.
            if (!record.is_object()) continue;
            SessionRow row;
            row.record = record;
            row.id = sessionIdOf(record);
            const QString title = shownText(json::at(record, "title"));
            row.shownTitle = title.isEmpty() ? row.id : title;
            row.messages = json::asInt64(json::at(record, "message_count")).value_or(0);
            row.running = json::isTrue(json::at(record, "running"));
            row.cron = json::at(record, "source") == "cron";
            row.haystack = (title + QLatin1Char(' ') + row.id).toLower();
            row.current = !currentSessionId_.isEmpty() && row.id == currentSessionId_;
            // Taken before the push, so the size is this row's own index. Of several rows with the
            // current id the first is kept.
            if (row.current && current_ < 0) current_ = int(rows_.size());
            rows_.push_back(std::move(row));
        }
    }
    // Must come before the signals: the old matches may point past the end of the new rows.
    refilter();
    Q_EMIT listChanged();
    Q_EMIT changed();
}

QCoro::Task<void> BotSessionsController::change(QString command) {
    // A command given while another is under way is dropped, not queued.
    if (busy_) co_return;
    const QPointer<BotSessionsController> self(this);
    busy_ = true;
    error_ = {};
    Q_EMIT changed();
    // Worked out before the command is moved away. The blank keeps a word such as "/newer" from
    // counting as a creation.
    const bool creating = command == QLatin1String("/new") || command.startsWith(QLatin1String("/new "));
    const SessionNotice failure = co_await sendSessionCommand(services_, botId_, std::move(command));
    if (!self) co_return;
    // Cleared before the signals, because the page reads busy() while handling them.
    busy_ = false;
    if (failure.failed()) {
        error_ = failure;
        Q_EMIT changed();
        co_return;
    }
    Q_EMIT changed();
    Q_EMIT finished({creating ? SessionText::sessionCreated : SessionText::sessionSwitched, {}});
}

QCoro::Task<void> BotSessionsController::create(std::optional<QString> title) {
    if (!title) co_return;
    // A title of blanks only gives "/new", and " Plan " gives "/new Plan".
    const QString trimmed = title->trimmed();
    // A named command: g++ 12 may destroy a temporary of a co_await expression twice.
    QString command = trimmed.isEmpty() ? QStringLiteral("/new") : QStringLiteral("/new ") + trimmed;
    co_await change(std::move(command));
}

} // namespace vudozor
