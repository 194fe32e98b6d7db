#pragma once

#include <string>
#include <string_view>

namespace kivo::sheet::testing {

// A UTF-16 text for failure messages: ASCII as is, anything else as "?".
inline std::string narrow(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) out += c < 0x80 ? char(c) : '?';
    return out;
}

} // namespace kivo::sheet::testing
