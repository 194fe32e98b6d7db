/*
 * Checks the content cache on disk: which folder it lives in, when it is opened, what is written
 * and what comes back after a restart or a new sign-in. The usual path is a start against the
 * simulated node, a change in memory, saveContent to mark it and a flush on the virtual clock that
 * queues the documents. The tests then read the files themselves or build a second client over the
 * same support folder. File work runs outside the virtual clock, so a test has to wait for it with
 * settle() or settled() before it looks at the files. Several tests also cover when the cache must
 * stay shut, such as for a damaged document or an owner record with another token.
 */
#include "app/data/errors.h"
#include "tests/app/data/net_client_fixture.h"

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QSemaphore>

#include <atomic>

using namespace vudozor;
using namespace vudozor::fake;
using namespace vudozor::test;

namespace {

// Fills the simulated node with two conversations and a message each.
void seed(SimulatedNode& sim) {
    // One bot, two conversations and two messages are five changes, which is where the headSeq of
    // 5 in the tests below comes from.
    sim.upsertBot(bot(QStringLiteral("b1")));
    sim.upsertConversation(conversation("c1", "First"));
    sim.upsertConversation(conversation("c2", "Second"));
    sim.say(QStringLiteral("c1"), QStringLiteral("hello"));
    sim.say(QStringLiteral("c2"), QStringLiteral("there"));
}

// What a file looked like: its bytes and when it was last changed.
struct FileState {
    QByteArray bytes;
    QDateTime modified;
    bool operator==(const FileState&) const = default;
};

// Maps each file name under root to its state. The modification time is taken along with the
// bytes, so rewriting a file with the same content is noticed as well.
std::map<QString, FileState> stateOf(const QString& root) {
    std::map<QString, FileState> out;
    for (const auto& name : filesUnder(root)) {
        const QString path = QDir(root).filePath(name);
        out[name] = {fileBytes(path), QFileInfo(path).fileTime(QFileDevice::FileModificationTime)};
    }
    return out;
}

} // namespace

