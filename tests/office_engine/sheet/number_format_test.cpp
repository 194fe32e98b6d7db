#include "office_engine/sheet/styles/number_format.h"

#include "tests/office_engine/sheet/sheet_test_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kivo::sheet;
using kivo::sheet::testing::narrow;

namespace {

struct Case {
    SmlValue value;
    const char16_t* code;
    const char16_t* expected;
};

void expectAll(std::initializer_list<Case> cases, bool date1904 = false) {
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.code) + " of " + narrow(valueText(c.value)));
        EXPECT_EQ(narrow(applyNumberFormat(c.value, c.code, date1904)), narrow(c.expected));
        EXPECT_EQ(applyNumberFormat(c.value, c.code, date1904), c.expected);
    }
}

} // namespace

TEST(NumberFormat, NumberPatterns) {
    expectAll({
        {1234.5, u"#,##0.00", u"1,234.50"},
        {1234.5, u"0", u"1235"},
        {2.5, u"0", u"3"},
        {1.005, u"0.00", u"1.00"}, // the binary value lies below the tie
        {1234.5, u"0.0%", u"123450.0%"},
        {1234567.0, u"#,##0,", u"1,235"},
        {1234567.0, u"0.00,,", u"1234567.00"},
        {-5.0, u"#,##0;(#,##0)", u"(5)"},
        {-5.0, u"0.00", u"-5.00"},
        {-0.001, u"0.00", u"0.00"},
        {-5.0, u"0;[Red]-0", u"RED:-5"},
        {5.0, u"0;[Red]-0", u"5"},
        {0.0, u"0;-0;\"zero\"", u"zero"},
        {0.0, u"0;-0;", u"0"},
        {0.5, u"#.00", u".50"},
        {0.5, u"0.##", u"0.5"},
        {2.0, u"0.##", u"2"},
        {12.0, u"\"$\"#,##0.00", u"$12.00"},
        {12.0, u"[$\u20AC-407] #,##0", u"\u20AC 12"},
        {3.0, u"0 \"items\"", u"3 items"},
        {3.0, u"\"Total\"", u"Total"},
        {12345.0, u"0.00E+00", u"1.23E+04"},
        {-0.000123, u"0.0E+00", u"-1.2E-04"},
        {123456.0, u"##0.0E+0", u"123.5E+3"},
        {9.999, u"0.0E+0", u"1.0E+1"},
        {0.0, u"0.00E+00", u"0.00E+00"},
        {0.0, u"#.#E+0", u"0.E+0"},
        {0.0, u"??.??E-00", u"00.  E00"},
        {1.5e-142, u"0.0E+000", u"1.5E-142"},
        {4.9406564584124654e-324, u"0.00E+00", u"4.94E-324"},
        {-1.7976931348623157e308, u"0.0E+0", u"-1.8E+308"},
        {1.1, u"??.??", u" 1.1 "},
        {3.75, u"# ?/?", u"3 3/4"},
        {-0.3333, u"# ??/??", u"-  1/3 "},
        {2.0, u"# ?/?", u"2    "},
        {2.0, u"# #/#", u"2"},
        {0.6, u"?/8", u"5/8"},
        {3.75, u"#/#", u"15/4"},
        {1.999, u"# ?/?", u"2    "},
        {1234567.0, u"?,????????", u"  1,234,567"},
        {-1.5, u"?0.?", u"- 1.5"},
        {std::u16string(u"abc"), u"0.00", u"abc"},
        {std::u16string(u"12"), u"0.00", u"12.00"},
        {true, u"0.00", u"true"},
        {int64_t(1234567), u"#,##0", u"1,234,567"},
        {12345.0, u"0,0000", u"12,345"},
        {1234567.0, u"0,0000000", u"01,234,567"},
        {-1234.5, u"#,##0.0_);(#,##0.0)", u"(1,234.5)"},
        {1234.5, u"#,##0.0_);(#,##0.0)", u"1,234.5 "},
        {7.0, u"\\a 0", u"a 7"},
        {7.0, u"**0", u"7"},
        {0.25, u"0%;-0%", u"25%"},
        {5.0, u"\"a;b\"0", u"a;b5"}, // a quoted ";" does not split sections
        {-3.0, u"General;(General)", u"(3)"},
        {42.0, u"0.000000000000000000000000000000", u"42.00000000000000000000"}, // decimals capped at 20
        {1e21, u"#,##0", u"1e+21"},
        {SmlValue(), u"0.00", u""},
        {7.0, u"   ", u"7"},
    });
}

