/*
 * Pins down the small character and byte helpers: ASCII case and digit classes, white space sets,
 * UTF-16 building, decimal integers and byte order loads. The cases lean on the borders, such as
 * characters just outside a class, bytes above 0x7F, positions past the end and lone surrogates.
 * Each test stands alone and shares no state with the others.
 */
#include "office_engine/base/ascii_text.h"
#include "office_engine/base/number_text.h"
#include "office_engine/base/text_trim.h"
#include "office_engine/base/utf16_text.h"
#include "office_engine/io/byte_order.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace kivo;

TEST(AsciiText, CaseTouchesOnlyAsciiLetters) {
    EXPECT_EQ(asciiLower(std::u16string_view(u"ÀbC-Z[@ÿ")), u"Àbc-z[@ÿ");
    EXPECT_EQ(asciiUpper(std::u16string_view(u"àBc-z{`")), u"àBC-Z{`");
    EXPECT_EQ(asciiLower(std::string_view("Content.XML")), "content.xml");
    // A char above 0x7F is negative where char is signed, so it must not slip into a letter range.
    EXPECT_EQ(asciiLower(char(0xC0)), char(0xC0));
    struct Case {
        std::u16string_view a;
        std::string_view b;
        bool equal;
    } cases[] = {
        {u"TRUE", "true", true}, {u"tRuE", "TRUE", true}, {u"true ", "true", false},
        {u"", "", true},         {u"\u0130", "i", false}, {u"\u212A", "k", false}, // no Unicode folding
    };
    // Each pair is compared twice, against the bytes and against the same text widened to UTF-16,
    // so both overloads must agree.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.b));
        EXPECT_EQ(equalsIgnoringAsciiCase(c.a, c.b), c.equal);
        EXPECT_EQ(equalsIgnoringAsciiCase(c.a, ascii16(c.b)), c.equal);
    }
    // Bytes above 0x7F compare as themselves on both sides.
    EXPECT_TRUE(equalsIgnoringAsciiCase(std::string_view("\xC3\xA9X"), std::string_view("\xC3\xA9x")));
    EXPECT_TRUE(matchesIgnoringAsciiCase(u"xx hyperlink", 3, u"HYPERLINK"));
    // One character short of the pattern, so the match must fail without reading past the end.
    EXPECT_FALSE(matchesIgnoringAsciiCase(u"xx hyperlin", 3, u"HYPERLINK"));
    // A start beyond the text fails even for an empty pattern.
    EXPECT_FALSE(matchesIgnoringAsciiCase(u"ab", 5, u""));
}

TEST(AsciiText, ClassesAndDigits) {
    EXPECT_EQ(hexDigitValue(u'7'), 7);
    EXPECT_EQ(hexDigitValue('f'), 15);
    EXPECT_EQ(hexDigitValue(U'B'), 11);
    EXPECT_EQ(hexDigitValue('g'), -1);
    EXPECT_EQ(hexDigitValue(char(0xB0)), -1);
    EXPECT_TRUE(isAsciiWordChar(u'_'));
    EXPECT_FALSE(isAsciiWordChar(u'-'));
    EXPECT_FALSE(isAsciiLetter(u'\u00E9'));
    EXPECT_TRUE(isXmlSpace(u'\r'));
    EXPECT_FALSE(isXmlSpace(u'\u00A0'));
}

TEST(TextTrim, WhiteSpaceSets) {
    // U+0085 separates the two sets: trimming removes it, but it is no pattern space.
    EXPECT_TRUE(isTrimSpace(0x85));
    EXPECT_FALSE(isPatternSpace(0x85));
    for (char16_t c : {u' ', u'\t', u'\u00A0', u'\u2007', u'\u3000', u'\uFEFF'}) {
        EXPECT_TRUE(isTrimSpace(c));
        EXPECT_TRUE(isPatternSpace(c));
    }
    EXPECT_FALSE(isTrimSpace(u'\u200B'));
    EXPECT_EQ(trimView16(u"\uFEFF a b\u3000"), u"a b");
    EXPECT_EQ(trim16(u"   "), u"");
}

TEST(Utf16Text, AppendsCodePoints) {
    std::u16string out;
    for (char32_t cp : {U'A', U'\u00E9', U'\U0001F600', char32_t(0xDC00), U'\U0010FFFF'}) appendUtf16(out, cp);
    // A lone surrogate goes through unchanged. It cannot be written as an escape in a literal, so
    // it is added as a char16_t.
    EXPECT_EQ(out, std::u16string(u"A\u00E9\U0001F600") + char16_t(0xDC00) + u"\U0010FFFF");
    // A and é take one unit each, so the pair sits at 2 and 3.
    EXPECT_EQ(combineSurrogates(out[2], out[3]), U'\U0001F600');
    EXPECT_TRUE(isHighSurrogate(out[2]));
    EXPECT_TRUE(isLowSurrogate(out[3]));
}

TEST(NumberText, DecimalOnlyIntegers) {
    EXPECT_EQ(parseIntegerText(u" 0x1F "), 31);
    EXPECT_FALSE(parseIntegerText(u"0x1F", IntegerSyntax::decimal));
    // A leading zero does not mean octal.
    EXPECT_EQ(parseIntegerText(u"-042", IntegerSyntax::decimal), -42);
    EXPECT_EQ(parseIntegerText("-9223372036854775808", IntegerSyntax::decimal), INT64_MIN);
    EXPECT_FALSE(parseIntegerText("9223372036854775808", IntegerSyntax::decimal));
}

// The last byte has its high bit set, so a load that sign-extends would be caught.
TEST(ByteOrder, ReadsBothOrders) {
    const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
    EXPECT_EQ(loadU16le(bytes), 0x0201);
    EXPECT_EQ(loadU32le(bytes), 0x04030201u);
    EXPECT_EQ(loadU64le(bytes), 0x8807060504030201ull);
    EXPECT_EQ(loadU16be(bytes + 6), 0x0788);
    EXPECT_EQ(loadU32be(bytes + 1), 0x02030405u);
}
