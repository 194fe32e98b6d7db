/*
 * Checks how NodeData folds a node's envelopes into held state and which change counters it raises
 * while doing so. Small builders make the envelopes: numbered events that move a cursor, and live
 * ones that carry no number. Most cases start from Fixture, a filled node with signal spies on its
 * three kinds of counter, so a case can compare both the state and the notifications it caused.
 * The later tests cover the split between fold and notify, malformed input, retained message
 * lists, snapshots, the copies behind the index document, and disposal.
 */
#include "app/data/errors.h"
#include "app/data/node_data.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <array>
#include <functional>

using namespace vudozor;

namespace {

Json parse(const char* text) {
    return Json::parse(text);
}

// The seq here is the message's own and decides whether it may become the latest of its
// conversation; the cursor is moved by the seq of the surrounding event instead. A null text
// leaves the "text" key out altogether, which is a different input from an empty or blank string.
Json message(const char* id, const char* conversation, int64_t seq, const char* kind, const char* text,
             const char* status = "done", const char* author = "bot") {
    Json m = Json::object();
    m["messageId"] = id;
    m["conversationId"] = conversation;
    m["kind"] = kind;
    m["status"] = status;
    m["createdAt"] = "2026-01-05T09:00:00Z";
    m["seq"] = seq;
    m["author"] = Json::object();
    m["author"]["type"] = author;
    m["content"] = Json::object();
    if (text) m["content"]["text"] = text;
    return m;
}

// The seq goes into the payload, beside the kind, and is compared with the node's cursor: with the
// cursor at 10, seq 10 or 4 is skipped and 11 is applied. A message inside data has a separate seq
// that may be lower.
Json event(int64_t seq, const char* kind, Json data = Json::object()) {
    Json payload = Json::object();
    payload["kind"] = kind;
    payload["seq"] = seq;
    payload["data"] = std::move(data);
    Json e = Json::object();
    e["type"] = "event";
    e["payload"] = std::move(payload);
    return e;
}

// A live envelope has no seq, so the cursor cannot tell a repeated one from a new one and does not
// move. Deltas therefore rely on their offset to be harmless when repeated.
Json live(Json payload) {
    Json e = Json::object();
    e["type"] = "live";
    e["payload"] = std::move(payload);
    return e;
}

// The offset is the position in the message text where this piece begins, counted in UTF-16 units.
// The conversation is fixed to c1, the one whose list the fixture holds open.
Json delta(int64_t offset, const char* text, const char* messageId = "m1") {
    Json p = Json::object();
    p["kind"] = "delta";
    p["conversationId"] = "c1";
    p["messageId"] = messageId;
    p["offset"] = offset;
    p["text"] = text;
    return live(std::move(p));
}

// Joins in list order without sorting, so a bot that moved from the front to the end shows up as
// "b2,b1".
template <typename R>
QString ids(const RecordList<R>& list, const char* key) {
    QStringList out;
    for (const auto& e : list) out << qs(e.json()[key]);
    return out.join(',');
}

// A node at cursor 10 with bots b1, b2, conversation c1 open (retained) holding the streaming
// message m1 "Hello" and the finished m2, latest of c1 = m0 (seq 8), flow f1 at seq 3.
struct Fixture {
    // Must stay the first member: the spies below take pointers into the node when they are
    // initialised, and members are destroyed in reverse order, so the node also outlives them.
    NodeData node;
    QSignalSpy changed{&node, &NodeData::changed};
    QSignalSpy summary{&node.summary(), &ValueCounter::changed};
    // Asked for before the constructor loads the snapshot. The spy still counts later changes, so
    // a conversation's counter has to stay the same object across snapshots.
    QSignalSpy revision{&node.conversation("c1"), &ValueCounter::changed};

