/*
 * Checks that typed values built from JSON tolerate unknown or wrongly typed content without
 * losing it. An unrecognised code reads as unknown but keeps its text, and a field of the wrong
 * type reads as empty, absent or false while the record still hands back the object it was built
 * from. Each test parses literal JSON, reads it through the typed accessors and, where writing
 * back matters, compares the result with the input. The list test also follows one RecordList
 * through replacing, appending and removing, so its later checks depend on the earlier steps.
 */
#include "app/data/account_record.h"
#include "app/data/chat_message.h"
#include "app/data/node_records.h"

#include <gtest/gtest.h>

namespace vudozor {
namespace {

// Matching is exact and case-sensitive: "poll" is not a known kind and "Text" differs from "text"
// only in its capital, so both read as unknown.
TEST(MessageCodesTest, KnownTextsReadAsTheirValueAndOthersKeepTheirText) {
    struct Case {
        const char* kind;
        MessageKind expected;
    };
    for (const Case& c : std::initializer_list<Case>{{"text", MessageKind::text},
                                                     {"commentary", MessageKind::commentary},
                                                     {"tool", MessageKind::tool},
                                                     {"approval", MessageKind::approval},
                                                     {"question", MessageKind::question},
                                                     {"secret", MessageKind::secret},
                                                     {"system", MessageKind::system},
                                                     {"routine", MessageKind::routine},
                                                     {"poll", MessageKind::unknown},
                                                     {"Text", MessageKind::unknown}}) {
        SCOPED_TRACE(c.kind);
        const MessageKindText kind(QString::fromLatin1(c.kind));
        EXPECT_EQ(kind.value(), c.expected);
        EXPECT_EQ(kind.text(), QString::fromLatin1(c.kind));
        // The way back is checked for known kinds only: different texts share the value unknown,
        // so the value alone cannot give the text.
        if (c.expected != MessageKind::unknown) {
            EXPECT_EQ(messageKindText(c.expected), kind.text());
        }
    }
    EXPECT_EQ(MessageStatusText(QStringLiteral("streaming")), MessageStatus::streaming);
    EXPECT_EQ(MessageStatusText(QStringLiteral("cancelled")), MessageStatus::cancelled);
    EXPECT_EQ(MessageStatusText(QStringLiteral("done")), MessageStatus::unknown);
    // Two unknown texts are told apart by their text.
    EXPECT_FALSE(MessageStatusText(QStringLiteral("done")) == MessageStatusText(QStringLiteral("sent")));
}

TEST(MessageCodesTest, AnUnknownKindAndStatusAreWrittenBackAsTheyCame) {
    const Json stored = Json::parse(R"({"messageId":"m1","conversationId":"c1","kind":"poll","status":"done",
        "createdAt":"2026-01-01T00:00:00Z","seq":3,"author":{"type":"bot"},"content":{}})");
    const ChatMessage message = ChatMessage::fromJson(stored);
    EXPECT_EQ(message.kind, MessageKind::unknown);
    EXPECT_FALSE(message.streaming());
    EXPECT_EQ(message.toJson(), stored);
}

TEST(NodeRecordsTest, RecordsReadLenientlyAndKeepTheirObjectWhole) {
    const Json bot = Json::parse(
        R"({"botId":"b1","displayName":7,"handle":"mia","role":"Writer\nand more","avatar":"red","archived":1,"x":[1]})");
    // Four fields have an unexpected form: displayName 7 reads as empty text, avatar "red" as an
    // object, and archived 1 as false. Comparing json() with the input shows that these values and
    // the unrecognised key x stay stored.
    const BotRecord record(bot);
    EXPECT_EQ(record.botId(), "b1");
    EXPECT_EQ(record.displayName(), "");
    EXPECT_EQ(record.role(), QStringLiteral("Writer\nand more"));
    EXPECT_TRUE(record.avatar().is_object());
    EXPECT_FALSE(record.archived()) << "only an exact true archives";
    EXPECT_EQ(record.json(), bot);

    const GroupRecord group(Json::parse(R"({"groupId":"g1","botIds":["b1",2,"b3"],"leadBotId":null,"archived":true})"));
    // The number 2 is skipped and the remaining ids keep their order. A null leadBotId reads as
    // absent.
    EXPECT_EQ(group.botIds(), (QStringList{"b1", "b3"}));
    EXPECT_FALSE(group.leadBotId());
    EXPECT_TRUE(group.archived());

    const ConversationRecord direct(Json::parse(R"({"conversationId":"c1","kind":"dm","botId":"b1","sessionId":"s"})"));
    EXPECT_TRUE(direct.isDirect());
    EXPECT_EQ(direct.sessionId(), QStringLiteral("s"));
    EXPECT_FALSE(direct.groupId());
}

TEST(NodeRecordsTest, UpsertsReplaceInPlaceAndRemovalsDropEveryRecordOfTheId) {
    auto list = RecordList<BotRecord>::fromJson(
        Json::parse(R"([{"botId":"b1","displayName":"A"},{"botId":"b2"},{"botId":"b1","displayName":"dup"}])"));
    // The index finds the first record of an id, as a search from the front would.
    ASSERT_TRUE(list.find("b1"));
    EXPECT_EQ(list.find("b1")->displayName(), "A");

    // b2 is replaced at its place, and b9, new to the list, is appended. The second b1 record
    // stays where it was.
    list.upsert(BotRecord(Json::parse(R"({"botId":"b2","displayName":"B"})")));
    list.upsert(BotRecord(Json::parse(R"({"botId":"b9"})")));
    EXPECT_EQ(
        list.toJson().dump(),
        R"([{"botId":"b1","displayName":"A"},{"botId":"b2","displayName":"B"},{"botId":"b1","displayName":"dup"},{"botId":"b9"}])");
    EXPECT_EQ(list.find("b2")->displayName(), "B");

    // The result says whether anything was removed. Both b1 records go the first time, leaving b2
    // and b9 of the four; b9 has moved forward, yet find must still reach it.
    EXPECT_TRUE(list.removeAll("b1"));
    EXPECT_FALSE(list.removeAll("b1"));
    EXPECT_FALSE(list.find("b1"));
    ASSERT_TRUE(list.find("b9"));
    EXPECT_EQ(list.size(), 2u);
    // A removed id upserted again goes to the end.
    list.upsert(BotRecord(Json::parse(R"({"botId":"b1"})")));
    EXPECT_EQ(list[2].botId(), "b1");
    // find gives the address of the element inside the list, not a copy.
    EXPECT_EQ(list.find("b1"), &list[2]);
}

TEST(NodeRecordsTest, AccountNodesAreTheObjectEntriesWithATextId) {
    const AccountRecord account(Json::parse(R"({"user":{"userId":"u1","email":"a@b.c"},"nodes":[
        {"nodeId":"n1","name":"Desk","online":true,"updateCommand":"up"},{"nodeId":5},"junk",
        {"nodeId":"n2","online":"true"}]})"));
    EXPECT_EQ(account.userId(), QStringLiteral("u1"));
    EXPECT_EQ(account.email(), "a@b.c");
    // Of the four entries, the numeric nodeId and the plain text are skipped, leaving n1 and n2.
    ASSERT_EQ(account.nodes().size(), 2u);
    EXPECT_TRUE(account.nodes()[0].online);
    EXPECT_EQ(account.nodes()[0].updateCommand, QStringLiteral("up"));
    EXPECT_FALSE(account.nodes()[1].online) << "only an exact true is online";
    EXPECT_TRUE(account.lists("n2"));
    EXPECT_FALSE(account.lists("5"));
    // An object in place of the nodes array and a missing user are tolerated: userId is simply
    // absent.
    EXPECT_FALSE(AccountRecord(Json::parse(R"({"nodes":{}})")).userId());
}

} // namespace
} // namespace vudozor
