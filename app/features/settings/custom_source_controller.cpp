/*
 * Reads the node's source lists into page rows and holds the form state of one custom source. The
 * controller copies its fields from the given entry, takes edits through its setters and sends
 * them in save(). A successful save adopts the id the node answers with, so the next save updates
 * that same source. Protocol changes and the start and end of a save emit changed(); name and
 * address edits are stored without a signal.
 */
#include "app/features/settings/custom_source_controller.h"

#include "app/data/errors.h"
#include "app/data/relay_calls.h"
#include "app/data/trim.h"

#include <QPointer>

namespace vudozor {

namespace {

// A null value, which is also how a missing field reads, gives the fallback rather than the text
// "null".
QString textOr(const Json& value, const QString& fallback = {}) {
    return value.is_null() ? fallback : json::text(value);
}

} // namespace

const ApiModeChoice kApiModeChoices[4] = {
    {"", u"自动", u"Automatic"},
    {"chat_completions", u"Chat Completions", u"Chat Completions"},
    {"codex_responses", u"Responses", u"Responses"},
    {"anthropic_messages", u"Messages", u"Messages"},
};

SourcesListing SourcesListing::of(const Json& answer) {
    SourcesListing out;
    const Json& oauth = json::at(answer, "oauth");
    if (oauth.is_array())
        for (const Json& entry : oauth) {
            if (!entry.is_object()) continue;
            const Json& name = json::at(entry, "name");
            // An entry without a name takes its id as the title, and one with neither gets an
            // empty title.
            out.providers.push_back({textOr(name.is_null() ? json::at(entry, "id") : name),
                                     json::isTrue(json::at(json::at(entry, "status"), "logged_in")), entry});
        }
    const Json& sources = json::at(answer, "sources");
    if (sources.is_array())
        for (const Json& entry : sources) {
            if (!entry.is_object() || json::at(entry, "kind") != "custom") continue;
            out.customs.push_back({textOr(json::at(entry, "name")), textOr(json::at(entry, "baseUrl")), entry});
        }
    return out;
}

CustomSourceController::CustomSourceController(RelayCalls& relay, QString nodeId, std::optional<Json> source,
                                               QObject* parent)
    : QObject(parent), relay_(relay), nodeId_(std::move(nodeId)), source_(std::move(source)) {
    if (source_) {
        name_ = textOr(json::at(*source_, "name"));
        url_ = textOr(json::at(*source_, "baseUrl"));
        apiMode_ = textOr(json::at(*source_, "apiMode"));
        const Json& id = json::at(*source_, "sourceId");
        if (!id.is_null()) savedId_ = json::text(id);
    }
}

std::optional<QString> CustomSourceController::keyHint() const {
    if (!savedId_) return std::nullopt;
    // The digits come from the entry given at construction, so a source first saved from this form
    // shows the four bullets alone.
    const Json& last4 = source_ ? json::at(*source_, "apiKeyLast4") : Json();
    return QStringLiteral("••••") + (last4.is_string() ? qs(last4) : QString());
}

QString CustomSourceController::modelsKey() const {
    // With the id "s1" this gives "s1:0" on opening and "s1:1" after one save: the count changes
    // the key while the id stays the same.
    return savedId_.value_or(QString()) + QLatin1Char(':') + QString::number(saveCount_);
}

void CustomSourceController::setApiMode(const QString& mode) {
    if (saving_ || mode == apiMode_) return;
    apiMode_ = mode;
    Q_EMIT changed();
}

QCoro::Task<bool> CustomSourceController::save(QString apiKey) {
    if (saving_) co_return false;
    // The controller may be destroyed while the request is out, so self is checked after the await
    // before members are touched.
    const QPointer<CustomSourceController> self(this);
    saving_ = true;
    errorText_.clear();
    Q_EMIT changed();
    // The wire shape: these keys in this order; the key only when one was typed.
    Json params = Json::object();
    params["kind"] = "custom";
    if (savedId_) params["sourceId"] = js(*savedId_);
    params["name"] = js(name_);
    // The trimming applies to what is sent; url_ keeps the text as typed.
    params["baseUrl"] = js(trimRt(url_));
    params["apiMode"] = js(apiMode_);
    if (!apiKey.isEmpty()) params["apiKey"] = js(apiKey);
    bool saved = false;
    try {
        const Json answer = co_await relay_.rpc(QStringLiteral("providers.set"), std::move(params), nodeId_);
        // The call returned without an error, so the caller still gets true and can empty the key
        // field, though no controller is left to update.
        if (!self) co_return true;
        const Json& id = json::at(answer, "sourceId");
        // The catch below turns this into errorText_; savedId_ and saveCount_ keep their former
        // values.
        if (!id.is_string()) throw TypeError(QStringLiteral("sourceId must be text"));
        savedId_ = qs(id);
        ++saveCount_;
        saved = true;
    } catch (...) {
        if (!self) co_return false;
        errorText_ = vudozor::errorText(std::current_exception());
    }
    saving_ = false;
    Q_EMIT changed();
    co_return saved;
}

} // namespace vudozor