    Fixture() {
        Json snap =
            parse(R"({"bots":[{"botId":"b1"},{"botId":"b2"}],"groups":[],"conversations":[{"conversationId":"c1"}],
            "latest":[],"headSeq":10,"node":{"host":"desktop"},"flows":[{"flowId":"f1","conversationId":"c1",
            "state":"running","seq":3,"queuedBotIds":[],"steps":[]}]})");
        snap["latest"].push_back(message("m0", "c1", 8, "text", "earlier"));
        node.snapshot(snap);
        // The list exists only while somebody retains it, so this has to come before
        // messages("c1") is dereferenced. The upserts then go straight to the list, past the
        // node's own folding: no counter rises, the cursor stays at 10, and m0 stays latest
        // although m1 and m2 have higher seqs.
        node.retainMessages("c1");
        node.messages("c1")->upsert(ChatMessage::fromJson(message("m1", "c1", 9, "text", "Hello", "streaming")));
        node.messages("c1")->upsert(ChatMessage::fromJson(message("m2", "c1", 10, "text", "done")));
    }

    // The state that the cases look at, as one line.
    std::string describe() {
        QStringList list;
        QString m1;
        for (const auto& m : node.messages("c1")->items()) {
            list << m.messageId;
            if (m.messageId == "m1") m1 = m.text();
        }
        // Both lookups give null when nothing is held for c1, which is printed as "-" rather than
        // dereferenced.
        const ChatMessage* latest = node.latest().find("c1");
        const FlowSnapshot* flow = node.flows().find("c1");
        // The arguments fill the placeholders from the lowest number up: the cursor takes %1, the
        // five strings %2 to %6, and the three counts %7 to %9. A new field has to be added at the
        // matching place in both the text and the chain.
        return QStringLiteral("head=%1 bots=%2 latest=%3 list=%4 m1=%5 flow=%6 rev=%7 summary=%8 changed=%9")
            .arg(node.headSeq())
            .arg(ids(node.bots(), "botId"), latest ? latest->messageId : QStringLiteral("-"), list.join(','), m1,
                 flow ? flow->state + QLatin1Char('@') + QString::number(flow->seq) : QStringLiteral("-"))
            .arg(revision.count())
            .arg(summary.count())
            .arg(changed.count())
            .toStdString();
    }
};

} // namespace

