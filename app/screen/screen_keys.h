#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vudozor {

// X11 keysyms of the keys the remote screen knows by name.
namespace keysym {
inline constexpr uint32_t kEnter = 0xFF0D;
inline constexpr uint32_t kEscape = 0xFF1B;
inline constexpr uint32_t kTab = 0xFF09;
inline constexpr uint32_t kBackspace = 0xFF08;
inline constexpr uint32_t kDelete = 0xFFFF;
inline constexpr uint32_t kLeft = 0xFF51;
inline constexpr uint32_t kUp = 0xFF52;
inline constexpr uint32_t kRight = 0xFF53;
inline constexpr uint32_t kDown = 0xFF54;
inline constexpr uint32_t kControlLeft = 0xFFE3;
inline constexpr uint32_t kControlRight = 0xFFE4;
inline constexpr uint32_t kShiftLeft = 0xFFE1;
inline constexpr uint32_t kShiftRight = 0xFFE2;
inline constexpr uint32_t kAltLeft = 0xFFE9;
inline constexpr uint32_t kAltRight = 0xFFEA;
inline constexpr uint32_t kLetterV = 0x76;
// Code points above Latin-1 travel as this flag plus the code point.
inline constexpr uint32_t kUnicodeFlag = 0x01000000;
} // namespace keysym

// The keysym of a Qt key the table names (`right` for the right-hand modifier); none otherwise.
std::optional<uint32_t> keysymForKey(int qtKey, bool right = false);
// A code point as a keysym: itself up to 255, else with the Unicode flag.
uint32_t keysymForCodePoint(char32_t c);
// A key event's keysym: the table first, else the first code point of its text; none when
// neither gives one.
std::optional<uint32_t> keysymForEvent(int qtKey, const QString& text, bool right = false);
// The keysyms that type a text: one per code point (a surrogate pair is one, a lone surrogate
// itself), a line feed as Enter.
std::vector<uint32_t> keysymsForText(const QString& text);

} // namespace vudozor
