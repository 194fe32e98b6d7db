/*
 * Converts cell colours between six-digit hexadecimal text and a packed number, with no colour
 * standing for unreadable text.
 */
#include "office_engine/sheet/model/sml_color.h"

namespace kivo::sheet {

SmlColor SmlColor::fromText(std::string_view text) {
    if (text.size() != 6) return {};
    uint32_t v = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return {};
        v = v * 16 + uint32_t(d);
    }
    // Six digits reach at most 0xFFFFFF, so no parsed colour can equal kNone.
    return SmlColor(v);
}

std::string SmlColor::text() const {
    if (empty()) return {};
    static const char* hex = "0123456789ABCDEF";
    std::string s(6, '0');
    // Fills from the last digit backwards, four bits each.
    for (int i = 5, v = int(rgb()); i >= 0; --i, v >>= 4) s[size_t(i)] = hex[v & 15];
    return s;
}

} // namespace kivo::sheet
