#pragma once

#include "app/data/json.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace vudozor {

// One thing a command's answer asks of the client. Everything but the bot sits in the action's
// "native" object; an action without it asks nothing.
struct CommandAction {
    QString botId;
    std::optional<QString> page;
    std::optional<QString> prefill;
    std::optional<QString> action;
    QString argument;
    // A transcript to save on this device: (content, filename).
    std::optional<std::pair<QString, QString>> exportFile;

    // A record of the wrong shape (no botId, an export without filename, …) is a TypeError.
    static CommandAction fromJson(const Json& json);
};

// A command's long operation on the node, as "commands.execute" and "operations.get" answer it.
struct CommandOperation {
    QString operationId;
    QString status;
    QString detail;
    std::vector<CommandAction> results;

    bool running() const { return status == QLatin1String("running"); }
    bool done() const { return status == QLatin1String("done"); }

    // A missing "results" list is empty; a missing detail or status is a TypeError.
    static CommandOperation fromJson(const Json& json);
};

} // namespace vudozor
