/*
 * Checks the way between A1 texts and zero-based column and row numbers, and how ranges and merges
 * treat corners given in any order. Parsing is tried on narrow and wide text, refusals must quote
 * the offending text, and writing is checked both alone and by a round trip through parse.
 */
#include "office_engine/base/engine_exception.h"
#include "office_engine/sheet/model/sml_cell_ref.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kivo::sheet;

TEST(SmlCellRef, ParsesA1Text) {
    // Letters count in base 26 with A as 1: XFD is 24 * 676 + 6 * 26 + 4 = 16384, less one gives
    // column 16383. Parsing does not hold the result to the sheet: A0 yields row -1 and XFE1 a
    // column past XFD.
    struct Case {
        const char* text;
        int32_t col, row;
    } cases[] = {
        {"$b$7", 1, 6}, {"AA1", 26, 0}, {"A0", 0, -1},      {"XFD1048576", 16383, 1048575}, {"zz1", 701, 0},
        {"A$3", 0, 2},  {"$C4", 2, 3},  {"XFE1", 16384, 0}, {"A1048576", 0, 1048575},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto ref = SmlCellRef::parse(std::string_view(c.text));
        EXPECT_EQ(ref, SmlCellRef(c.col, c.row));
        std::u16string wide(c.text, c.text + std::char_traits<char>::length(c.text));
        EXPECT_EQ(SmlCellRef::parse(wide), ref);
    }
}

// Three letters and row numbers up to one past the last row parse; longer runs are refused before
// any arithmetic, so no text overflows.
TEST(SmlCellRef, RejectsWhatIsNoReference) {
    for (const char* text : {"1A", "A1:B2", "", "$", "A", "7", "$$A1", "A$$1", "A1 ", " A1", "ABCD1", "A1048577",
                             "A99999999999999999999", "AAAAAAAAAAAAAAAA1", "A-1", "Ä1"}) {
        SCOPED_TRACE(text);
        try {
            SmlCellRef::parse(std::string_view(text));
            // FAIL records the failure and returns, so the catch below does not swallow it.
            FAIL() << "parsed";
        } catch (const kivo::FormatException& e) {
            EXPECT_EQ(e.toString(), std::string("FormatException: Invalid A1 reference: ") + text);
        }
    }
}

TEST(SmlCellRef, WritesA1Text) {
    EXPECT_EQ(SmlCellRef(16383, 1048575).a1(), "XFD1048576");
    EXPECT_EQ(SmlCellRef(701, 0).a1(), "ZZ1");
    EXPECT_EQ(SmlCellRef(27, 11).a1(), "AB12");
    EXPECT_EQ(SmlCellRef(0, 0).a1(), "A1");
    EXPECT_EQ(columnLetters(-1), "");
    // The columns sit where the number of letters changes: 25 and 26 are Z and AA, 701 and 702 are
    // ZZ and AAA.
    for (int32_t col : {0, 25, 26, 701, 702, 16383})
        EXPECT_EQ(SmlCellRef::parse(SmlCellRef(col, 4).a1()), SmlCellRef(col, 4));
}

TEST(SmlRange, ParsesAndWalksRowMajor) {
    auto single = SmlRange::parse(std::string_view("C3"));
    EXPECT_EQ(single.start, SmlCellRef(2, 2));
    EXPECT_EQ(single.end, SmlCellRef(2, 2));

    // The corners come in reverse; minCol, maxRow and the walk work on the sorted block.
    auto range = SmlRange::parse(std::u16string_view(u"B5:A1"));
    EXPECT_EQ(range.minCol(), 0);
    EXPECT_EQ(range.maxRow(), 4);
    std::vector<std::string> walked;
    for (SmlCellRef ref : range.cells()) walked.push_back(ref.a1());
    EXPECT_EQ(walked, (std::vector<std::string>{"A1", "B1", "A2", "B2", "A3", "B3", "A4", "B4", "A5", "B5"}));
    EXPECT_TRUE(range.contains(1, 4));
    EXPECT_FALSE(range.contains(2, 0));

    try {
        SmlRange::parse(std::string_view("A1:1B"));
        FAIL() << "parsed";
    } catch (const kivo::FormatException& e) {
        // Only the half that fails to parse is named, not the whole range text.
        EXPECT_STREQ(e.what(), "Invalid A1 reference: 1B");
    }
}

TEST(SmlMerge, NormalisesAndComparesWithRanges) {
    SmlMerge m{3, 4, 1, 2};
    EXPECT_EQ(m.copy(), (SmlMerge{1, 2, 3, 4}));
    EXPECT_EQ(m.copy().origin(), SmlCellRef(1, 2));
    EXPECT_TRUE(m.copy().equalsRange(SmlRange::parse(std::string_view("D5:B3"))));
    // The merge itself still has its corners reversed, and equalsRange compares them as stored, so
    // only the sorted copy matches.
    EXPECT_FALSE(m.equalsRange(SmlRange::parse(std::string_view("B3:D5"))));
}
