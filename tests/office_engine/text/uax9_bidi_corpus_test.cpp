// Bidirectional levels of the real paragraphs of the corpus's Word documents.
#include "office_engine/text/uax9_bidi.h"
#include "office_engine/text/utf16.h"
#include "tests/office_engine/support/docx_paragraphs.h"

#include <gtest/gtest.h>

#include <iostream>
#include <numeric>

using kivo::BidiClass;
using kivo::Uax9Bidi;

namespace {

struct Classified {
    std::vector<BidiClass> classes; // one per code point
    std::vector<size_t> offsets;    // UTF-16 offset of each code point
};

Classified classify(std::u16string_view text) {
    Classified out;
    for (size_t i = 0; i < text.size();) {
        auto d = kivo::utf16::decodeAt(text, i);
        out.classes.push_back(Uax9Bidi::classify(d.cp));
        out.offsets.push_back(i);
        i += size_t(d.length);
    }
    return out;
}

bool rightToLeftCapable(BidiClass c) {
    return c == BidiClass::r || c == BidiClass::al || c == BidiClass::an || c == BidiClass::rle ||
           c == BidiClass::rlo || c == BidiClass::rli || c == BidiClass::fsi;
}

bool isStrong(BidiClass c) {
    return c == BidiClass::l || c == BidiClass::r || c == BidiClass::al;
}

bool isExplicit(BidiClass c) {
    return c >= BidiClass::lre;
}

} // namespace

// A paragraph without any right-to-left character reads in logical order, numbers and the
// punctuation between them included. Paragraphs with right-to-left text resolve everything from
// their first letter on exactly as that part alone would: only what stands before it, where a
// leading number may be, depends on the paragraph's direction.
TEST(Uax9BidiCorpus, ParagraphsWithoutRightToLeftTextReadInLogicalOrder) {
    const auto corpus = kivo::testing::corpusDocxParagraphs();
    if (corpus.paragraphs.empty()) GTEST_SKIP() << "no corpus Word documents";

    int leftToRight = 0, leadingNumber = 0, rightToLeft = 0, rightToLeftLeadingNumber = 0;
    for (const auto& p : corpus.paragraphs) {
        SCOPED_TRACE(p.file + " #" + std::to_string(p.index));
        const Classified c = classify(p.text);
        const auto levels = Uax9Bidi::reorder(p.text).levels;
        ASSERT_EQ(levels.size(), c.classes.size());
        const size_t firstStrong =
            size_t(std::find_if(c.classes.begin(), c.classes.end(), isStrong) - c.classes.begin());
        const bool numberFirst = std::find(c.classes.begin(), c.classes.begin() + long(firstStrong), BidiClass::en) !=
                                 c.classes.begin() + long(firstStrong);

        if (std::none_of(c.classes.begin(), c.classes.end(), rightToLeftCapable)) {
            ++leftToRight;
            leadingNumber += numberFirst;
            std::vector<int> identity(levels.size());
            std::iota(identity.begin(), identity.end(), 0);
            ASSERT_EQ(Uax9Bidi::visualOrder(levels), identity);
            continue;
        }
        ++rightToLeft;
        if (firstStrong >= c.classes.size()) continue;
        if (std::any_of(c.classes.begin(), c.classes.begin() + long(firstStrong), isExplicit)) continue;
        const int level = c.classes[firstStrong] == BidiClass::l ? 0 : 1;
        rightToLeftLeadingNumber += numberFirst && level == 0;
        const auto rest = Uax9Bidi::reorder(std::u16string_view(p.text).substr(c.offsets[firstStrong]), level).levels;
        ASSERT_TRUE(std::equal(levels.begin() + long(firstStrong), levels.end(), rest.begin(), rest.end()));
    }
    std::cout << "[corpus] " << corpus.documents << " documents (" << corpus.skipped << " not read), "
              << corpus.paragraphs.size() << " paragraphs: " << leftToRight << " without right-to-left text ("
              << leadingNumber << " with a number before their first letter), " << rightToLeft << " with it ("
              << rightToLeftLeadingNumber << " left-to-right ones with a leading number)\n";
    EXPECT_GT(leftToRight, 20000);
    EXPECT_GT(rightToLeft, 0);
}
