/*
 * Checks where text is cut into grapheme clusters, with offsets counted in UTF-16 units rather
 * than code points. One test compares a table of short texts with their expected ranges; the other
 * two check properties of a mixed text and of a very long run of regional indicators. bounds
 * reduces the segmenter's result to plain pairs, so that a table row can be compared in one step.
 */
#include "office_engine/text/grapheme_clusters.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using kivo::GraphemeClusters;

namespace {

// The pairs are half-open ranges, start included and end not. A flag is two surrogate pairs, so it
// gives {0, 4}.
std::vector<std::pair<int, int>> bounds(std::u16string_view text) {
    std::vector<std::pair<int, int>> out;
    for (const auto& c : GraphemeClusters::segment(text)) out.emplace_back(c.start, c.end);
    return out;
}

// Lone surrogates cannot be written as literals.
const std::u16string kLowSurrogate(1, char16_t(0xDC00));
const std::u16string kHighSurrogate(1, char16_t(0xD800));

} // namespace

TEST(GraphemeClusters, SegmentsTheEdgeCases) {
    using B = std::vector<std::pair<int, int>>;
    struct Case {
        const char* name;
        std::u16string text;
        B clusters;
    } cases[] = {
        {"empty", u"", {}},
        {"e with acute", u"e\u0301", {{0, 2}}},
        {"two letters", u"ab", {{0, 1}, {1, 2}}},
        {"cr lf", u"\r\n", {{0, 2}}},
        {"lf cr", u"\n\r", {{0, 1}, {1, 2}}},
        {"tab stands alone", u"a\tb", {{0, 1}, {1, 2}, {2, 3}}},
        {"control does not take a mark", u"\t\u0301", {{0, 1}, {1, 2}}},
        {"hangul jamo l v t", u"\u1100\u1161\u11A8", {{0, 3}}},
        {"hangul lv then t", u"\uAC00\u11A8", {{0, 2}}},
        {"hangul lvt then t", u"\uAC01\u11A8", {{0, 2}}},
        {"hangul lvt then v", u"\uAC01\u1161", {{0, 1}, {1, 2}}},
        {"flag", u"\U0001F1E8\U0001F1F3", {{0, 4}}},
        {"three regional indicators", u"\U0001F1E8\U0001F1F3\U0001F1FA", {{0, 4}, {4, 6}}},
        {"four regional indicators", u"\U0001F1E8\U0001F1F3\U0001F1FA\U0001F1F8", {{0, 4}, {4, 8}}},
        {"family", u"\U0001F468\u200D\U0001F469", {{0, 5}}},
        {"sun zwj cyclone", u"\u2600\u200D\U0001F300", {{0, 4}}},
        {"letter zwj man", u"a\u200D\U0001F468", {{0, 4}}},
        {"heart with variation selector", u"\u2764\uFE0F", {{0, 2}}},
        {"devanagari spacing mark", u"\u0915\u093F", {{0, 2}}},
        {"skin tone modifier", u"\U0001F44D\U0001F3FD", {{0, 4}}},
        {"skin tone alone", u"\U0001F3FD", {{0, 2}}},
        {"lone low surrogate", kLowSurrogate + u"a", {{0, 1}, {1, 2}}},
        {"lone low surrogate with mark", kLowSurrogate + u"\u0301", {{0, 2}}},
        {"lone high surrogate at end", u"a" + kHighSurrogate, {{0, 1}, {1, 2}}},
        {"arabic with marks", u"\u0628\u064E\u0651\u0627", {{0, 3}, {3, 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bounds(c.text), c.clusters);
    }
}

TEST(GraphemeClusters, CoversTheTextWithoutGaps) {
    // Puts cases like the table's back to back, so that cuts must also fall between unlike
    // neighbours, such as an unpaired regional indicator and the Hangul syllable after it.
    std::u16string text =
        u"a\u0301\r\n\U0001F1E8\U0001F1F3\U0001F1FA\uAC00\u11A8" + kLowSurrogate + u"x\u200D\U0001F468 ";
    auto clusters = GraphemeClusters::segment(text);
    // front() and back() below need at least one cluster.
    ASSERT_FALSE(clusters.empty());
    EXPECT_EQ(clusters.front().start, 0);
    // Equality rules out both a gap and an overlap between neighbours.
    for (size_t i = 1; i < clusters.size(); ++i) EXPECT_EQ(clusters[i].start, clusters[i - 1].end);
    EXPECT_EQ(clusters.back().end, int(text.size()));
}

TEST(GraphemeClusters, LongRegionalIndicatorRunPairsFromItsStart) {
    // Pairing is counted as the text is walked, so a run of any length costs one pass.
    std::u16string text;
    for (int i = 0; i < 100001; ++i) text += u"\U0001F1E6";
    auto clusters = GraphemeClusters::segment(text);
    // 100001 indicators form 50000 pairs of 4 units and leave one of 2 units, which makes 50001
    // clusters.
    ASSERT_EQ(clusters.size(), 50001u);
    EXPECT_EQ(clusters[0].end, 4);
    EXPECT_EQ(clusters.back().end - clusters.back().start, 2);
}
