/*
 * Answers reads from the service when it can be reached and falls back to the last held answer
 * when it cannot. read() and statistics() share one map, views_, keyed by viewKey(), and both
 * store it whole as the "views" document: read() after a delay, statistics() before it returns.
 * Each takes the session token before its call and checks it afterwards, so that an answer fetched
 * under a former session never enters the map.
 */
#include "app/data/cached_reads.h"

#include "app/data/detach.h"
#include "app/data/errors.h"
#include "app/data/local_content.h"

#include <QPointer>
#include <QSet>

namespace vudozor {

namespace {

// Worded by the environment while the reads live; once they are gone only the code's name is left.
RelayError sessionEnded(const CachedReadsEnvironment* env) {
    if (!env) return RelayError(ClientCode::sessionEnded, nullptr);
    return RelayError(ClientCode::sessionEnded,
                      [env](ClientCode code, int status) { return env->describe(code, status); });
}

// A credential's value never enters the views (nor their file) nor reaches a page: the node's
// answer keeps only whether one is stored (`configured`).
void dropSensitiveValues(const QString& method, Json& answer) {
    // Answers of other methods, and answers without a "fields" array, pass unchanged. A field
    // {"sensitive": true, "value": "x", "configured": true} loses the whole "value" key and keeps
    // the other two.
    if (method != QLatin1String("hermes.settings.get") && method != QLatin1String("hermes.shared.get")) return;
    if (!answer.is_object()) return;
    const auto fields = answer.find("fields");
    if (fields == answer.end() || !fields->is_array()) return;
    for (Json& field : *fields)
        if (field.is_object() && json::isTrue(json::at(field, "sensitive"))) field.erase("value");
}

} // namespace

CachedReads::CachedReads(CachedReadsEnvironment& environment, QObject* parent) : QObject(parent), env_(environment) {}

CachedReads::~CachedReads() = default;

// Matches the exact method name. read() does not ask this itself and would hold the answer of
// whatever method it is given, so the choice lies with the caller. "usage.query" is not listed
// because statistics() handles it.
bool CachedReads::isCachedRead(const QString& method) {
    static const QSet<QString> methods = {
        QStringLiteral("routines.list"),        QStringLiteral("routines.get"),
        QStringLiteral("routines.executions"),  QStringLiteral("routines.execution"),
        QStringLiteral("sessions.list"),        QStringLiteral("sessions.history"),
        QStringLiteral("commands.list"),        QStringLiteral("files.get"),
        QStringLiteral("files.list"),           QStringLiteral("models.describe"),
        QStringLiteral("models.reasoning.get"), QStringLiteral("providers.list"),
        QStringLiteral("models.options"),       QStringLiteral("models.info"),
        QStringLiteral("bots.permissions.get"), QStringLiteral("hermes.settings.get"),
        QStringLiteral("hermes.shared.get"),    QStringLiteral("extensions.list"),
        QStringLiteral("extensions.content"),   QStringLiteral("memory.get"),
        QStringLiteral("memory.user.get"),      QStringLiteral("learning.list"),
        QStringLiteral("learning.get"),         QStringLiteral("operations.get"),
        QStringLiteral("operations.list"),      QStringLiteral("flow.get"),
    };
    return methods.contains(method);
}

// The three parts go into one JSON array, so that no mix of node, method and parameters can run
// together into another's key. Without a node the first element is null, which differs from an
// empty id: "files.list" with {} gives null, "files.list", {}.
QString CachedReads::viewKey(const QString& method, const Json& params, const std::optional<QString>& nodeId) {
    Json key = Json::array();
    key.push_back(nodeId ? Json(nodeId->toStdString()) : Json());
    key.push_back(method.toStdString());
    key.push_back(params);
    return QString::fromStdString(json::dump(key));
}

Json CachedReads::document() const {
    Json values = Json::object();
    for (const auto& [key, value] : views_) values[key.toStdString()] = value;
    Json out = Json::object();
    out["values"] = std::move(values);
    return out;
}

QCoro::Task<Json> CachedReads::read(QString method, Json params, std::optional<QString> nodeId) {
    QPointer<CachedReads> self(this);
    const std::optional<QString> token = env_.sessionToken();
    const QString key = viewKey(method, params, nodeId);
    std::optional<Json> held;
    // A copy, since views_ may change or be cleared during the wait below.
    if (const Json* found = views_.find(key)) held = *found;
    // With nothing held, the call goes ahead even when the node is unreachable, so the caller gets
    // its real failure.
    if (!env_.reachable(nodeId) && held) co_return *held;

    std::exception_ptr failure;
    try {
        Json answer = co_await env_.call(method, std::move(params), nodeId);
        if (!self || !env_.current(token)) throw sessionEnded(self ? &env_ : nullptr);
        // Must come before the insert: the same answer goes to the map, the stored document and
        // the caller.
        dropSensitiveValues(method, answer);
        views_.insertOrAssign(key, answer);
        scheduleWrite();
        co_return answer;
    } catch (...) {
        failure = std::current_exception();
    }
    // Only a connection failure falls back to the held answer; a refusal is the node's word.
    if (held && isTransientConnectionError(failure)) co_return *held;
    std::rethrow_exception(failure);
}

QCoro::Task<Json> CachedReads::statistics(Json query) {
    QPointer<CachedReads> self(this);
    const std::optional<QString> token = env_.sessionToken();
    const QString key = viewKey(QStringLiteral("usage.query"), query, std::nullopt);
    std::optional<Json> held;
    if (const Json* found = views_.find(key)) held = *found;
    if (!env_.relayReady() && held) co_return *held;

    Json answer;
    std::exception_ptr failure;
    try {
        answer = co_await env_.requestUsage(std::move(query));
        if (!self || !env_.current(token)) throw sessionEnded(self ? &env_ : nullptr);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (held && isTransientConnectionError(failure)) co_return *held;
        std::rethrow_exception(failure);
    }

    views_.insertOrAssign(key, answer);
    // Unlike read(), this waits for the write, so the caller gets the answer only once storing has
    // succeeded or failed. The document holds all the views, including those still waiting for the
    // timer.
    if (const std::shared_ptr<LocalContent> content = env_.contentHandle()) {
        try {
            co_await content->write(QStringLiteral("views"), document());
        } catch (...) {
            // The answer stands; only keeping it for later failed.
            if (self && !disposed_) env_.storageFailed(errorText(std::current_exception()));
        }
    }
    co_return answer;
}

void CachedReads::scheduleWrite() {
    if (!writeTimer_) writeTimer_ = env_.clock().createTimer(true, [this] { write(); });
    // A running timer is not restarted, so a steady stream of answers cannot put the write off for
    // ever. The document is built when the timer fires and so includes the answers that came
    // meanwhile.
    if (!writeTimer_->isActive()) writeTimer_->start(kWriteDelayMs);
}

void CachedReads::write() {
    const std::shared_ptr<LocalContent> content = env_.contentHandle();
    if (!content || disposed_) return;
    detach(
        this, "saving the read views", [&] { return content->write(QStringLiteral("views"), document()); },
        [this](std::exception_ptr error) {
            if (!disposed_) env_.storageFailed(errorText(error));
        });
}

void CachedReads::cancelScheduledWrite() {
    if (writeTimer_) writeTimer_->stop();
}

void CachedReads::clear() {
    // The timer stops first, otherwise it would fire later and store the emptied map.
    cancelScheduledWrite();
    views_.clear();
}

void CachedReads::dispose() {
    cancelScheduledWrite();
    disposed_ = true;
}

} // namespace vudozor
