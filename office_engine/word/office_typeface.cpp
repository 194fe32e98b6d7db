/*
 * Chooses font families by text direction: one code point test drives the whole-text scan, the
 * fallback for painted text and the choice between a run's two fonts.
 */
#include "office_engine/word/office_typeface.h"

#include "office_engine/base/ascii_text.h"
#include "office_engine/text/utf16.h"
#include "office_engine/word/wml_run_props.h"

namespace kivo {

bool OfficeTypeface::isRtlCodePoint(char32_t cp) {
    if (cp >= 0x0590 && cp <= 0x08FF) return true;
    if (cp >= 0xFB1D && cp <= 0xFDFF) return !(cp >= 0xFDD0 && cp <= 0xFDEF);
    return cp >= 0xFE70 && cp <= 0xFEFE;
}

bool OfficeTypeface::isRtlText(std::u16string_view text) {
    for (size_t i = 0; i < text.size();) {
        utf16::Decoded d = utf16::decodeAt(text, i);
        if (isRtlCodePoint(d.cp)) return true;
        i += d.length;
    }
    return false;
}

bool OfficeTypeface::isThemePlaceholder(std::u16string_view family) {
    // The names are ASCII, and no other character lower-cases to a lone ASCII letter of them.
    std::u16string lower = asciiLower(family);
    return lower.empty() || lower == u"calibri" || lower == u"arial" || lower == u"carlito";
}

std::u16string OfficeTypeface::paintFamily(std::optional<std::u16string_view> family, std::u16string_view text) {
    bool rtl = isRtlText(text);
    // Arial with Hebrew text falls through to the Arabic face, while Georgia with the same text is
    // kept. With no family, or an empty one, direction alone decides.
    if (family && !family->empty() && !(rtl && isThemePlaceholder(*family))) return std::u16string(*family);
    return rtl ? u"Noto Naskh Arabic" : u"Calibri";
}

const std::u16string& OfficeTypeface::familyForRun(const WmlRunProps& runProps, char32_t codePoint) {
    // The result refers into runProps, so it must not outlive it.
    return isRtlCodePoint(codePoint) ? runProps.csFont : runProps.asciiFont;
}

} // namespace kivo
