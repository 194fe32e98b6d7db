/*
 * Checks data validation from a single rule up to a whole sheet. A table runs typed texts through
 * accepts, a second test splits list formulas into items and asks validateInput about cells
 * covered by no, one or two rules, and a third compares the date rule with a regular expression
 * over many generated texts.
 */
#include "office_engine/sheet/model/sml_analysis.h"
#include "tests/office_engine/sheet/sheet_test_text.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>

using namespace kivo::sheet;
using kivo::sheet::testing::narrow;

TEST(DataValidation, RulesAcceptOrReject) {
    struct RuleCase {
        SmlValidationKind kind;
        const char16_t* formula1;
        bool allowBlank;
        const char16_t* text;
        bool accepted;
    };
    using K = SmlValidationKind;
    // For whole, decimal and textLength, formula1 acts as a lower bound that is itself accepted: 9
    // fails against 10, while 10 and 11 pass. An empty bound on a decimal rule lets even NaN
    // through. List items match without regard to case but only in full, so "green" passes and
    // "Gre" does not, and the Arabic comma divides items like the plain one.
    const RuleCase cases[] = {
        {K::whole, u"10", false, u"9", false},
        {K::whole, u"10", false, u"9.5", false},
        {K::whole, u"10", false, u"10", true},
        {K::whole, u"10", false, u"+11", true},
        {K::whole, u"10", false, u" 12 ", true},
        {K::whole, u"10", false, u"0x1F", false},
        {K::whole, u"10", false, u"", false},
        {K::whole, u"10", true, u"", true},
        {K::whole, u"10", false, u" ", false},
        {K::decimal, u"1.5", false, u"1.49", false},
        {K::decimal, u"1.5", false, u" 2e0 ", true},
        {K::decimal, u"", false, u"NaN", true},
        {K::list, u"Red, Green\u060C Blue", false, u"green", true},
        {K::list, u"Red, Green\u060C Blue", false, u"Gre", false},
        {K::list, u"Red, Green\u060C Blue", false, u"BLUE", true},
        {K::textLength, u"3", false, u"ab", false},
        {K::textLength, u"3", false, u"abc", true},
        {K::date, u"", false, u"2026-09-05", true},
        {K::date, u"", false, u"20260905T1030", true},
        {K::date, u"", false, u"2026-09-05T10:30:00.5+02:00", true},
        {K::date, u"", false, u"5/9/2026", false},
        {K::date, u"", false, u"2026-9-5", false},
        {K::custom, u"", false, u"anything", true},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(narrow(c.text));
        // accepts is given only the text and no cell, so a default range will do.
        SmlDataValidation rule{SmlRange(), c.kind, c.formula1, c.allowBlank};
        EXPECT_EQ(rule.accepts(c.text), c.accepted);
    }
}

TEST(DataValidation, ListItemsAndCoveringRules) {
    SmlDataValidation list{SmlRange(), SmlValidationKind::list, u" Red ,,Green\u060C Blue ", false};
    // Blanks around items are trimmed and the empty item between the two commas is dropped,
    // leaving three.
    EXPECT_EQ(list.listItems(), (std::vector<std::u16string>{u"Red", u"Green", u"Blue"}));
    // As packages store a typed list: one quoted text, a quote inside it doubled.
    SmlDataValidation quoted{SmlRange(), SmlValidationKind::list, u" \"yes, no,say \"\"hi\"\"\" ", false};
    EXPECT_EQ(quoted.listItems(), (std::vector<std::u16string>{u"yes", u"no", u"say \"hi\""}));
    EXPECT_TRUE(quoted.accepts(u"Yes"));
    // The outer quotes belong to the stored form and not to the first item, so typing one does not
    // match.
    EXPECT_FALSE(quoted.accepts(u"\"yes"));
    SmlDataValidation whole{SmlRange(), SmlValidationKind::whole, u"1", false};
    // Only a list rule has items; the "1" of a whole rule is not taken for one.
    EXPECT_TRUE(whole.listItems().empty());

    SmlWorksheet sheet(u"S", 1);
    // Positions are column, then row, from zero: this rule covers A1:D4 and the next one only B2,
    // so B2 falls under both.
    sheet.validations.push_back({SmlRange({0, 0}, {3, 3}), SmlValidationKind::whole, u"10", false});
    sheet.validations.push_back({SmlRange({1, 1}, {1, 1}), SmlValidationKind::textLength, u"3", false});
    const std::u16string message = u"This value does not match the data validation restrictions.";
    EXPECT_EQ(sheet.validations[0].accepts(u"12"), true);
    EXPECT_EQ(SmlAnalysis::validateInput(sheet, {0, 0}, u"12"), std::nullopt);
    // 12 satisfies the minimum of 10 but has two characters where three are needed; 120 below
    // satisfies both.
    EXPECT_EQ(SmlAnalysis::validateInput(sheet, {1, 1}, u"12"), message) << "both covering rules must accept";
    EXPECT_EQ(SmlAnalysis::validateInput(sheet, {1, 1}, u"120"), std::nullopt);
    EXPECT_EQ(SmlAnalysis::validateInput(sheet, {0, 0}, u"9"), message);
    // No rule covers J10, so the same text that A1 refuses passes there.
    EXPECT_EQ(SmlAnalysis::validateInput(sheet, {9, 9}, u"9"), std::nullopt);
}

// The date rule's scanner against the pattern it implements, written as a regular expression here
// (the engine itself uses none), over texts glued from date-like pieces.
TEST(DataValidation, DateScannerAgreesWithItsPattern) {
    // The pattern looks at digits, not at the calendar, so 2026-30-30 counts as a date. Its year
    // takes up to six digits but gives some back when needed: in 20260905 it ends up with 2026 so
    // that 09 and 05 remain, and the scanner has to find the same split.
    const std::regex pattern(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)");
    const char* pieces[] = {"2026", "20260", "202609", "-", "+", "09", "5",   "05",    " ",   "T", ":",
                            "30",   ".",     ",",      "5", "Z", "z",  "+02", "-0530", ":00", "x", ""};
    // The fixed seed and the plain modulo make each run test the same texts, so a failure can be
    // repeated.
    std::mt19937 random(7);
    SmlDataValidation rule{SmlRange(), SmlValidationKind::date, u"", false};
    size_t accepted = 0;
    for (int i = 0; i < 200000; ++i) {
        std::string text;
        const int count = 1 + int(random() % 9);
        for (int k = 0; k < count; ++k) text += pieces[random() % std::size(pieces)];
        const std::u16string wide(text.begin(), text.end());
        const bool expected = std::regex_match(text, pattern);
        accepted += expected;
        ASSERT_EQ(rule.accepts(wide), expected) << text;
    }
    // Guards against an empty success: if hardly any text matched, agreement would only show that
    // both sides refuse nonsense.
    EXPECT_GT(accepted, 1000u);
}
