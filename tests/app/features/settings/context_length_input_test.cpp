/*
 * Runs a table of typed texts through parseContextLength and compares each result, with the input
 * named in the trace when a case fails.
 */
#include "app/features/settings/context_length_input.h"

#include <gtest/gtest.h>

namespace vudozor {
namespace {

// The model page and the bot editor read the maximum context through this one parser.
TEST(ContextLengthInput, DecimalWholeNumbersOfAtLeastOne) {
    struct Case {
        const char* input;
        // An empty outer value means rejected; an empty inner one means blank input, accepted
        // without a number. The long row of nines is refused because it exceeds int64_t.
        std::optional<std::optional<int64_t>> expected;
    };
    const Case cases[] = {
        {"", std::optional<int64_t>()},
        {"   ", std::optional<int64_t>()},
        {" 8192 ", std::optional<int64_t>(8192)},
        {"1", std::optional<int64_t>(1)},
        {"0", std::nullopt},
        {"-3", std::nullopt},
        {"12a", std::nullopt},
        {"12k", std::nullopt},
        {"1.5", std::nullopt},
        {"0x10", std::nullopt},
        {"0x1F", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(parseContextLength(QString::fromUtf8(c.input)), c.expected);
    }
}

} // namespace
} // namespace vudozor
