#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace kivo::sheet {

// A cell value: absent, a 64-bit integer, a double, a boolean or a text. Integers and doubles both
// count as numbers; only their text forms differ. Errors are texts that begin with "#".
using SmlValue = std::variant<std::monostate, int64_t, double, bool, std::u16string>;

inline bool hasValue(const SmlValue& v) {
    return !std::holds_alternative<std::monostate>(v);
}
inline bool isNumber(const SmlValue& v) {
    return std::holds_alternative<int64_t>(v) || std::holds_alternative<double>(v);
}

// The text form: a text unchanged, an integer in digits, a double by doubleToText ("5.0",
// "1e+21"), a boolean as "true"/"false", "" when absent.
std::u16string valueText(const SmlValue& v);

// The number reading: numbers as doubles, a text that is wholly a decimal number (white space
// around allowed), booleans as 1 or 0; nothing otherwise.
std::optional<double> valueNumber(const SmlValue& v);

// Whether the text form is not empty, without building it.
bool valueHasText(const SmlValue& v);

} // namespace kivo::sheet
