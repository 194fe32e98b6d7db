#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kivo {
class XmlPullReader;
}

namespace kivo::slide {

// Scheme slot and alias names ("accent1", "bg1", "tx1") to six upper-case hexadecimal digits.
using PmlColorMap = std::unordered_map<std::u16string, std::u16string>;

// One DrawingML colour element with its nested transforms, as six upper-case hexadecimal digits.
// The arithmetic works on sRGB channel values directly, as the office suites do for theme tints;
// there is no conversion to linear light. Nothing here fails: what cannot be read gives none.
class DrawingmlColor {
public:
    // The colour of the `srgbClr`, `schemeClr`, `sysClr` or `prstClr` element the reader stands on.
    // Consumes the element's children and its end, so the caller continues after the colour.
    static std::optional<std::u16string> readColor(XmlPullReader& reader, const PmlColorMap& colors);

    // Exactly six hexadecimal digits, upper-cased; none for anything else, a sign included.
    static std::optional<std::u16string> normalHex(std::optional<std::u16string_view> text);
    // Applies `channel` to red, green and blue; results are rounded half away from zero and
    // clamped to 0..255.
    static std::u16string mapChannels(std::u16string_view color, const std::function<double(double)>& channel);
    // Scales the colour's HSL lightness by `factor` and adds `offset` (both fractions).
    static std::u16string applyLuminance(std::u16string_view color, double factor, double offset);
};

} // namespace kivo::slide