TEST(ContentCacheNet, FolderIsKeyedByServiceAndUserAndTenSavesWriteOnce) {
    NetClient f;
    seed(*f.sim);
    f.storeToken();
    VudozorClient& client = f.startOnline();
    ASSERT_TRUE(client.content());
    EXPECT_EQ(client.content()->folder(), f.folder());
    EXPECT_TRUE(f.folder().endsWith(QStringLiteral("/dTE")));
    EXPECT_EQ(client.userId(), QStringLiteral("u1"));
    // Gets the writes of the start out of the way, so that the count taken next moves only through
    // the ten saves.
    runTask(client.flushContent());
    runTask(client.content()->settled());

    const int before = client.content()->writesQueued(QStringLiteral("account"));
    // Ten changes within 500 ms of the first: the timer is not pushed back by the later ones.
    for (int i = 0; i < 10; ++i) {
        client.draftStore().setDraft(QStringLiteral("n1:c1"), QStringLiteral("draft %1").arg(i));
        client.saveContent();
        // Ten steps of 45 ms make 450 ms, still short of the limit. The 60 ms below bring it to
        // 510. A timer restarted by each save would be due only 500 ms after the last one, at 905
        // ms, and the write would be missing.
        f.clock.advance(45);
    }
    EXPECT_EQ(client.content()->writesQueued(QStringLiteral("account")), before);
    f.clock.advance(60);
    EXPECT_EQ(client.content()->writesQueued(QStringLiteral("account")), before + 1);
    // Nothing changed after the flush, so five more seconds bring no second write.
    f.clock.advance(5'000);
    runTask(client.content()->settled());
    EXPECT_EQ(client.content()->writesQueued(QStringLiteral("account")), before + 1);

    const Json account = fileJson(f.folder() + QStringLiteral("/account.json"));
    std::vector<std::string> keys;
    for (auto it = account.begin(); it != account.end(); ++it) keys.push_back(it.key());
    // The document is written with its keys in this fixed order.
    EXPECT_EQ(keys, (std::vector<std::string>{"me", "selectedNodeId", "workspace", "drafts", "quotes", "routineDrafts",
                                              "attachments"}));
    // The single write took the state at the time of the flush, so it holds the last of the ten
    // drafts.
    EXPECT_EQ(account["drafts"]["n1:c1"], "draft 9");
    EXPECT_EQ(account["selectedNodeId"], "n1");
    EXPECT_EQ(account["me"]["user"]["userId"], "u1");
    // The synchronisation wrote the node index.
    const Json index = fileJson(f.folder() + QStringLiteral("/nodes/n1/index.json"));
    EXPECT_EQ(index["headSeq"], 5);
    EXPECT_EQ(idsOf(index["conversations"], "conversationId"), (QStringList{"c1", "c2"}));
    EXPECT_FALSE(QFile::exists(f.folder() + QStringLiteral("/account.pending")));
}

TEST(ContentCacheNet, ADamagedViewsDocumentKeepsTheFolderClosedAndUntouched) {
    NetClient f;
    seed(*f.sim);
    // A cache left by an earlier run, with its views document cut short.
    putFile(f.folder() + QStringLiteral("/account.json"),
            R"({"me":{"user":{"userId":"u1"},"nodes":[{"nodeId":"n1","online":true}]},"selectedNodeId":"n1",)"
            R"("workspace":{},"drafts":{"n1:c1":"kept"},"quotes":{},"routineDrafts":{},"attachments":{}})");
    putFile(f.folder() + QStringLiteral("/layout.json"),
            QStringLiteral(R"({"version":%1})").arg(LocalContent::kLayoutVersion).toUtf8());
    putFile(f.folder() + QStringLiteral("/nodes/n1/index.json"),
            R"({"bots":[],"groups":[],"conversations":[],"latest":[],"headSeq":0,"node":{},"flows":[],"activities":{},)"
            R"("owner":{"nodeId":"n1"}})");
    putFile(f.folder() + QStringLiteral("/views.json"), R"({"values":{"x":)");
    // Taken before the client exists, as the measure for the final comparison.
    const auto before = stateOf(f.folder());
    // User and token match the session, so the client may try to open this cache without waiting
    // for the account. The test is then about the damaged document and not about a missing owner.
    f.storeOwner(QStringLiteral("u1"), QStringLiteral("t1"));
    f.storeToken();
    // No relay link at first (the relay never says hello.ok), so that nothing clears the error.
    f.service->answerHello = false;

    VudozorClient& client = f.make();
    runTask(client.initialize());
    // One unreadable document closes the whole folder, although the other three files are
    // readable.
    EXPECT_FALSE(client.content());
    EXPECT_TRUE(client.errors().text().contains(QStringLiteral("JSON")) ||
                client.errors().text().contains(QStringLiteral("parse")))
        << client.errors().text().toStdString();
    // Nothing of the damaged folder was installed; the account was.
    EXPECT_FALSE(client.draftStore().drafts().contains(QStringLiteral("n1:c1")));
    // n1 comes from the account's answer, since the selection in the folder was not taken over.
    EXPECT_EQ(client.nodeRegistry().selectedNodeId(), QStringLiteral("n1"));

    // The client still goes online, synchronises and is asked to save; the folder stays as it was.
    f.service->answerHello = true;
    // Gives the client time to try the link again, now that the fake answers the greeting.
    f.clock.advance(5'000);
    VirtualClock::flush();
    f.clock.advance(1'000);
    ASSERT_TRUE(waitFor([&] { return client.restored().value() >= 1; }));
    // These two come from the node; the index in the damaged folder lists no conversations.
    EXPECT_EQ(client.nodeRegistry().node().conversations().size(), 2u);
    // Asks for a write of the account and of n1's index. With no open content there is nowhere to
    // write, so neither the timer nor the explicit flush may touch the files.
    client.saveContent(QStringLiteral("n1"));
    f.clock.advance(1'000);
    runTask(client.flushContent());
    VirtualClock::flush();
    EXPECT_FALSE(client.content());
    EXPECT_TRUE(stateOf(f.folder()) == before) << filesUnder(f.folder()).join(u',').toStdString();
}

TEST(ContentCacheNet, AMatchingOwnerRecordShowsTheCacheBeforeTheAccountAnswers) {
    NetClient f;
    seed(*f.sim);
    f.storeToken();
    {
        VudozorClient& first = f.startOnline();
        // A draft lives on the client and not on the node, so finding it again later proves that
        // it was read from disk.
        first.draftStore().setDraft(QStringLiteral("n1:c2"), QStringLiteral("half a thought"));
        runTask(first.flushContent());
        runTask(first.content()->settled());
    }
    // The first client has to be gone before another one opens the same folder.
    f.client.reset();
    // The record pairs the user id with the session token. That pair is what allows the cache to
    // be shown before the service has confirmed the account.
    EXPECT_EQ(f.secrets.values().value(VudozorClient::kOwnerKeyPrefix + f.service->origin().toString()),
              R"({"userId":"u1","session":"t1"})");

    HttpResponse held;
    // A held reply leaves the request open until releaseHeld, which stands for a slow service.
    held.hold = true;
    f.service->failNextHttp(QStringLiteral("/api/me"), held);
    const int meBefore = int(f.service->httpLog().count(QStringLiteral("GET /api/me")));
    VudozorClient& client = f.make();
    runTask(client.initialize());
    // initialize has ended while the account check is still held by the fake.
    ASSERT_TRUE(waitFor([&] { return f.service->httpLog().count(QStringLiteral("GET /api/me")) == meBefore + 1; }));
    EXPECT_EQ(idsOf(client.nodeRegistry().node().conversations(), "conversationId"), (QStringList{"c1", "c2"}));
    EXPECT_EQ(client.nodeRegistry().node().latest().size(), 2);
    // find() gives a pointer that is null when there is no draft. The empty string then fails the
    // comparison instead of crashing the test.
    EXPECT_EQ(client.draftStore().drafts().find(QStringLiteral("n1:c2"))
                  ? *client.draftStore().drafts().find(QStringLiteral("n1:c2"))
                  : QString(),
              QStringLiteral("half a thought"));
    EXPECT_EQ(client.nodeRegistry().selectedNodeId(), QStringLiteral("n1"));
    EXPECT_TRUE(client.content());
    // No link yet, so the conversations, the draft and the selection above can come only from the
    // cache.
    EXPECT_FALSE(client.connection().ready());

    ASSERT_TRUE(f.service->releaseHeld(QStringLiteral("/api/me")));
    // Once the account answers, the start goes on to a full synchronisation without an error.
    ASSERT_TRUE(waitFor([&] { return client.restored().value() >= 1; }));
    EXPECT_EQ(client.errors().text(), "");
}

TEST(ContentCacheNet, AnOwnerRecordOfAnotherTokenOpensNothingUntilTheAccountAnswers) {
    NetClient f;
    seed(*f.sim);
    f.storeToken();
    {
        f.startOnline();
        runTask(f.client->flushContent());
        runTask(f.client->content()->settled());
    }
    f.client.reset();
    // Replaces the record the first run wrote. The user is the same but the token is not, so the
    // record no longer proves whose session this is.
    f.storeOwner(QStringLiteral("u1"), QStringLiteral("an-older-token"));

    HttpResponse held;
    held.hold = true;
    f.service->failNextHttp(QStringLiteral("/api/me"), held);
    const int meBefore = int(f.service->httpLog().count(QStringLiteral("GET /api/me")));
    VudozorClient& client = f.make();
    // Started but not waited for: without a matching record, initialize needs the reply that is
    // being held, and runTask would not come back.
    auto initialized = start(client.initialize());
    ASSERT_TRUE(waitFor([&] { return f.service->httpLog().count(QStringLiteral("GET /api/me")) == meBefore + 1; }));
    VirtualClock::flush();
    EXPECT_FALSE(initialized->done);
    // The folder exists and is intact, yet nothing from it may be shown until the account is
    // confirmed.
    EXPECT_FALSE(client.content());
    EXPECT_TRUE(client.nodeRegistry().node().conversations().empty());

    ASSERT_TRUE(f.service->releaseHeld(QStringLiteral("/api/me")));
    ASSERT_TRUE(waitFor([&] { return initialized->done; }));
    EXPECT_TRUE(client.content());
    // The owner record now names the current token.
    EXPECT_EQ(f.secrets.values().value(VudozorClient::kOwnerKeyPrefix + f.service->origin().toString()),
              R"({"userId":"u1","session":"t1"})");
}

TEST(ContentCacheNet, IdsFromTheNodeNeverLeaveTheContentFolder) {
    // The fixture is built without its usual node, as this test adds one with an id of its own.
    NetClient f(false);
    // Both ids are chosen by the node and contain steps to a parent folder. Used as they are in a
    // path, they would lead out of the content folder.
    const QString nodeId = QStringLiteral("../x");
    const QString conversationId = QStringLiteral("../../../../escaped");
    SimulatedNode& sim = SimulatedNode::add(*f.service, nodeId, QStringLiteral("Sneaky"));
    sim.upsertConversation(conversation("../../../../escaped"));
    sim.say(conversationId, QStringLiteral("hi"));
    f.storeToken();
    VudozorClient& client = f.startOnline();
    ASSERT_EQ(client.nodeRegistry().selectedNodeId(), nodeId);
    client.nodeRegistry().node().retainMessages(conversationId);
    // Loading a page makes the client store messages under both ids, so both are put to the test.
    runTask(client.loadMessages(conversationId, std::nullopt, std::nullopt, nodeId));
    ASSERT_EQ(client.nodeRegistry().node().messages(conversationId)->size(), 1);
    f.settle();

    // component() turns an id into one single path component.
    const QString nodeKey = LocalContent::component(nodeId);
    const QString folderFromSupport = QDir(f.support.path()).relativeFilePath(f.folder());
    QStringList expected = {
        folderFromSupport + QStringLiteral("/account.json"),
        folderFromSupport + QStringLiteral("/nodes/%1/index.json").arg(nodeKey),
        // The conversation's messages went to its node's journal.
        folderFromSupport + QStringLiteral("/nodes/%1/journal.log").arg(nodeKey),
        folderFromSupport + QStringLiteral("/layout.json"), folderFromSupport + QStringLiteral("/reads.json"),
        folderFromSupport + QStringLiteral("/views.json")};
    expected.sort();
    // The listing starts at the support folder, above the content folder, so a file that climbed
    // out but stayed below that root shows up as an extra entry.
    EXPECT_EQ(filesUnder(f.support.path()), expected);
}

TEST(ContentCacheNet, AConversationClosedBeforeTheFlushIsNotWritten) {
    NetClient f;
    seed(*f.sim);
    f.storeToken();
    VudozorClient& client = f.startOnline();
    // Both conversations are held open, so messages arriving for either of them are due to be
    // written.
    client.nodeRegistry().node().retainMessages(QStringLiteral("c1"));
    client.nodeRegistry().node().retainMessages(QStringLiteral("c2"));
    f.settle();
    f.sim->say(QStringLiteral("c1"), QStringLiteral("for c1"));
    f.sim->say(QStringLiteral("c2"), QStringLiteral("for c2"));
    // Five changes from the seed and two new messages make 7. The release must come after both
    // have arrived and before the flush.
    ASSERT_TRUE(waitFor([&] { return client.nodeRegistry().node().headSeq() == 7; }));
    // Closes c1 while its message is still waiting to be written; the flush then has nothing in
    // memory to write for it.
    client.nodeRegistry().node().releaseMessages(QStringLiteral("c1"));
    f.settle();
    EXPECT_FALSE(runTask(client.content()->readMessages(QStringLiteral("n1"), QStringLiteral("c1"))).has_value());
    const std::optional<Json> c2 = runTask(client.content()->readMessages(QStringLiteral("n1"), QStringLiteral("c2")));
    ASSERT_TRUE(c2.has_value());
    // One message and not two: no page was loaded, so the seeded "there" was never held here.
    ASSERT_EQ((*c2)["messages"].size(), 1u);
    EXPECT_EQ((*c2)["messages"][0]["content"]["text"], "for c2");
    // The head moves past both messages, including the one for c1 that was not written.
    EXPECT_EQ(fileJson(f.folder() + QStringLiteral("/nodes/n1/index.json"))["headSeq"], 7);
}

TEST(ContentCacheNet, SigningInAgainBringsBackDraftsAndSelection) {
    NetClient f;
    seed(*f.sim);
    SimulatedNode::add(*f.service, QStringLiteral("n2"), QStringLiteral("Laptop"));
    f.storeToken();
    VudozorClient& client = f.startOnline();
    // Moves the selection away from n1, so that finding n2 after the sign-in shows a restored
    // choice.
    runTask(client.selectNode(QStringLiteral("n2")));
    client.draftStore().setDraft(QStringLiteral("n2:c9"), QStringLiteral("unsent"));
    client.draftStore().setQuote(QStringLiteral("n2:c9"), QStringLiteral("quoted"));
    client.draftStore().setWorkspaceValue("conversation:n2", "c9");
    client.saveContent();

    // The clock has not moved since saveContent, so the sign-out has to write what is pending
    // itself before it clears the memory.
    runTask(client.logout());
    EXPECT_TRUE(client.draftStore().drafts().empty());
    EXPECT_TRUE(client.draftStore().quotes().empty());
    EXPECT_TRUE(client.draftStore().workspace().empty());
    EXPECT_FALSE(client.content());
    // The document on disk still holds them.
    EXPECT_EQ(fileJson(f.folder() + QStringLiteral("/account.json"))["drafts"]["n2:c9"], "unsent");

    runTask(client.login(QStringLiteral("a@x"), QStringLiteral("pw")));
    ASSERT_TRUE(client.content());
    EXPECT_EQ(client.nodeRegistry().selectedNodeId(), QStringLiteral("n2"));
    // An ASSERT, because the next line follows the pointer that find() returns.
    ASSERT_TRUE(client.draftStore().drafts().find(QStringLiteral("n2:c9")));
    EXPECT_EQ(*client.draftStore().drafts().find(QStringLiteral("n2:c9")), QStringLiteral("unsent"));
    EXPECT_EQ(*client.draftStore().quotes().find(QStringLiteral("n2:c9")), QStringLiteral("quoted"));
    EXPECT_EQ(client.draftStore().workspace().at("conversation:n2"), "c9");
}

// A sign-in of another account that comes while a sign-out still writes what was pending waits
// for the sign-out to end: the sign-out then forgets only the first account, the pending state
// reaches the first account's folder, and the new session stays signed in with nothing of the
// first one in memory.
TEST(ContentCacheNet, ASignInDuringASlowSignOutIsNotUndoneByIt) {
    // The client's HTTP client, so the test learns when the sign-in's answer has arrived.
    QStringList answered;
    QNetworkAccessManager http;
    QObject::connect(&http, &QNetworkAccessManager::finished,
                     [&](QNetworkReply* reply) { answered << reply->url().path(); });
    // The first account's folder will write slowly. Every batch held is let go before the client
    // ends, so the folder's thread never stays blocked.
    struct SlowDisk {
        // Atomic, because the gate raises it on the folder's thread while the test reads it on its
        // own.
        std::atomic<int> entered{0};
        QSemaphore permits;
    } disk;
    NetClient f;
    // Declared after the fixture and so run before the fixture is destroyed, even when an ASSERT
    // leaves early. Otherwise the client would wait for a thread still stuck at the gate.
    const auto letGo = qScopeGuard([&disk] { disk.permits.release(1000); });
    seed(*f.sim);
    f.service->addAccount(QStringLiteral("b@x"), QStringLiteral("pw"), QStringLiteral("t2"), QStringLiteral("u2"));
    // The second account gets a node of its own, so a leftover n1 would be recognisable as the
    // first account's.
    SimulatedNode::add(*f.service, QStringLiteral("n2"), QStringLiteral("Laptop"), QStringLiteral("u2"));
    f.storeToken();
    // Built by hand to pass in the HTTP client declared above, which outlives the fixture and with
    // it this client.
    f.client = std::make_unique<VudozorClient>(
        ClientServices{f.service->origin(), f.preferences, f.secrets, f.clock, &http, f.support.path()});
    VudozorClient& client = *f.client;
    runTask(client.initialize());
    ASSERT_TRUE(waitFor([&] { return client.restored().value() >= 1; }));
    // Leaves the draft as the one thing to write when the gate is installed.
    f.settle();
    client.draftStore().setDraft(QStringLiteral("n1:c1"), QStringLiteral("unsent"));
    client.saveContent();

    // The sign-out's flush waits on the disk.
    client.content()->setBatchGate([&disk] {
        ++disk.entered;
        disk.permits.acquire();
    });
    const auto signingOut = start(client.logout());
    // From here on the sign-out is inside its write and stays there until permits are released.
    ASSERT_TRUE(waitForWork([&] { return disk.entered == 1; }));
    // The token is dropped before the write ends, so no further call can go out for the old
    // session.
    EXPECT_FALSE(client.session().token());

    const auto signingIn = start(client.login(QStringLiteral("b@x"), QStringLiteral("pw")));
    ASSERT_TRUE(waitFor([&] { return answered.contains(QStringLiteral("/api/auth/login")); }));
    VirtualClock::flush();
    // The sign-in's answer is here, but the sign-out is still held. If the sign-in went ahead now,
    // the end of the sign-out would clear the new session.
    EXPECT_FALSE(signingOut->done);

    // Far more permits than there are batches, so later writes also pass the gate without
    // stopping.
    disk.permits.release(1000);
    ASSERT_TRUE(waitFor([&] { return signingOut->done && signingIn->done; }));
    EXPECT_FALSE(signingOut->error);
    EXPECT_FALSE(signingIn->error);
    EXPECT_EQ(client.session().token(), QStringLiteral("t2"));
    // The stored token is checked as well as the one in memory: a late clean-up by the sign-out
    // would have removed it, and the next start would be signed out.
    EXPECT_EQ(f.secrets.values().value(AccountSession::kTokenKey), QStringLiteral("t2"));
    ASSERT_TRUE(client.session().me());
    EXPECT_EQ((*client.session().me())["user"]["userId"], "u2");
    EXPECT_EQ(client.userId(), QStringLiteral("u2"));
    EXPECT_EQ(client.nodeRegistry().selectedNodeId(), QStringLiteral("n2"));
    EXPECT_FALSE(client.nodeRegistry().findNode(QStringLiteral("n1")));
    EXPECT_FALSE(client.draftStore().drafts().find(QStringLiteral("n1:c1")));
    // What was pending reached the first account's folder.
    EXPECT_EQ(fileJson(f.folder() + QStringLiteral("/account.json"))["drafts"]["n1:c1"], "unsent");
    ASSERT_TRUE(waitFor([&] { return client.connection().ready(); }));
}

TEST(ContentCacheNet, AFailedFlushShowsTheErrorAndWritesTheMarksNextTime) {
    NetClient f;
    seed(*f.sim);
    f.storeToken();
    VudozorClient& client = f.startOnline();
    f.settle();
    QFile::remove(f.folder() + QStringLiteral("/nodes/n1/index.json"));
    // A file where the nodes folder should be makes every index write fail.
    QDir(f.folder() + QStringLiteral("/nodes")).removeRecursively();
    putFile(f.folder() + QStringLiteral("/nodes"), "in the way");

    // Marks n1's index as due. Its write fails because its parent folder is now a plain file.
    client.saveContent(QStringLiteral("n1"));
    f.settle();
    VirtualClock::flush();
    ASSERT_TRUE(waitFor([&] { return !client.errors().text().isEmpty(); }));

    QFile::remove(f.folder() + QStringLiteral("/nodes"));
    // Names no node this time. The index is written all the same, so the failed flush must have
    // kept its mark for n1.
    client.saveContent();
    f.settle();
    VirtualClock::flush();
    runTask(client.content()->settled());
    EXPECT_EQ(fileJson(f.folder() + QStringLiteral("/nodes/n1/index.json"))["headSeq"], 5);
}

TEST(ContentCacheNet, AFlushWithoutAnAccountRecordWritesNothing) {
    NetClient f;
    f.storeToken();
    VudozorClient& client = f.startOnline();
    f.settle();
    const int writes = client.content()->writesQueued(QStringLiteral("account"));
    const std::optional<Json> me = client.session().me();
    // Without the account record the account document would lack its "me", so a flush at this
    // point has to hold back.
    client.session().setMe(std::nullopt);
    client.saveContent(QStringLiteral("n1"));
    f.settle();
    EXPECT_EQ(client.content()->writesQueued(QStringLiteral("account")), writes);
    // The marks were kept for a flush that can write them.
    client.session().setMe(me);
    // No new saveContent is made: the flush works from the marks left over from the one above.
    runTask(client.flushContent());
    EXPECT_EQ(client.content()->writesQueued(QStringLiteral("account")), writes + 1);
    // One write came from the first synchronisation and one from the mark that was kept.
    EXPECT_EQ(client.content()->writesQueued(QStringLiteral("nodes/n1/index")), 2);
}

TEST(ContentCacheNet, IdsWhoseNamesOnceCollidedOrRunLongKeepTheirOwnMessagesAcrossARestart) {
    NetClient f(false);
    // "YS9i" is how the earlier naming spelled "a/b"; long ids pass the file system's name limit.
    const QStringList nodeIds = {QStringLiteral("YS9i"), QStringLiteral("a/b"), QString(300, QLatin1Char('n')),
                                 QString(4000, QLatin1Char('m'))};
    const QStringList conversationIds = {QStringLiteral("YS9i"), QStringLiteral("a/b"), QString(300, QLatin1Char('c'))};
    std::vector<SimulatedNode*> sims;
    for (const auto& nodeId : nodeIds) {
        SimulatedNode& sim = SimulatedNode::add(*f.service, nodeId, nodeId.left(8));
        for (const auto& conversationId : conversationIds) {
            sim.upsertConversation(conversation(conversationId.toStdString().c_str()));
            // The text names its node and conversation by their first eight characters. That gives
            // twelve different texts for the twelve pairs, so a file shared by two ids would show
            // the wrong one.
            sim.say(conversationId, nodeId.left(8) + QLatin1Char('|') + conversationId.left(8));
        }
        sims.push_back(&sim);
    }
    auto texts = [&](VudozorClient& client, const QString& conversationId) {
        QStringList out;
        // Follows the result of messages() directly, so the conversation must have been retained
        // before.
        for (const auto& message : client.nodeRegistry().node().messages(conversationId)->items())
            out << message.text();
        return out;
    };
    // Each node has to be selected before its conversations are retained, because node() gives the
    // one currently selected.
    auto load = [&](VudozorClient& client) {
        for (const auto& nodeId : nodeIds) {
            runTask(client.selectNode(nodeId));
            for (const auto& conversationId : conversationIds) {
                client.nodeRegistry().node().retainMessages(conversationId);
                runTask(client.loadMessages(conversationId, std::nullopt, std::nullopt, nodeId));
            }
        }
    };
    f.storeToken();
    VudozorClient& client = f.startOnline();
    load(client);
    f.settle();
    // A name too long for the file system would show up here as a failed write.
    EXPECT_TRUE(client.errors().text().isEmpty()) << client.errors().text().toStdString();

    // With the nodes offline, the second client can get the messages only from disk.
    for (auto* sim : sims) sim->setOnline(false);
    VudozorClient& again = f.make();
    runTask(again.initialize());
    ASSERT_TRUE(again.content());
    load(again);
    for (const auto& nodeId : nodeIds) {
        // Selects each node again: load() left the last one selected, and its messages must not be
        // taken for those of the others.
        runTask(again.selectNode(nodeId));
        for (const auto& conversationId : conversationIds) {
            SCOPED_TRACE((nodeId.left(8) + QLatin1Char(' ') + conversationId.left(8)).toStdString());
            EXPECT_EQ(texts(again, conversationId),
                      QStringList{nodeId.left(8) + QLatin1Char('|') + conversationId.left(8)});
        }
    }
    f.settle();
    EXPECT_TRUE(again.errors().text().isEmpty()) << again.errors().text().toStdString();
}

// Incoming messages raise read marks without a write of the preferences: the marks go with the
// content's flush and come back with the content on the next start.
TEST(ContentCacheNet, ReadMarksSurviveARestartWithoutAPreferencesWritePerMessage) {
    NetClient f;
    seed(*f.sim);
    f.storeToken();
    VudozorClient& client = f.startOnline();
    f.settle();
    const int writes = f.preferences.writes;
    for (int i = 0; i < 20; ++i) {
        f.sim->say(QStringLiteral("c1"), QStringLiteral("reply %1").arg(i));
        // Waits for each message, so that the client handles twenty arrivals one by one and not as
        // a single batch.
        ASSERT_TRUE(waitFor([&] { return client.nodeRegistry().node().headSeq() == f.sim->headSeq(); }));
        // Twenty steps of 100 ms make two seconds, enough for the content timer to fire along the
        // way.
        f.clock.advance(100);
    }
    // Five changes from the seed and twenty replies bring the head to 25. It is the latest mark of
    // c1, and the test also uses it as the viewed position of c2.
    const int64_t latest = f.sim->headSeq();
    client.readPositions().viewed(QStringLiteral("n1"), QStringLiteral("c2"), latest);
    f.settle();
    EXPECT_EQ(f.preferences.writes, writes);
    EXPECT_EQ(client.readPositions().latest(QStringLiteral("n1"), QStringLiteral("c1")), latest);

    VudozorClient& again = f.startOnline();
    ASSERT_TRUE(again.content());
    EXPECT_EQ(again.readPositions().latest(QStringLiteral("n1"), QStringLiteral("c1")), latest);
    // Arrival and viewing are separate marks: c1 received messages that were never viewed, so it
    // is still unread after the restart, while c2 keeps its viewed position.
    EXPECT_TRUE(again.readPositions().unread(QStringLiteral("n1"), QStringLiteral("c1"), latest));
    EXPECT_EQ(again.readPositions().mark(QStringLiteral("n1:c2")), latest);
}
