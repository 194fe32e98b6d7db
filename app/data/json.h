#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace vudozor {

// Insertion-ordered JSON: the order of keys is observable (envelopes, view keys, stored files).
using Json = nlohmann::ordered_json;

namespace json {

// A copy of a JSON object; anything else, null (a missing value) included, is a TypeError.
Json object(const Json& value);
// Null gives an empty list; otherwise a list whose every element goes through object().
Json objects(const Json& value);
// A random version-4 UUID from the process's cryptographic generator.
QString uid();

// The value under key, or null when value is not an object or lacks the key.
const Json& at(const Json& value, std::string_view key);

// Compact JSON text, raw UTF-8, invalid UTF-8 replaced (the encoder used for everything sent).
std::string dump(const Json& value);
// Parses JSON text; a syntax error, or nesting deeper than 512 levels, becomes FormatException.
Json parse(std::string_view text);

// The text form of a value: strings as is, null as "null", booleans, numbers in their shortest
// form, lists and maps as compact JSON.
QString text(const Json& value);

// Strict readers for records: a wrong type (or a missing required key) is a TypeError naming the key.
QString requireString(const Json& object, std::string_view key);
std::optional<QString> optionalString(const Json& object, std::string_view key);
int64_t requireInt64(const Json& object, std::string_view key);
const Json& requireObject(const Json& object, std::string_view key);
const Json& requireList(const Json& object, std::string_view key);
QStringList requireStringList(const Json& object, std::string_view key);
// Exactly true: a boolean holding true.
bool isTrue(const Json& value);
// A 64-bit integer JSON number (3.0 and "3" are not).
std::optional<int64_t> asInt64(const Json& value);

} // namespace json

inline QString qs(const Json& value) {
    return QString::fromStdString(value.get_ref<const std::string&>());
}
inline Json js(const QString& text) {
    return Json(text.toStdString());
}

} // namespace vudozor
