#include "app/data/errors.h"
#include "app/data/read_positions.h"
#include "tests/support/virtual_clock.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vudozor;

namespace {

const QString kScope = QStringLiteral("https://relay.example:u1");

} // namespace

TEST(ReadPositions, NoBaselineSetsNoReceivedMark) {
    MemoryPreferencesStore store;
    test::VirtualClock clock;
    ReadPositions marks(store, clock);
    marks.load(kScope);
    QSignalSpy spy(&marks, &ReadPositions::changed);
    marks.received("n", "c", 7);
    EXPECT_EQ(marks.latest("n", "c"), 0);
    EXPECT_FALSE(marks.unread("n", "c", 7));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(store.keys().isEmpty());
}

TEST(ReadPositions, ReceivedAndViewedAgainstABaseline) {
    MemoryPreferencesStore store;
    test::VirtualClock clock;
    ReadPositions marks(store, clock);
    marks.load(kScope);
    QSignalSpy spy(&marks, &ReadPositions::changed);
    marks.baseline("n", 10);
    EXPECT_EQ(spy.count(), 0); // a baseline does not notify

    // With only the baseline: at or below it nothing is unread.
    EXPECT_FALSE(marks.unread("n", "c", 9));
    EXPECT_FALSE(marks.unread("n", "c", 10));
    EXPECT_TRUE(marks.unread("n", "c", 11));

    marks.received("n", "c", 12);
    EXPECT_EQ(marks.latest("n", "c"), 12);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(marks.unread("n", "c", 12));
    EXPECT_TRUE(marks.unread("n", "c", 0)); // the received mark alone makes it unread

    marks.received("n", "c", 11); // marks only rise
    EXPECT_EQ(marks.latest("n", "c"), 12);
    EXPECT_EQ(spy.count(), 1);

    marks.viewed("n", "c", 12);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_FALSE(marks.unread("n", "c", 12));
    marks.viewed("n", "c", 11);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(marks.mark("n:c"), 12);
    EXPECT_FALSE(marks.unread("n", "c", 12));

    marks.baseline("n", 99); // a second baseline changes nothing
    EXPECT_EQ(marks.mark("n"), 10);

    marks.flush();
    EXPECT_EQ(store.get("read:https://relay.example:u1:n"), Json(10));
    EXPECT_EQ(store.get("read:https://relay.example:u1:incoming:n:c"), Json(12));
    EXPECT_EQ(store.get("read:https://relay.example:u1:n:c"), Json(12));
}

TEST(ReadPositions, ViewedWithoutBaselineStartsFromZero) {
    MemoryPreferencesStore store;
    test::VirtualClock clock;
    ReadPositions marks(store, clock);
    marks.viewed("n", "c", 0);
    EXPECT_FALSE(marks.mark("n:c"));
    marks.viewed("n", "c", 3);
    EXPECT_EQ(marks.mark("n:c"), 3);
    // Before load, marks live only in memory.
    EXPECT_TRUE(store.keys().isEmpty());
    EXPECT_EQ(marks.prefix(), "");
}

TEST(ReadPositions, MarksSurviveARestart) {
    QTemporaryDir dir;
    const QString path = dir.filePath("prefs.json");
    {
        JsonFilePreferencesStore store(path);
        test::VirtualClock clock;
        ReadPositions marks(store, clock);
        marks.load(kScope);
        marks.baseline("n", 10);
        marks.received("n", "c", 12);
    } // what is pending is written when the marks end
    JsonFilePreferencesStore store(path);
    test::VirtualClock clock;
    ReadPositions marks(store, clock);
    QSignalSpy spy(&marks, &ReadPositions::changed);
    marks.load(kScope);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(marks.mark("n"), 10);
    EXPECT_TRUE(marks.unread("n", "c", 12));
    marks.viewed("n", "c", 12);
    EXPECT_FALSE(marks.unread("n", "c", 12));
}

