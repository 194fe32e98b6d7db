/*
 * Trims text by the predicate below rather than Qt's own, narrowing two indexes and copying once.
 */
#include "app/data/trim.h"

namespace vudozor {

bool isRtSpace(char16_t c) {
    if (c >= 0x0009 && c <= 0x000D) return true;
    if (c >= 0x2000 && c <= 0x200A) return true;
    switch (c) {
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF: return true;
    default: return false;
    }
}

QString trimRt(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isRtSpace(text[begin].unicode())) ++begin;
    while (end > begin && isRtSpace(text[end - 1].unicode())) --end;
    // Text that is all white space leaves begin equal to end, so the result is empty.
    return text.mid(begin, end - begin).toString();
}

} // namespace vudozor
