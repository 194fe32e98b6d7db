#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivo {

struct WmlRunProps;

// The few rules by which the painters pick a font family and tell right-to-left text.
class OfficeTypeface {
public:
    // Hebrew, Arabic, Syriac, Thaana, NKo and their neighbours (U+0590–U+08FF) and the Hebrew and
    // Arabic presentation forms (U+FB1D–U+FDFF, U+FE70–U+FEFE). The noncharacters U+FDD0–U+FDEF
    // and the byte-order mark U+FEFF sit inside those blocks but belong to no script, so a text
    // that merely starts with a byte-order mark stays left-to-right.
    static bool isRtlCodePoint(char32_t codePoint);

    // Any code point of the text is right-to-left. Surrogate pairs are combined; a lone surrogate
    // counts as a code point of its own.
    static bool isRtlText(std::u16string_view text);

    // The names that only stand for the default Latin font: "", "calibri", "arial", "carlito", in
    // any case.
    static bool isThemePlaceholder(std::u16string_view family);

    // The document's family, unless the text is right-to-left and the family only names the
    // default Latin font; then the Arabic face. Without a family, the default Latin face.
    static std::u16string paintFamily(std::optional<std::u16string_view> family, std::u16string_view text);

    // The run's complex-script font for a right-to-left code point, else its Latin font.
    static const std::u16string& familyForRun(const WmlRunProps& runProps, char32_t codePoint);
};

} // namespace kivo
