/*
 * Checks that trimRt strips ASCII and Unicode white space and a trailing byte order mark from the
 * ends of a text, keeps inner spaces, and returns an empty string for blank input.
 */
#include "app/data/trim.h"

#include <gtest/gtest.h>

using namespace vudozor;

TEST(Trim, RemovesWhiteSpaceAndByteOrderMark) {
    struct Case {
        const char16_t* input;
        const char16_t* expected;
    } cases[] = {
        {u"", u""},
        {u"  a b  ", u"a b"},
        {u"\t\n\v\f\r x \u0085", u"x"},
        {u"\u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000x\uFEFF", u"x"},
        {u"\u200Bx\u200B", u"\u200Bx\u200B"}, // zero-width space is not white space
        {u"\uFEFF \uFEFF", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.input).toStdString());
        EXPECT_EQ(trimRt(QString::fromUtf16(c.input)), QString::fromUtf16(c.expected));
    }
}