TEST(ReadPositions, LoadingAnotherScopeForgetsTheFirst) {
    MemoryPreferencesStore store;
    store.set("read:https://relay.example:u2:n", Json(4));
    store.set("read:https://relay.example:u2:n:c", Json(6));
    store.set("language", Json("en"));
    test::VirtualClock clock;
    ReadPositions marks(store, clock);
    marks.load(kScope);
    marks.baseline("n", 10);
    marks.load(QStringLiteral("https://relay.example:u2"));
    EXPECT_EQ(marks.markCount(), 2);
    EXPECT_EQ(marks.mark("n"), 4);
    EXPECT_EQ(marks.mark("n:c"), 6);
    // The first scope's marks stay in the store.
    EXPECT_EQ(store.get("read:https://relay.example:u1:n"), Json(10));
    marks.load(kScope);
    EXPECT_EQ(marks.mark("n"), 10);
    EXPECT_FALSE(marks.mark("n:c"));
}

TEST(ReadPositions, NonIntegerStoredValueFailsLoad) {
    MemoryPreferencesStore store;
    store.set("read:https://relay.example:u1:a", Json(1));
    store.set("read:https://relay.example:u1:b", Json(2.5));
    store.set("read:https://relay.example:u1:c", Json(3));
    test::VirtualClock clock;
    ReadPositions marks(store, clock);
    EXPECT_THROW(marks.load(kScope), TypeError);
    EXPECT_EQ(marks.mark("a"), 1); // what was read before stays
    EXPECT_FALSE(marks.mark("c"));
}

TEST(ReadPositions, FailedWriteKeepsTheMarkInMemoryAndReportsIt) {
    struct BrokenStore : MemoryPreferencesStore {
        bool full = true;
        void set(const QString& key, Json value) override {
            if (full) throw StorageError(QStringLiteral("disk full"));
            MemoryPreferencesStore::set(key, std::move(value));
        }
    } store;
    test::VirtualClock clock;
    std::vector<Failure> failures;
    ReadPositions marks(store, clock, [&](std::exception_ptr e) { failures.push_back(classifyFailure(e)); });
    marks.load(kScope);
    QSignalSpy spy(&marks, &ReadPositions::changed);
    EXPECT_NO_THROW(marks.viewed("n", "c", 5));
    EXPECT_EQ(marks.mark("n:c"), 5);
    EXPECT_EQ(spy.count(), 1); // notified before the write
    clock.advance(ReadPositions::kWriteDelayMs);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].kind, FailureKind::storage);
    EXPECT_EQ(failures[0].text, "disk full");
    EXPECT_EQ(marks.pendingWrites(), 1);

    // Written with the next write once the disk has room again.
    store.full = false;
    marks.viewed("n", "d", 2);
    clock.advance(ReadPositions::kWriteDelayMs);
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_EQ(marks.pendingWrites(), 0);
    EXPECT_EQ(store.get("read:https://relay.example:u1:n:c"), Json(5));
    EXPECT_EQ(store.get("read:https://relay.example:u1:n:d"), Json(2));
}

TEST(ReadPositions, ABurstOfMarksIsOneWriteAfterTheDelay) {
    QTemporaryDir dir;
    JsonFilePreferencesStore store(dir.filePath("prefs.json"));
    test::VirtualClock clock;
    ReadPositions marks(store, clock);
    marks.load(kScope);
    marks.baseline("n", 1);
    for (int seq = 2; seq <= 500; ++seq) {
        marks.received("n", "c", seq);
        marks.viewed("n", "c", seq);
    }
    EXPECT_EQ(store.writes(), 0);
    EXPECT_TRUE(store.keys().isEmpty());
    clock.advance(ReadPositions::kWriteDelayMs - 1);
    EXPECT_EQ(store.writes(), 0);
    clock.advance(1);
    EXPECT_EQ(store.writes(), 1);
    EXPECT_EQ(store.get("read:https://relay.example:u1:n:c"), Json(500));
    EXPECT_EQ(store.get("read:https://relay.example:u1:incoming:n:c"), Json(500));
    // Nothing changed: no further write.
    clock.advance(10 * ReadPositions::kWriteDelayMs);
    marks.flush();
    EXPECT_EQ(store.writes(), 1);
}
