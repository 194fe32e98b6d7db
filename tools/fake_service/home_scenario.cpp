/*
 * Fills the fake service with a small, fixed home page state spread over two simulated nodes, and
 * offers helpers that change it afterwards. The small builders at the top make the JSON records,
 * and install feeds them to the nodes so that each record refers to ids added before it: bots,
 * then the group, conversations, messages and a flow. The other methods work on a service or node
 * that the caller passes in, so they keep no state of their own.
 */
#include "tools/fake_service/home_scenario.h"

namespace vudozor::fake {

namespace {

// An empty role leaves the key out instead of storing an empty text, so "leo" has a record without
// "role".
Json bot(const char* id, const char* name, const char* role, const char* shape, const char* color, bool archived = false) {
    Json out = Json::object();
    out["botId"] = id;
    out["displayName"] = name;
    if (*role) out["role"] = role;
    out["avatar"] = Json{{"shape", shape}, {"color", color}};
    out["archived"] = archived;
    return out;
}

Json direct(const QString& id, const QString& botId) {
    return Json{{"conversationId", id.toStdString()}, {"kind", "dm"}, {"botId", botId.toStdString()}};
}

// A null author id gives an author with a type alone, as for the user's message in "c-team"; a
// bot's message carries the bot's id too.
Json message(const char* conversationId, const char* text, const char* authorType, const char* authorId) {
    Json out = Json::object();
    out["conversationId"] = conversationId;
    out["author"] = authorId ? Json{{"type", authorType}, {"id", authorId}} : Json{{"type", authorType}};
    out["content"] = Json{{"text", text}};
    return out;
}

} // namespace

HomeScenario HomeScenario::install(FakeService& service, bool laptopOnline) {
    HomeScenario scenario;
    SimulatedNode& studio = SimulatedNode::add(service, QStringLiteral("studio"), QStringLiteral("Studio"));
    SimulatedNode& laptop = SimulatedNode::add(service, QStringLiteral("laptop"), QStringLiteral("Laptop"));
    // Set before any laptop record is added; the records are added whether it is online or not.
    laptop.node().online = laptopOnline;
    scenario.studio = &studio;
    scenario.laptop = &laptop;

    studio.upsertBot(bot("mia", "Mia", "Research lead\nReads everything first", "bunny", "#E25C4B"));
    studio.upsertBot(bot("leo", "Leo", "", "bear", "#3C7DD9"));
    studio.upsertBot(bot("old", "Old bot", "Retired", "ghost", "#777777", true));
    // The ids in "botIds" and "leadBotId" are those of the bots above, and "c-team" below reaches
    // its members only through "groupId".
    studio.upsertGroup(Json{{"groupId", "team"}, {"name", "Launch team"}, {"botIds", {"mia", "leo"}},
                            {"leadBotId", "mia"}, {"archived", false}});
    studio.upsertConversation(Json{{"conversationId", "c-team"}, {"kind", "group"}, {"groupId", "team"}});
    studio.upsertConversation(direct(QStringLiteral("c-mia"), QStringLiteral("mia")));
    studio.upsertConversation(direct(QStringLiteral("c-leo"), QStringLiteral("leo")));
    studio.upsertConversation(direct(QStringLiteral("c-old"), QStringLiteral("old")));
    studio.upsertMessage(message("c-team", "Ship it on **Friday**", "user", nullptr));
    studio.upsertMessage(message("c-mia", "The `report` is\n\n## ready", "bot", "mia"));
    studio.upsertMessage(message("c-leo", "Can I run the migration?", "bot", "leo"));
    studio.upsertMessage(message("c-old", "Archived words", "bot", "old"));
    // The flow hangs on "c-leo", whose last message is the question being waited on. Its queue and
    // steps are present but empty.
    studio.changeFlow(Json{{"flowId", "f-leo"}, {"conversationId", "c-leo"}, {"state", "waiting"},
                           {"queuedBotIds", Json::array()}, {"steps", Json::array()}});

    laptop.upsertBot(bot("ada", "Ada", "Builds things", "puppy", "#2E9E6A"));
    laptop.upsertConversation(direct(QStringLiteral("c-ada"), QStringLiteral("ada")));
    laptop.upsertMessage(message("c-ada", "Build finished", "bot", "ada"));
    return scenario;
}

// Only the three ids vary. The name and preview are fixed to Ada's message in "c-ada", so another
// conversation id still announces "Build finished" from Ada. The node id travels in the envelope,
// not in the body.
void HomeScenario::notify(FakeService& service, const QString& nodeId, const QString& conversationId,
                          const QString& notificationId) {
    service.sendToClients(envelope(QStringLiteral("notify"),
                                   Json{{"notificationId", notificationId.toStdString()},
                                        {"conversationId", conversationId.toStdString()},
                                        {"displayName", "Ada"},
                                        {"preview", "Build finished"},
                                        {"kind", "reply"}},
                                   nodeId));
}

// Ids depend only on the index, so a second call on the same node uses the same ids again from 0
// on. A count of zero or less adds nothing.
void HomeScenario::addMany(SimulatedNode& node, int count) {
    static const char* const shapes[] = {"pim", "bear", "bunny", "puppy", "mochi", "flower", "ghost", "antenna"};
    for (int i = 0; i < count; ++i) {
        const QString botId = QStringLiteral("bulk-bot-%1").arg(i);
        // Padded to four digits so that names sort in number order: index 9 gives "Bot 0009", with
        // the id "bulk-bot-9" and, as 9 % 8 is 1, the shape "bear".
        const QString name = QStringLiteral("Bot %1").arg(i, 4, 10, QLatin1Char('0'));
        // The empty id and name are placeholders, overwritten by the next two lines with the texts
        // made for this index.
        Json record = bot("", "", "Helper", shapes[i % 8], "#5A6B7C");
        record["botId"] = botId.toStdString();
        record["displayName"] = name.toStdString();
        node.upsertBot(std::move(record), SimulatedNode::Emit::Later);
        const QString conversationId = QStringLiteral("bulk-%1").arg(i);
        node.upsertConversation(direct(conversationId, botId), SimulatedNode::Emit::Later);
        node.say(conversationId, QStringLiteral("Report **%1** is ready").arg(i), QStringLiteral("bot"),
                 SimulatedNode::Emit::Later);
    }
}

// Sends the state text on as it is given, without checking it against a list of known states.
void HomeScenario::activity(SimulatedNode& node, const QString& conversationId, const QString& state) {
    node.emitLive(Json{{"kind", "activity"}, {"conversationId", conversationId.toStdString()},
                       {"state", state.toStdString()}});
}

} // namespace vudozor::fake
