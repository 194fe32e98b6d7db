#pragma once

#include <string_view>

namespace kivo {

// The white space that trimming removes: White_Space plus U+FEFF.
bool isTrimSpace(char16_t unit);

// The text without that white space at either end.
std::u16string_view trim16(std::u16string_view text);

} // namespace kivo
