#include "office_engine/text/uax9_bidi.h"

#include <gtest/gtest.h>

#include <unicode/ubidi.h>

#include <numeric>
#include <random>
#include <string>
#include <vector>

using kivo::BidiClass;
using kivo::Uax9Bidi;

namespace {

std::vector<int> levelsOf(std::u16string_view text, std::optional<int> base = std::nullopt) {
    auto p = Uax9Bidi::reorder(text, base);
    return {p.levels.begin(), p.levels.end()};
}

// Levels ICU gives the same paragraph, one per UTF-16 unit.
std::vector<int> icuLevels(std::u16string_view text, UBiDiLevel paraLevel) {
    UErrorCode err = U_ZERO_ERROR;
    UBiDi* bidi = ubidi_open();
    ubidi_setPara(bidi, reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()), paraLevel, nullptr, &err);
    EXPECT_TRUE(U_SUCCESS(err)) << u_errorName(err);
    const UBiDiLevel* levels = ubidi_getLevels(bidi, &err);
    std::vector<int> out(levels, levels + text.size());
    ubidi_close(bidi);
    return out;
}

std::string hex(std::u16string_view text) {
    std::string s;
    char buf[8];
    for (char16_t u : text) {
        snprintf(buf, sizeof buf, "%04X ", unsigned(u));
        s += buf;
    }
    return s;
}

} // namespace

TEST(Uax9Bidi, ClassifiesByTheTableAndLettersOfOtherScriptsAsLeftToRight) {
    struct Case {
        char32_t cp;
        BidiClass cls;
    } cases[] = {
        {0x000A, BidiClass::b},
        {0x2029, BidiClass::b},
        {0x0009, BidiClass::s},
        {0x001F, BidiClass::s},
        {0x0020, BidiClass::ws},
        {0x3000, BidiClass::ws},
        {0x202A, BidiClass::lre},
        {0x202E, BidiClass::rlo},
        {0x2068, BidiClass::fsi},
        {0x2069, BidiClass::pdi},
        {0x0301, BidiClass::nsm},
        {0x064E, BidiClass::nsm},
        {0x06D6, BidiClass::nsm},
        {0x0661, BidiClass::an},
        {0x06F1, BidiClass::en},
        {0x060C, BidiClass::cs},
        {0x066B, BidiClass::cs},
        {0x0628, BidiClass::al},
        {0x0750, BidiClass::al},
        {0xFEFB, BidiClass::al},
        {0x05D0, BidiClass::r},
        {0x07C0, BidiClass::r},
        {0x0035, BidiClass::en},
        {0x002B, BidiClass::es},
        {0x0025, BidiClass::et},
        {0x20AC, BidiClass::et},
        {0x002F, BidiClass::cs},
        {0x0041, BidiClass::l},
        {0x00E9, BidiClass::l},
        {0x0021, BidiClass::on},
        {0x0028, BidiClass::on},
        {0x2264, BidiClass::on},
        // Letters of scripts the table leaves out are strong left-to-right, not neutral.
        {0x03B1, BidiClass::l},
        {0x0416, BidiClass::l},
        {0x4E2D, BidiClass::l},
        {0x3042, BidiClass::l},
        {0xAC00, BidiClass::l},
        {0x0915, BidiClass::l},
        {0x20000, BidiClass::l},
        {0x1D400, BidiClass::l},
        // Letters inside right-to-left blocks that the table leaves out, and digits of other
        // scripts, stay neutral.
        {0xFB1D, BidiClass::on},
        {0x0710, BidiClass::on},
        {0x0966, BidiClass::on},
        {0x1F600, BidiClass::on},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << uint32_t(c.cp));
        EXPECT_EQ(Uax9Bidi::classify(c.cp), c.cls);
    }
    EXPECT_EQ(kivo::to_string(BidiClass::nsm), "BidiClass.nsm");
}

TEST(Uax9Bidi, TheTableOfTheBasicPlaneHoldsWhatTheRulesSay) {
    // The table is written range by range; every code point must get the class the rules give it.
    int differing = 0;
    char32_t first = 0;
    for (char32_t cp = 0; cp < 0x10000; ++cp) {
        if (Uax9Bidi::classify(cp) == Uax9Bidi::classifyByRulesForTest(cp)) continue;
        if (!differing++) first = cp;
    }
    EXPECT_EQ(differing, 0) << "first at U+" << std::hex << uint32_t(first);
}

