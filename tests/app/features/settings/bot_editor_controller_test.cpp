/*
 * Exercises the bot and group editor's controller over fakes: the form's rules, the exact requests
 * it sends, and what its opener is told. SetUp fills the node and prepares the two create answers;
 * make() builds an editor for the selected computer and records its reports, picks and uploads in
 * the fixture. A test that needs a finished operation uses run(); one that looks at the state in
 * between starts the task, flushes, and then completes or fails the recorded call itself. Requests
 * are compared as dumped text, so the order of their fields counts too.
 */
#include "app/features/settings/bot_editor_controller.h"
#include "tests/app/features/page_service_fakes.h"

#include <gtest/gtest.h>

namespace vudozor {
namespace {

using test::VirtualClock;

// A bot as the node's snapshot lists it. The archived flag decides whether the editor offers it as
// a group member.
Json bot(const char* id, const char* name, bool archived = false) {
    return Json{{"botId", id}, {"displayName", name}, {"archived", archived}, {"avatar", {{"color", "#22C55E"}, {"shape", "bear"}}}};
}

class BotEditorControllerTest : public ::testing::Test {
protected:
    // Seven live bots are one more than a group may hold, so the upper limit can be crossed. The
    // archived one must not turn up among the candidates.
    void SetUp() override {
        Json bots = Json::array();
        for (const char* id : {"b1", "b2", "b3", "b4", "b5", "b6", "b7"}) bots.push_back(bot(id, id));
        bots.push_back(bot("gone", "Gone", true));
        // The group conversation stands before the bot's own, so taking simply the first
        // conversation would give "g1" where the tests expect "c1".
        fakes.node()->snapshot(Json{{"bots", bots},
                                    {"groups", Json::array()},
                                    {"conversations", Json::array({Json{{"conversationId", "g1"}, {"kind", "group"}},
                                                                    Json{{"conversationId", "c1"}, {"kind", "dm"}, {"botId", "b1"}}})},
                                    {"latest", Json::array()},
                                    {"headSeq", 1}});
        // Only the two creates are answered at once. A method without a prepared answer waits
        // until the test completes or fails its call, which is how the states in between are seen.
        fakes.relay.answers[QStringLiteral("bots.create")] = {Json{{"conversation", {{"conversationId", "c9"}, {"kind", "dm"}}}}};
        fakes.relay.answers[QStringLiteral("groups.create")] = {Json{{"conversation", {{"conversationId", "g9"}, {"kind", "group"}}}}};
    }
    // Runs what is still queued while the fixture's members exist; they are destroyed only after
    // TearDown, and queued work may still refer to them.
    void TearDown() override { VirtualClock::flush(); }

    // Takes the options by value and sets `onPending` itself, so a handler a test put there would
    // be replaced. The computer is read here, once: a selection made after this call does not
    // change the services handed over.
    std::unique_ptr<BotEditorController> make(BotEditorOptions options) {
        options.onPending = [this](std::optional<Json> pending) { this->pending.push_back(std::move(pending)); };
        // As the home page opens the editor: for the computer selected.
        BotEditorServices services{fakes.relay, fakes.nodes, fakes.nodes.selectedId(), {}, {}};
        // Notes where the pick would go before answering, so a cancelled dialog leaves its trace
        // in `picks` as well.
        services.pickFile = [this](QString nodeId, QString conversationId) -> QCoro::Task<std::optional<Json>> {
            picks.push_back({nodeId, conversationId});
            co_return picked;
        };
        // The order matters: the upload is recorded first, so a test can see that it began while
        // it is held, then it may wait, then fail. Only a success writes "fileId" into the entry,
        // so a failed one leaves the archive still to be uploaded. The captured `this` belongs to
        // the closure, not to the coroutine's frame, so the callable must outlive a waiting
        // upload.
        services.upload = [this](EntryHandle entry, QString nodeId, QString conversationId) -> QCoro::Task<QString> {
            uploads.push_back({nodeId, conversationId});
            if (uploadHeld) co_await *uploadHeld;
            if (uploadFails) throw RelayError(QStringLiteral("Upload HTTP 500"), QString(), 500);
            entry.get()["fileId"] = "file-7";
            co_return QStringLiteral("file-7");
        };
        return std::make_unique<BotEditorController>(std::move(services), std::move(options));
    }
    // For tasks that can finish without the test's help. One that waits for an unanswered relay
    // call or a held upload is still open after the flush and fails here; those are started with
    // test::start instead.
    void run(QCoro::Task<void> task) {
        auto outcome = test::start(std::move(task));
        VirtualClock::flush();
        EXPECT_TRUE(outcome->done);
    }
    // As above for a task with a result. Without a value it returns a default T, so the caller's
    // own checks still run after the failure recorded here.
    template <typename T>
    T run(QCoro::Task<T> task) {
        auto outcome = test::start(std::move(task));
        VirtualClock::flush();
        EXPECT_TRUE(outcome->done);
        return outcome->value.value_or(T{});
    }

