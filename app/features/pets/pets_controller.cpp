/*
 * Turns a user's change to a bot's pets into one relay call and follows the resulting operation by
 * polling until it stops running. The request methods only assemble fields and pass them to
 * action, which keeps the latest answer, the error text and the drafts as state and emits changed
 * as that state moves. A view redraws on changed, and a raised reload key tells it that its pet
 * list is out of date. Drafts from a finished generation stay held because hatching needs their
 * token.
 */
#include "app/features/pets/pets_controller.h"

#include "app/data/clock.h"
#include "app/data/errors.h"
#include "app/data/relay_calls.h"

#include <QPointer>

namespace vudozor {

PetsController::PetsController(RelayCalls& relay, QString nodeId, Clock& clock, QString botId, QString prompt,
                               QObject* parent)
    : QObject(parent),
      relay_(relay),
      nodeId_(std::move(nodeId)),
      clock_(clock),
      botId_(std::move(botId)),
      prompt_(std::move(prompt)) {}

bool PetsController::busy() const {
    return operation_ && json::at(*operation_, "status") == "running";
}

QString PetsController::detail() const {
    if (!operation_) return {};
    const Json& value = json::at(*operation_, "detail");
    return value.is_null() ? QString() : json::text(value);
}

// Emits changed, unlike the prompt and name setters, whose silence keeps a view from rebuilding a
// text field under the typing user.
void PetsController::setProvider(const QString& id) {
    provider_ = id;
    Q_EMIT changed();
}

QCoro::Task<void> PetsController::action(QString name, Json fields) {
    // The controller may be destroyed while a call or sleep is pending, so self is tested after
    // each co_await before a member is touched.
    const QPointer<PetsController> self(this);
    error_.clear();
    Q_EMIT changed();
    try {
        Json params = Json::object();
        params["botId"] = js(botId_);
        params["action"] = js(name);
        for (auto it = fields.begin(); it != fields.end(); ++it) params[it.key()] = it.value();
        Json answer = co_await relay_.rpc(QStringLiteral("pets.manage"), std::move(params), nodeId_);
        if (!self) co_return;
        operation_ = std::move(answer);
        Q_EMIT changed();
        while (json::at(*operation_, "status") == "running") {
            co_await clock_.sleep(kPollMs);
            if (!self) co_return;
            Json poll = Json::object();
            poll["operationId"] = json::at(*operation_, "operationId");
            Json next = co_await relay_.rpc(QStringLiteral("operations.get"), std::move(poll), nodeId_);
            if (!self) co_return;
            operation_ = std::move(next);
            Q_EMIT changed();
        }
        // An end other than done is thrown so that it shares the catch below with failed calls;
        // the reload key then stays as it was.
        if (json::at(*operation_, "status") != "done") throw RelayError(json::text(json::at(*operation_, "detail")));
        if (name == QLatin1String("generate")) {
            const Json& results = json::at(*operation_, "results");
            if (!results.is_array() || results.empty() || !json::at(results.front(), "native").is_object())
                throw TypeError(QStringLiteral("a finished generation without drafts"));
            candidates_ = json::at(results.front(), "native");
        } else if (name == QLatin1String("hatch")) {
            candidates_.reset();
        }
        ++reloadKey_;
    } catch (...) {
        if (!self) co_return;
        error_ = errorText(std::current_exception());
    }
    Q_EMIT changed();
}

QCoro::Task<void> PetsController::select(QString slug) {
    Json fields = Json::object();
    fields["slug"] = js(slug);
    return action(QStringLiteral("select"), std::move(fields));
}

QCoro::Task<void> PetsController::disable() {
    return action(QStringLiteral("disable"));
}

QCoro::Task<void> PetsController::generate() {
    Json fields = Json::object();
    fields["prompt"] = js(prompt_);
    fields["count"] = 2;
    if (!provider_.isEmpty()) fields["provider"] = js(provider_);
    return action(QStringLiteral("generate"), std::move(fields));
}

QCoro::Task<void> PetsController::hatch(Json draft) {
    Json fields = Json::object();
    // The draft supplies only its index; the token comes from the held candidates and is null when
    // there are none.
    fields["token"] = candidates_ ? json::at(*candidates_, "token") : Json();
    fields["index"] = json::at(draft, "index");
    fields["name"] = js(name_);
    fields["prompt"] = js(prompt_);
    if (!provider_.isEmpty()) fields["provider"] = js(provider_);
    return action(QStringLiteral("hatch"), std::move(fields));
}

} // namespace vudozor
