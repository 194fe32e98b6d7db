/*
 * Checks what a formula editor needs while text is typed: which cell references the text holds and
 * where, which function name stands at the caret, and which documented functions match a query.
 * Positions are zero-based offsets into the whole text, the leading "=" and spaces included, with
 * the end exclusive. The last test guards the table that the search draws on.
 */
#include "office_engine/sheet/formula/formula_function_guide.h"
#include "office_engine/sheet/formula/formula_ref_scanner.h"

#include "tests/office_engine/sheet/sheet_test_text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace kivo::sheet;
using kivo::sheet::testing::narrow;

namespace {

// Keeps the order of the results, so the comparisons below check ranking as well as content.
std::vector<std::string> names(const std::vector<const FormulaFnDoc*>& docs) {
    std::vector<std::string> out;
    for (const auto* d : docs) out.push_back(narrow(d->name));
    return out;
}

} // namespace

TEST(FormulaRefScanner, SpansAndKeys) {
    auto spans = FormulaRefScanner::scan(u"=SUM(A1:B2, Sheet2!C3)");
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].start, 5);
    EXPECT_EQ(spans[0].end, 10);
    EXPECT_FALSE(spans[0].sheet);
    // The key is the sheet name, "!", then column,row of both corners counted from zero; without a
    // sheet the name part is empty.
    EXPECT_EQ(spans[0].colorKey(), u"!0,0:1,1");
    EXPECT_EQ(spans[1].start, 12);
    EXPECT_EQ(spans[1].end, 21);
    EXPECT_EQ(spans[1].sheet, u"Sheet2");
    EXPECT_EQ(spans[1].colorKey(), u"sheet2!2,2:2,2");

    // LOG10 could be a cell in column LOG, but the parenthesis after it makes it a function name.
    spans = FormulaRefScanner::scan(u"=LOG10(A1)");
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].range, SmlRange({0, 0}, {0, 0}));

    // A doubled quote inside a quoted sheet name stands for one quote. The prefix belongs to B2
    // alone, and B3:A1 is reordered to its top-left and bottom-right corners, giving 0,0:1,2.
    spans = FormulaRefScanner::scan(u"  ='My ''Q'' Sheet'!B2+B3:A1");
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].sheet, u"My 'Q' Sheet");
    EXPECT_EQ(spans[0].start, 3);
    EXPECT_EQ(spans[1].colorKey(), u"!0,0:1,2");
    // Sheets that differ only in case share a key.
    EXPECT_EQ(FormulaRefScanner::scan(u"=stra\u00DFe!A1")[0].colorKey(),
              FormulaRefScanner::scan(u"=STRASSE!A1")[0].colorKey());

    // Without a leading "=" nothing is scanned. The malformed number 1.2.3 suppresses even the A1
    // after it, and ABCD has more letters than a column can.
    for (const char16_t* none : {u"SUM(A1)", u"=\"A1\"", u"=1.2.3+A1", u"=ABCD1", u""}) {
        SCOPED_TRACE(narrow(none));
        EXPECT_TRUE(FormulaRefScanner::scan(none).empty());
    }
}

TEST(FormulaFunctionGuide, QueryAtCaret) {
    auto q = FormulaFunctionGuide::queryAt(u"=SU", 3);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->start, 1);
    EXPECT_EQ(q->end, 3);
    EXPECT_EQ(q->text, u"SU");
    // The dot is part of the name, so the query runs from offset 4 to the caret.
    q = FormulaFunctionGuide::queryAt(u"=A1+stdev.s", 11);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->text, u"stdev.s");
    // No query arises where the word reads as a cell (A1, LOG10) or a number, where "=" is
    // missing, or where the caret is before the "=", past the end of the text or just after a
    // parenthesis.
    struct Case {
        const char16_t* text;
        int32_t caret;
    } none[] = {{u"=A1", 3}, {u"=LOG10", 6}, {u"=1.5", 4}, {u"SU", 2}, {u"=SU", 0}, {u"=SU", 4}, {u"=SU(", 4}};
    for (const auto& c : none) {
        SCOPED_TRACE(narrow(c.text));
        EXPECT_FALSE(FormulaFunctionGuide::queryAt(c.text, c.caret));
    }
}

TEST(FormulaFunctionGuide, SearchOrder) {
    // Shorter names come first, and names of equal length are in alphabetical order: SUMIF, SUMSQ,
    // then SUMIFS.
    EXPECT_EQ(names(FormulaFunctionGuide::search(u"su")),
              (std::vector<std::string>{"SUM", "SUMIF", "SUMSQ", "SUMIFS", "SUBSTITUTE", "SUMPRODUCT"}));
    // The query is trimmed, and a function can be found by a word that its name does not contain.
    EXPECT_EQ(names(FormulaFunctionGuide::search(u" dollar ")), (std::vector<std::string>{"FIXED"}));
    EXPECT_EQ(names(FormulaFunctionGuide::search(u"SUM")).front(), "SUM");
    EXPECT_EQ(names(FormulaFunctionGuide::search(u"c")),
              (std::vector<std::string>{"CELL", "CHAR", "CODE", "CLEAN", "COUNT", "CHOOSE", "COLUMN", "COUNTA",
                                        "CEILING", "COLUMNS", "COUNTIF", "COUNTIFS"}));
    EXPECT_TRUE(FormulaFunctionGuide::search(u"").empty());
    EXPECT_EQ(names(FormulaFunctionGuide::search(u"stdev.s")), (std::vector<std::string>{"STDEV"}));
}

// The table holds each documented function once, in the form the editor shows.
TEST(FormulaFunctionGuide, TableShape) {
    const auto& docs = FormulaFunctionGuide::docs();
    EXPECT_EQ(docs.size(), 123u);
    std::set<std::u16string> seen;
    // Indexed by the category's integer value, so the values must stay within 0 to 7; a further
    // category needs another slot here.
    int perCategory[8] = {};
    for (const auto& d : docs) {
        SCOPED_TRACE(narrow(d.name));
        EXPECT_TRUE(seen.insert(d.name).second);
        EXPECT_EQ(d.signature.substr(0, d.name.size() + 1), d.name + u"(");
        EXPECT_EQ(d.example.substr(0, d.name.size() + 2), u"=" + d.name + u"(");
        EXPECT_FALSE(d.english.empty());
        EXPECT_FALSE(d.arabic.empty());
        ++perCategory[int(d.category)];
    }
    // These counts add up to the 123 above, so adding a function means changing both the total and
    // its category.
    EXPECT_EQ(std::vector<int>(perCategory, perCategory + 8), (std::vector<int>{30, 17, 11, 27, 12, 12, 10, 4}));
}
