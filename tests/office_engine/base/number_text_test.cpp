#include "office_engine/base/checked.h"
#include "office_engine/base/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(NumberText, PrintsShortestForms) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {12.0, "12.0"},        {-0.0, "-0.0"},          {0.0, "0.0"},          {0.1, "0.1"},
        {1.5, "1.5"},          {1e21, "1e+21"},         {1.5e-7, "1.5e-7"},    {1e-6, "0.000001"},
        {123456789.125, "123456789.125"}, {1e20, "100000000000000000000.0"}, {-2.5e-10, "-2.5e-10"},
        {0.30000000000000004, "0.30000000000000004"}, {std::nan(""), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"}, {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(kivo::doubleToText(c.value), c.text);
    }
}

TEST(Checked, GuardsOverflowAndCrossedBounds) {
    EXPECT_FALSE(kivo::checkedAdd(INT64_MAX, 1));
    EXPECT_EQ(*kivo::checkedMul(1 << 20, 1 << 20), int64_t(1) << 40);
    EXPECT_FALSE(kivo::checkedMul(INT64_MAX / 2 + 1, 2));
    EXPECT_EQ(kivo::clampSafe(5, 10, 3), 10);
    EXPECT_EQ(kivo::euclidMod(-30.0, 360.0), 330.0);
    EXPECT_EQ(kivo::euclidMod(int64_t(-90), int64_t(360)), 270);
    EXPECT_FALSE(kivo::toInt64Checked(std::nan("")));
    EXPECT_FALSE(kivo::toInt64Checked(9.3e18));
}
