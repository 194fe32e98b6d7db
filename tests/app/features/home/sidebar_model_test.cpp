/*
 * Builds a small node from a JSON snapshot and checks what the sidebar derives from it: which
 * conversations are listed, how rows are filled in and how previews are worded. The fixture
 * applies the snapshot to a NodeData before each of its tests, and a SidebarModel constructed over
 * that node is then asked for its directory, sections or previews. Tests that need newer messages
 * or activities put them on the node first and construct the model afterwards. The last test needs
 * no node, because the conversion to plain text is a static function.
 */
#include "app/features/home/sidebar_model.h"

#include "app/data/node_data.h"

#include <gtest/gtest.h>

namespace vudozor {
namespace {

// The entries of extra are copied into content after the text, so an extra entry with the key text
// would replace the argument. createdAt is the same in each message; tests express older and newer
// through seq alone.
Json sidebarMessage(const char* id, const char* conversation, int64_t seq, const char* text, Json author,
                    Json extra = Json::object()) {
    Json content = Json{{"text", text}};
    for (auto& [key, value] : extra.items()) content[key] = value;
    return Json{{"messageId", id},
                {"conversationId", conversation},
                {"kind", "text"},
                {"status", "done"},
                {"createdAt", "2024-01-01T00:00:00.000Z"},
                {"seq", seq},
                {"author", author},
                {"content", content}};
}

const Json kBot = Json{{"type", "bot"}, {"id", "mia"}};
const Json kUser = Json{{"type", "user"}};

// One node: Mia and Leo in a group, an archived bot, a group whose bot left the node.
struct SidebarFixture : ::testing::Test {
    NodeData node;

