/*
 * Reads the typed fields out of a record's JSON as it is constructed, through two helpers that
 * differ in how they report a missing or non-text value: textOr gives an empty string, textIf
 * nullopt.
 */
#include "app/data/node_records.h"

namespace vudozor {

namespace {

QString textOr(const Json& record, std::string_view key) {
    const Json& value = json::at(record, key);
    return value.is_string() ? qs(value) : QString();
}

std::optional<QString> textIf(const Json& record, std::string_view key) {
    const Json& value = json::at(record, key);
    return value.is_string() ? std::optional<QString>(qs(value)) : std::nullopt;
}

} // namespace

// The fields read json_, not the parameter, which has been moved from by then; this relies on
// json_ being declared first in the class, as members are initialised in declaration order.
BotRecord::BotRecord(Json json)
    : json_(std::move(json)),
      botId_(textOr(json_, "botId")),
      displayName_(textOr(json_, "displayName")),
      handle_(textOr(json_, "handle")),
      role_(textIf(json_, "role")),
      archived_(json::isTrue(json::at(json_, "archived"))) {}

const Json& BotRecord::avatar() const {
    // Static, so that the returned reference outlives the call.
    static const Json empty = Json::object();
    const Json& value = json::at(json_, "avatar");
    return value.is_object() ? value : empty;
}

GroupRecord::GroupRecord(Json json)
    : json_(std::move(json)),
      groupId_(textOr(json_, "groupId")),
      name_(textOr(json_, "name")),
      leadBotId_(textIf(json_, "leadBotId")),
      archived_(json::isTrue(json::at(json_, "archived"))) {
    const Json& ids = json::at(json_, "botIds");
    // ["b1", 7, "b2"] gives b1 and b2; a repeated id is kept twice.
    if (ids.is_array())
        for (const Json& id : ids)
            if (id.is_string()) botIds_ << qs(id);
}

ConversationRecord::ConversationRecord(Json json)
    : json_(std::move(json)),
      conversationId_(textOr(json_, "conversationId")),
      kind_(textOr(json_, "kind")),
      botId_(textIf(json_, "botId")),
      groupId_(textIf(json_, "groupId")),
      sessionId_(textIf(json_, "sessionId")) {}

} // namespace vudozor
