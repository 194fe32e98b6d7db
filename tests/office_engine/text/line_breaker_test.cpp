/*
 * Checks where text is broken into lines, and how the glyphs of each line are shaped, ordered,
 * placed and measured. Tests of whole texts mostly go through breakSimple, whose made-up metrics
 * let widths be worked out by hand, and compare the lines as strings. The tests near the end skip
 * the text and hand advances and flags straight to knuthPlassBreaks. Two of them take
 * literalBreaks, a slow but direct form of the same optimisation, as the reference, and the two
 * results must be equal break for break.
 */
#include "office_engine/text/knuth_plass.h"
#include "office_engine/text/line_breaker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

using kivo::BrokenLine;
using kivo::LineBreaker;
using kivo::ShapedGlyph;

namespace {

// A font where every character is 10 wide and a space 5, with a glyph for everything.
int identityGlyph(char32_t cp) {
    return int(cp);
}
// Only U+0020 is narrow: a tab or an ideographic space is 10 wide, like a letter.
double simpleAdvance(char32_t cp) {
    return cp == 0x20 ? 5 : 10;
}

// The base is the paragraph's direction: tests pass 0 for left to right and 1 for right to left.
std::vector<BrokenLine> breakSimple(std::u16string_view text, double maxWidth, std::optional<int> base = 0) {
    return LineBreaker::breakLines(text, base, identityGlyph, simpleAdvance, maxWidth);
}

// Reads the glyphs in the order they are drawn, with the code points they have after shaping and
// mirroring, so right-to-left text comes out reversed. The cast keeps 16 bits, so this suits texts
// within the basic plane.
std::u16string lineText(const BrokenLine& line) {
    std::u16string s;
    for (const auto& g : line.glyphs) s += char16_t(g.codePoint);
    return s;
}

std::vector<std::u16string> lineTexts(const std::vector<BrokenLine>& lines) {
    std::vector<std::u16string> out;
    for (const auto& l : lines) out.push_back(lineText(l));
    return out;
}

// The optimisation exactly as first described: every earlier candidate against every later one.
std::vector<int> literalBreaks(const std::vector<double>& adv, const std::vector<uint8_t>& flags, double maxWidth) {
    using namespace kivo::detail;
    const size_t n = adv.size();
    // P[i] is the width of all glyphs before i, so any stretch is one subtraction: advances 10,
    // 10, 5 give 0, 10, 20, 25.
    std::vector<double> P(n + 1, 0);
    for (size_t i = 0; i < n; ++i) P[i + 1] = P[i] + adv[i];
    // Candidates are glyph indexes where a line may start or end. The list begins with 0 and ends
    // with n, and the end is added only when the last glyph has not already put it there.
    std::vector<size_t> C{0};
    for (size_t i = 0; i < n; ++i)
        if (flags[i] & kBreakAfter) C.push_back(i + 1);
    if (C.back() != n) C.push_back(n);
    const size_t m = C.size();
    const double inf = std::numeric_limits<double>::infinity();
    // cost[k] is the least cost of setting the text up to C[k], and prev[k] is the candidate where
    // the last of those lines starts.
    std::vector<double> cost(m, inf);
    std::vector<size_t> prev(m, 0);
    cost[0] = 0;
    for (size_t k = 1; k < m; ++k) {
        bool last = k + 1 == m;
        for (size_t j = 0; j < k; ++j) {
            // Spaces at the end of a line count neither towards its width nor as places to
            // stretch, so t moves back over them.
            size_t from = C[j], to = C[k], t = to;
            while (t > from && (flags[t - 1] & kStretchSpace)) --t;
            // With exact finite sums this equals P[t] - P[from]. The two forms part when P[to] is
            // NaN or infinite and P[t] is not.
            double w = (P[to] - P[from]) - (P[to] - P[t]);
            // A line may exceed the limit by one unit. The final line is never ruled out here,
            // however wide; it only pays for the excess below.
            if (w > maxWidth + 1 && !last) continue;
            int s = 0;
            for (size_t i = from; i < t; ++i) s += (flags[i] & kStretchSpace) ? 1 : 0;
            double bad;
            if (w > maxWidth)
                bad = (w - maxWidth) * 4 + 20;
            else if (last)
                bad = 0;
            else {
                double slack = maxWidth - w;
                // For "aa bb" at 55 the width is 45 with one space, so the slack of 10 gives 10 /
                // 3. As 10 is more than 6 for each space, another 10 / 3 is added. max keeps a
                // line without spaces from dividing by zero.
                bad = slack / (3.0 * std::max(s, 1));
                if (s > 0 && slack / s > 6) bad += (slack / s) / 3;
            }
            double d = cost[j] + 100.0 * (bad * bad) + 10.0;
            // The strict comparison keeps the earliest start among equal costs, and
            // knuthPlassBreaks must settle ties the same way to give the same list. A NaN cost
            // never wins.
            if (d < cost[k]) {
                cost[k] = d;
                prev[k] = j;
            }
        }
        // No start gave a finite cost, as with a word wider than the limit. The piece since the
        // previous candidate then becomes a line by itself, so the later candidates still have a
        // cost to build on.
        if (cost[k] == inf) {
            cost[k] = cost[k - 1] + 10000;
            prev[k] = k - 1;
        }
    }
    std::vector<int> breaks;
    // Follows prev from the end back to candidate 0. Each prev is smaller than its k, so the walk
    // ends, and the reversed list runs from 0 to n.
    for (size_t k = m - 1;; k = prev[k]) {
        breaks.push_back(int(C[k]));
        if (k == 0) break;
    }
    return {breaks.rbegin(), breaks.rend()};
}

} // namespace