    // Declared before the fakes, which are built from it: members are initialised in the order of
    // declaration.
    VirtualClock clock;
    test::PageServiceFakes fakes{clock};
    // What the opener was told, in order: a value announces a bot being created, an empty entry
    // says that the save has ended.
    std::vector<std::optional<Json>> pending;
    std::vector<std::pair<QString, QString>> picks;
    // What the file dialog returns; empty stands for a cancelled dialog.
    std::optional<Json> picked;
    std::vector<std::pair<QString, QString>> uploads;
    bool uploadFails = false;
    // Set: the upload waits until the test completes it.
    std::optional<Signal> uploadHeld;
};

TEST_F(BotEditorControllerTest, HandleFromName) {
    struct Case {
        const char* name;
        const char* handle;
    };
    // Letters are lowered, a run of white space becomes one dash, and dashes at the ends go while
    // underscores stay. "  @My Cool Bot! " loses its outer spaces, the "@" and the "!" and becomes
    // "my-cool-bot". An accented Latin letter is dropped, not replaced, yet CJK characters are
    // kept. The 30 letters of the third case are cut to 24.
    const Case cases[] = {
        {"  @My Cool Bot! ", "my-cool-bot"},
        {"小助手 二号", "小助手-二号"},
        {"abcdefghijklmnopqrstuvwxyzABCD", "abcdefghijklmnopqrstuvwx"},
        {"@@double", "double"},
        {"a\t\n b", "a-b"},
        {"Émile", "mile"},
        {"--__x__--", "__x__"},
        {"😀 robot", "robot"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BotEditorController::deriveHandle(QString::fromUtf8(c.name)), QString::fromUtf8(c.handle));
    }
    // Counted in what the user sees: a CJK name of 30 characters keeps 24 of them.
    const QString longCjk = QString(30, QChar(0x4E00));
    // This character takes three bytes in UTF-8, so a limit of 24 bytes would have kept only 8 of
    // them.
    EXPECT_EQ(BotEditorController::deriveHandle(longCjk), QString(24, QChar(0x4E00)));
}

TEST_F(BotEditorControllerTest, NewBotStartsWithAnAvatarFromTheTables) {
    auto editor = make({});
    // The test asks only that the colour and shape are in the tables, so it holds whichever
    // entries a new editor starts with.
    EXPECT_TRUE(BotEditorController::colors().contains(editor->color()));
    bool known = false;
    for (const auto& shape : BotEditorController::shapes()) known |= editor->shape() == QLatin1String(shape.value);
    EXPECT_TRUE(known);
    EXPECT_EQ(editor->approvalMode(), QStringLiteral("manual"));
    // A new bot has no setting on the node to read first, so nothing holds back its save; an
    // existing bot starts with this false.
    EXPECT_TRUE(editor->permissionsLoaded());
}

TEST_F(BotEditorControllerTest, CreateSendsTheFormInOrder) {
    auto editor = make({});
    editor->setName(QStringLiteral("  @My Cool Bot! "));
    EXPECT_EQ(editor->handle(), QStringLiteral("my-cool-bot"));
    EXPECT_FALSE(editor->handleEdited());
    // No source chosen yet.
    EXPECT_FALSE(editor->saveEnabled());
    // The spaces around the model are there to be trimmed: the request below carries "m-large".
    // The name, in contrast, is sent as typed, with its spaces and its "@".
    editor->setSelection(QStringLiteral("src-1"), QStringLiteral("  m-large "));
    editor->setColor(QStringLiteral("#2E8BFF"));
    editor->setShape(QStringLiteral("ghost"));
    editor->setApprovalMode(QStringLiteral("smart"));
    // Text in the form but a number in the request: " 8192 " is sent as 8192.
    editor->setContextOverride(QStringLiteral(" 8192 "));
    EXPECT_TRUE(editor->saveEnabled());

    const auto result = run(editor->save());
    ASSERT_EQ(fakes.relay.calls.size(), 1u);
    EXPECT_EQ(fakes.relay.calls[0]->method, QStringLiteral("bots.create"));
    // A create is sent directly and never queued, which fits the rule that a new bot cannot be
    // saved offline.
    EXPECT_FALSE(fakes.relay.calls[0]->deferred);
    // The untouched handle is the node's to derive: it is not sent.
    EXPECT_EQ(json::dump(fakes.relay.calls[0]->params),
              R"({"displayName":"  @My Cool Bot! ","role":"","model":"m-large","avatar":{"shape":"ghost","color":"#2E8BFF"},)"
              R"("approvalMode":"smart","sourceId":"src-1","modelSettings":{"contextLength":8192}})");
    EXPECT_TRUE(result.close);
    ASSERT_TRUE(result.conversation);
    EXPECT_EQ(json::dump(*result.conversation), R"({"conversationId":"c9","kind":"dm"})");
    // First the announcement with the node, name and avatar, then the empty report that takes it
    // back once the save is over.
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(json::dump(*pending[0]),
              R"({"nodeId":"n1","displayName":"  @My Cool Bot! ","avatar":{"shape":"ghost","color":"#2E8BFF"}})");
    EXPECT_FALSE(pending[1]);
    EXPECT_FALSE(editor->saving());
}

TEST_F(BotEditorControllerTest, AnEditedHandleStaysAndIsSent) {
    auto editor = make({});
    editor->setName(QStringLiteral("Mia"));
    editor->setHandle(QStringLiteral("mia-two"));
    // Would have derived "mia-three" had the handle not been edited by hand.
    editor->setName(QStringLiteral("Mia Three"));
    EXPECT_EQ(editor->handle(), QStringLiteral("mia-two"));
    editor->setSelection(QStringLiteral("src-1"), QStringLiteral("m"));
    editor->setContextOverride(QStringLiteral("   "));
    run(editor->save());
    ASSERT_EQ(fakes.relay.calls.size(), 1u);
    const Json& params = fakes.relay.calls[0]->params;
    EXPECT_EQ(params["handle"], "mia-two");
    // A blank override is sent as an explicit null, not left out and not as 0.
    EXPECT_EQ(json::dump(params["modelSettings"]), R"({"contextLength":null})");
}

TEST_F(BotEditorControllerTest, SaveStopsBeforeSendingWhatCannotBeSent) {
    struct Case {
        const char* source;
        const char* model;
        const char* context;
        ModelText expected;
    };
    // A model of spaces counts as none, and a model without a source is refused with the same
    // notice. "12k" is not a number, and 0 is a number but not a positive one.
    const Case cases[] = {
        {"src-1", "   ", "", ModelText::chooseModel},
        {nullptr, "m", "", ModelText::chooseModel},
        {"src-1", "m", "12k", ModelText::enterPositiveInteger},
        {"src-1", "m", "0", ModelText::enterPositiveInteger},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.context);
        pending.clear();
        auto editor = make({});
        editor->setName(QStringLiteral("Mia"));
        editor->setSelection(c.source ? std::optional<QString>(QString::fromLatin1(c.source)) : std::nullopt,
                             QString::fromLatin1(c.model));
        editor->setContextOverride(QString::fromLatin1(c.context));
        // Calls save() directly, past the disabled button, so these checks are those of save()
        // itself.
        const auto result = run(editor->save());
        EXPECT_FALSE(result.close);
        EXPECT_EQ(editor->notice(), ModelNotice::of(c.expected));
        // The refused text stays in the field as typed, for the user to correct.
        EXPECT_EQ(editor->contextOverride(), QString::fromLatin1(c.context));
        EXPECT_FALSE(editor->saving());
        // The opener still hears that the save ended.
        ASSERT_EQ(pending.size(), 1u);
        EXPECT_FALSE(pending[0]);
    }
    // Holds over all the cases together: none of them reached the relay.
    EXPECT_TRUE(fakes.relay.calls.empty());
}

TEST_F(BotEditorControllerTest, AFailedCreateStaysOpenWithTheError) {
    // Without its prepared answer the create stays waiting, which leaves time to look at the
    // editor while it saves.
    fakes.relay.answers.erase(QStringLiteral("bots.create"));
    auto editor = make({});
    editor->setName(QStringLiteral("Mia"));
    editor->setSelection(QStringLiteral("src-1"), QStringLiteral("m"));
    auto outcome = test::start(editor->save());
    VirtualClock::flush();
    EXPECT_TRUE(editor->saving());
    EXPECT_FALSE(editor->saveEnabled());
    // Only the announcement so far; the report that ends it comes with the failure below.
    ASSERT_EQ(pending.size(), 1u);
    fakes.relay.calls[0]->answer.fail(RelayError(QStringLiteral("Relay is disconnected"), QStringLiteral("disconnected")));
    VirtualClock::flush();
    // The failure does not escape the task: it ends with a normal result that keeps the editor
    // open, and the relay's message becomes the notice.
    EXPECT_FALSE(outcome->value->close);
    EXPECT_EQ(editor->notice(), ModelNotice::rawText(QStringLiteral("Relay is disconnected")));
    EXPECT_EQ(editor->name(), QStringLiteral("Mia"));
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_FALSE(pending[1]);
    EXPECT_FALSE(editor->saving());
}

TEST_F(BotEditorControllerTest, GroupMembersAndLead) {
    BotEditorOptions options;
    options.group = true;
    auto editor = make(std::move(options));
    std::vector<QString> names;
    for (const Json& candidate : editor->candidates()) names.push_back(qs(candidate["botId"]));
    EXPECT_EQ(names.size(), 7u) << "the archived bot is no candidate";

    const QString ids[] = {QStringLiteral("b1"), QStringLiteral("b2"), QStringLiteral("b3"), QStringLiteral("b4"),
                           QStringLiteral("b5"), QStringLiteral("b6"), QStringLiteral("b7")};
    // 1 and 7 members cannot be saved; 2 to 6 can.
    for (int count = 1; count <= 7; ++count) {
        // Members pile up over the loop: at count 1 only "b1" is in, at count 7 all seven are.
        editor->setMember(ids[count - 1], true);
        SCOPED_TRACE(count);
        EXPECT_EQ(editor->saveEnabled(), count >= 2 && count <= 6);
    }
    // Nobody chose a lead, so the member added first has it, and adding others did not move it.
    EXPECT_EQ(editor->leadBotId(), QStringLiteral("b1"));
    // Removes "b7" down to "b3", which leaves "b1" and "b2".
    for (int i = 6; i >= 2; --i) editor->setMember(ids[i], false);
    // The lead goes: the first remaining member, in the order added, leads.
    editor->setLead(QStringLiteral("b2"));
    editor->setMember(QStringLiteral("b2"), false);
    EXPECT_EQ(editor->leadBotId(), QStringLiteral("b1"));
    // Now "b1" leads "b1", "b3", "b2". Taking "b1" out hands the lead to "b3", which was added
    // before the returning "b2"; the order of the ids plays no part.
    editor->setMember(QStringLiteral("b3"), true);
    editor->setMember(QStringLiteral("b2"), true);
    editor->setMember(QStringLiteral("b1"), false);
    EXPECT_EQ(editor->leadBotId(), QStringLiteral("b3"));
    editor->setName(QStringLiteral(" Crew "));
    EXPECT_EQ(editor->handle(), QString()) << "groups have no handle";
    const auto result = run(editor->save());
    ASSERT_EQ(fakes.relay.calls.size(), 1u);
    EXPECT_EQ(fakes.relay.calls[0]->method, QStringLiteral("groups.create"));
    // The members go out in the order added, so "b3" stands before "b2".
    EXPECT_EQ(json::dump(fakes.relay.calls[0]->params), R"({"name":" Crew ","botIds":["b3","b2"],"leadBotId":"b3"})");
    EXPECT_EQ(json::dump(*result.conversation), R"({"conversationId":"g9","kind":"group"})");
    EXPECT_TRUE(pending.size() == 1u && !pending[0]) << "a group is never reported as a pending bot";

    // None left: no lead, sent as null (the edit of an existing group goes through the queue).
    BotEditorOptions edit;
    edit.group = true;
    edit.existing = Json{{"groupId", "grp"}, {"name", "Pair"}, {"botIds", {"b1", "b2"}}, {"leadBotId", "b2"}};
    auto existing = make(std::move(edit));
    EXPECT_EQ(existing->members(), QStringList({QStringLiteral("b1"), QStringLiteral("b2")}));
    // The lead goes first, which passes the lead to "b1"; removing that one as well leaves nobody
    // to take it.
    existing->setMember(QStringLiteral("b2"), false);
    existing->setMember(QStringLiteral("b1"), false);
    EXPECT_FALSE(existing->leadBotId());
    // The create above is still recorded, and the count below is to see the update alone.
    fakes.relay.calls.clear();
    existing->setMember(QStringLiteral("b4"), true);
    existing->setMember(QStringLiteral("b4"), false);
    // Adding and removing a member leaves the group as empty as before, and the button stays
    // disabled.
    EXPECT_FALSE(existing->saveEnabled());
    // Sent anyway through the save entry: the shape of an empty group.
    auto outcome = test::start(existing->save());
    VirtualClock::flush();
    ASSERT_EQ(fakes.relay.calls.size(), 1u);
    EXPECT_TRUE(fakes.relay.calls[0]->deferred);
    EXPECT_EQ(json::dump(fakes.relay.calls[0]->params), R"({"groupId":"grp","name":"Pair","botIds":[],"leadBotId":null})");
    // The update had no prepared answer; completing it lets the save end while its editor still
    // exists.
    fakes.relay.calls[0]->answer.complete(Json::object());
    VirtualClock::flush();
}

TEST_F(BotEditorControllerTest, EditWaitsForPermissionsAndQueuesTheUpdate) {
    BotEditorOptions options;
    // The record fills the form: the stored number 32000 appears as the text "32000", and the
    // avatar is kept rather than chosen anew.
    options.existing = Json{{"botId", "b1"},       {"displayName", "Mia"},  {"handle", "mia"},
                            {"model", "m1"},       {"sourceId", "src-1"},   {"avatar", {{"color", "#5B7CE6"}, {"shape", "puppy"}}},
                            {"modelSettings", {{"contextLength", 32000}}}};
    auto editor = make(std::move(options));
    EXPECT_EQ(editor->color(), QStringLiteral("#5B7CE6"));
    EXPECT_EQ(editor->shape(), QStringLiteral("puppy"));
    EXPECT_EQ(editor->contextOverride(), QStringLiteral("32000"));
    EXPECT_FALSE(editor->permissionsLoaded());
    EXPECT_FALSE(editor->saveEnabled());
    editor->setApprovalMode(QStringLiteral("off"));
    EXPECT_EQ(editor->approvalMode(), QStringLiteral("manual")) << "the select is disabled until the node answered";

    // The setting is read only when asked for; making the editor did not send this request, so the
    // call failed below is the first of its kind.
    test::start(editor->loadPermissions());
    VirtualClock::flush();
    fakes.relay.of(QStringLiteral("bots.permissions.get"))[0]->answer.fail(RelayError(QStringLiteral("Node offline"), QStringLiteral("node_offline")));
    VirtualClock::flush();
    EXPECT_FALSE(editor->permissionsLoaded());
    EXPECT_EQ(editor->notice(), ModelNotice::rawText(QStringLiteral("Node offline")));
    // A failed read leaves the editor locked, so the default "manual" cannot be saved over a
    // setting that was never seen.
    EXPECT_FALSE(editor->saveEnabled());

    fakes.relay.answers[QStringLiteral("bots.permissions.get")] = {Json{{"mode", "smart"}}};
    run(editor->loadPermissions());
    // Index 1, because the failed call stays recorded as the first.
    EXPECT_EQ(json::dump(fakes.relay.of(QStringLiteral("bots.permissions.get"))[1]->params), R"({"botId":"b1"})");
    EXPECT_TRUE(editor->permissionsLoaded());
    // A successful read also clears the notice left by the failed one.
    EXPECT_TRUE(editor->notice().empty());
    EXPECT_EQ(editor->approvalMode(), QStringLiteral("smart"));

    // Offline an edit is still saved: it waits in the queue until delivered.
    fakes.relay.isOnline = false;
    EXPECT_TRUE(editor->saveEnabled());
    editor->setName(QStringLiteral("Mia Two"));
    EXPECT_EQ(editor->handle(), QStringLiteral("mia")) << "an existing bot's handle does not follow the name";
    auto outcome = test::start(editor->save());
    VirtualClock::flush();
    const auto updates = fakes.relay.of(QStringLiteral("bots.update"));
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_TRUE(updates[0]->deferred);
    // Unlike a create, an edit sends the handle even when the user did not touch it, and the
    // fields that were not changed go along with the new name.
    EXPECT_EQ(json::dump(updates[0]->params),
              R"({"botId":"b1","displayName":"Mia Two","handle":"mia","model":"m1","avatar":{"shape":"puppy","color":"#5B7CE6"},)"
              R"("approvalMode":"smart","sourceId":"src-1","modelSettings":{"contextLength":32000}})");
    EXPECT_TRUE(editor->saving());
    // Being queued is not being done: the save waits, and the editor counts as saving, until the
    // update is answered.
    EXPECT_FALSE(outcome->done);
    updates[0]->answer.complete(Json::object());
    VirtualClock::flush();
    EXPECT_TRUE(outcome->value->close);
    // An edit leads to no new conversation for the opener to show.
    EXPECT_FALSE(outcome->value->conversation);
    EXPECT_TRUE(pending.size() == 1u && !pending[0]) << "an edit reports no pending bot";

    // A new bot or group cannot be saved offline.
    auto fresh = make({});
    fresh->setSelection(QStringLiteral("src-1"), QStringLiteral("m"));
    // The form is complete here, so the connection alone holds it back; the same editor can be
    // saved as soon as the relay is online.
    EXPECT_FALSE(fresh->saveEnabled());
    fakes.relay.isOnline = true;
    EXPECT_TRUE(fresh->saveEnabled());
}

TEST_F(BotEditorControllerTest, ArchiveSendsTheRecordsId) {
    struct Case {
        bool group;
        Json record;
        const char* method;
        const char* params;
    };
    const Case cases[] = {
        {false, Json{{"botId", "b1"}, {"displayName", "Mia"}}, "bots.archive", R"({"botId":"b1"})"},
        {true, Json{{"groupId", "grp"}, {"name", "Crew"}, {"botIds", {"b1", "b2"}}}, "groups.archive", R"({"groupId":"grp"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        fakes.relay.calls.clear();
        BotEditorOptions options;
        options.group = c.group;
        options.existing = c.record;
        auto editor = make(std::move(options));
        // The first attempt meets no prepared answer, so it waits and can be refused by hand.
        auto refused = test::start(editor->archiveRecord());
        VirtualClock::flush();
        ASSERT_EQ(fakes.relay.calls.size(), 1u);
        EXPECT_EQ(fakes.relay.calls[0]->method, QString::fromLatin1(c.method));
        EXPECT_EQ(json::dump(fakes.relay.calls[0]->params), c.params);
        EXPECT_TRUE(editor->saving());
        fakes.relay.calls[0]->answer.fail(RelayError(QStringLiteral("Busy")));
        VirtualClock::flush();
        // A refusal is the task's result, not an exception, and it ends the saving state so that
        // the user can try again.
        EXPECT_FALSE(*refused->value);
        EXPECT_FALSE(editor->saving());
        EXPECT_EQ(editor->notice(), ModelNotice::rawText(QStringLiteral("Busy")));
        // Prepared only for the second attempt. The other case uses another method, so its first
        // attempt still waits.
        fakes.relay.answers[QString::fromLatin1(c.method)] = {Json::object()};
        EXPECT_TRUE(run(editor->archiveRecord()));
    }
}

TEST_F(BotEditorControllerTest, ImportUploadsTheArchiveOnce) {
    BotEditorOptions options;
    options.importProfile = true;
    auto editor = make(std::move(options));
    editor->setName(QStringLiteral("Imported"));
    editor->setSelection(QStringLiteral("src-1"), QStringLiteral("m"));
    // Name, source and model are all set, so the missing archive is the one thing that stops this
    // save.
    run(editor->save());
    EXPECT_EQ(editor->notice(), ModelNotice::of(ModelText::chooseProfileArchive));
    EXPECT_TRUE(fakes.relay.calls.empty());
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_FALSE(pending[0]);

    // Cancelled dialog: nothing chosen; the pick stages into the node's first bot conversation.
    run(editor->pickArchive());
    EXPECT_EQ(picks, (std::vector<std::pair<QString, QString>>{{QStringLiteral("n1"), QStringLiteral("c1")}}));
    EXPECT_FALSE(editor->archive());
    // A local file without a "fileId": the save has to upload it before the create can name it.
    picked = Json{{"localPath", "/tmp/x/profile.tar.gz"}, {"name", "profile.tar.gz"}, {"nodeId", "n1"}, {"conversationId", "c1"}};
    run(editor->pickArchive());
    ASSERT_TRUE(editor->archive());

    // A failed upload ends the save: no create, the error shown, the opener told.
    pending.clear();
    uploadFails = true;
    run(editor->save());
    EXPECT_EQ(editor->notice(), ModelNotice::rawText(QStringLiteral("Upload HTTP 500")));
    EXPECT_TRUE(fakes.relay.calls.empty());
    // One empty report and no announcement: the bot is announced only after its archive has been
    // uploaded.
    EXPECT_TRUE(pending.size() == 1u && !pending[0]);

    uploadFails = false;
    pending.clear();
    run(editor->save());
    // The failed upload and its repetition: the editor kept the chosen archive, and nothing had
    // marked it as uploaded.
    EXPECT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads.back(), std::make_pair(QStringLiteral("n1"), QStringLiteral("c1")));
    ASSERT_EQ(fakes.relay.calls.size(), 1u);
    EXPECT_EQ(fakes.relay.calls[0]->params["archiveFileId"], "file-7");
    EXPECT_EQ(pending.size(), 2u);
    // The id written by the upload is kept in the editor's own entry, so the archive now counts as
    // being on the node.
    EXPECT_EQ(json::at(*editor->archive(), "fileId"), "file-7");

    // The file viewer's archive is on the node already: it is not uploaded again.
    uploads.clear();
    fakes.relay.calls.clear();
    fakes.relay.answers[QStringLiteral("bots.create")] = {Json{{"conversation", {{"conversationId", "c10"}}}}};
    BotEditorOptions viewer;
    viewer.importProfile = true;
    viewer.profileArchive = Json{{"name", "shared.tar.gz"}, {"nodeId", "n1"}, {"conversationId", "c1"}, {"fileId", "file-3"}};
    auto fromViewer = make(std::move(viewer));
    fromViewer->setSelection(QStringLiteral("src-1"), QStringLiteral("m"));
    run(fromViewer->save());
    // The "fileId" was there from the start, so the create names "file-3" without an upload.
    EXPECT_TRUE(uploads.empty());
    ASSERT_EQ(fakes.relay.calls.size(), 1u);
    EXPECT_EQ(fakes.relay.calls[0]->params["archiveFileId"], "file-3");
}

TEST_F(BotEditorControllerTest, ArchivePickNeedsABotConversation) {
    // Replaces what SetUp put there, so the node has no conversation to stage the file into.
    fakes.node()->snapshot(Json{{"bots", Json::array()},
                                {"groups", Json::array()},
                                {"conversations", Json::array()},
                                {"latest", Json::array()},
                                {"headSeq", 2}});
    BotEditorOptions options;
    options.importProfile = true;
    auto editor = make(std::move(options));
    run(editor->pickArchive());
    // The check comes before the dialog: the user is not asked for a file that would have nowhere
    // to go.
    EXPECT_TRUE(picks.empty());
    EXPECT_EQ(editor->notice(), ModelNotice::of(ModelText::noDirectConversation));
}

// The local setup selects its own computer when it finishes, maybe while an editor is open or one
// of its calls waits: the editor's reads, writes and pending bot stay on the node it was opened on.
TEST_F(BotEditorControllerTest, AComputerSelectedMeanwhileTakesNothingOfTheEditor) {
    const Json mia{{"botId", "b1"}, {"displayName", "Mia"}, {"model", "m1"}, {"sourceId", "src-1"}};
    struct Case {
        const char* name;
        BotEditorOptions options;
        // Starts what is underway when the other computer is selected and tells whether it ended;
        // none when nothing is underway.
        std::function<std::function<bool()>(BotEditorController&)> before;
        // What the user does afterwards.
        std::function<void(BotEditorController&)> after;
        // The requests expected from the whole case, in order and with none besides.
        std::vector<const char*> methods;
    };
    const auto save = [this](BotEditorController& editor) { run(editor.save()); };
    // Its archive has no "fileId", so saving must upload it first, and that is where the case is
    // held.
    BotEditorOptions import;
    import.importProfile = true;
    import.profileArchive = Json{{"name", "p.tar.gz"}, {"nodeId", "n1"}, { "conversationId", "c1" }};
    BotEditorOptions edit;
    edit.existing = mia;
    BotEditorOptions group;
    group.group = true;
    BotEditorOptions editGroup;
    editGroup.group = true;
    editGroup.existing = Json{{"groupId", "grp"}, {"name", "Crew"}, {"botIds", {"b1", "b2"}}};
    const Case cases[] = {
        {"an import whose upload waits",
         import,
         [this](BotEditorController& editor) {
             // Must be set before the save starts, since the upload looks for it as soon as it has
             // been recorded.
             uploadHeld.emplace();
             editor.setSelection(QStringLiteral("src-1"), QStringLiteral("m"));
             auto saving = test::start(editor.save());
             VirtualClock::flush();
             EXPECT_EQ(uploads.size(), 1u);
             // The returned function holds the outcome, so it can still be asked after this step
             // has returned.
             return std::function<bool()>([saving] { return saving->done; });
         },
         [this](BotEditorController&) {
             uploadHeld->complete(Done{});
             VirtualClock::flush();
         },
         {"bots.create"}},
        {"an edit whose approval setting is read first",
         edit,
         [](BotEditorController& editor) {
             // No answer is prepared, so the read is still open when the other computer is
             // selected.
             auto loading = test::start(editor.loadPermissions());
             return std::function<bool()>([loading] { return loading->done; });
         },
         [this](BotEditorController& editor) {
             // The answer to the first computer's read arrives after the switch and must still
             // unlock this editor for the save that follows.
             fakes.relay.of(QStringLiteral("bots.permissions.get"))[0]->answer.complete(Json{{"mode", "smart"}});
             VirtualClock::flush();
             fakes.relay.answers[QStringLiteral("bots.update")] = {Json::object()};
             run(editor.save());
         },
         {"bots.permissions.get", "bots.update"}},
        {"a new group",
         group,
         nullptr,
         [&](BotEditorController& editor) {
             // The candidates are read after the switch and are still the seven bots of the first
             // computer, where the editor was opened.
             for (const Json& bot : editor.candidates()) editor.setMember(qs(json::at(bot, "botId")), true);
             EXPECT_EQ(editor.members().size(), 7);
             // Seven are too many; without "b7" the group has six, the most it may have.
             editor.setMember(QStringLiteral("b7"), false);
             save(editor);
         },
         {"groups.create"}},
        {"a group's edit",
         editGroup,
         nullptr,
         [&](BotEditorController& editor) {
             fakes.relay.answers[QStringLiteral("groups.update")] = {Json::object()};
             save(editor);
         },
         {"groups.update"}},
        {"an archive",
         edit,
         nullptr,
         [this](BotEditorController& editor) {
             fakes.relay.answers[QStringLiteral("bots.archive")] = {Json::object()};
             EXPECT_TRUE(run(editor.archiveRecord()));
         },
         {"bots.archive"}},
        {"a profile archive picked",
         BotEditorOptions{.importProfile = true},
         nullptr,
         [this](BotEditorController& editor) {
             // Nothing is picked; what counts is where the dialog would have staged the file.
             run(editor.pickArchive());
             EXPECT_EQ(picks, (std::vector<std::pair<QString, QString>>{{QStringLiteral("n1"), QStringLiteral("c1")}}));
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes.relay.calls.clear();
        pending.clear();
        uploads.clear();
        picks.clear();
        // A signal left from an earlier case would concern the next upload too, so each case
        // starts without one.
        uploadHeld.reset();
        // Has to come before make(), which opens the editor for the computer selected at that
        // moment.
        fakes.nodes.select(QStringLiteral("n1"));
        auto editor = make(c.options);
        // Whatever is to be underway starts while the first computer is still selected; the switch
        // below then falls in the middle of it.
        const std::function<bool()> ended = c.before ? c.before(*editor) : [] { return true; };
        fakes.nodes.select(QStringLiteral("n2"));
        c.after(*editor);
        // Asked only after the last step, so a task left waiting because of the switch would show
        // here.
        EXPECT_TRUE(ended());
        std::vector<QString> methods;
        for (const auto& call : fakes.relay.calls) {
            methods.push_back(call->method);
            EXPECT_EQ(call->nodeId, QStringLiteral("n1")) << call->method.toStdString();
        }
        EXPECT_EQ(methods, std::vector<QString>(c.methods.begin(), c.methods.end()));
        for (const auto& report : pending) {
            // An empty report only ends a save and names no node.
            if (!report) continue;
            EXPECT_EQ(json::at(*report, "nodeId"), "n1");
        }
    }
}

} // namespace
} // namespace vudozor
