/*
 * Checks the record of failures that reading survives: exact counts per code, beside a list of
 * details capped at kMaxKept. The counts go on after the list is full, so they, not the list size,
 * tell how much went wrong. Records can be entered directly, taken from the exception in flight,
 * or appended from another record.
 */
#include "office_engine/base/tolerated_failures.h"

#include "office_engine/base/engine_exception.h"

#include <gtest/gtest.h>

using namespace kivo;

TEST(ToleratedFailures, CountsEveryFailureAndKeepsTheFirst) {
    ToleratedFailures failures;
    EXPECT_TRUE(failures.empty());
    for (size_t i = 0; i < ToleratedFailures::kMaxKept + 50; ++i)
        failures.record(ToleratedFailureCode::zipMemberUnreadable, "a.xml", int64_t(i), "bad");
    failures.record(ToleratedFailureCode::fontTableDamaged, "CFF ", -1, "short");
    // The font failure arrives once the list is full, so it is counted but not kept.
    EXPECT_EQ(failures.count(), ToleratedFailures::kMaxKept + 51);
    EXPECT_EQ(failures.kept().size(), ToleratedFailures::kMaxKept);
    EXPECT_EQ(failures.count(ToleratedFailureCode::zipMemberUnreadable), ToleratedFailures::kMaxKept + 50);
    EXPECT_EQ(failures.count(ToleratedFailureCode::fontTableDamaged), 1u);
    EXPECT_EQ(failures.kept()[7].offset, 7);

    ToleratedFailures total;
    total.record(ToleratedFailureCode::partUnreadable, "b.xml", -1, "cut");
    // total already holds one entry, so only kMaxKept - 1 more fit. The counts are added in full,
    // which is why the unkept font failure still shows.
    total.append(failures);
    EXPECT_EQ(total.count(), failures.count() + 1);
    EXPECT_EQ(total.kept().size(), ToleratedFailures::kMaxKept);
    EXPECT_EQ(total.kept()[0].part, "b.xml");
    EXPECT_EQ(total.count(ToleratedFailureCode::fontTableDamaged), 1u);
}

TEST(ToleratedFailures, RecordsTheExceptionBeingHandled) {
    ToleratedFailures failures;
    try {
        throw FormatException("no digits");
    } catch (const std::exception&) {
        failures.recordCurrent(ToleratedFailureCode::partUnreadable, "x.xml", 12);
    }
    try {
        throw 42;
    } catch (...) {
        // A thrown int has no message, hence the fixed text; an offset left out becomes -1.
        failures.recordCurrent(ToleratedFailureCode::partUnreadable, "y.xml");
    }
    ASSERT_EQ(failures.kept().size(), 2u);
    EXPECT_EQ(failures.kept()[0], (ToleratedFailure{ToleratedFailureCode::partUnreadable, "x.xml", 12, "no digits"}));
    EXPECT_EQ(failures.kept()[1].message, "unknown exception");
    EXPECT_EQ(failures.kept()[1].offset, -1);
    EXPECT_EQ(toString(ToleratedFailureCode::fontProgramKept), "ToleratedFailureCode.fontProgramKept");
    EXPECT_EQ(toString(ToleratedFailureCode::partUnreadable), "ToleratedFailureCode.partUnreadable");
}
