#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace vudozor {

// A bot's maximum context as the user types it, on the model page and in the bot editor alike:
// none for a blank input (automatic), the number for a decimal whole number of at least 1 between
// optional spaces, and a failure (the outer none) for anything else: hexadecimal, a fraction, a
// number followed by a letter, or a number too large for 64 bits.
std::optional<std::optional<int64_t>> parseContextLength(const QString& input);

} // namespace vudozor
