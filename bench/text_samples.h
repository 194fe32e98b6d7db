#pragma once

// Deterministic sample texts for the text-service benchmarks.
#include <random>
#include <string>
#include <vector>

namespace bench {

// Words of Latin, Arabic (letters, marks, Arabic-Indic digits) and digits with spaces and
// punctuation, until the text holds `units` UTF-16 code units.
inline std::u16string mixedArabicLatin(size_t units, unsigned seed = 7) {
    const std::vector<std::u16string> words = {
        u"the", u"quick", u"brown", u"fox", u"jumps", u"over", u"document", u"layout", u"engine",
        u"\u0645\u0631\u062D\u0628\u0627", u"\u0643\u062A\u0627\u0628", u"\u0627\u0644\u0639\u0631\u0628\u064A\u0629",
        u"\u0633\u064E\u0644\u0627\u0645", u"\u0645\u062F\u064A\u0646\u0629", u"\u0644\u063A\u0629",
        u"2024", u"3.14", u"\u0661\u0662\u0663", u"10%", u"-5", u"$20",
    };
    const std::vector<std::u16string> gaps = {u" ", u" ", u" ", u", ", u". ", u": ", u" - "};
    std::mt19937 rng(seed);
    std::u16string text;
    text.reserve(units + 32);
    while (text.size() < units) {
        text += words[rng() % words.size()];
        text += gaps[rng() % gaps.size()];
    }
    text.resize(units);
    return text;
}

// Text for cluster segmentation: Latin with combining accents, CJK, Hangul, Arabic with marks,
// emoji sequences (ZWJ families, skin tones, flags) and line ends.
inline std::u16string clusterSample(size_t units, unsigned seed = 11) {
    const std::vector<std::u16string> pieces = {
        u"Hello world, ", u"caf\u00E9 na\u0131\u0308ve e\u0301te\u0301 ", u"\u6587\u5B57\u5904\u7406\u3002",
        u"\uD55C\uAD6D\uC5B4 ", u"\u1100\u1161\u11A8 ", u"\u0628\u064E\u0644\u0651 ", u"\U0001F468\u200D\U0001F469\u200D\U0001F467 ",
        u"\U0001F44D\U0001F3FD ", u"\U0001F1E8\U0001F1F3\U0001F1EB\U0001F1F7 ", u"\u2764\uFE0F ", u"\r\n",
        u"\u0915\u093F\u0924\u093E\u092C ",
    };
    std::mt19937 rng(seed);
    std::u16string text;
    text.reserve(units + 64);
    while (text.size() < units) text += pieces[rng() % pieces.size()];
    text.resize(units);
    // Do not end inside a surrogate pair.
    if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) text.back() = u' ';
    return text;
}

// A paragraph of `words` Latin words of 2 to 10 letters separated by single spaces.
inline std::u16string paragraphOfWords(size_t words, unsigned seed = 3) {
    std::mt19937 rng(seed);
    std::u16string text;
    text.reserve(words * 7);
    for (size_t w = 0; w < words; ++w) {
        if (w) text += u' ';
        size_t len = 2 + rng() % 9;
        for (size_t i = 0; i < len; ++i) text += char16_t(u'a' + rng() % 26);
    }
    return text;
}

} // namespace bench
