/*
 * Checks that text from a peer is parsed within a nesting limit, that bad text throws
 * std::invalid_argument, and that key order survives a round trip.
 */
#include "tools/fake_service/wire_json.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace vudozor::fake;

TEST(WireJson, ParsesPeersTextWithinTheNestingLimit) {
    // Builds arrays inside each other: nested(2) gives "[[]]". The cases sit on both sides of the
    // limit, at kMaxWireDepth and one above it.
    const auto nested = [](int depth) { return std::string(size_t(depth), '[') + std::string(size_t(depth), ']'); };
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {
        {R"({"b":1,"a":2})", true},
        {nested(kMaxWireDepth), true},
        {nested(kMaxWireDepth + 1), false},
        {nested(100000), false},
        {"{\"a\":", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        if (c.ok) {
            EXPECT_NO_THROW(parseWire(c.text));
        } else {
            EXPECT_THROW(parseWire(c.text), std::invalid_argument);
        }
    }
    // Keys keep their order both ways.
    EXPECT_EQ(wireText(parseWire(R"({"b":1,"a":[true,null]})")), R"({"b":1,"a":[true,null]})");
    // Asking an array for a named field gives null instead of throwing.
    EXPECT_TRUE(field(parseWire("[1]"), "a").is_null());
    EXPECT_EQ(newId().size(), 36);
}
