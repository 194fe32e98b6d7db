/*
 * Narrows a UTF-16 view by moving two indexes inward past white space; no text is copied, so the
 * result views the caller's storage and must not outlive it.
 */
#include "office_engine/base/text_trim.h"

namespace kivo {

bool isTrimSpace(char16_t u) {
    if (u <= 0x20) return u == 0x20 || (u >= 0x09 && u <= 0x0D);
    switch (u) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return u >= 0x2000 && u <= 0x200A;
    }
}

std::u16string_view trim16(std::u16string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && isTrimSpace(text[begin])) ++begin;
    while (end > begin && isTrimSpace(text[end - 1])) --end;
    // A text of nothing but white space leaves begin equal to end, which gives an empty view.
    return text.substr(begin, end - begin);
}

} // namespace kivo
