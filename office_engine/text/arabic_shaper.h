#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// Contextual form of a joining letter.
enum class ArabicJoinForm { isolated, initial, medial, finalForm };

std::string to_string(ArabicJoinForm f);

// One shaped character. Invariant of a shape() result: one entry per code point of the text, in
// logical order, each code point's UTF-16 offset appearing exactly once as sourceIndex; the line
// breaker finds the shaped character of every glyph by that offset.
struct ShapedChar {
    char32_t codePoint = 0;    // 0 for the alef absorbed into a lam-alef ligature
    double advanceScale = 1.0; // 1.0 when the character takes space, 0.0 when it has no width
    int sourceIndex = 0;       // UTF-16 offset of the source character

    bool operator==(const ShapedChar&) const = default;
};

// Gives Arabic letters the presentation form their neighbours call for, and forms the lam-alef
// ligatures, so that text can be drawn glyph by glyph through fonts asked for single code points.
class ArabicShaper {
public:
    static std::vector<ShapedChar> shape(std::u16string_view text);

    // The base letter of a presentation form of the table, or none (lam-alef ligatures included).
    static std::optional<char32_t> nominalOf(char32_t codePoint);
};

} // namespace kivo