TEST(NumberFormat, General) {
    expectAll({
        {3.0, u"General", u"3"},
        {0.1, u"General", u"0.1"},
        {1e-7, u"General", u"1e-7"},
        {-0.0, u"General", u"0"},
        {1e20, u"General", u"100000000000000000000"},
        {int64_t(-9), u"@", u"-9"},
        {std::u16string(u"text"), u"General", u"text"},
        {false, u"General", u"false"},
        {std::numeric_limits<double>::infinity(), u"General", u"Infinity"},
    });
}

// Texts go through a fourth section, or a lone section that places them with "@"; other codes
// leave them as they are. A negative duration shows its length with a minus sign.
TEST(NumberFormat, TextSectionsAndNegativeDurations) {
    expectAll({
        {std::u16string(u"jello"), u";;;\"-\"@\"-\"", u"-jello-"},
        {std::u16string(u"jello"), u"0;0;0;\"hi\"", u"hi"},
        {std::u16string(u"abc"), u"\"<\"@\">\"", u"<abc>"},
        {std::u16string(u"abc"), u"0.00;@", u"abc"},
        {5.0, u"0;0;0;@", u"5"},
        {-1.5, u"[h]:mm", u"-36:00"},
        {-0.5, u"[mm]:ss", u"-720:00"},
    });
}

// Sections with conditions: the first that holds, then the next without one; General otherwise.
TEST(NumberFormat, Conditions) {
    expectAll({
        {5.0, u"[<10]0\" low\"", u"5 low"},
        {10.0, u"[<10]0\" low\"", u"10"},
        {-11.0, u"[= -10]0\" x\"", u"-11"},
        {150.0, u"[>100]0\" big\";[>10]0\" mid\";0", u"150 big"},
        {50.0, u"[>100]0\" big\";[>10]0\" mid\";0", u"50 mid"},
        {-3.0, u"[>100]0\" big\";[>10]0\" mid\";0", u"-3"},
        {5.0, u"[Red][<=5]0.0;0", u"5.0"},
    });
}

TEST(NumberFormat, DatesAndTimes) {
    expectAll({
        {45306.0, u"mm-dd-yy", u"01-15-24"},
        {45306.0, u"d-mmm-yy", u"15-Jan-24"},
        {45306.0, u"m/d/yyyy", u"1/15/2024"},
        {45306.0, u"mmmm yyyy", u"January 2024"},
        {45306.0, u"dddd, mmmmm d", u"Monday, J 15"},
        {45306.0, u"ddd dd-MMM-YY", u"Mon 15-Jan-24"},
        {1.0, u"yyyy-mm-dd", u"1899-12-31"},
        {61.0, u"yyyy-mm-dd", u"1900-03-01"},
        {45306.75, u"h:mm", u"18:00"},
        {45306.75, u"h:mm AM/PM", u"6:00 PM"},
        {45306.25, u"hh:mm:ss am/pm", u"06:00:00 AM"},
        {0.5 + 0.25 / 86400, u"[ss].00", u"43200.25"},
        {0.0, u"h:mm a/p", u"12:00 a"},
        {45306.5 + 1.0 / 1440 + 5.0 / 86400, u"h:mm:ss", u"12:01:05"},
        {45306.0 + 90.0 / 1440, u"m/d/yy h:mm", u"1/15/24 1:30"},
        {90.5 / 1440, u"mm:ss", u"30:30"},
        {90.5 / 1440, u"mm:ss.0", u"30:30.0"},
        {1.5 + 0.25 / 86400, u"[h]:mm:ss.00", u"36:00:00.25"},
        {1.5, u"[mm]", u"2160"},
        {45306.99999999, u"yyyy-mm-dd hh:mm:ss", u"2024-01-16 00:00:00"},
        {45306.0, u"yyyy\\-mm\\-dd\" at \"[$-409]hh", u"2024-01-15 at 00"},
        {45306.0, u"[Blue]d-mmm", u"15-Jan"},
        {2958465.0, u"yyyy-mm-dd", u"9999-12-31"},
        // Serials no calendar shows read as General.
        {2958466.0, u"yyyy-mm-dd", u"2958466"},
        {-1.0, u"yyyy-mm-dd", u"-1"},
        {-1.5, u"d-mmm;d-mmm", u"31-Dec"},
        {std::numeric_limits<double>::quiet_NaN(), u"yyyy", u"NaN"},
        {std::u16string(u"soon"), u"d-mmm", u"soon"},
    });
}

