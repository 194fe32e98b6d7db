/*
 * Trims the typed text, parses it as a decimal integer and rejects values below 1.
 */
#include "app/features/settings/context_length_input.h"

#include "app/data/trim.h"
#include "office_engine/base/number_text.h"

namespace vudozor {

std::optional<std::optional<int64_t>> parseContextLength(const QString& input) {
    const QString trimmed = trimRt(input);
    // The return wraps this empty optional, so blank input gives a set outer value holding none.
    if (trimmed.isEmpty()) return std::optional<int64_t>();
    const std::optional<int64_t> value = kivo::parseIntegerText(trimmed.toStdU16String(), kivo::IntegerSyntax::decimal);
    if (!value || *value < 1) return std::nullopt;
    return value;
}

} // namespace vudozor
