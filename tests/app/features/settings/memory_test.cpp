/*
 * Pins how memory text is measured against its limit and how a refine run is followed to its end.
 * The first tests feed strings to the length rule and the usage meter, with no relay involved. The
 * fixture's tests run a RefineController over a fake relay and a virtual clock: a test starts a
 * refine, answers the recorded call by hand, then advances the clock to make polls appear. Queued
 * work runs when the clock is flushed, so the state is checked after each answer and flush.
 */
#include "app/features/settings/memory_usage.h"
#include "app/features/settings/refine_controller.h"
#include "tests/app/features/page_service_fakes.h"

#include <gtest/gtest.h>

namespace vudozor {
namespace {

using test::VirtualClock;

TEST(MemoryUsageTest, NativeLength) {
    struct Case {
        const char16_t* content;
        int64_t length;
    };
    // The text is cut at a § that stands alone on its line, entries are trimmed, and empty or
    // repeated ones drop out. The rest count as if joined by a three-character separator: a, b, a,
    // c keeps a, b, c, so 3 + 2 * 3 = 9. CR and CRLF count like LF, the emoji's surrogate pair
    // counts once, and a § inside a line is plain text.
    const Case cases[] = {
        {u"a\n§\na", 1},
        {u"a\r\n§\r\nb", 5},
        {u"a\r§\rb", 5},
        {u" \n§\n\t", 0},
        {u"", 0},
        {u"😀", 1},
        {u"  abc  ", 3},
        {u"a\n§\nb\n§\na\n§\nc", 9},
        {u"a§b", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.content).toStdString());
        EXPECT_EQ(nativeMemoryLength(QString::fromUtf16(c.content)), c.length);
    }
}

TEST(MemoryUsageTest, NearTheLimitAndTheMeter) {
    EXPECT_FALSE(nearMemoryLimit(QString(89, QLatin1Char('x')), 100));
    EXPECT_TRUE(nearMemoryLimit(QString(90, QLatin1Char('x')), 100));
    struct Case {
        int length;
        int64_t limit;
        bool near;
        double fraction;
        const char* count;
    };
    // Near begins at nine tenths of the limit, that limit included, and the fraction stops at 1.0
    // while the text still gives the real count, as in 150 / 100.
    const Case cases[] = {
        {45, 100, false, 0.45, "45 / 100 characters"},
        {89, 100, false, 0.89, "89 / 100 characters"},
        {90, 100, true, 0.9, "90 / 100 characters"},
        {150, 100, true, 1.0, "150 / 100 characters"},
        // No division by a limit the node should not send.
        {5, 0, true, 0.0, "5 / 0 characters"},
        {5, -10, true, 0.0, "5 / -10 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        MemoryUsage meter(false, QString(c.length, QLatin1Char('x')), c.limit);
        EXPECT_EQ(meter.near(), c.near);
        EXPECT_DOUBLE_EQ(meter.fraction(), c.fraction);
        EXPECT_EQ(meter.countText(), QString::fromLatin1(c.count));
        EXPECT_EQ(meter.objectName(), QStringLiteral("memory-usage"));
    }
    MemoryUsage zh(true, QStringLiteral("ab"), 10);
    EXPECT_EQ(zh.countText(), QStringLiteral("2 / 10 字符"));
    // New content is measured against the limit given at construction: 9 of 10 is exactly nine
    // tenths.
    zh.setContent(QString(9, QLatin1Char('y')));
    EXPECT_TRUE(zh.near());
}

class RefineControllerTest : public ::testing::Test {
protected:
    // The controller goes first, while the relay and clock it was given still exist; the flush
    // then runs what is left in the queue.
    void TearDown() override {
        refine.reset();
        VirtualClock::flush();
    }
    // Brings the controller to a running op-1 with its first poll not yet due. It takes the last
    // memory.refine call because a test may have made earlier ones.
    void started() {
        test::start(refine->refine(QStringLiteral("keep projects")));
        VirtualClock::flush();
        auto call = fakes.relay.of(QStringLiteral("memory.refine")).back();
        EXPECT_EQ(json::dump(call->params), R"({"botId":"b1","focus":"keep projects"})");
        call->answer.complete(Json{{"status", "running"}, {"operationId", "op-1"}, {"detail", "reading"}});
        VirtualClock::flush();
    }
    std::vector<std::shared_ptr<test::FakeRelayCalls::Call>> polls() {
        return fakes.relay.of(QStringLiteral("operations.get"));
    }

    VirtualClock clock;
    test::PageServiceFakes fakes{clock};
    // Declared after the clock and the fakes because its initializer uses both, and members are
    // built in order of declaration.
    std::unique_ptr<RefineController> refine =
        std::make_unique<RefineController>(fakes.relay, QStringLiteral("n1"), clock, QStringLiteral("b1"));
};

TEST_F(RefineControllerTest, PollsEveryTwoSecondsUntilAFinalStatus) {
    started();
    EXPECT_TRUE(refine->running());
    EXPECT_FALSE(refine->refineEnabled());
    EXPECT_EQ(refine->operationText(), QStringLiteral("running\nreading"));
    // One millisecond short of the interval nothing is asked, so the start itself makes no
    // immediate poll.
    clock.advance(1999);
    EXPECT_TRUE(polls().empty());
    clock.advance(1);
    ASSERT_EQ(polls().size(), 1u);
    EXPECT_EQ(json::dump(polls()[0]->params), R"({"operationId":"op-1"})");
    polls()[0]->answer.complete(Json{{"status", "running"}, {"operationId", "op-1"}, {"detail", "half"}});
    VirtualClock::flush();
    clock.advance(2000);
    ASSERT_EQ(polls().size(), 2u);
    polls()[1]->answer.complete(Json{{"status", "done"}, {"operationId", "op-1"}, {"detail", "3 merged"}});
    VirtualClock::flush();
    EXPECT_TRUE(refine->refineEnabled());
    EXPECT_FALSE(refine->polling());
    EXPECT_EQ(refine->operationText(), QStringLiteral("done\n3 merged"));
    // Five more intervals pass after the final status without another request.
    clock.advance(10000);
    EXPECT_EQ(polls().size(), 2u);
}

TEST_F(RefineControllerTest, OnePollInFlightAndNoLateRunning) {
    started();
    clock.advance(2000);
    ASSERT_EQ(polls().size(), 1u);
    // A slow answer: the ticks meanwhile ask nothing more.
    clock.advance(6000);
    ASSERT_EQ(polls().size(), 1u);
    auto held = polls()[0];
    held->answer.complete(Json{{"status", "running"}, {"operationId", "op-1"}});
    VirtualClock::flush();
    clock.advance(2000);
    ASSERT_EQ(polls().size(), 2u);
    polls()[1]->answer.complete(Json{{"status", "done"}, {"operationId", "op-1"}});
    VirtualClock::flush();
    EXPECT_TRUE(refine->refineEnabled());

    // A "running" answered after "done" (a retried read, a cached view) changes nothing.
    test::start(refine->refine(QString()));
    VirtualClock::flush();
    auto second = fakes.relay.of(QStringLiteral("memory.refine")).back();
    second->answer.complete(Json{{"status", "running"}, {"operationId", "op-2"}});
    VirtualClock::flush();
    // The new run's first poll is the third overall, as the fake keeps the two from the run
    // before.
    clock.advance(2000);
    auto late = polls().back();
    ASSERT_EQ(polls().size(), 3u);
    // The poll is already out when the controller stops, so its running answer must not start the
    // timer again.
    refine->stop();
    late->answer.complete(Json{{"status", "running"}, {"operationId", "op-2"}});
    VirtualClock::flush();
    EXPECT_FALSE(refine->polling());
}

TEST_F(RefineControllerTest, FailuresStopThePolling) {
    test::start(refine->refine(QString()));
    VirtualClock::flush();
    fakes.relay.of(QStringLiteral("memory.refine")).back()->answer.fail(RelayError(QStringLiteral("busy")));
    VirtualClock::flush();
    EXPECT_EQ(refine->error(), QStringLiteral("busy"));
    EXPECT_FALSE(refine->operation());
    EXPECT_TRUE(refine->refineEnabled());

    // A new run clears the error of the failed one.
    started();
    EXPECT_TRUE(refine->error().isEmpty());
    clock.advance(2000);
    polls().back()->answer.fail(RelayError(QStringLiteral("lost")));
    VirtualClock::flush();
    EXPECT_EQ(refine->error(), QStringLiteral("lost"));
    EXPECT_FALSE(refine->polling());
    // The last record stays.
    EXPECT_EQ(refine->operationText(), QStringLiteral("running\nreading"));

    // Closing the page stops the polling for good.
    started();
    refine->stop();
    clock.advance(10000);
    // The one poll is from the run that was lost; the stopped run added none.
    EXPECT_EQ(polls().size(), 1u);
}

} // namespace
} // namespace vudozor