TEST(Uax9Bidi, ResolvesLevelsOfTheEdgeCases) {
    struct Case {
        const char* name;
        std::u16string text;
        std::optional<int> base;
        std::vector<int> levels;
    } cases[] = {
        {"empty", u"", std::nullopt, {}},
        {"no strong character", u"1 + !", std::nullopt, {0, 0, 0, 0, 0}},
        {"latin with base 1", u"abc", 1, {2, 2, 2}},
        {"latin without base", u"abc", std::nullopt, {0, 0, 0}},
        {"leading digits of a ltr paragraph read left to right", u"12 ab", std::nullopt, {0, 0, 0, 0, 0}},
        {"leading digits of a rtl paragraph stay numbers", u"12 \u05D0", std::nullopt, {2, 2, 1, 1}},
        {"arabic then arabic-indic digits", u"\u0628 \u0661\u0662", std::nullopt, {1, 1, 2, 2}},
        {"cyrillic in rtl paragraph", u"\u05D0 \u0416\u0416 \u05D1", std::nullopt, {1, 1, 2, 2, 1, 1}},
        {"cjk takes ltr", u"\u4E2D\u6587 abc", 1, {2, 2, 2, 2, 2, 2}},
        {"tab and spaces before it at paragraph level", u"\u05D0 \t\u05D1", 0, {1, 0, 0, 1}},
        {"paragraph separator", u"abc  \u2029\u05D0", 1, {2, 2, 2, 1, 1, 1, 1}},
        {"hebrew with european number", u"\u05D0 12", std::nullopt, {1, 1, 2, 2}},
        {"arabic turns european digits arabic", u"\u0628 12", std::nullopt, {1, 1, 2, 2}},
        {"number separators", u"\u05D0 1,5 1+", std::nullopt, {1, 1, 2, 2, 2, 1, 2, 1}},
        {"terminator after number", u"\u05D0 5%", std::nullopt, {1, 1, 2, 2}},
        {"nsm at start becomes neutral", u"\u0301a", std::nullopt, {0, 0}},
        {"nsm follows its base", u"\u05D0\u0301b", 0, {1, 1, 0}},
        {"surrogate pair is one entry", u"\U0001D400\u05D0", std::nullopt, {0, 1}},
        {"rle embedding", u"a\u202Bb\u202Cc", 0, {0, 0, 2, 1, 0}},
        {"rlo override", u"\u202Eab\u202C", 0, {0, 1, 1, 1}},
        {"lro inside rtl", u"\u05D0\u202D\u05D1\u202C", 1, {1, 1, 2, 2}},
        {"rli isolate", u"a\u2067b\u2069c", 0, {0, 0, 2, 0, 0}},
        {"fsi finds rtl", u"a\u2068\u05D0\u2069", 0, {0, 0, 1, 0}},
        {"fsi skips nested isolate", u"a\u2068\u2066\u05D0\u2069b\u2069", 0, {0, 0, 2, 5, 2, 2, 0}},
        {"pdi without isolate", u"a\u2069b", 0, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(levelsOf(c.text, c.base), c.levels);
    }
}

// Numbers before the first letter of a paragraph. Left to right they are left-to-right text, so
// the neutrals between two of them no longer resolve right to left and reverse the pair; right to
// left, and after a right-to-left letter, they stay numbers.
TEST(Uax9Bidi, NumbersBeforeAnyLetterKeepTheirOrderInLeftToRightParagraphs) {
    struct Case {
        const char* name;
        std::u16string text;
        std::optional<int> base;
        std::vector<int> levels;
        std::vector<int> order;
    } cases[] = {
        {"digit space digit", u"0 1", 0, {0, 0, 0}, {0, 1, 2}},
        {"time range", u"8:30 - 9:00 a.m.", 0, std::vector<int>(16, 0), {}},
        {"list of numbers", u"1, 2, 3", 0, std::vector<int>(7, 0), {}},
        {"bracketed digit", u"6(0)", 0, {0, 0, 0, 0}, {}},
        {"plus-minus sign", u"0\u00B10", 0, {0, 0, 0}, {}},
        {"two years before words", u"2019 2020 annual report", 0, std::vector<int>(23, 0), {}},
        {"number after hebrew in a ltr paragraph", u"\u05D0 12", 0, {1, 1, 2, 2}, {2, 3, 1, 0}},
        {"numbers after hebrew in a ltr paragraph", u"\u05D0 1, 2", 0, {1, 1, 2, 1, 1, 2}, {5, 4, 3, 2, 1, 0}},
        {"numbers inside a rtl embedding", u"\u202B1 2\u202C", 0, {0, 2, 1, 2, 1}, {0, 4, 3, 2, 1}},
        {"rtl: digit space digit", u"0 1", 1, {2, 1, 2}, {2, 1, 0}},
        {"rtl: time range",
         u"8:30 - 9:00 a.m.",
         1,
         {2, 2, 2, 2, 1, 1, 1, 2, 2, 2, 2, 1, 2, 2, 2, 1},
         {15, 12, 13, 14, 11, 7, 8, 9, 10, 6, 5, 4, 0, 1, 2, 3}},
        {"rtl: list of numbers", u"1, 2, 3", 1, {2, 1, 1, 2, 1, 1, 2}, {6, 5, 4, 3, 2, 1, 0}},
        {"rtl: bracketed digit", u"6(0)", 1, {2, 1, 2, 1}, {3, 2, 1, 0}},
        {"rtl: plus-minus sign", u"0\u00B10", 1, {2, 1, 2}, {2, 1, 0}},
        {"rtl: numbers inside a ltr embedding", u"\u202A1 2\u202C", 1, {1, 4, 3, 4, 2}, {3, 2, 1, 4, 0}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = Uax9Bidi::reorder(c.text, c.base);
        EXPECT_EQ(std::vector<int>(p.levels.begin(), p.levels.end()), c.levels);
        if (c.order.empty()) {
            c.order.resize(c.levels.size());
            std::iota(c.order.begin(), c.order.end(), 0);
        }
        EXPECT_EQ(Uax9Bidi::visualOrder(p.levels), c.order);
    }
}

TEST(Uax9Bidi, CountsEmbeddingsBeyondTheDepthLimitAsOverflow) {
    // Alternating RLE and LRE raise the level by one each: the 125th initiator reaches 125, the
    // next five would pass the limit and only count as overflow.
    std::u16string text = u"a";
    for (int i = 0; i < 130; ++i) text += (i % 2 == 0) ? u'\u202B' : u'\u202A';
    text += u'x';                                  // index 131, at level 125
    for (int i = 0; i < 5; ++i) text += u'\u202C'; // consume the five overflows
    text += u'p';                                  // still at 125
    text += u'\u202C';                             // pops the real entry of level 125
    text += u'q';                                  // at 124
    for (int i = 0; i < 124; ++i) text += u'\u202C';
    text += u'y';
    auto levels = levelsOf(text, 0);
    ASSERT_EQ(levels.size(), text.size());
    EXPECT_EQ(levels[125], 124); // the 125th initiator shows the level below it
    EXPECT_EQ(levels[127], 125); // an overflowing initiator keeps the top level
    EXPECT_EQ(levels[131], 126); // x: strong left-to-right on odd level 125
    EXPECT_EQ(levels[137], 126); // p: the overflow PDFs popped nothing
    EXPECT_EQ(levels[139], 124); // q: one real entry popped
    EXPECT_EQ(levels.back(), 0);
}

TEST(Uax9Bidi, OverflowPdfsAreConsumedBeforeRealEntriesArePopped) {
    // RLE takes the least odd level above the top: 1, 3, 5 … 125 after 63 of them; the other
    // seven overflow.
    std::u16string text;
    for (int i = 0; i < 70; ++i) text += u'\u202B';
    text += u"\u05D0"; // at level 125
    text += u'\u202C'; // consumes one of the seven overflows
    text += u"\u05D1"; // still at 125
    auto levels = levelsOf(text, 0);
    EXPECT_EQ(levels[70], 125);
    EXPECT_EQ(levels[72], 125);
    // Six more PDFs eat the rest of the overflow; the seventh pops back to 123.
    std::u16string more = text;
    for (int i = 0; i < 7; ++i) more += u'\u202C';
    more += u"\u05D2";
    EXPECT_EQ(levelsOf(more, 0).back(), 123);
    std::u16string fewer = text;
    for (int i = 0; i < 6; ++i) fewer += u'\u202C';
    fewer += u"\u05D2";
    EXPECT_EQ(levelsOf(fewer, 0).back(), 125);
}

TEST(Uax9Bidi, VisualOrderReversesByLevel) {
    struct Case {
        std::vector<uint8_t> levels;
        std::vector<int> order;
    } cases[] = {
        {{}, {}},
        {{0, 0, 0}, {0, 1, 2}},
        {{1, 1, 1}, {2, 1, 0}},
        {{0, 1, 1, 0}, {0, 2, 1, 3}},
        {{1, 2, 2, 1}, {3, 1, 2, 0}},
        {{0, 2, 2}, {0, 1, 2}},
        {{2, 2, 0}, {0, 1, 2}},
        {{1, 1, 2, 2, 1}, {4, 2, 3, 1, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Uax9Bidi::visualOrder(c.levels), c.order);
    }
}

TEST(Uax9Bidi, MirrorsBracketPairsOnly) {
    struct Case {
        char32_t in, out;
    } cases[] = {{0x28, 0x29},     {0x29, 0x28},     {0x3C, 0x3E},     {0x5B, 0x5D}, {0x7D, 0x7B},    {0xAB, 0xBB},
                 {0x203A, 0x2039}, {0x2264, 0x2265}, {0x2265, 0x2264}, {0x41, 0x41}, {0x300C, 0x300C}};
    for (const auto& c : cases) EXPECT_EQ(Uax9Bidi::mirrored(c.in), c.out);
}

TEST(Uax9Bidi, RunsFollowTheVisualOrder) {
    std::u16string text = u"ab \u05D0\u05D1 c";
    auto runs = Uax9Bidi::runs(text, Uax9Bidi::reorder(text, 0));
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].text, u"ab ");
    EXPECT_EQ(runs[0].level, 0);
    EXPECT_EQ(runs[1].text, u"\u05D0\u05D1");
    EXPECT_EQ(runs[1].level, 1);
    EXPECT_EQ(runs[1].start, 3);
    EXPECT_EQ(runs[1].end, 5);
    EXPECT_EQ(runs[2].text, u" c");
    // A surrogate pair ends its run after both units.
    std::u16string astral = u"\u05D0\U0001F600";
    auto r2 = Uax9Bidi::runs(astral, Uax9Bidi::reorder(astral));
    ASSERT_EQ(r2.size(), 1u);
    EXPECT_EQ(r2[0].end, 3);
}

TEST(Uax9Bidi, LongNeutralAndIsolateRunsStayCorrect) {
    // A long stretch of neutrals between strong characters of different directions takes the
    // paragraph direction; the resolution is linear, so this size is cheap.
    std::u16string text = u"a";
    text.append(200000, u'!');
    text += u"\u05D0";
    auto levels = Uax9Bidi::reorder(text, 0).levels;
    EXPECT_EQ(levels[1], 0);
    EXPECT_EQ(levels[100000], 0);
    EXPECT_EQ(levels.back(), 1);
    // Deeply nested first-strong isolates, each deciding by the same far-away letter.
    std::u16string nested;
    nested.append(50000, u'\u2068');
    nested += u"\u05D0";
    auto nl = Uax9Bidi::reorder(nested, 0).levels;
    EXPECT_EQ(nl.back(), 125);
}

// Generated paragraphs restricted to what the engine's reduced algorithm keeps standard: ASCII
// letters, Hebrew and Arabic letters, European, Arabic-Indic and extended digits, common
// punctuation, spaces and tabs; each paragraph ends with a non-space; no brackets, no explicit
// formatting characters, and never two European terminators in a row (see the differences
// below). The paragraphs start with a strong letter, or with a number or punctuation, where the
// direction before the first letter decides what the numbers become. Returns the number of
// comparisons made.
namespace {

int compareWithIcu(bool startWithLetter, unsigned seed) {
    const std::vector<char16_t> letters = {u'a',      u'k',      u'Z',      u'\u05D0', u'\u05E9',
                                           u'\u0627', u'\u0628', u'\u0644', u'\u064A'};
    const std::vector<char16_t> others = {u'0', u'7', u'\u0660', u'\u0665', u'\u06F3', u',', u'.', u':',
                                          u'/', u'+', u'-',      u'#',      u'$',      u'%', u'!', u'?',
                                          u'"', u';', u'*',      u'@',      u'\u060C', u' ', u' ', u'\t'};
    std::mt19937 rng(seed);
    int compared = 0;
    for (int iter = 0; iter < 20000; ++iter) {
        std::u16string text;
        text += startWithLetter ? letters[rng() % letters.size()] : others[rng() % others.size()];
        int len = 1 + int(rng() % 24);
        for (int i = 0; i < len; ++i) {
            char16_t c = (rng() % 3 == 0) ? letters[rng() % letters.size()] : others[rng() % others.size()];
            bool et = c == u'#' || c == u'$' || c == u'%';
            char16_t prev = text.back();
            if (et && (prev == u'#' || prev == u'$' || prev == u'%')) continue;
            text += c;
        }
        while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.pop_back();
        if (text.empty()) continue;
        // ICU shortcuts a paragraph with Arabic numbers but no right-to-left letter and no
        // neutral to all left-to-right, against the standard ("L AN" gives 0 2); skip those.
        bool arabicNumber = false, rtl = false, neutral = false;
        for (char16_t c : text) {
            bool an = c >= u'\u0660' && c <= u'\u0669';
            bool rtlLetter = (c >= u'\u05D0' && c <= u'\u05EA') || (c >= u'\u0621' && c <= u'\u064A');
            bool ltrLetter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
            bool en = (c >= u'0' && c <= u'9') || c == u'\u06F3';
            arabicNumber |= an;
            rtl |= rtlLetter;
            neutral |= !an && !rtlLetter && !ltrLetter && !en;
        }
        if (arabicNumber && !rtl && !neutral) continue;
        for (std::optional<int> base : {std::optional<int>(), std::optional<int>(0), std::optional<int>(1)}) {
            UBiDiLevel icuBase = base ? UBiDiLevel(*base) : UBiDiLevel(UBIDI_DEFAULT_LTR);
            auto ours = levelsOf(text, base);
            auto icu = icuLevels(text, icuBase);
            EXPECT_EQ(ours, icu) << hex(text) << " base " << (base ? *base : -1);
            if (ours != icu) return compared;
            ++compared;
        }
    }
    return compared;
}

} // namespace

TEST(Uax9Bidi, MatchesIcuLevelsOnTheStandardSubset) {
    EXPECT_GT(compareWithIcu(true, 1234), 59000);
}

TEST(Uax9Bidi, MatchesIcuLevelsWhenNumbersOrPunctuationComeFirst) {
    EXPECT_GT(compareWithIcu(false, 4321), 55000);
}

// Where the reduced algorithm differs from the full one on purpose, pinned so a change shows.
TEST(Uax9Bidi, ListsTheDeliberateDifferencesFromIcu) {
    struct Case {
        const char* why;
        std::u16string text;
        int base;
        std::vector<int> ours;
    } cases[] = {
        // Terminators are resolved one by one from the left, so only the one touching the number
        // joins it; the full algorithm turns the whole sequence into numbers.
        {"terminator sequence before a number", u"\u05D0 $$5", 1, {1, 1, 1, 2, 2}},
        // Letters of scripts outside the reduced table are strong left-to-right (the full data
        // agrees); Hebrew presentation forms stay neutral where the full data says R.
        // Letters of scripts outside the reduced table are strong left-to-right (the full data
        // agrees); Hebrew presentation forms stay neutral where the full data says R.
        {"hebrew presentation form", u"a \uFB1D", 0, {0, 0, 0}},
        // Brackets are not paired: each takes its direction from its neighbours alone.
        {"brackets resolved as plain neutrals", u"\u05D0 (a) b", 1, {1, 1, 1, 2, 2, 2, 2}},
        // Retired controls resolve like neutrals, and spaces at the end of a paragraph keep their
        // resolved level (the line breaker drops them from lines).
        {"retired control and trailing white space", u"a\u202B\u05D0 ", 0, {0, 0, 1, 1}},
        // Arabic number separators are common separators here, Arabic numbers in the full data.
        {"arabic decimal separator", u"\u0628 \u066B", 1, {1, 1, 1}},
        // Isolate initiators and PDI are retired like embedding controls: the text on both sides
        // of an isolate does not form one sequence.
        {"isolate controls resolve within their own level", u"\u05D0\u2066a\u2069\u05D1", 0, {1, 0, 2, 0, 1}},
        // Not ours: ICU takes a paragraph with Arabic numbers but no right-to-left letter and no
        // neutral as plain left-to-right; the standard (and this engine) raise the number.
        {"icu shortcut on L AN", u"k\u0665", 0, {0, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto ours = levelsOf(c.text, c.base);
        EXPECT_EQ(ours, c.ours);
        EXPECT_NE(ours, icuLevels(c.text, UBiDiLevel(c.base)));
    }
}
