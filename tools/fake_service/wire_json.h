#pragma once

#include <QString>
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

// The fake service reads and writes the protocol's JSON with its own few helpers instead of the
// client's, so that a mistake in the client's encoding cannot hide behind the same code on the
// other side.
namespace vudozor::fake {

// Keys keep the order they were written in, as the protocol's maps require.
using Json = nlohmann::ordered_json;

// The label that binds a secret delivery envelope (the first element of its associated data).
inline constexpr char kSecretEnvelopeLabel[] = "vudozor-secret-v1";

// The value under key, or null when the value is not an object or has no such key.
const Json& field(const Json& value, std::string_view key);
// Compact text; invalid UTF-8 in strings is replaced rather than refused.
std::string wireText(const Json& value);
// Parses text from a peer. Nesting deeper than kMaxWireDepth is refused like malformed text
// (std::invalid_argument), so a hostile frame cannot exhaust the stack.
inline constexpr int kMaxWireDepth = 256;
Json parseWire(std::string_view text);
// A random version-4 UUID in its lower-case text form.
QString newId();
// A JSON string as text (the value must be a string).
inline QString str(const Json& value) {
    return QString::fromStdString(value.get_ref<const std::string&>());
}

} // namespace vudozor::fake
