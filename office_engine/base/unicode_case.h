#pragma once

#include <string>
#include <string_view>

namespace kivo {

// The full, locale-independent upper case of a UTF-16 text, by code point: one character may
// become several ("ß" → "SS", "ŉ" → "ʼN"), so the length may change. Lone surrogates stay as they
// are. Tables from the Unicode Character Database (scripts/gen_case_tables.py).
std::u16string toUpper16(std::u16string_view text);

// Equal once both are upper-cased ("Straße" matches "STRASSE"); texts that are both ASCII
// compare without building the upper case.
bool equalsIgnoringCase(std::u16string_view a, std::u16string_view b);

} // namespace kivo
