/*
 * Holds the state of one session's transcript and tells its view through changed() when to redraw.
 * load() fetches the history and passes it to setAnswer(); resume() sends the session's id as a
 * command and reports success through finished(). Both are coroutines that may outlive the object,
 * so they check a QPointer after the wait before touching a member.
 */
#include "app/features/automation/session_history_controller.h"

#include "app/data/errors.h"
#include "app/data/relay_calls.h"
#include "app/features/automation/shown_text.h"

#include <QPointer>

namespace vudozor {

SessionHistoryController::SessionHistoryController(AutomationServices services, QString botId, Json session,
                                                   QObject* parent)
    : QObject(parent),
      services_(services),
      botId_(std::move(botId)),
      id_(sessionIdOf(session)),
      cron_(json::at(session, "source") == "cron") {}

// An answer wins over an error: once a transcript has arrived, a later load() that fails leaves it
// on show.
SessionHistoryController::Body SessionHistoryController::body() const {
    if (hasAnswer_) return Body::transcript;
    return loadError_.isEmpty() ? Body::loading : Body::failed;
}

QCoro::Task<void> SessionHistoryController::load() {
    const QPointer<SessionHistoryController> self(this);
    Json params = Json::object();
    params["botId"] = js(botId_);
    params["sessionId"] = js(id_);
    try {
        const Json answer =
            co_await services_.relay.rpc(QStringLiteral("sessions.history"), std::move(params), services_.nodeId);
        if (!self) co_return;
        setAnswer(answer);
    } catch (...) {
        if (!self) co_return;
        loadError_ = errorText(std::current_exception());
        Q_EMIT changed();
    }
}

void SessionHistoryController::setAnswer(const Json& answer) {
    hasAnswer_ = true;
    loadError_.clear();
    // The new answer replaces the old entries. If messages is not an array the list stays empty,
    // which still counts as a loaded transcript.
    entries_.clear();
    const Json& messages = json::at(answer, "messages");
    if (messages.is_array())
        for (const Json& message : messages) {
            if (!message.is_object() || json::isTrue(json::at(message, "hidden"))) continue;
            entries_.push_back({shownText(json::at(message, "role")), shownText(json::at(message, "text"))});
        }
    Q_EMIT changed();
}

QCoro::Task<void> SessionHistoryController::resume() {
    // A second click while a resume is waiting does nothing, so one command is in flight at a
    // time.
    if (busy_ || cron_) co_return;
    const QPointer<SessionHistoryController> self(this);
    busy_ = true;
    error_ = {};
    Q_EMIT changed();
    const SessionNotice failure = co_await sendSessionCommand(services_, botId_, QStringLiteral("/resume ") + id_);
    if (!self) co_return;
    busy_ = false;
    if (failure.failed()) error_ = failure;
    Q_EMIT changed();
    // Sent after busy_ is cleared and changed() is out, as the last step, because a receiver may
    // close the page that owns this controller.
    if (!failure.failed()) Q_EMIT finished({SessionText::nativeSessionResumed, {}});
}

} // namespace vudozor
