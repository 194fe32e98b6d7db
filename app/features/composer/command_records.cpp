/*
 * Turns a node's JSON answer about a command into an operation and its list of client actions,
 * throwing on a wrong shape so that a caller never receives a half-filled record.
 */
#include "app/features/composer/command_records.h"

#include "app/data/errors.h"

namespace vudozor {

CommandAction CommandAction::fromJson(const Json& json) {
    CommandAction out;
    out.botId = json::requireString(json, "botId");
    const Json& native = json::at(json, "native");
    // Without the native object the action names only its bot, and every other field keeps its
    // default.
    if (native.is_null()) return out;
    if (!native.is_object()) throw TypeError(QStringLiteral("native must be an object"));
    out.page = json::optionalString(native, "page");
    out.prefill = json::optionalString(native, "prefill");
    out.action = json::optionalString(native, "action");
    out.argument = json::optionalString(native, "argument").value_or(QString());
    const Json& exported = json::at(native, "export");
    if (!exported.is_null()) {
        if (!exported.is_object()) throw TypeError(QStringLiteral("export must be an object"));
        out.exportFile.emplace(json::requireString(exported, "content"), json::requireString(exported, "filename"));
    }
    return out;
}

CommandOperation CommandOperation::fromJson(const Json& json) {
    CommandOperation out;
    out.operationId = json::optionalString(json, "operationId").value_or(QString());
    out.status = json::requireString(json, "status");
    out.detail = json::requireString(json, "detail");
    // One malformed result makes the whole parse throw, so an operation never comes back with only
    // part of its actions.
    for (const Json& action : json::objects(json::at(json, "results")))
        out.results.push_back(CommandAction::fromJson(action));
    return out;
}

} // namespace vudozor
