/*
 * Checks how OfficeTypeface chooses a font family from text and run properties. The first test
 * fixes which code points count as right-to-left, the second how the text and the requested family
 * together give the family to paint with, and the third how a run's own fonts are picked for one
 * code point. Inputs are built locally, so the tests share no state.
 */
#include "office_engine/word/office_typeface.h"

#include "office_engine/base/utf8_text.h"
#include "office_engine/word/wml_run_props.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

// One matching character after Latin letters is enough, so the scan cannot stop at the first
// letter. Range ends are probed from both sides: U+FDCF is true, U+FDD0 and U+FDEF are false,
// U+FDF0 is true again.
TEST(OfficeTypeface, IsRtlText) {
    const struct {
        std::u16string text;
        bool rtl;
    } cases[] = {
        {u"", false},
        {u"abc\u0627", true}, // Latin then one Arabic letter
        {u"\u05D0", true},    // Hebrew
        {u"\u08FF", true},    // end of the first block
        {u"\u0900", false},   // Devanagari, just past it
        {u"\uFB1D", true},    // Hebrew presentation form
        {u"\uFDFF", true},
        {u"\uFE70", true}, // Arabic presentation forms B
        {u"\uFEFC", true},
        {u"\uFEFF", false}, // byte-order mark: no script
        {u"\uFEFFHello", false},
        {u"\uFDD0", false}, // noncharacters inside the presentation forms
        {u"\uFDEF", false},
        {u"\uFDF0", true},
        {u"\uFDCF", true},
        {u"\U00010900", false},                       // a surrogate pair is one supplementary code point
        {std::u16string(1, char16_t(0xD802)), false}, // a lone surrogate counts on its own
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf16ToUtf8(c.text));
        EXPECT_EQ(OfficeTypeface::isRtlText(c.text), c.rtl);
    }
}

TEST(OfficeTypeface, PaintFamily) {
    const struct {
        // Absent and empty are separate rows with equal results: Calibri for Hello, Noto Naskh
        // Arabic for U+0627.
        std::optional<std::u16string> family;
        std::u16string text;
        std::u16string expected;
    } cases[] = {
        {u"Times New Roman", u"\u0645\u0631\u062D\u0628\u0627", u"Times New Roman"},
        {u"Calibri", u"\u0645\u0631\u062D\u0628\u0627", u"Noto Naskh Arabic"},
        {u"ARIAL", u"\u05E9\u05DC\u05D5\u05DD", u"Noto Naskh Arabic"},
        {u"Carlito", u"\u0627", u"Noto Naskh Arabic"},
        {std::nullopt, u"Hello", u"Calibri"},
        {u"", u"Hello", u"Calibri"},
        {u"", u"\u0627", u"Noto Naskh Arabic"},
        {std::nullopt, u"\u0627", u"Noto Naskh Arabic"},
        {u"Calibri", u"Hello", u"Calibri"},
        {u"Arial", u"\uFEFFHello", u"Arial"},
    };
    for (const auto& c : cases) {
        // "(none)" keeps an absent family apart from an empty one in the trace; the call below
        // gets the untouched optional.
        SCOPED_TRACE(utf16ToUtf8(c.family.value_or(u"(none)")) + " / " + utf16ToUtf8(c.text));
        EXPECT_EQ(OfficeTypeface::paintFamily(c.family, c.text), c.expected);
    }
}

TEST(OfficeTypeface, PlaceholdersAndRunFamilies) {
    EXPECT_TRUE(OfficeTypeface::isThemePlaceholder(u"Carlito"));
    EXPECT_TRUE(OfficeTypeface::isThemePlaceholder(u""));
    EXPECT_FALSE(OfficeTypeface::isThemePlaceholder(u"Liberation Sans"));
    EXPECT_FALSE(OfficeTypeface::isThemePlaceholder(u"Calibri Light"));

    WmlRunProps props;
    props.asciiFont = u"Cambria";
    props.csFont = u"Amiri";
    // The code point picks the font: U+0627 takes csFont, U+0041 takes asciiFont, and U+FEFF also
    // takes asciiFont, in line with its false row in IsRtlText.
    EXPECT_EQ(OfficeTypeface::familyForRun(props, 0x0627), u"Amiri");
    EXPECT_EQ(OfficeTypeface::familyForRun(props, 0x0041), u"Cambria");
    EXPECT_EQ(OfficeTypeface::familyForRun(props, 0xFEFF), u"Cambria");
}

} // namespace
} // namespace kivo