TEST(NumberFormat, Date1904System) {
    expectAll({{0.0, u"yyyy-mm-dd", u"1904-01-01"}, {43844.0, u"m/d/yyyy", u"1/15/2024"}}, true);
    auto date = excelSerialToDate(45306.5, true);
    ASSERT_TRUE(date);
    EXPECT_EQ(date->year, 2028);
    EXPECT_EQ(date->msOfDay, 43200000);
}

TEST(NumberFormat, Helpers) {
    EXPECT_TRUE(isDateFormat(u"h:mm"));
    EXPECT_TRUE(isDateFormat(u"mmss.0"));
    EXPECT_FALSE(isDateFormat(u"0.00"));
    EXPECT_FALSE(isDateFormat(u"\"day\" 0"));
    EXPECT_FALSE(isDateFormat(u"[Red]General"));
    EXPECT_EQ(literalFree(u"\"a\"0\\x[Red]#"), u"0#");
    EXPECT_EQ(plainNumber(2.0), u"2");
    EXPECT_EQ(plainNumber(2.5), u"2.5");
    EXPECT_EQ(formatNumberSection(u"0.0", 2.25), u"2.3");
    EXPECT_FALSE(excelSerialToDate(std::numeric_limits<double>::infinity()));
    EXPECT_EQ(formatExcelDate(*excelSerialToDate(45306), u"d/m"), u"15/1");
}

// A compiled code shows every value as reading the code afresh does, section by section.
TEST(NumberFormatCompiled, AgreesWithTheSectionReader) {
    const char16_t* sections[] = {u"0.00",       u"#,##0.00",   u"0%",       u"#,##0,",    u"??.??",   u"\"$\"#,##0_)",
                                  u"[$€-407] 0", u"0.0 \"kg\"", u"#",        u"0 General", u"000-000", u"#.#",
                                  u"0.00E+00",   u"# ?/?",      u"\"only\"", u"",          u"0.0##%"};
    const double values[] = {0, 1, -1, 0.5, 1234.5678, -0.004, 1e15, 123456789.125, 3.14159, 1e-9};
    for (const char16_t* code : sections) {
        const NumberFormat compiled(code);
        for (double x : values) {
            SCOPED_TRACE(narrow(code) + " " + std::to_string(x));
            EXPECT_EQ(compiled.apply(x), formatNumberSection(code, x));
        }
    }
    // Whole codes: conditions, colours, text sections and dates through the cache and directly.
    const char16_t* codes[] = {u"[Red]0.00;[Blue]-0.00;\"zero\";\"text \"@",
                               u"[>100]\"big\";[<0]\"neg\";0",
                               u"yyyy-mm-dd hh:mm:ss.000",
                               u"[h]:mm",
                               u"0;(0)",
                               u"@"};
    const SmlValue inputs[] = {SmlValue(12.5),         SmlValue(-3.0),
                               SmlValue(0.0),          SmlValue(std::u16string(u"abc")),
                               SmlValue(int64_t(150)), SmlValue(45306.75)};
    NumberFormatCache cache(2);
    for (const char16_t* code : codes) {
        const NumberFormat compiled(code);
        for (const SmlValue& v : inputs) {
            SCOPED_TRACE(narrow(code));
            EXPECT_EQ(cache.get(code).apply(v), compiled.apply(v));
            EXPECT_EQ(applyNumberFormat(v, code), compiled.apply(v));
        }
        EXPECT_LE(cache.size(), 2u);
    }
}
