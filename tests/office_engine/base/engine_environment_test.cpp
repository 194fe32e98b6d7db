#include "office_engine/base/engine_environment.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using kivo::FixedEngineEnvironment;

// A fixed environment repeats itself: the same seed gives the same bits, the clock shows what it
// was set to.
TEST(EngineEnvironment, FixedOneIsRepeatable) {
    FixedEngineEnvironment a(1'700'000'000'000, 42), b(1'700'000'000'000, 42), c(1'700'000'000'000, 43);
    std::vector<uint64_t> fromA, fromB, fromC;
    for (int i = 0; i < 8; ++i) {
        fromA.push_back(a.randomBits());
        fromB.push_back(b.randomBits());
        fromC.push_back(c.randomBits());
    }
    EXPECT_EQ(fromA, fromB);
    EXPECT_NE(fromA, fromC);
    EXPECT_EQ(a.nowMilliseconds(), 1'700'000'000'000);
    a.setNow(5);
    EXPECT_EQ(a.nowMilliseconds(), 5);
    // The standard distributions draw through the adapter.
    auto bits = b.bits();
    const double u = std::uniform_real_distribution<double>(0.0, 1.0)(bits);
    EXPECT_GE(u, 0.0);
    EXPECT_LT(u, 1.0);
}

TEST(EngineEnvironment, SystemOneReadsTheSystemClock) {
    kivo::SystemEngineEnvironment system;
    // After 2020-01-01: a clock that reads zero or garbage would fail this.
    EXPECT_GT(system.nowMilliseconds(), 1'577'836'800'000);
    EXPECT_NE(system.randomBits() | system.randomBits() | system.randomBits(), 0u);
}