// The three counts tell which observers were woken. In these cases bots and screen status raise
// "changed", a flow raises only the conversation's revision, and messages and activities raise the
// revision and the summary. A tool or blank message raises both too, even though latest stays m0.
// The revision watched is that of c1, so a message for c2 shows only in the summary.
TEST(NodeData, UpdateFoldsEnvelopes) {
    struct Case {
        const char* label;
        // Folded in order into one node, so a later envelope meets the state left by the earlier
        // ones.
        std::vector<Json> envelopes;
        // Spells out the whole state, so a side effect on a part the case is not about fails it as
        // well.
        const char* expected;
    };
    // Held text "Hello" ends at 5. A delta at 3 with "lo there" overlaps by two units, so only "
    // there" is added; one at 7 would leave a hole and is dropped; "ell" at 1 ends at 4 and brings
    // nothing new. The delta for m2 starts exactly at the end of "done", so only the finished
    // status keeps it out. For latest, a message needs visible text, a kind other than tool, and a
    // seq not below the held one: against m0's 8, seq 8 replaces it and 7 does not. A flow needs a
    // strictly higher seq.
    const Case cases[] = {
        {"event at the cursor changes nothing",
         {event(10, "bot.upserted", parse(R"({"botId":"b9"})"))},
         "head=10 bots=b1,b2 latest=m0 list=m1,m2 m1=Hello flow=running@3 rev=0 summary=0 changed=0"},
        {"event below the cursor changes nothing",
         {event(4, "message.upserted", message("m7", "c1", 4, "text", "old"))},
         "head=10 bots=b1,b2 latest=m0 list=m1,m2 m1=Hello flow=running@3 rev=0 summary=0 changed=0"},
        {"unknown kind only raises the cursor",
         {event(11, "node.rebooted", parse(R"({"anything":1})"))},
         "head=11 bots=b1,b2 latest=m0 list=m1,m2 m1=Hello flow=running@3 rev=0 summary=0 changed=0"},
        {"delta at the end appends",
         {delta(5, "World")},
         "head=10 bots=b1,b2 latest=m0 list=m1,m2 m1=HelloWorld flow=running@3 rev=1 summary=0 changed=0"},
        {"the same delta again changes nothing",
         {delta(5, "World"), delta(5, "World")},
         "head=10 bots=b1,b2 latest=m0 list=m1,m2 m1=HelloWorld flow=running@3 rev=1 summary=0 changed=0"},
        {"an overlapping delta appends only what is new",
         {delta(3, "lo there")},
         "head=10 bots=b1,b2 latest=m0 list=m1,m2 m1=Hello there flow=running@3 rev=1 summary=0 changed=0"},
        {"a delta past the held text is a gap and ignored",
         {delta(7, "late")},
         "head=10 bots=b1,b2 latest=m0 list=m1,m2 m1=Hello flow=running@3 rev=0 summary=0 changed=0"},
        {"a fully overlapped delta is ignored",
         {delta(1, "ell")},
         "head=10 bots=b1,b2 latest=m0 list=m1,m2 m1=Hello flow=running@3 rev=0 summary=0 changed=0"},
        {"a delta for a finished message is ignored",
         {delta(4, "e and more", "m2")},
         "head=10 bots=b1,b2 latest=m0 list=m1,m2 m1=Hello flow=running@3 rev=0 summary=0 changed=0"},
        {"a delta for an unknown message is ignored",
         {delta(0, "x", "m9")},
         "head=10 bots=b1,b2 latest=m0 list=m1,m2 m1=Hello flow=running@3 rev=0 summary=0 changed=0"},
        {"archived then upserted bot comes back at the end",
         {event(11, "bot.archived", parse(R"({"botId":"b1"})")),
          event(12, "bot.upserted", parse(R"({"botId":"b1","displayName":"Back"})"))},
         "head=12 bots=b2,b1 latest=m0 list=m1,m2 m1=Hello flow=running@3 rev=0 summary=0 changed=2"},
        {"an upserted bot replaces in place",
         {event(11, "bot.upserted", parse(R"({"botId":"b1","displayName":"New"})"))},
         "head=11 bots=b1,b2 latest=m0 list=m1,m2 m1=Hello flow=running@3 rev=0 summary=0 changed=1"},
        {"a tool message never becomes latest",
         {event(11, "message.upserted", message("m3", "c1", 11, "tool", "ran ls"))},
         "head=11 bots=b1,b2 latest=m0 list=m1,m2,m3 m1=Hello flow=running@3 rev=1 summary=1 changed=0"},
        {"a blank text never becomes latest",
         {event(11, "message.upserted", message("m3", "c1", 11, "text", " \t\u3000\ufeff\n"))},
         "head=11 bots=b1,b2 latest=m0 list=m1,m2,m3 m1=Hello flow=running@3 rev=1 summary=1 changed=0"},
        {"a text without text never becomes latest",
         {event(11, "message.upserted", message("m3", "c1", 11, "text", nullptr))},
         "head=11 bots=b1,b2 latest=m0 list=m1,m2,m3 m1=Hello flow=running@3 rev=1 summary=1 changed=0"},
        {"commentary with text becomes latest",
         {event(11, "message.upserted", message("m3", "c1", 11, "commentary", "thinking aloud"))},
         "head=11 bots=b1,b2 latest=m3 list=m1,m2,m3 m1=Hello flow=running@3 rev=1 summary=1 changed=0"},
        {"a text with the latest's seq replaces it",
         {event(11, "message.upserted", message("m4", "c1", 8, "text", "same seq"))},
         "head=11 bots=b1,b2 latest=m4 list=m1,m2,m4 m1=Hello flow=running@3 rev=1 summary=1 changed=0"},
        {"an older text does not replace the latest, and is appended at the end",
         {event(11, "message.upserted", message("m5", "c1", 7, "text", "older"))},
         "head=11 bots=b1,b2 latest=m0 list=m1,m2,m5 m1=Hello flow=running@3 rev=1 summary=1 changed=0"},
        {"an upsert of a held message replaces it in its place",
         {event(11, "message.upserted", message("m1", "c1", 9, "text", "Hello, all", "done"))},
         "head=11 bots=b1,b2 latest=m1 list=m1,m2 m1=Hello, all flow=running@3 rev=1 summary=1 changed=0"},
        {"a message of a closed conversation only touches latest and the counters",
         {event(11, "message.upserted", message("m6", "c2", 11, "text", "elsewhere"))},
         "head=11 bots=b1,b2 latest=m0 list=m1,m2 m1=Hello flow=running@3 rev=0 summary=1 changed=0"},
        {"a flow with the held seq raises only the cursor",
         {event(11, "flow.changed",
                parse(R"({"flowId":"f1","conversationId":"c1","state":"done","seq":3,"queuedBotIds":[],"steps":[]})"))},
         "head=11 bots=b1,b2 latest=m0 list=m1,m2 m1=Hello flow=running@3 rev=0 summary=0 changed=0"},
        {"a newer flow replaces the held one",
         {event(11, "flow.changed",
                parse(R"({"flowId":"f1","conversationId":"c1","state":"done","seq":4,"queuedBotIds":[],"steps":[]})"))},
         "head=11 bots=b1,b2 latest=m0 list=m1,m2 m1=Hello flow=done@4 rev=1 summary=0 changed=0"},
        {"activity changes the conversation and the summary",
         {live(parse(R"({"kind":"activity","conversationId":"c1","state":"thinking","runId":"r1"})"))},
         "head=10 bots=b1,b2 latest=m0 list=m1,m2 m1=Hello flow=running@3 rev=1 summary=1 changed=0"},
        {"screen status notifies the object",
         {live(parse(R"({"kind":"screen","status":{"botId":"b1","running":true}})"))},
         "head=10 bots=b1,b2 latest=m0 list=m1,m2 m1=Hello flow=running@3 rev=0 summary=0 changed=1"},
        {"an unknown live kind does nothing",
         {live(parse(R"({"kind":"typing","conversationId":"c1"})"))},
         "head=10 bots=b1,b2 latest=m0 list=m1,m2 m1=Hello flow=running@3 rev=0 summary=0 changed=0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new node for each case, so the cursor is back at 10 and the counts at zero.
        Fixture f;
        for (const auto& e : c.envelopes) f.node.update(e);
        EXPECT_EQ(f.describe(), c.expected);
    }
}

// Fold applies the envelope at once but only returns what changed; the counters wait for notify. A
// caller that drops the returned change leaves observers unaware of state that has already moved.
TEST(NodeData, FoldReportsWhatChangedWithoutNotifying) {
    Fixture f;
    NodeChange change = f.node.fold(event(11, "message.upserted", message("m3", "c1", 11, "text", "hi")));
    EXPECT_TRUE(change.summary);
    EXPECT_FALSE(change.lists);
    ASSERT_EQ(change.conversations.size(), 1);
    EXPECT_EQ(change.conversations[0], "c1");
    EXPECT_EQ(f.revision.count() + f.summary.count() + f.changed.count(), 0);
    f.node.notify(change);
    EXPECT_EQ(f.revision.count(), 1);
    EXPECT_EQ(f.summary.count(), 1);
    // The first fold raised the cursor to 11, so this event counts as spent: its bot is not added
    // and the change is empty.
    EXPECT_FALSE(f.node.fold(event(11, "bot.upserted", parse(R"({"botId":"b3"})"))).any());
}

// The seq is checked before anything is applied, so a bad one leaves the cursor at 10. Once the
// seq has been accepted, a fault in the data no longer gives the number back.
TEST(NodeData, MalformedEnvelopesAreTypeErrors) {
    Fixture f;
    Json textSeq = event(11, "bot.upserted");
    textSeq["payload"]["seq"] = "11";
    EXPECT_THROW(f.node.update(textSeq), TypeError);
    Json realSeq = event(11, "bot.upserted");
    // Equal to 11 in value but held as a floating-point number, and only an integer is accepted.
    realSeq["payload"]["seq"] = 11.0;
    EXPECT_THROW(f.node.update(realSeq), TypeError);
    EXPECT_EQ(f.node.headSeq(), 10);

    // The cursor rises before the data is read: the event is spent even when it is malformed.
    EXPECT_THROW(f.node.update(event(12, "message.upserted", parse(R"({"messageId":"x"})"))), TypeError);
    EXPECT_EQ(f.node.headSeq(), 12);
    EXPECT_THROW(f.node.update(live(parse(R"({"kind":"activity","state":"idle"})"))), TypeError);
    Json noPayload = parse(R"({"type":"live"})");
    EXPECT_THROW(f.node.update(noPayload), TypeError);
    // None of the failed updates woke an observer, not even the one that moved the cursor to 12.
    EXPECT_EQ(f.revision.count() + f.summary.count() + f.changed.count(), 0);
}

TEST(NodeData, DeltaCountsUtf16Units) {
    Fixture f;
    // "😀" is two UTF-16 units: offset 7 is the end of "Hello😀".
    f.node.update(delta(5, "\xF0\x9F\x98\x80"));
    // Starts at 7, which is past the end if the emoji is counted as one character, and would then
    // be dropped as a gap. The text now ends at 9, so the next delta at 8 repeats one unit and
    // adds only "!".
    f.node.update(delta(7, "中文"));
    f.node.update(delta(8, "文!"));
    EXPECT_EQ(f.node.messages("c1")->find("m1")->text(), QString::fromUtf8("Hello\xF0\x9F\x98\x80中文!"));
    EXPECT_EQ(f.revision.count(), 3);
}

// Retains are counted per conversation. The list lives from the first retain to the matching last
// release, and a release without a holder does nothing.
TEST(NodeData, RetainAndRelease) {
    NodeData node;
    node.releaseMessages("c1"); // nothing to remove
    EXPECT_FALSE(node.messages("c1"));
    node.retainMessages("c1");
    auto list = node.messages("c1");
    ASSERT_TRUE(list);
    node.retainMessages("c1");
    EXPECT_EQ(node.messages("c1"), list); // a second holder shares the same list
    node.releaseMessages("c1");
    EXPECT_EQ(node.messages("c1"), list);
    EXPECT_EQ(node.retainCount("c1"), 1);
    node.releaseMessages("c1");
    EXPECT_FALSE(node.messages("c1"));
    EXPECT_EQ(node.retainCount("c1"), 0);
    node.retainMessages("c1");
    EXPECT_NE(node.messages("c1"), list); // a new opening gets a new list
}

// A snapshot replaces what the node reports about itself but not what was built up locally: open
// message lists and activities survive it. It notifies nobody, so notifySnapshot has to follow
// once observers may look.
TEST(NodeData, SnapshotKeepsListsAndActivitiesAndNotifySnapshotRaisesEveryCounter) {
    Fixture f;
    f.node.update(live(parse(R"({"kind":"activity","conversationId":"c1","state":"tool"})")));
    QSignalSpy other(&f.node.conversation("c2"), &ValueCounter::changed);
    // The keys left out here count as empty, so the groups, latest, flows and node details held
    // before are cleared, not kept.
    f.node.snapshot(parse(R"({"bots":[{"botId":"b3"}],"headSeq":40})"));
    EXPECT_EQ(ids(f.node.bots(), "botId"), "b3");
    EXPECT_TRUE(f.node.groups().empty());
    EXPECT_TRUE(f.node.latest().empty());
    EXPECT_TRUE(f.node.flows().empty());
    EXPECT_EQ(f.node.node(), Json::object());
    EXPECT_EQ(f.node.headSeq(), 40);
    EXPECT_EQ(f.node.messages("c1")->size(), 2);
    ASSERT_TRUE(f.node.activities().find("c1"));
    EXPECT_EQ(f.node.activities().find("c1")->state, "tool");
    const int revisions = f.revision.count();
    EXPECT_EQ(f.changed.count(), 0); // snapshot itself is silent

    f.node.notifySnapshot();
    EXPECT_EQ(f.changed.count(), 1);
    EXPECT_EQ(f.revision.count(), revisions + 1);
    // Nothing is held for c2; its counter rises because it has been asked for, as any conversation
    // may differ after a snapshot.
    EXPECT_EQ(other.count(), 1);
    // One from the activity at the start and one from notifySnapshot.
    EXPECT_EQ(f.summary.count(), 2);

    // A malformed snapshot leaves everything as it was.
    EXPECT_THROW(f.node.snapshot(parse(R"({"bots":[{"botId":"b4"}],"headSeq":41.5})")), TypeError);
    EXPECT_THROW(f.node.snapshot(parse(R"({"bots":[],"latest":[{"messageId":"x"}],"headSeq":41})")), TypeError);
    // Bot b4 came before the bad headSeq and was valid in itself, yet it is not taken: the whole
    // snapshot has to be read before any of it is stored.
    EXPECT_EQ(ids(f.node.bots(), "botId"), "b3");
    EXPECT_EQ(f.node.headSeq(), 40);
}

// Entries of a snapshot are taken in order without comparing seqs, so b with seq 2 displaces a
// with seq 3. A message event with a lower seq would have lost.
TEST(NodeData, SnapshotLatestLaterEntryWins) {
    NodeData node;
    Json snap = parse(R"({"latest":[],"headSeq":5})");
    snap["latest"].push_back(message("a", "c1", 3, "text", "first"));
    snap["latest"].push_back(message("b", "c1", 2, "text", "second"));
    node.snapshot(snap);
    EXPECT_EQ(node.latest().find("c1")->messageId, "b");
}

// The index document is made from copies of the node's parts, shared from one flush to the next
// while a part stands still: every change of a part gives the next document a new copy with the
// change, and leaves the copies already handed out as they were.
TEST(NodeData, IndexPartsAreCopiedOnceAndFollowEveryChange) {
    struct Case {
        const char* name;
        std::function<void(NodeData&)> change;
        // Which parts change: bots, groups, conversations, latest, node.
        std::array<bool, 5> changed;
    };
    // The inner function keeps its own copy of the envelope, because it runs later, when the
    // parameter of the outer one is gone.
    const auto fold = [](Json envelope) { return [envelope](NodeData& node) { node.update(envelope); }; };
    // A tool step and an activity do change the node, but neither touches one of the five parts,
    // so every copy must be reused. The text message reaches latest because its seq 11 is above
    // m0's 8.
    const Case cases[] = {
        {"bot upserted",
         fold(event(11, "bot.upserted", parse(R"({"botId":"b3"})"))),
         {true, false, false, false, false}},
        {"bot archived",
         fold(event(11, "bot.archived", parse(R"({"botId":"b1"})"))),
         {true, false, false, false, false}},
        {"group upserted",
         fold(event(11, "group.upserted", parse(R"({"groupId":"g1"})"))),
         {false, true, false, false, false}},
        {"conversation upserted",
         fold(event(11, "conversation.upserted", parse(R"({"conversationId":"c2"})"))),
         {false, false, true, false, false}},
        {"message",
         fold(event(11, "message.upserted", message("m3", "c1", 11, "text", "new"))),
         {false, false, false, true, false}},
        {"tool step",
         fold(event(11, "message.upserted", message("m3", "c1", 11, "tool", "x"))),
         {false, false, false, false, false}},
        {"activity",
         fold(live(parse(R"({"kind":"activity","conversationId":"c1","state":"thinking"})"))),
         {false, false, false, false, false}},
        {"snapshot",
         [](NodeData& node) {
             node.snapshot(parse(R"({"bots":[{"botId":"b9"}],"groups":[{"groupId":"g9"}],
                 "conversations":[{"conversationId":"c9"}],"latest":[],"headSeq":20,"node":{"host":"laptop"}})"));
         },
         {true, true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        const NodeData::IndexParts before = f.node.indexParts();
        // Kept as text because comparing pointers would not notice a copy that was altered in
        // place.
        const std::string beforeText = before.toJson().dump();
        // Asked again with nothing changed, the copies are the same ones.
        const NodeData::IndexParts again = f.node.indexParts();
        EXPECT_EQ(again.bots, before.bots);
        EXPECT_EQ(again.groups, before.groups);
        EXPECT_EQ(again.conversations, before.conversations);
        EXPECT_EQ(again.latest, before.latest);
        EXPECT_EQ(again.node, before.node);

        c.change(f.node);
        const NodeData::IndexParts after = f.node.indexParts();
        // Compares the pointers, not the contents: a part that stood still must be the very same
        // copy, and a changed one must be a new copy.
        EXPECT_EQ(after.bots != before.bots, c.changed[0]);
        EXPECT_EQ(after.groups != before.groups, c.changed[1]);
        EXPECT_EQ(after.conversations != before.conversations, c.changed[2]);
        EXPECT_EQ(after.latest != before.latest, c.changed[3]);
        EXPECT_EQ(after.node != before.node, c.changed[4]);
        // The new copies hold the node as it is now; the earlier ones stay as they were.
        EXPECT_EQ(after.bots->toJson(), f.node.bots().toJson());
        EXPECT_EQ(after.groups->toJson(), f.node.groups().toJson());
        EXPECT_EQ(after.conversations->toJson(), f.node.conversations().toJson());
        // The sizes are compared first, since the loop below looks only at entries the node has
        // and would miss an extra one in the copy.
        ASSERT_EQ(after.latest->size(), f.node.latest().size());
        for (const auto& [id, latest] : f.node.latest()) EXPECT_EQ(after.latest->find(id)->toJson(), latest.toJson());
        EXPECT_EQ(*after.node, f.node.node());
        EXPECT_EQ(before.toJson().dump(), beforeText);
    }
}

TEST(NodeData, IndexDocumentRoundTrips) {
    Fixture f;
    f.node.update(live(parse(
        R"({"kind":"activity","conversationId":"c1","state":"waiting_approval","botId":"b1","stalled":true,"chain":{"count":2,"max":5}})")));
    // A "stalled" that is not a boolean reads as false instead of being an error. The missing
    // botId and chain are left out of the written activity, while stalled is written even when
    // false.
    f.node.update(live(parse(R"({"kind":"activity","conversationId":"c2","state":"idle","stalled":"yes"})")));
    Json index = f.node.indexJson();
    std::vector<std::string> keys;
    for (auto it = index.begin(); it != index.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"bots", "groups", "conversations", "latest", "headSeq", "node", "flows",
                                              "activities"}));
    EXPECT_EQ(
        index["activities"].dump(),
        R"({"c1":{"state":"waiting_approval","botId":"b1","stalled":true,"chain":{"count":2,"max":5}},"c2":{"state":"idle","stalled":false}})");
    // The flow came in without this key; the index document adds it.
    EXPECT_EQ(index["flows"][0]["reset"], true);

    // Restoring takes two calls, as the activities are handed over separately from the snapshot.
    // The comparison of the documents also covers the cursor and the flow with its added "reset".
    NodeData restored;
    restored.snapshot(index);
    restored.restoreActivities(index["activities"]);
    EXPECT_EQ(restored.indexJson(), index);
    EXPECT_EQ(*restored.activities().find("c1"), *f.node.activities().find("c1"));

    EXPECT_THROW(restored.restoreActivities(parse(R"({"c3":{"state":"idle","chain":{"count":1.5,"max":2}}})")),
                 TypeError);
    // The fractional count made the call fail, and the entry it belongs to was not left behind
    // half read.
    EXPECT_FALSE(restored.activities().find("c3"));
    restored.restoreActivities(Json()); // missing = empty
}

// Each of the three calls would otherwise raise a counter; the same message event raised the
// revision and the summary in the fold test. After dispose, late envelopes can still arrive
// without reaching observers.
TEST(NodeData, DisposedNodeStaysQuiet) {
    Fixture f;
    f.node.dispose();
    f.node.update(event(11, "message.upserted", message("m3", "c1", 11, "text", "hi")));
    f.node.notifySnapshot();
    f.node.conversationChanged("c1", true);
    EXPECT_EQ(f.revision.count() + f.summary.count() + f.changed.count(), 0);
}
