#include "app/data/errors.h"
#include "app/data/read_positions.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vudozor;

namespace {

const QString kScope = QStringLiteral("https://relay.example:u1");

} // namespace

TEST(ReadPositions, NoBaselineSetsNoReceivedMark) {
    MemoryPreferencesStore store;
    ReadPositions marks(store);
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
    ReadPositions marks(store);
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

    // Stored with the content, not in the preferences.
    EXPECT_EQ(marks.takeDocument()(), Json::parse(R"({"marks":{"incoming:n:c":12,"n":10,"n:c":12}})"));
    EXPECT_FALSE(marks.takeDocument());
    EXPECT_TRUE(store.keys().isEmpty());
}

TEST(ReadPositions, ViewedWithoutBaselineStartsFromZero) {
    MemoryPreferencesStore store;
    ReadPositions marks(store);
    marks.viewed("n", "c", 0);
    EXPECT_FALSE(marks.mark("n:c"));
    marks.viewed("n", "c", 3);
    EXPECT_EQ(marks.mark("n:c"), 3);
    // Before load, marks live only in memory.
    EXPECT_TRUE(store.keys().isEmpty());
    EXPECT_EQ(marks.prefix(), "");
}

TEST(ReadPositions, MarksSurviveARestartThroughTheirDocument) {
    MemoryPreferencesStore store;
    std::optional<Json> stored;
    {
        int asked = 0;
        ReadPositions marks(store, [&] { ++asked; });
        marks.load(kScope);
        marks.baseline("n", 10);
        marks.received("n", "c", 12);
        // Every change asks for a flush of the content; the marks are taken once for all of them.
        EXPECT_EQ(asked, 2);
        stored = marks.takeDocument()();
    }
    ReadPositions marks(store);
    QSignalSpy spy(&marks, &ReadPositions::changed);
    marks.load(kScope, stored);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(marks.mark("n"), 10);
    EXPECT_TRUE(marks.unread("n", "c", 12));
    EXPECT_FALSE(marks.pendingWrite());
    marks.viewed("n", "c", 12);
    EXPECT_FALSE(marks.unread("n", "c", 12));
    EXPECT_TRUE(store.keys().isEmpty());
}

// Marks that an earlier version kept in the preferences are read there once, and then written
// with the content; a stored document takes precedence over them.
TEST(ReadPositions, MarksOfTheEarlierPreferencesAreReadOnceAndMovedToTheContent) {
    MemoryPreferencesStore store;
    store.set("read:https://relay.example:u1:n", Json(10));
    store.set("read:https://relay.example:u1:incoming:n:c", Json(12));
    ReadPositions marks(store);
    marks.load(kScope);
    EXPECT_TRUE(marks.unread("n", "c", 12));
    EXPECT_TRUE(marks.pendingWrite());
    const Json document = marks.takeDocument()();
    EXPECT_EQ(document, Json::parse(R"({"marks":{"incoming:n:c":12,"n":10}})"));

    store.set("read:https://relay.example:u1:n", Json(99));
    marks.load(kScope, document);
    EXPECT_EQ(marks.mark("n"), 10);
    EXPECT_FALSE(marks.pendingWrite());
}

TEST(ReadPositions, LoadingAnotherScopeForgetsTheFirst) {
    MemoryPreferencesStore store;
    store.set("read:https://relay.example:u2:n", Json(4));
    store.set("read:https://relay.example:u2:n:c", Json(6));
    store.set("language", Json("en"));
    ReadPositions marks(store);
    marks.load(kScope);
    marks.baseline("n", 10);
    marks.load(QStringLiteral("https://relay.example:u2"));
    EXPECT_EQ(marks.markCount(), 2);
    EXPECT_EQ(marks.mark("n"), 4);
    EXPECT_EQ(marks.mark("n:c"), 6);
    marks.load(kScope);
    EXPECT_FALSE(marks.mark("n"));
    EXPECT_FALSE(marks.mark("n:c"));
}

TEST(ReadPositions, NonIntegerStoredValueFailsLoad) {
    MemoryPreferencesStore store;
    store.set("read:https://relay.example:u1:a", Json(1));
    store.set("read:https://relay.example:u1:b", Json(2.5));
    store.set("read:https://relay.example:u1:c", Json(3));
    ReadPositions marks(store);
    EXPECT_THROW(marks.load(kScope), TypeError);
    EXPECT_EQ(marks.mark("a"), 1); // what was read before stays
    EXPECT_FALSE(marks.mark("c"));
}

TEST(ReadPositions, AnUnwrittenDocumentIsOfferedAgainWithTheNextFlush) {
    MemoryPreferencesStore store;
    ReadPositions marks(store);
    marks.load(kScope);
    QSignalSpy spy(&marks, &ReadPositions::changed);
    marks.viewed("n", "c", 5);
    EXPECT_EQ(spy.count(), 1);
    // Made from the marks as they were taken, whatever changes after.
    const std::function<Json()> taken = marks.takeDocument();
    ASSERT_TRUE(taken);
    marks.viewed("n", "c", 6);
    EXPECT_EQ(taken(), Json::parse(R"({"marks":{"n:c":5}})"));
    marks.markUnwritten();
    EXPECT_EQ(marks.takeDocument()(), Json::parse(R"({"marks":{"n:c":6}})"));
}

// A computer whose log restarted keeps none of its marks: its old seqs mean nothing in the new log.
TEST(ReadPositions, ForgettingANodeDropsItsMarksAndOnlyIts) {
    MemoryPreferencesStore store;
    ReadPositions marks(store);
    marks.load(kScope);
    marks.baseline("n", 10);
    marks.received("n", "c", 12);
    marks.viewed("n", "c", 11);
    marks.baseline("m", 3);
    marks.received("m", "c", 4);
    marks.takeDocument();
    QSignalSpy spy(&marks, &ReadPositions::changed);
    marks.forgetNode("n");
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(marks.mark("n"));
    EXPECT_EQ(marks.latest("n", "c"), 0);
    EXPECT_FALSE(marks.mark("n:c"));
    EXPECT_EQ(marks.latest("m", "c"), 4);
    EXPECT_EQ(marks.takeDocument()(), Json::parse(R"({"marks":{"incoming:m:c":4,"m":3}})"));
    marks.forgetNode("n");
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(marks.pendingWrite());
}
