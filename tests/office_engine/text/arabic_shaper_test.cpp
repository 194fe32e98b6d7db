#include "office_engine/text/arabic_shaper.h"

#include <gtest/gtest.h>

#include <unicode/ushape.h>

#include <string>
#include <vector>

using kivo::ArabicShaper;
using kivo::ShapedChar;

namespace {

std::vector<char32_t> codePoints(std::u16string_view text) {
    std::vector<char32_t> out;
    for (const auto& c : ArabicShaper::shape(text)) out.push_back(c.codePoint);
    return out;
}

// ICU's contextual shaping of a logical-order text, one output unit per input unit.
std::u16string icuShape(const std::u16string& text, uint32_t lamAlef = U_SHAPE_LAMALEF_NEAR) {
    std::u16string out(text.size() + 8, u'\0');
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = u_shapeArabic(reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()),
                              reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                              U_SHAPE_LETTERS_SHAPE | U_SHAPE_TEXT_DIRECTION_LOGICAL | lamAlef, &err);
    EXPECT_TRUE(U_SUCCESS(err)) << u_errorName(err);
    out.resize(size_t(n));
    return out;
}

} // namespace

TEST(ArabicShaper, ShapesTheEdgeCases) {
    struct Case {
        const char* name;
        std::u16string text;
        std::vector<ShapedChar> out;
    } cases[] = {
        {"empty", u"", {}},
        {"initial medial final", u"\u0628\u064A\u062A", {{0xFE91, 1, 0}, {0xFEF4, 1, 1}, {0xFE96, 1, 2}}},
        {"lam alef", u"\u0644\u0627", {{0xFEFB, 1, 0}, {0, 0, 1}}},
        {"lam alef after a joining letter", u"\u0628\u0644\u0627", {{0xFE91, 1, 0}, {0xFEFC, 1, 1}, {0, 0, 2}}},
        {"lam alef with madda, hamza above, hamza below",
         u"\u0644\u0622 \u0644\u0623 \u0644\u0625",
         {{0xFEF5, 1, 0}, {0, 0, 1}, {0x20, 1, 2}, {0xFEF7, 1, 3}, {0, 0, 4}, {0x20, 1, 5}, {0xFEF9, 1, 6}, {0, 0, 7}}},
        {"lam fatha alef", u"\u0644\u064E\u0627", {{0xFEFB, 1, 0}, {0x064E, 0, 1}, {0, 0, 2}}},
        {"lam waw is no ligature", u"\u0644\u0624", {{0xFEDF, 1, 0}, {0xFE86, 1, 1}}},
        {"zwj after a letter", u"\u0628\u200D", {{0xFE91, 1, 0}, {0x200D, 0, 1}}},
        {"zwnj between letters", u"\u0628\u200C\u0628", {{0xFE8F, 1, 0}, {0x200C, 0, 1}, {0xFE8F, 1, 2}}},
        {"letter before hamza joins it", u"\u0628\u0621", {{0xFE91, 1, 0}, {0xFE80, 1, 1}}},
        {"hamza between letters", u"\u0628\u0621\u0628", {{0xFE91, 1, 0}, {0xFE80, 1, 1}, {0xFE90, 1, 2}}},
        {"right-joining letter ends a join", u"\u0628\u0627\u0628", {{0xFE91, 1, 0}, {0xFE8E, 1, 1}, {0xFE8F, 1, 2}}},
        {"marks are transparent", u"\u0628\u064E\u0628", {{0xFE91, 1, 0}, {0x064E, 0, 1}, {0xFE90, 1, 2}}},
        {"latin and digits pass", u"a1", {{'a', 1, 0}, {'1', 1, 1}}},
        {"supplementary character", u"\U0001F600\u0628", {{0x1F600, 1, 0}, {0xFE8F, 1, 2}}},
        // Alef maksura has no initial or medial presentation form, so it cannot join the letter
        // after it: a beh there stays unjoined rather than reaching for an absent stroke.
        {"alef maksura joins only before", u"\u0628\u0649\u0628", {{0xFE91, 1, 0}, {0xFEF0, 1, 1}, {0xFE8F, 1, 2}}},
        {"tatweel joins without a form of its own",
         u"\u0628\u0640\u0628",
         {{0xFE91, 1, 0}, {0x0640, 1, 1}, {0xFE90, 1, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ArabicShaper::shape(c.text), c.out);
    }
}

TEST(ArabicShaper, EveryCodePointHasOneEntryAtItsOffset) {
    std::u16string text = u"\u0644\u064E\u0651\u0627 \U0001D400\u0628\u0644\u0622\u0670x";
    auto shaped = ArabicShaper::shape(text);
    std::vector<int> offsets;
    for (const auto& c : shaped) offsets.push_back(c.sourceIndex);
    EXPECT_EQ(offsets, (std::vector<int>{0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11}));
}

TEST(ArabicShaper, NominalOfReversesThePresentationTable) {
    EXPECT_EQ(ArabicShaper::nominalOf(0xFE92), char32_t(0x0628));
    EXPECT_EQ(ArabicShaper::nominalOf(0xFE80), char32_t(0x0621));
    EXPECT_EQ(ArabicShaper::nominalOf(0xFE8E), char32_t(0x0627));
    EXPECT_EQ(ArabicShaper::nominalOf(0xFEF4), char32_t(0x064A));
    EXPECT_FALSE(ArabicShaper::nominalOf(0x0628));
    EXPECT_FALSE(ArabicShaper::nominalOf(0xFEFB));
    EXPECT_FALSE(ArabicShaper::nominalOf(0xFE7F));
}

// U+0622–U+064A alone, before, between and after beh: the form chosen equals ICU's. U+0621 is
// left out on purpose: here it counts as dual-joining for its neighbours, while ICU treats it
// as non-joining (see the next test). ICU's joining data also predates U+063B–U+063F, which the
// Unicode data makes dual-joining like this engine does; they have no presentation forms of
// their own, so only the beh beside them differs.
TEST(ArabicShaper, MatchesIcuInAllFourContexts) {
    const char16_t beh = u'\u0628';
    int compared = 0;
    for (char16_t letter = u'\u0622'; letter <= u'\u064A'; ++letter) {
        struct Context {
            const char* name;
            std::u16string text;
            size_t at;
        } contexts[] = {
            {"isolated", std::u16string(1, letter), 0},
            {"initial", std::u16string{letter, beh}, 0},
            {"medial", std::u16string{beh, letter, beh}, 1},
            {"final", std::u16string{beh, letter}, 1},
        };
        for (const auto& ctx : contexts) {
            SCOPED_TRACE(::testing::Message() << std::hex << int(letter) << " " << ctx.name);
            auto ours = codePoints(ctx.text);
            auto icu = icuShape(ctx.text);
            ASSERT_EQ(ours.size(), icu.size());
            EXPECT_EQ(ours[ctx.at], char32_t(icu[ctx.at]));
            if (letter < u'\u063B' || letter > u'\u063F') {
                EXPECT_EQ(ours, std::vector<char32_t>(icu.begin(), icu.end()));
            }
            ++compared;
        }
    }
    EXPECT_EQ(compared, 4 * (0x064A - 0x0622 + 1));
    // The lam-alef ligatures agree as well; ICU, asked to shrink the text, drops the alef where
    // this engine keeps an empty entry.
    for (char16_t alef : {u'\u0622', u'\u0623', u'\u0625', u'\u0627'}) {
        for (std::u16string prefix : {u"", u"\u0628"}) {
            for (std::u16string suffix : {u"", u"\u0628", u" "}) {
                std::u16string text = prefix + u'\u0644' + alef + suffix;
                SCOPED_TRACE(::testing::Message() << std::hex << int(alef) << " " << prefix.size() << suffix.size());
                auto icu = icuShape(text, U_SHAPE_LAMALEF_RESIZE);
                std::vector<char32_t> ours;
                for (char32_t c : codePoints(text))
                    if (c != 0) ours.push_back(c);
                EXPECT_EQ(ours, std::vector<char32_t>(icu.begin(), icu.end()));
            }
        }
    }
}

TEST(ArabicShaper, HamzaRuleDiffersFromIcu) {
    // Beh before hamza: initial here, isolated in ICU.
    auto ours = codePoints(u"\u0628\u0621");
    auto icu = icuShape(u"\u0628\u0621");
    EXPECT_EQ(ours[0], char32_t(0xFE91));
    EXPECT_EQ(icu[0], u'\uFE8F');
}
