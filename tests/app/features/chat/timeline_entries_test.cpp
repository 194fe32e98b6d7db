/*
 * Checks how a flat list of chat messages becomes timeline entries: where time dividers fall,
 * which entries continue the one before, how tool calls fold into one block and which block counts
 * as live. Each test fills a ChatMessages helper, builds the entries from its pointers and reads
 * them by index. Entry indexes and message positions drift apart once messages are folded
 * together, which the lookup checks rely on.
 */
#include "app/features/chat/timeline_entries.h"

#include "tests/app/features/chat/chat_messages.h"

#include <gtest/gtest.h>

namespace vudozor {
namespace {

using test::ChatMessages;

TEST(TimelineEntriesTest, DividersFollowGapsOfThirtyMinutes) {
    struct Case {
        const char* name;
        const char* second;
        bool divider;
    };
    // The limit is inclusive: 29:59 gives no divider and 30:00 gives one. A second time that
    // cannot be read gives none either, as no gap can be worked out.
    const std::vector<Case> cases = {
        {"29:59 apart", "2026-03-10T09:29:59Z", false},
        {"30:00 apart", "2026-03-10T09:30:00Z", true},
        {"a day apart", "2026-03-11T09:00:00Z", true},
        {"unreadable time", "soon", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChatMessages m;
        // add() returns a reference to the new message, so its creation time can be set in place.
        m.add(QStringLiteral("text"), QStringLiteral("user"), {}, QStringLiteral("a")).createdAt =
            QStringLiteral("2026-03-10T09:00:00Z");
        m.add(QStringLiteral("text"), QStringLiteral("bot"), QStringLiteral("b1"), QStringLiteral("b")).createdAt =
            QString::fromLatin1(c.second);
        TimelineEntries entries(m.pointers(), std::nullopt, false);
        ASSERT_EQ(entries.count(), 2);
        EXPECT_TRUE(entries.entry(0).divider) << "the first entry always has one";
        EXPECT_EQ(entries.entry(1).divider.has_value(), c.divider);
    }
    // The rule that the first entry has a divider needs a readable time; with "?" there is nothing
    // to show.
    ChatMessages bad;
    bad.add(QStringLiteral("text"), QStringLiteral("user"), {}, QStringLiteral("a")).createdAt = QStringLiteral("?");
    EXPECT_FALSE(TimelineEntries(bad.pointers(), std::nullopt, false).entry(0).divider);
}

TEST(TimelineEntriesTest, ContinuedNeedsTheSameAuthorWithNothingBetween) {
    ChatMessages m;
    m.add(QStringLiteral("text"), QStringLiteral("bot"), QStringLiteral("b1"), QStringLiteral("one"));
    m.add(QStringLiteral("text"), QStringLiteral("bot"), QStringLiteral("b1"), QStringLiteral("two"));
    m.add(QStringLiteral("system"), QStringLiteral("bot"), QStringLiteral("b1"), QStringLiteral("/new"));
    m.add(QStringLiteral("text"), QStringLiteral("bot"), QStringLiteral("b1"), QStringLiteral("after system"));
    m.add(QStringLiteral("text"), QStringLiteral("bot"), QStringLiteral("b2"), QStringLiteral("other bot"));
    m.add(QStringLiteral("text"), QStringLiteral("bot"), QStringLiteral("b2"), QStringLiteral("after gap")).createdAt =
        QStringLiteral("2026-03-10T11:00:00Z");
    m.add(QStringLiteral("text"), QStringLiteral("user"), {}, QStringLiteral("me"));
    m.add(QStringLiteral("text"), QStringLiteral("user"), {}, QStringLiteral("me again"));
    TimelineEntries entries(m.pointers(), std::nullopt, false);
    // By index: 1 and 2 follow the same bot directly, and the system message itself still counts
    // as continued. 3 comes after that system message, 4 changes bot, 5 comes after a time gap and
    // 6 changes to the user, so these start anew. 7 follows the user's own message.
    const std::vector<bool> continued = {false, true, true, false, false, false, false, true};
    ASSERT_EQ(entries.count(), int(continued.size()));
    for (int i = 0; i < entries.count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries.entry(i).continued, continued[size_t(i)]);
    }
}

TEST(TimelineEntriesTest, SinceSplitsTheListsAndLiveMarksTheRunningBlock) {
    // The helper numbers its messages from m1, so the two tool calls are m2 and m3, followed by
    // the question m4 and the streaming approval m5.
    ChatMessages m;
    m.add(QStringLiteral("text"), QStringLiteral("user"), {}, QStringLiteral("go"));
    m.tool(QStringLiteral("b1"));
    m.tool(QStringLiteral("b1"));
    m.add(QStringLiteral("question"), QStringLiteral("bot"), QStringLiteral("b1"));
    m.approval(QStringLiteral("b1"), nullptr, QStringLiteral("streaming"));

    TimelineEntries all(m.pointers(), std::nullopt, true);
    EXPECT_EQ(all.earlierCount(), 0);
    // Five messages give four entries because the two tool calls share one.
    EXPECT_EQ(all.count(), 4);
    EXPECT_TRUE(all.entry(1).steps);
    EXPECT_TRUE(all.entry(1).live) << "only cards follow the block";
    // Entry 3 is the approval that is still streaming; the question before it is not marked as
    // working.
    EXPECT_TRUE(all.entry(3).working);
    EXPECT_FALSE(all.entry(2).working);

    // Splitting at 2 puts the user's message into the earlier part, and the block headed by m2
    // keeps index 1 of the whole timeline.
    TimelineEntries split(m.pointers(), 2, true);
    EXPECT_EQ(split.earlierCount(), 1);
    EXPECT_EQ(split.indexOf(QStringLiteral("m2")), 1);
    // m3 sits inside the block headed by m2: indexHolding finds the block, while indexOf matches
    // the message that heads an entry and gives -1.
    EXPECT_EQ(split.indexHolding(QStringLiteral("m3")), 1);
    EXPECT_EQ(split.indexOf(QStringLiteral("m3")), -1);

    // The entries are built anew after this message is added, since the question is how a later
    // text changes the block's state.
    m.add(QStringLiteral("text"), QStringLiteral("bot"), QStringLiteral("b1"), QStringLiteral("Here it is"));
    TimelineEntries replied(m.pointers(), std::nullopt, true);
    EXPECT_FALSE(replied.entry(1).live) << "a reply after the block ends its turn";
    EXPECT_FALSE(TimelineEntries(m.pointers(), std::nullopt, false).entry(1).live);
}

} // namespace
} // namespace vudozor
