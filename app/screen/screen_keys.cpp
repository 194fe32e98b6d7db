/*
 * Turns Qt key events and plain text into the X11 keysyms sent to the remote screen. Events try a
 * table of named keys first and then their text, while strings go code point by code point; both
 * end in the same conversion.
 */
#include "app/screen/screen_keys.h"

#include <Qt>

namespace vudozor {

std::optional<uint32_t> keysymForKey(int qtKey, bool right) {
    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return keysym::kEnter;
    case Qt::Key_Escape: return keysym::kEscape;
    case Qt::Key_Tab: return keysym::kTab;
    case Qt::Key_Backspace: return keysym::kBackspace;
    case Qt::Key_Delete: return keysym::kDelete;
    case Qt::Key_Left: return keysym::kLeft;
    case Qt::Key_Up: return keysym::kUp;
    case Qt::Key_Right: return keysym::kRight;
    case Qt::Key_Down: return keysym::kDown;
    case Qt::Key_Control: return right ? keysym::kControlRight : keysym::kControlLeft;
    case Qt::Key_Shift: return right ? keysym::kShiftRight : keysym::kShiftLeft;
    case Qt::Key_Alt: return right ? keysym::kAltRight : keysym::kAltLeft;
    default: return std::nullopt;
    }
}

uint32_t keysymForCodePoint(char32_t c) {
    // 0xE9 stays 0xE9, while 0x20AC becomes 0x010020AC.
    return c <= 255 ? uint32_t(c) : (uint32_t(c) | keysym::kUnicodeFlag);
}

std::optional<uint32_t> keysymForEvent(int qtKey, const QString& text, bool right) {
    // The table goes first because keys such as Enter and Backspace also carry control characters
    // as text, which would otherwise be sent as code points.
    if (auto named = keysymForKey(qtKey, right)) return named;
    if (text.isEmpty()) return std::nullopt;
    const char16_t first = text.at(0).unicode();
    char32_t c = first;
    if (QChar::isHighSurrogate(first) && text.size() > 1 && QChar::isLowSurrogate(text.at(1).unicode()))
        c = QChar::surrogateToUcs4(first, text.at(1).unicode());
    return keysymForCodePoint(c);
}

std::vector<uint32_t> keysymsForText(const QString& text) {
    std::vector<uint32_t> out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(char16_t(c), text.at(i + 1).unicode());
            // Skips the low half, which the loop would otherwise emit as a keysym of its own.
            ++i;
        }
        out.push_back(c == U'\n' ? keysym::kEnter : keysymForCodePoint(c));
    }
    return out;
}

} // namespace vudozor