    void SetUp() override {
        Json snapshot = Json::object();
        // Mia's role has leading spaces and a second line, so a row must cut it down to "Research
        // lead". Leo has no role at all, which has to come out as an empty string.
        snapshot["bots"] = Json::array({
            Json{{"botId", "mia"},
                 {"displayName", "Mia"},
                 {"role", "  Research lead \nSecond line"},
                 {"avatar", Json{{"shape", "bunny"}, {"color", "#E25C4B"}}}},
            Json{{"botId", "leo"}, {"displayName", "Leo"}, {"avatar", Json{{"shape", "bear"}}}},
            Json{{"botId", "old"}, {"displayName", "Old"}, {"archived", true}},
        });
        // The team lists leo before mia while the bots above have mia first. The two orders differ
        // on purpose of the check on members' faces.
        snapshot["groups"] = Json::array({
            Json{{"groupId", "team"}, {"name", "Team"}, {"botIds", {"leo", "mia"}}},
            Json{{"groupId", "gone"}, {"name", "Gone"}, {"botIds", {"mia"}}, {"archived", true}},
        });
        // Three of the six must disappear: c-old points at an archived bot, c-gone at an archived
        // group and c-nobody at a bot that is not in the list above.
        snapshot["conversations"] = Json::array({
            Json{{"conversationId", "c-mia"}, {"kind", "dm"}, {"botId", "mia"}},
            Json{{"conversationId", "c-team"}, {"kind", "group"}, {"groupId", "team"}},
            Json{{"conversationId", "c-old"}, {"kind", "dm"}, {"botId", "old"}},
            Json{{"conversationId", "c-gone"}, {"kind", "group"}, {"groupId", "gone"}},
            Json{{"conversationId", "c-nobody"}, {"kind", "dm"}, {"botId", "nobody"}},
            Json{{"conversationId", "c-leo"}, {"kind", "dm"}, {"botId", "leo"}},
        });
        // c-leo has no entry here, which gives the preview test its case without any text.
        snapshot["latest"] = Json::array({
            sidebarMessage("l1", "c-mia", 5, "**Bold** and `code`\n\n> quoted  #tag", kBot),
            sidebarMessage("l2", "c-team", 6, "Ship it", kUser),
            sidebarMessage("l3", "c-old", 7, "hidden", kBot),
        });
        snapshot["headSeq"] = 7;
        // A waiting flow with nothing queued and no steps is enough to make c-leo's row waiting.
        snapshot["flows"] = Json::array({Json{{"flowId", "f"},
                                              {"conversationId", "c-leo"},
                                              {"state", "waiting"},
                                              {"seq", 7},
                                              {"queuedBotIds", Json::array()},
                                              {"steps", Json::array()}}});
        node.snapshot(snapshot);
    }
};

TEST_F(SidebarFixture, ArchivedOrMissingTargetsHideTheirConversations) {
    const SidebarModel model(node);
    std::vector<QString> ids;
    for (const ConversationRecord* conversation : model.directory().visible())
        ids.push_back(conversation->conversationId());
    // The order is that of the snapshot, not of recency: c-team's latest message has seq 6 and
    // c-mia's seq 5, yet c-mia comes first.
    EXPECT_EQ(ids, (std::vector<QString>{"c-mia", "c-team", "c-leo"}));
    const SidebarSections sections = model.sections({}, true);
    // Both sizes are asserted, not merely expected, because the lines below index into the
    // vectors.
    ASSERT_EQ(sections.groups.size(), 1u);
    ASSERT_EQ(sections.bots.size(), 2u);
    EXPECT_EQ(sections.bots[0].conversationId, QStringLiteral("c-mia"));
    EXPECT_EQ(sections.bots[0].role, QStringLiteral("Research lead"));
    EXPECT_EQ(sections.bots[1].role, QString());
    // Group members' faces in the node's bot order, not the group's.
    ASSERT_EQ(sections.groups[0].members.size(), 2u);
    EXPECT_EQ(sections.groups[0].members[0]["shape"], "bunny");
}

TEST_F(SidebarFixture, PreviewsStripMarkersAndNameTheSpeakerOfGroups) {
    const SidebarModel model(node);
    // In the first case the asterisks, backticks, quote mark and hash go, and the blank line and
    // the double space each shrink to one space. The direct conversation names no speaker; the
    // group does, with a full-width colon in Chinese. nullopt means no preview at all, which
    // differs from an empty one.
    const struct {
        const char* conversation;
        bool group;
        bool zh;
        std::optional<QString> expected;
    } cases[] = {
        {"c-mia", false, true, QStringLiteral("Bold and code quoted tag")},
        {"c-team", true, true, QStringLiteral("你：Ship it")},
        {"c-team", true, false, QStringLiteral("You: Ship it")},
        {"c-leo", false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.conversation);
        // The record carries nothing but its id, so the text has to be found on the node through
        // that id.
        EXPECT_EQ(model.preview(ConversationRecord(Json{{"conversationId", c.conversation}}), c.group, c.zh), c.expected);
    }
}

TEST_F(SidebarFixture, ALoadedTextNewerThanTheLatestWinsAndBotSpeakersAreNamed) {
    // Retained before the list is first used, since the result of messages() is dereferenced
    // without a check.
    node.retainMessages(QStringLiteral("c-team"));
    node.messages(QStringLiteral("c-team"))
        ->upsert(ChatMessage::fromJson(sidebarMessage("m1", "c-team", 9, "From Mia", kBot)));
    // m2 has the highest seq but a blank text, so the preview must pass over it to m1 at seq 9,
    // which in turn beats l2 at seq 6 from the snapshot.
    node.messages(QStringLiteral("c-team"))
        ->upsert(ChatMessage::fromJson(sidebarMessage("m2", "c-team", 10, "   ", kUser)));
    const SidebarModel model(node);
    EXPECT_EQ(model.preview(ConversationRecord(Json{{"conversationId", "c-team"}}), true, false), QStringLiteral("Mia: From Mia"));

    // An author bot that is not on the node: the text alone.
    node.messages(QStringLiteral("c-team"))
        ->upsert(
            ChatMessage::fromJson(sidebarMessage("m3", "c-team", 11, "Hi", Json{{"type", "bot"}, {"id", "stranger"}})));
    // A new model is constructed after each further message, so these checks say nothing about a
    // model that already existed when the message arrived.
    EXPECT_EQ(SidebarModel(node).preview(ConversationRecord(Json{{"conversationId", "c-team"}}), true, false), QStringLiteral("Hi"));

    // Attached files: the delivery line goes.
    node.messages(QStringLiteral("c-team"))
        ->upsert(ChatMessage::fromJson(
            sidebarMessage("m4", "c-team", 12, "Here\nMEDIA: /tmp/a.pdf", kUser, Json{{"files", {"f1"}}})));
    EXPECT_EQ(SidebarModel(node).preview(ConversationRecord(Json{{"conversationId", "c-team"}}), true, false), QStringLiteral("You: Here"));
}

TEST_F(SidebarFixture, WaitingWinsOverUnreadAndActivityMeansWorking) {
    node.activities().insertOrAssign(QStringLiteral("c-mia"),
                                     ConversationActivity::fromJson(Json{{"state", "thinking"}}));
    // Having an activity is not enough: idle must not count as working, while thinking does.
    node.activities().insertOrAssign(QStringLiteral("c-leo"), ConversationActivity::fromJson(Json{{"state", "idle"}}));
    const SidebarModel model(node);
    // The callback calls each conversation unread, so mia is unread and working at once, and leo
    // shows that an unread answer does not suppress waiting.
    const SidebarSections sections = model.sections([](const QString&) { return true; }, true);
    const SidebarRow& mia = sections.bots[0];
    const SidebarRow& leo = sections.bots[1];
    EXPECT_TRUE(mia.working);
    EXPECT_TRUE(mia.unread);
    EXPECT_FALSE(mia.waiting);
    EXPECT_FALSE(leo.working);
    EXPECT_TRUE(leo.waiting);
}

TEST(SidebarModelTest, PlainPreviewCollapsesWhiteSpace) {
    // The third case starts with an ideographic space and a byte order mark, which are trimmed,
    // and has a no-break space between the letters, which becomes an ordinary one. A text made of
    // markers alone ends up empty.
    const struct {
        const char16_t* text;
        const char16_t* expected;
    } cases[] = {
        {u"a  \n\t b", u"a b"},
        {u"__x__ *y*", u"x y"},
        {u"\u3000\uFEFFz\u00A0z ", u"z z"},
        {u"###", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SidebarModel::plainPreview(QString::fromUtf16(c.text)), QString::fromUtf16(c.expected));
}

} // namespace
} // namespace vudozor