TEST(LineBreaker, HardBreaksAndEmptyLines) {
    struct Case {
        const char* name;
        std::u16string text;
        std::vector<std::u16string> lines;
    } cases[] = {
        {"empty text", u"", {u""}},
        {"only zero-width spaces", u"\u200B\u200B", {}},
        {"letter lf letter", u"a\nb", {u"a", u"b"}},
        {"cr lf is one break", u"a\r\nb", {u"a", u"b"}},
        {"lf cr are two", u"a\n\rb", {u"a", u"", u"b"}},
        {"trailing lf adds no line", u"a\n", {u"a"}},
        {"lf alone", u"\n", {u""}},
        {"two lf between letters", u"a\n\nb", {u"a", u"", u"b"}},
        {"cr alone between letters", u"a\rb", {u"a", u"b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // At 1000 none of these texts is wide enough to wrap, so the lines come from the
        // line-break characters alone.
        EXPECT_EQ(lineTexts(breakSimple(c.text, 1000)), c.lines);
    }
    auto empty = breakSimple(u"", 100);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].width, 0);
    EXPECT_EQ(empty[0].extraPerSpace, 0);
}

TEST(LineBreaker, WrapsAtSpacesAndMeasuresLines) {
    struct Case {
        const char* name;
        std::u16string text;
        double maxWidth;
        std::vector<std::u16string> lines;
        std::vector<double> widths;
        // "aa bb" is 45 wide on its own; at a limit of 55 the slack is 10, and the table expects a
        // width of 55 with an extra of 10 / 3. Last lines are not stretched, so their extra is 0.
        std::vector<double> extras;
    } cases[] = {
        {"trailing spaces dropped", u"ab  ", 100, {u"ab"}, {20}, {0}},
        {"trailing tab kept", u"ab\t", 100, {u"ab\t"}, {30}, {0}},
        {"two words, one per line", u"abcd efgh", 45, {u"abcd", u"efgh"}, {40, 40}, {0, 0}},
        {"word wider than the line", u"abcdefgh", 30, {u"abcdefgh"}, {80}, {0}},
        {"latin run without spaces stays whole", u"abcdefghij", 35, {u"abcdefghij"}, {100}, {0}},
        {"justification share", u"aa bb cc", 55, {u"aa bb", u"cc"}, {55, 20}, {10.0 / 3, 0}},
        {"hyphen is an opportunity", u"abc-def", 45, {u"abc-", u"def"}, {40, 30}, {0, 0}},
        {"no-break space is not", u"abc\u00A0def", 45, {u"abc\u00A0def"}, {70}, {0}},
        {"one unit of tolerance", u"aaaa bb", 46, {u"aaaa", u"bb"}, {40, 20}, {0, 0}},
        {"justified line", u"aaaa a cc", 66, {u"aaaa a", u"cc"}, {66, 20}, {11.0 / 3, 0}},
        {"a line may overflow by one", u"aaaaaaaaa b", 89, {u"aaaaaaaaa", u"b"}, {90, 10}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto lines = breakSimple(c.text, c.maxWidth);
        EXPECT_EQ(lineTexts(lines), c.lines);
        std::vector<double> widths, extras;
        for (const auto& l : lines) {
            widths.push_back(l.width);
            extras.push_back(l.extraPerSpace);
        }
        // Doubles are compared exactly, which is why the shares in the table are written as
        // divisions and not as rounded decimals.
        EXPECT_EQ(widths, c.widths);
        EXPECT_EQ(extras, c.extras);
    }
}

TEST(LineBreaker, ZeroWidthSpaceIsABreakOpportunity) {
    // It takes no glyph of its own, so the glyph before it carries the opportunity.
    EXPECT_EQ(lineTexts(breakSimple(u"abc\u200Bdef", 35)), (std::vector<std::u16string>{u"abc", u"def"}));
    // The word joiner leaves no glyph either, but it gives no opportunity, so the run stays whole
    // at 60 wide.
    EXPECT_EQ(lineTexts(breakSimple(u"abc\u2060def", 35)), (std::vector<std::u16string>{u"abcdef"}));
}

TEST(LineBreaker, WrapsChineseJapaneseAndKoreanWithoutSpaces) {
    const std::u16string sentence = u"我们今天去北京开会，然后回来。";
    auto lines = breakSimple(sentence, 50);
    // Fifteen characters of 10 each fill three lines of exactly 50.
    EXPECT_EQ(lineTexts(lines), (std::vector<std::u16string>{u"我们今天去", u"北京开会，", u"然后回来。"}));
    for (const auto& l : lines) {
        ASSERT_FALSE(l.glyphs.empty());
        EXPECT_NE(l.glyphs.front().codePoint, U'，');
        EXPECT_NE(l.glyphs.front().codePoint, U'。');
    }
    // In the last row the first line is 20 wide once its trailing ideographic space is dropped;
    // with the space it would be 30, past the limit of 25.
    struct Case {
        const char* name;
        std::u16string text;
        double maxWidth;
        std::vector<std::u16string> lines;
    } cases[] = {
        // The closing mark goes with the word before it, even when that makes a line narrower.
        {"closing punctuation never starts a line", u"一二三四。五", 40, {u"一二三", u"四。五"}},
        {"opening bracket never ends a line", u"一二三「四五」", 40, {u"一二三", u"「四五」"}},
        {"ascii closing kin", u"一二三四!五", 40, {u"一二三", u"四!五"}},
        {"kana", u"ひらがなカタカナ", 40, {u"ひらがな", u"カタカナ"}},
        {"hangul syllables", u"한국어문장입니다", 40, {u"한국어문", u"장입니다"}},
        {"ideographic space is a space", u"一二　三四", 25, {u"一二", u"三四"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lineTexts(breakSimple(c.text, c.maxWidth)), c.lines);
    }
}

// At a width of one character every opportunity ends a line, so the lines show exactly where the
// text may break. Small kana and the prolonged sound mark stay with the syllable before them.
TEST(LineBreaker, JapaneseNeverBreaksBeforeSmallKanaOrTheProlongedSoundMark) {
    struct Case {
        const char* name;
        std::u16string text;
        std::vector<std::u16string> lines;
    } cases[] = {
        {"small hiragana", u"きょう", {u"きょ", u"う"}},
        {"prolonged sound mark", u"ター", {u"ター"}},
        {"brackets and kana", u"「東京」です", {u"「東", u"京」", u"で", u"す"}},
        {"ideographs with both inside",
         u"東京ーラーメンとキャッシュ",
         {u"東", u"京ー", u"ラー", u"メ", u"ン", u"と", u"キャッ", u"シュ"}},
        {"every small hiragana",
         u"あぁいぃうぅえぇおぉかっやゃゆゅよょわゎかゕけゖ",
         {u"あぁ", u"いぃ", u"うぅ", u"えぇ", u"おぉ", u"かっ", u"やゃ", u"ゆゅ", u"よょ", u"わゎ", u"かゕ", u"けゖ"}},
        {"every small katakana",
         u"アァイィウゥエェオォカッヤャユュヨョワヮカヵケヶ",
         {u"アァ", u"イィ", u"ウゥ", u"エェ", u"オォ", u"カッ", u"ヤャ", u"ユュ", u"ヨョ", u"ワヮ", u"カヵ", u"ケヶ"}},
        {"small katakana for ainu", u"トㇰカㇿ", {u"トㇰ", u"カㇿ"}},
        {"half-width forms", u"ｶｯﾄｰｷｬ", {u"ｶｯ", u"ﾄｰ", u"ｷｬ"}},
        {"full-size kana still break", u"つやよ", {u"つ", u"や", u"よ"}},
        {"a space still breaks before a small kana", u"あ ょ", {u"あ", u"ょ"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A group without an opportunity inside comes out whole even when it is wider than the
        // limit: キャッ is 30 wide at a limit of 10.
        EXPECT_EQ(lineTexts(breakSimple(c.text, 10)), c.lines);
    }
}

TEST(LineBreaker, ShapesReordersAndMirrorsRightToLeftText) {
    // Lam-alef then beh, right to left: the ligature at the lam, an empty glyph at the alef, and
    // the clusters in visual order.
    auto lines = breakSimple(u"\u0644\u0627\u0628", 1000, 1);
    ASSERT_EQ(lines.size(), 1u);
    const auto& g = lines[0].glyphs;
    ASSERT_EQ(g.size(), 3u);
    // Beh is last in the source and so leftmost here. It has its isolated form because alef does
    // not join the letter after it.
    EXPECT_EQ(g[0].codePoint, 0xFE8Fu);
    EXPECT_EQ(g[1].codePoint, 0u);
    EXPECT_EQ(g[1].sourceIndex, 1);
    EXPECT_EQ(g[1].advance, 0);
    EXPECT_EQ(g[1].glyph, 0);
    EXPECT_EQ(g[2].codePoint, 0xFEFBu);
    EXPECT_EQ(g[2].sourceIndex, 0);
    // The ligature and the beh take 10 each; the empty glyph adds nothing.
    EXPECT_EQ(lines[0].width, 20);

    // A bracket on a right-to-left level is drawn as its mirror.
    auto mirrored = breakSimple(u"\u05D0(\u05D1", 1000, 1);
    EXPECT_EQ(lineTexts(mirrored), (std::vector<std::u16string>{u"\u05D1)\u05D0"}));
    // Mirroring changes the code point and the glyph but not the source index, which still names
    // the bracket at offset 1.
    EXPECT_EQ(mirrored[0].glyphs[1].sourceIndex, 1);
    EXPECT_EQ(mirrored[0].glyphs[1].glyph, int(U')'));

    // Mixed directions: the Hebrew word reads right to left inside a left-to-right line.
    EXPECT_EQ(lineTexts(breakSimple(u"ab \u05D0\u05D1 cd", 1000, 0)),
              (std::vector<std::u16string>{u"ab \u05D1\u05D0 cd"}));
}

TEST(LineBreaker, PlacesMarksOverTheirBase) {
    // Beh, fatha, beh right to left: the fatha has no advance, sits half a letter back, and
    // stays after its base when the clusters are reversed.
    auto lines = breakSimple(u"\u0628\u064E\u0628", 1000, 1);
    ASSERT_EQ(lines.size(), 1u);
    const auto& g = lines[0].glyphs;
    ASSERT_EQ(g.size(), 3u);
    // The mark does not interrupt joining, so the second beh is final and the first initial, as if
    // they were adjacent.
    EXPECT_EQ(g[0].codePoint, 0xFE90u);
    EXPECT_EQ(g[1].codePoint, 0xFE91u);
    EXPECT_EQ(g[2].codePoint, 0x064Eu);
    EXPECT_EQ(g[2].advance, 0);
    EXPECT_EQ(g[2].dx, -5);
    EXPECT_EQ(g[2].dy, 0);
    EXPECT_EQ(lines[0].width, 20);
    // Marks outside the shaper's transparent set take no space either.
    auto devanagari = breakSimple(u"\u0915\u0901", 1000);
    // simpleAdvance would give this mark 10, so the zero shows that the breaker overrides the
    // font's advance for marks.
    EXPECT_EQ(devanagari[0].glyphs[1].advance, 0);
    EXPECT_EQ(devanagari[0].width, 10);
    auto arabicSign = breakSimple(u"\u0628\u0610", 1000);
    EXPECT_EQ(arabicSign[0].width, 10);
}

TEST(LineBreaker, FallsBackToTheBaseLetterWithoutAPresentationGlyph) {
    // Glyph 0 means that the font lacks the character. Every presentation form is refused here, so
    // both letters must fall back to U+0628 instead of their joined shapes.
    auto noPresentationForms = [](char32_t cp) { return cp >= 0xFE70 && cp <= 0xFEFF ? 0 : int(cp); };
    auto lines = LineBreaker::breakLines(u"\u0628\u0628", 1, noPresentationForms, simpleAdvance, 1000);
    ASSERT_EQ(lines[0].glyphs.size(), 2u);
    EXPECT_EQ(lines[0].glyphs[0].codePoint, 0x0628u);
    EXPECT_EQ(lines[0].glyphs[0].glyph, 0x0628);
    // A glyph with no advance gets the width of a space.
    auto zeroAdvance = [](char32_t cp) { return cp == 'z' ? 0.0 : cp == 0x20 ? 4.0 : 10.0; };
    auto z = LineBreaker::breakLines(u"z", 0, identityGlyph, zeroAdvance, 1000);
    EXPECT_EQ(z[0].glyphs[0].advance, 4);
}

// The break choice equals the full pairwise comparison on random pieces: widths that are exact
// in binary, runs of spaces, zero-width glyphs, narrow, wide and non-finite line widths.
TEST(LineBreaker, BreakChoiceEqualsTheFullComparison) {
    using namespace kivo::detail;
    // The fixed seed gives the same pieces on each run, so an iteration number in a failure
    // message can be reproduced.
    std::mt19937 rng(77);
    const double widths[] = {0, 0.5, 1, 2.25, 3, 7, 12};
    // At -3 literalBreaks rules out every line but the final one, since widths are at least 0 and
    // the limit plus one is -2. Its fallback then sets the cost of the earlier candidates.
    const double maxWidths[] = {
        0, 1, 5, 9.5, 20, 33, 64, 250, 1e6, -3, std::numeric_limits<double>::infinity(), std::nan("")};
    int compared = 0;
    for (int iter = 0; iter < 4000; ++iter) {
        size_t n = 1 + rng() % 200;
        std::vector<double> adv(n);
        std::vector<uint8_t> flags(n);
        // The bias is 0 to 3, so between one glyph in eight and one in two is a space.
        int spaceBias = int(rng() % 4);
        for (size_t i = 0; i < n; ++i) {
            bool space = int(rng() % 8) < spaceBias + 1;
            // Spaces draw from the three narrowest widths, 0, 0.5 and 1, and other glyphs from all
            // seven.
            adv[i] = space ? widths[rng() % 3] : widths[rng() % 7];
            // A space both stretches and allows a break; about one in six of the other glyphs
            // allows a break without stretching.
            flags[i] = (space ? kStretchSpace : 0) | ((space || rng() % 6 == 0) ? kBreakAfter : 0);
        }
        flags[n - 1] |= kBreakAfter;
        double maxWidth = maxWidths[rng() % std::size(maxWidths)];
        ASSERT_EQ(knuthPlassBreaks(adv, flags, maxWidth), literalBreaks(adv, flags, maxWidth))
            << "iteration " << iter << " maxWidth " << maxWidth;
        ++compared;
    }
    EXPECT_EQ(compared, 4000);
}

TEST(LineBreaker, WideLinesOverManyOpportunitiesStayCheap) {
    // Every glyph is an opportunity and a whole line holds all of them: the pairwise comparison
    // would take 10^10 steps here.
    using namespace kivo::detail;
    const size_t n = 200000;
    std::vector<double> adv(n, 1);
    std::vector<uint8_t> flags(n, kBreakAfter);
    // Every second glyph also stretches, so the search has to deal with spaces at line ends and
    // inside lines.
    for (size_t i = 0; i < n; i += 2) flags[i] |= kStretchSpace;
    auto breaks = knuthPlassBreaks(adv, flags, 1e9);
    EXPECT_EQ(breaks.front(), 0);
    EXPECT_EQ(breaks.back(), int(n));
    // With no widths at all every line fits at 100 too, so again no earlier start can be dropped
    // for being too wide.
    std::vector<double> zero(n, 0);
    auto zeroBreaks = knuthPlassBreaks(zero, flags, 100);
    EXPECT_EQ(zeroBreaks.back(), int(n));
}

TEST(LineBreaker, NonFiniteAdvancesFallBackToTheFullComparison) {
    using namespace kivo::detail;
    // The -2 makes the prefix sums fall (0, 3, 1, 6, 10), and the NaN spoils every sum after it. A
    // line therefore no longer grows steadily as its start moves back, and a shortcut that relies
    // on this could choose other breaks.
    std::vector<double> adv = {3, -2, 5, 4, std::nan(""), 2, 6};
    std::vector<uint8_t> flags = {kBreakAfter, kBreakAfter, kStretchSpace | kBreakAfter, 0, kBreakAfter,
                                  0,           kBreakAfter};
    // literalBreaks gives {0, 7} at all three widths: the whole piece measures NaN, which passes
    // both limit checks, and as a last line it costs only 10.
    for (double w : {5.0, 10.0, 100.0}) EXPECT_EQ(knuthPlassBreaks(adv, flags, w), literalBreaks(adv, flags, w));
}
