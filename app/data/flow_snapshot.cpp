/*
 * Converts a conversation's flow between its JSON form and the structs, and merges an update into
 * the snapshot held before. Reading goes through the require and optional readers of json, so a
 * field of the wrong type throws and no partial snapshot is returned. The previous snapshot is
 * only read, never changed: its steps are copied into a new one, and the caller decides what to do
 * with the result.
 */
#include "app/data/flow_snapshot.h"

#include <QHash>

namespace vudozor {

FlowStep FlowStep::fromJson(const Json& json) {
    FlowStep s;
    s.stepId = json::requireString(json, "stepId");
    s.runId = json::requireString(json, "runId");
    s.sessionId = json::requireString(json, "sessionId");
    s.botId = json::requireString(json, "botId");
    s.kind = json::requireString(json, "kind");
    s.state = json::requireString(json, "state");
    s.after = json::requireStringList(json, "after");
    // A missing or null optional field becomes an empty optional; another type than text throws.
    s.tool = json::optionalString(json, "tool");
    s.messageId = json::optionalString(json, "messageId");
    s.title = json::optionalString(json, "title");
    s.parentStepId = json::optionalString(json, "parentStepId");
    return s;
}

Json FlowStep::toJson() const {
    Json out = Json::object();
    out["stepId"] = stepId.toStdString();
    out["runId"] = runId.toStdString();
    out["sessionId"] = sessionId.toStdString();
    out["botId"] = botId.toStdString();
    out["kind"] = kind.toStdString();
    out["state"] = state.toStdString();
    Json list = Json::array();
    for (const auto& a : after) list.push_back(a.toStdString());
    out["after"] = std::move(list);
    // Empty optionals are left out rather than written as null; fromJson reads the missing key
    // back as empty.
    if (tool) out["tool"] = tool->toStdString();
    if (messageId) out["messageId"] = messageId->toStdString();
    if (title) out["title"] = title->toStdString();
    if (parentStepId) out["parentStepId"] = parentStepId->toStdString();
    return out;
}

FlowSnapshot FlowSnapshot::fromJson(const Json& json, const FlowSnapshot* previous) {
    FlowSnapshot f;
    f.flowId = json::requireString(json, "flowId");
    f.conversationId = json::requireString(json, "conversationId");
    f.state = json::requireString(json, "state");
    f.sessionId = json::optionalString(json, "sessionId");
    f.seq = json::requireInt64(json, "seq");
    f.queuedBotIds = json::requireStringList(json, "queuedBotIds");

    // An ordered map from step id to step: replacing keeps the place, a new id is appended.
    QHash<QString, size_t> index;
    // A step is replaced whole, not field by field: an optional that the new one lacks is gone
    // afterwards.
    auto put = [&](FlowStep step) {
        auto it = index.constFind(step.stepId);
        if (it != index.constEnd()) {
            f.steps[*it] = std::move(step);
        } else {
            // The index is filled before the push because the current size is the new step's
            // position, and because the id is moved away with the step.
            index.insert(step.stepId, f.steps.size());
            f.steps.push_back(std::move(step));
        }
    };
    // Held steps go in first so that they keep their places. With A, B held and B, C carried, the
    // result is A, new B, C. Only the steps merge; the other fields come from json alone.
    if (previous && previous->flowId == f.flowId && !json::isTrue(json::at(json, "reset")))
        for (const auto& step : previous->steps) put(step);
    for (const auto& element : json::requireList(json, "steps")) {
        json::requireString(element, "stepId");
        put(FlowStep::fromJson(element));
    }
    return f;
}

Json FlowSnapshot::toJson() const {
    Json out = Json::object();
    out["flowId"] = flowId.toStdString();
    out["conversationId"] = conversationId.toStdString();
    out["state"] = state.toStdString();
    if (sessionId) out["sessionId"] = sessionId->toStdString();
    out["seq"] = seq;
    Json queued = Json::array();
    for (const auto& id : queuedBotIds) queued.push_back(id.toStdString());
    out["queuedBotIds"] = std::move(queued);
    Json list = Json::array();
    for (const auto& step : steps) list.push_back(step.toJson());
    out["steps"] = std::move(list);
    out["reset"] = true;
    return out;
}

} // namespace vudozor
