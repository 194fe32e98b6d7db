/*
 * Holds the chosen (source, model) pair and loads the lists it is chosen from. loadSources fetches
 * the sources, settles on a valid one and goes on to loadModels, which fetches that source's names
 * and drops a model not among them. `changed` tells the view to redraw, while report hands the
 * pair to the host. Each wait may outlast the controller or the user's choice, so both are checked
 * before an answer is stored.
 */
#include "app/features/settings/model_selection_controller.h"

#include "app/data/detach.h"
#include "app/data/errors.h"
#include "app/data/relay_calls.h"

#include <QPointer>

#include <algorithm>

namespace vudozor {

// `lower_` runs parallel to `names_`, so a search need not lower-case each name again.
ModelNames::ModelNames(QStringList names) : names_(std::move(names)) {
    lower_.reserve(names_.size());
    for (const QString& name : names_) lower_.push_back(name.toLower());
}

// Gives indexes into `names_` in their original order. For the names Alpha, beta, alphabet the
// query "ALP" gives {0, 2}; an empty query gives every index.
std::vector<int> ModelNames::matching(const QString& query) const {
    std::vector<int> out;
    out.reserve(size_t(lower_.size()));
    const QString needle = query.toLower();
    for (int i = 0; i < int(lower_.size()); ++i)
        if (needle.isEmpty() || lower_[i].contains(needle)) out.push_back(i);
    return out;
}

// Loads nothing: the pair is taken as given and is checked only once loadSources runs.
ModelSelectionController::ModelSelectionController(RelayCalls& relay, QString nodeId, std::optional<QString> sourceId,
                                                   QString model, QObject* parent)
    : QObject(parent),
      relay_(relay),
      nodeId_(std::move(nodeId)),
      sourceId_(std::move(sourceId)),
      model_(std::move(model)) {}

void ModelSelectionController::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    Q_EMIT changed();
}

void ModelSelectionController::report() {
    if (onChanged_) onChanged_(sourceId_, model_);
}

QCoro::Task<void> ModelSelectionController::loadSources() {
    const QPointer<ModelSelectionController> self(this);
    loading_ = true;
    notice_ = {};
    Q_EMIT changed();
    Json answer;
    try {
        answer = co_await relay_.rpc(QStringLiteral("providers.list"), Json::object(), nodeId_);
    } catch (...) {
        if (!self) co_return;
        notice_ = ModelNotice::rawText(errorText(std::current_exception()));
        loading_ = false;
        Q_EMIT changed();
        co_return;
    }
    if (!self) co_return;
    std::vector<ModelSource> kept;
    const Json& list = json::at(answer, "sources");
    if (list.is_array())
        for (const Json& source : list) {
            // Sources that are not ready are left out, so a saved source that is no longer ready
            // counts as unknown below.
            if (!json::isTrue(json::at(source, "ready"))) continue;
            const Json& id = json::at(source, "sourceId");
            if (!id.is_string()) continue;
            kept.push_back({qs(id), json::text(json::at(source, "name"))});
        }
    sources_ = std::move(kept);
    const bool known = sourceId_ && std::any_of(sources_.begin(), sources_.end(),
                                                [&](const ModelSource& s) { return s.sourceId == *sourceId_; });
    // With sources a and b, a saved c becomes a and its model is cleared, since it belonged to c.
    // A saved b stays, and loadModels then checks its model.
    if (!known) {
        sourceId_ = sources_.empty() ? std::nullopt : std::optional<QString>(sources_.front().sourceId);
        model_.clear();
    }
    if (!sourceId_) {
        loading_ = false;
        notice_ = ModelNotice::of(ModelText::noModelSources);
        models_ = {};
        Q_EMIT changed();
        co_return;
    }
    // `loading_` stays true across this step, and loadModels emits `changed` at its start, which
    // also brings the new sources to the view.
    co_await loadModels();
}

QCoro::Task<void> ModelSelectionController::loadModels() {
    if (!sourceId_) co_return;
    const QPointer<ModelSelectionController> self(this);
    // Numbers the loads so that only the latest one may store its answer.
    const uint64_t load = ++modelLoads_;
    const QString asked = *sourceId_;
    loading_ = true;
    notice_ = {};
    models_ = {};
    Q_EMIT changed();
    // The view-cache key is the params' text: the keys in this order.
    Json params = Json::object();
    params["sourceId"] = js(asked);
    params["refresh"] = true;
    Json answer;
    // Kept for after the check below, so that a late failure is dropped just like a late answer.
    std::exception_ptr failure;
    try {
        answer = co_await relay_.rpc(QStringLiteral("models.options"), std::move(params), nodeId_);
    } catch (...) {
        failure = std::current_exception();
    }
    // A late answer for a source the user has left says nothing about the current one.
    if (!self || load != modelLoads_ || sourceId_ != asked) co_return;
    loading_ = false;
    if (failure) {
        notice_ = ModelNotice::rawText(errorText(failure));
        // With no list to check against the model cannot be confirmed, so the host is told the
        // source with an empty model.
        model_.clear();
        Q_EMIT changed();
        report();
        co_return;
    }
    QStringList names;
    const Json& list = json::at(answer, "models");
    if (list.is_array())
        for (const Json& name : list)
            if (name.is_string()) names.push_back(qs(name));
    models_ = ModelNames(std::move(names));
    if (!models_.contains(model_)) model_.clear();
    if (models_.size() == 0) {
        // An empty list is explained by the answer's own warning when it has one, otherwise by the
        // general text.
        const Json& warning = json::at(answer, "warning");
        notice_ = warning.is_string() && !warning.get_ref<const std::string&>().empty()
                      ? ModelNotice::rawText(qs(warning))
                      : ModelNotice::of(ModelText::noAvailableModels);
    }
    Q_EMIT changed();
    report();
}

void ModelSelectionController::refresh() {
    if (!refreshEnabled()) return;
    // Without a source there are no models to ask for, so the sources are loaded again; this is
    // also the way on after a failed loadSources.
    if (sourceId_)
        detach(this, "load models", [this] { return loadModels(); });
    else
        detach(this, "load model sources", [this] { return loadSources(); });
}

void ModelSelectionController::chooseSource(const QString& sourceId) {
    if (!enabled_) return;
    sourceId_ = sourceId;
    // Cleared before the report, so the host never gets the new source with the old one's model.
    // It hears (source, "") now and the pair again when the load ends.
    model_.clear();
    Q_EMIT changed();
    report();
    detach(this, "load models", [this] { return loadModels(); });
}

void ModelSelectionController::chooseModel(const QString& model) {
    if (!enabled_ || !sourceId_) return;
    model_ = model;
    Q_EMIT changed();
    report();
}

} // namespace vudozor
