/*
 * Holds the state of one source's model list and talks to the relay for it. load fetches the names
 * and then describes the selected model again, choose fetches one description, and test starts an
 * operation and polls it to its end. The flags loading_ and testing_ keep load and test apart when
 * they are started through reload and the guard in test. After each wait, a QPointer tells whether
 * the object still exists before members are touched.
 */
#include "app/features/settings/source_models_controller.h"

#include "app/data/clock.h"
#include "app/data/detach.h"
#include "app/data/errors.h"
#include "app/data/relay_calls.h"

#include <QPointer>

#include <algorithm>

namespace vudozor {

SourceModelsController::SourceModelsController(RelayCalls& relay, QString nodeId, Clock& clock, QString sourceId,
                                               QObject* parent)
    : QObject(parent), relay_(relay), nodeId_(std::move(nodeId)), clock_(clock), sourceId_(std::move(sourceId)) {}

// Example: 3 rows give 3 * 40 = 120, while 7 rows give 280 and are cut to 260. A negative count is
// treated as 0.
int SourceModelsController::listHeight(int rows) {
    return std::min(std::max(rows, 0) * kRowHeight, kMaxListHeight);
}

// visible_ holds indexes into models_, so this must run after every change of models_ or query_
// and before changed is emitted.
void SourceModelsController::refilter() {
    visible_ = models_.matching(query_);
}

void SourceModelsController::setQuery(const QString& query) {
    if (query == query_) return;
    query_ = query;
    refilter();
    Q_EMIT queryChanged();
    Q_EMIT changed();
}

void SourceModelsController::reload() {
    if (!refreshEnabled()) return;
    detach(this, "load source models", [this] { return load(); });
}

void SourceModelsController::pick(const QString& model) {
    if (testing_) return;
    detach(this, "describe model", [this, model] { return choose(model); });
}

// Each load asks the node for a refresh. If the call fails, the former models and selection stay
// and the notice takes the error text.
QCoro::Task<void> SourceModelsController::load() {
    const QPointer<SourceModelsController> self(this);
    loading_ = true;
    notice_ = {};
    Q_EMIT changed();
    try {
        Json params = Json::object();
        params["sourceId"] = js(sourceId_);
        params["refresh"] = true;
        const Json answer = co_await relay_.rpc(QStringLiteral("models.options"), std::move(params), nodeId_);
        if (!self) co_return;
        QStringList names;
        const Json& list = json::at(answer, "models");
        if (list.is_array())
            for (const Json& name : list)
                if (name.is_string()) names.push_back(qs(name));
        models_ = ModelNames(std::move(names));
        refilter();
        const Json& warning = json::at(answer, "warning");
        notice_ = warning.is_string() ? ModelNotice::rawText(qs(warning)) : ModelNotice{};
        // A selected model that the new list no longer has is dropped with its description, so
        // test cannot run with a name that has gone.
        if (!selected_.isEmpty() && !models_.contains(selected_)) {
            selected_.clear();
            description_.reset();
        }
        Q_EMIT changed();
        // loading_ stays true during this wait, so refresh and test remain disabled until the
        // description is settled. A row can still be picked meanwhile; choose then ignores the
        // older answer.
        if (!selected_.isEmpty()) co_await choose(selected_, true);
    } catch (...) {
        if (!self) co_return;
        notice_ = ModelNotice::rawText(errorText(std::current_exception()));
    }
    if (!self) co_return;
    loading_ = false;
    Q_EMIT changed();
}

QCoro::Task<void> SourceModelsController::choose(QString model, bool refresh) {
    const QPointer<SourceModelsController> self(this);
    // Each call takes its own number. If model A gets 1 and B then gets 2, the late answer for A
    // finds picks_ at 2 and is discarded. Comparing selected_ as well covers a load that cleared
    // the selection without a new pick.
    const uint64_t pick = ++picks_;
    selected_ = model;
    description_.reset();
    notice_ = {};
    Q_EMIT changed();
    std::optional<Json> answer;
    try {
        Json params = Json::object();
        params["sourceId"] = js(sourceId_);
        params["model"] = js(model);
        params["refresh"] = refresh;
        answer = co_await relay_.rpc(QStringLiteral("models.describe"), std::move(params), nodeId_);
    } catch (...) {}
    // Only the answer for the latest pick counts.
    if (!self || pick != picks_ || selected_ != model) co_return;
    // A failed call leaves the answer empty and is handled like one that is not an object.
    // description_ thus holds an object or nothing, which test relies on when it writes a key into
    // it.
    if (answer && answer->is_object())
        description_ = std::move(*answer);
    else
        notice_ = ModelNotice::of(ModelText::catalogUnavailable);
    Q_EMIT changed();
}

QCoro::Task<void> SourceModelsController::test() {
    if (testing_ || loading_ || selected_.isEmpty()) co_return;
    const QPointer<SourceModelsController> self(this);
    testing_ = true;
    notice_ = {};
    Q_EMIT changed();
    try {
        Json params = Json::object();
        params["sourceId"] = js(sourceId_);
        params["model"] = js(selected_);
        Json latest = co_await relay_.rpc(QStringLiteral("providers.test"), std::move(params), nodeId_);
        if (!self) co_return;
        // Polls once per 1000 ms until the status is something other than "running". The operation
        // id is read from the latest answer, so each running answer must carry it for the next
        // poll.
        while (json::at(latest, "status") == "running") {
            co_await clock_.sleep(kTestPollMs);
            if (!self) co_return;
            Json poll = Json::object();
            poll["operationId"] = json::at(latest, "operationId");
            latest = co_await relay_.rpc(QStringLiteral("operations.get"), std::move(poll), nodeId_);
            if (!self) co_return;
        }
        if (json::at(latest, "status") == "done") {
            const Json& results = json::at(latest, "results");
            // With no results this becomes a null Json, so front() is not called on an empty
            // array.
            const Json& first = results.is_array() && !results.empty() ? results.front() : Json();
            const Json& detected = json::at(json::at(first, "native"), "apiMode");
            // The mode found by the test replaces the described one only if there is a description
            // and the text is not empty.
            if (description_ && detected.is_string() && !detected.get_ref<const std::string&>().empty())
                (*description_)["apiMode"] = detected;
            Q_EMIT bubble(ModelText::connectionTestPassed);
        } else {
            // An operation that ended without a detail still says how it ended.
            const Json& detail = json::at(latest, "detail");
            notice_ = ModelNotice::rawText(json::text(detail.is_null() ? json::at(latest, "status") : detail));
        }
    } catch (...) {
        if (!self) co_return;
        notice_ = ModelNotice::rawText(errorText(std::current_exception()));
    }
    if (!self) co_return;
    testing_ = false;
    Q_EMIT changed();
}

} // namespace vudozor
