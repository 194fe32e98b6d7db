/*
 * Checks how doubles become text, how text becomes doubles and integers, and how the integer
 * helpers act at the edges of their range. Most cases sit in tables whose loop names the row by
 * its text when it fails. The parsers and checked helpers report failure through an empty
 * optional, so a refused input and a parsed zero stay distinct. The expected texts are exact, down
 * to the sign of zero and the point at which an exponent appears.
 */
#include "office_engine/base/checked.h"
#include "office_engine/base/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

// Whole numbers keep ".0". The exponent form starts at 1e21 and below 1e-6: 1e20 and 0.000001 are
// still written out, 1.5e-7 is not.
TEST(NumberText, PrintsShortestForms) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {12.0, "12.0"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {0.1, "0.1"},
        {1.5, "1.5"},
        {1e21, "1e+21"},
        {1.5e-7, "1.5e-7"},
        {1e-6, "0.000001"},
        {123456789.125, "123456789.125"},
        {1e20, "100000000000000000000.0"},
        {-2.5e-10, "-2.5e-10"},
        {0.30000000000000004, "0.30000000000000004"},
        {std::nan(""), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(kivo::doubleToText(c.value), c.text);
    }
}

TEST(Checked, GuardsOverflowAndCrossedBounds) {
    EXPECT_FALSE(kivo::checkedAdd(INT64_MAX, 1));
    EXPECT_EQ(*kivo::checkedMul(1 << 20, 1 << 20), int64_t(1) << 40);
    // INT64_MAX / 2 + 1 is 2^62, and doubled it is 2^63, one past the largest value.
    EXPECT_FALSE(kivo::checkedMul(INT64_MAX / 2 + 1, 2));
    // With crossed bounds the lower one wins, where std::clamp would be undefined.
    EXPECT_EQ(kivo::clampSafe(5, 10, 3), 10);
    // The result takes the sign of the divisor: -30 + 360 = 330, where fmod gives -30.
    EXPECT_EQ(kivo::euclidMod(-30.0, 360.0), 330.0);
    EXPECT_EQ(kivo::euclidMod(int64_t(-90), int64_t(360)), 270);
    EXPECT_FALSE(kivo::toInt64Checked(std::nan("")));
    EXPECT_FALSE(kivo::toInt64Checked(9.3e18));
}

TEST(NumberText, FixedDecimalsRoundTiesAwayFromZero) {
    struct Case {
        double value;
        int digits;
        const char* text;
    } cases[] = {
        {2.5, 0, "3"},
        {0.125, 2, "0.13"},
        {1.005, 2, "1.00"},
        {-2.5, 0, "-3"},
        {-0.001, 2, "-0.00"},
        {-0.0, 2, "0.00"},
        {0.0, 0, "0"},
        {9.995, 2, "9.99"},
        {99.5, 0, "100"},
        {0.5, 0, "1"},
        {1e20, 2, "100000000000000000000.00"},
        {1e21, 2, "1e+21"},
        {1.5, 25, "1.5000000000000000000000000"},
        {5e-324, 3, "0.000"},
        {123.456, -3, "123"},
        {std::nan(""), 2, "NaN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(kivo::toFixed(c.value, c.digits), c.text);
    }
}

// For doubles, too large gives infinity and too small gives zero; for integers, out of range gives
// no value.
TEST(NumberText, ParsesDecimalAndIntegerTexts) {
    struct DoubleCase {
        const char* text;
        std::optional<double> value;
    } doubles[] = {
        {"+5", 5.0},
        {" 5 ", 5.0},
        {".5", 0.5},
        {"1.", 1.0},
        {"1.e5", 1e5},
        {"-2E-3", -0.002},
        {"\t7\n", 7.0},
        {"1e400", HUGE_VAL},
        {"-1e400", -HUGE_VAL},
        {"1e-400", 0.0},
        {"Infinity", HUGE_VAL},
        {"-Infinity", -HUGE_VAL},
        {"0x1F", std::nullopt},
        {"inf", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"1e", std::nullopt},
        {"1,5", std::nullopt},
        {"e5", std::nullopt},
    };
    for (const auto& c : doubles) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(kivo::parseDoubleText(std::string_view(c.text)), c.value);
    }
    // NaN is unequal to itself, so it cannot stand in the table.
    EXPECT_TRUE(std::isnan(*kivo::parseDoubleText(std::u16string_view(u"NaN"))));
    EXPECT_EQ(kivo::parseDoubleText("1" + std::string(400, '0')), HUGE_VAL);
    EXPECT_EQ(kivo::parseDoubleText("-0." + std::string(400, '0') + "1"), -0.0);
    EXPECT_EQ(kivo::parseDoubleText("0.000001e-400"), 0.0);
    // Digits and exponent count together: this is 1e309, above the double maximum of about
    // 1.8e308, as the line before is 1e-406.
    EXPECT_EQ(kivo::parseDoubleText("0.001e312"), HUGE_VAL);
    EXPECT_EQ(kivo::parseDoubleText(std::u16string_view(u"\u3000 12.5\u00A0")), 12.5);

    // INT64_MIN has a magnitude one larger than INT64_MAX, so it cannot be parsed as a positive
    // int64 and then negated.
    struct IntCase {
        const char* text;
        std::optional<int64_t> value;
    } ints[] = {
        {"+5", 5},
        {" 5", 5},
        {"0x1F", 31},
        {"-0x10", -16},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"1.5", std::nullopt},
        {"", std::nullopt},
        {"0x", std::nullopt},
        {"-", std::nullopt},
    };
    for (const auto& c : ints) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(kivo::parseIntegerText(std::string_view(c.text)), c.value);
    }
}
