#pragma once

#include "app/data/json.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace vudozor {

// One work step of a conversation's flow.
struct FlowStep {
    QString stepId;
    QString runId;
    QString sessionId;
    QString botId;
    QString kind;
    QString state;
    QStringList after;
    std::optional<QString> tool;
    std::optional<QString> messageId;
    std::optional<QString> title;
    std::optional<QString> parentStepId;

    static FlowStep fromJson(const Json& json);
    Json toJson() const;
};

// The flow of one conversation: the graph of work steps its bots run.
struct FlowSnapshot {
    QString flowId;
    QString conversationId;
    QString state;
    std::optional<QString> sessionId;
    int64_t seq = 0;
    QStringList queuedBotIds;
    std::vector<FlowStep> steps;

    // Merges into previous when it is the same flow and json does not ask for a reset: the held
    // steps keep their places, carried steps replace theirs or are appended.
    static FlowSnapshot fromJson(const Json& json, const FlowSnapshot* previous = nullptr);
    // Always writes reset: true, so that a stored snapshot read back never merges.
    Json toJson() const;
};

} // namespace vudozor
