/*
 * Drives ComposerController over in-memory fakes and a virtual clock, and checks the drafts it
 * stores, the items it queues for delivery and the calls it makes to the relay. A test makes a
 * controller for a conversation, feeds it text through type(), runs send() or stop() to its end
 * with run(), and then reads the outcome from the controller or the fakes. The fakes outlive the
 * controllers of a test, so a second controller sees the drafts and queue the first one left. The
 * two "/redraw" tests need no controller: they start clientCommand directly over the same fakes
 * and give it their own synchronisation step.
 */
#include "app/data/delivery_item.h"
#include "app/features/composer/client_commands.h"
#include "app/features/composer/composer_controller.h"
#include "app/ui/platform_look.h"
#include "tests/app/features/composer/fake_composer_platform.h"
#include "tests/app/features/page_service_fakes.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace vudozor {
namespace {

using test::start;
using test::VirtualClock;

// Gives the keys in the order the object iterates them. The expected lists below are not
// alphabetical ("sessionId", "text", then "clientMsgId"), so the checks rely on Json keeping the
// order in which keys were added.
std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> out;
    for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
    return out;
}

// A composer controller over fakes: node "n1" holds the bot Mia, the conversation "c-mia" with
// her (in session "s1") and the group conversation "c-team".
class ComposerControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Only "c-mia" carries a "sessionId"; the parameters of a queued message or command must
        // repeat it.
        fakes.node()->snapshot(
            Json{{"bots", Json::array({Json{{"botId", "mia"}, {"displayName", "Mia"}, {"archived", false}}})},
                 {"groups", Json::array({Json{{"groupId", "team"},
                                              {"name", "Team"},
                                              {"botIds", {"mia"}},
                                              {"leadBotId", "mia"},
                                              {"archived", false}}})},
                 {"conversations",
                  Json::array({Json{{"conversationId", "c-mia"}, {"kind", "dm"}, {"botId", "mia"}, {"sessionId", "s1"}},
                               Json{{"conversationId", "c-team"}, {"kind", "group"}, {"groupId", "team"}}})},
                 {"latest", Json::array()},
                 {"headSeq", 1}});
    }
    // gtest calls this before it destroys the fixture's members, so work still pending runs while
    // the clock and the fakes exist.
    void TearDown() override { VirtualClock::flush(); }

    // The controller is bound to the computer selected at this moment. A test that selects another
    // one later keeps the old controller on the first computer and gets one for the new computer
    // by calling this again.
    std::unique_ptr<ComposerController> make(const QString& conversationId = QStringLiteral("c-mia")) {
        auto controller =
            std::make_unique<ComposerController>(ComposerServices{fakes.drafts, fakes.nodes, fakes.deliveries,
                                                                  fakes.relay, fakes.session, fakes.preferences, clock},
                                                 fakes.nodes.selectedId(), conversationId);
        VirtualClock::flush();
        return controller;
    }
    // The text is the whole input, not an addition to it, and the caret stands at its end. The
    // flush lets the work that the change started run before the caller checks it.
    void type(ComposerController& controller, const QString& text) {
        controller.inputChanged(text, int(text.size()), false);
        VirtualClock::flush();
    }
    // Runs a step to its end; storing the queue writes its document on disk.
    void run(QCoro::Task<void> task) {
        // A flush alone would not do here, because the disk write finishes in real time; hence the
        // wait. An error inside the coroutine is thrown again so that it fails the test instead of
        // being lost. The assertion leaves this helper only, not the calling test.
        const auto outcome = start(std::move(task));
        ASSERT_TRUE(test::waitFor([&] { return outcome->done; }));
        if (outcome->error) std::rethrow_exception(outcome->error);
    }
    // The one queued item's method and parameters.
    std::pair<QString, Json> queued() const {
        // A fatal gtest assertion cannot be used in a function that returns a value, so the count
        // is only expected and the empty case returns early, before front() would read from an
        // empty container.
        EXPECT_EQ(fakes.deliveries.items().size(), 1u);
        if (fakes.deliveries.items().empty()) return {};
        const DeliveryItem item(fakes.deliveries.items().front());
        return {item.method(), item.params()};
    }

    // Must stay declared before the fakes: they are built with a reference to it and are destroyed
    // first.
    VirtualClock clock;
    test::PageServiceFakes fakes{clock};
};

// The inner block destroys the first controller before the second one is made, so the text and the
// quote can come back only through the drafts the fakes hold.
TEST_F(ComposerControllerTest, TheDraftIsStoredAsTypedAndComesBack) {
    {
        auto controller = make();
        // The key joins computer and conversation, so the same conversation id on another computer
        // has a separate draft.
        EXPECT_EQ(controller->draftKey(), QStringLiteral("n1:c-mia"));
        type(*controller, QStringLiteral("Half a thought"));
        EXPECT_EQ(*fakes.drafts.drafts().find(QStringLiteral("n1:c-mia")), QStringLiteral("Half a thought"));
        EXPECT_EQ(fakes.session.saves, 1);
        // The same text again writes nothing.
        type(*controller, QStringLiteral("Half a thought"));
        EXPECT_EQ(fakes.session.saves, 1);
        // The quote is given with spaces around it and comes back below without them.
        controller->quote(QStringLiteral("  an earlier line "));
    }
    auto again = make();
    EXPECT_EQ(again->text(), QStringLiteral("Half a thought"));
    EXPECT_EQ(again->quoteText(), QStringLiteral("an earlier line"));
    // Another conversation keeps its own draft.
    EXPECT_TRUE(make(QStringLiteral("c-team"))->text().isEmpty());
}

// Sets up everything that can travel with a message (a quote, a routine draft and padded text), so
// that one send shows both how they are merged and that each of them is cleared afterwards.
TEST_F(ComposerControllerTest, AMessageGoesIntoTheQueueInWireOrderAndTheDraftEmpties) {
    auto controller = make();
    QSignalSpy sent(controller.get(), &ComposerController::sent);
    QSignalSpy replaced(controller.get(), &ComposerController::inputReplaced);
    // Only the "executionId" travels, as "routineExecutionId"; the name "Daily" has no key in the
    // queued parameters.
    fakes.drafts.setRoutineDraft(QStringLiteral("n1:c-mia"), Json{{"name", "Daily"}, {"executionId", "e7"}});
    controller->quote(QStringLiteral("Earlier"));
    type(*controller, QStringLiteral("  Hello  "));
    ASSERT_TRUE(controller->sendEnabled());

    run(controller->send());
    const auto [method, params] = queued();
    EXPECT_EQ(method, QStringLiteral("messages.send"));
    // The comparison covers the full list, so an added, missing or moved key fails it.
    // "clientMsgId" is checked for its presence and place only, not for its value.
    EXPECT_EQ(keysOf(params),
              (std::vector<std::string>{"conversationId", "sessionId", "text", "clientMsgId", "routineExecutionId"}));
    EXPECT_EQ(params["conversationId"], "c-mia");
    EXPECT_EQ(params["sessionId"], "s1");
    // The typed "  Hello  " is trimmed to "Hello", and the quote goes before it as "> Earlier"
    // with a blank line between them.
    EXPECT_EQ(params["text"], "> Earlier\n\nHello");
    EXPECT_EQ(params["routineExecutionId"], "e7");
    EXPECT_EQ(sent.count(), 1);
    ASSERT_GE(replaced.count(), 1);
    // The last signal is what counts: earlier steps may have replaced the input too, but the view
    // must end up empty.
    EXPECT_EQ(replaced.last().at(0).toString(), QString());
    EXPECT_TRUE(controller->text().isEmpty());
    EXPECT_FALSE(controller->quoteText());
    EXPECT_FALSE(controller->routineDraft());
    // The entry is still there with an empty text; sending empties the draft rather than removing
    // its key.
    EXPECT_TRUE(fakes.drafts.drafts().find(QStringLiteral("n1:c-mia"))->isEmpty());
    EXPECT_FALSE(controller->sending());
}

// The answer must be in place before the text is typed, since typing the slash already makes the
// call; type() then returns with the list loaded.
TEST_F(ComposerControllerTest, ACommandNeedsItsBotAndIsQueuedAsACommand) {
    auto controller = make();
    fakes.relay.answers[QStringLiteral("commands.list")] = {
        Json{{"commands", Json::array({Json{{"name", "/compact"}}})}}};
    // Typing "/" loads the commands of the conversation's bot.
    type(*controller, QStringLiteral("/compact"));
    // Typing the whole command in one change asks for the list once, and the bot comes from the
    // conversation's record.
    ASSERT_EQ(fakes.relay.of(QStringLiteral("commands.list")).size(), 1u);
    EXPECT_EQ(fakes.relay.of(QStringLiteral("commands.list"))[0]->params, (Json{{"botId", "mia"}}));
    EXPECT_EQ(controller->commandBotId(), QStringLiteral("mia"));
    EXPECT_EQ(controller->commands().size(), 1u);
    EXPECT_FALSE(controller->commandsLoading());

    run(controller->send());
    const auto [method, params] = queued();
    EXPECT_EQ(method, QStringLiteral("commands.execute"));
    // A command takes the place of the text: there is no "text" key, and "botId" and "command"
    // stand between the session and the message id.
    EXPECT_EQ(keysOf(params),
              (std::vector<std::string>{"conversationId", "sessionId", "botId", "command", "clientMsgId"}));
    EXPECT_EQ(params["botId"], "mia");
    EXPECT_EQ(params["command"], "/compact");
}

// Walks one controller through the states that block sending: no text, blank text, attaching, and
// waiting for an answer. A blocked send() still runs to its end without an error and leaves the
// queue empty.
TEST_F(ComposerControllerTest, NothingIsSentWithoutContentOrWhileBusy) {
    auto controller = make();
    run(controller->send());
    type(*controller, QStringLiteral("   "));
    run(controller->send());
    EXPECT_TRUE(fakes.deliveries.items().empty());
    EXPECT_FALSE(controller->sendEnabled());

    type(*controller, QStringLiteral("Hi"));
    // Attaching is exclusive: the first call takes it and a second one is refused until
    // endAttaching(). The text "Hi" stays in place meanwhile, so sending is possible again right
    // after.
    ASSERT_TRUE(controller->beginAttaching());
    EXPECT_FALSE(controller->beginAttaching());
    EXPECT_FALSE(controller->sendEnabled());
    run(controller->send());
    EXPECT_TRUE(fakes.deliveries.items().empty());
    controller->endAttaching();
    EXPECT_TRUE(controller->sendEnabled());

    // A conversation that waits for the user's answer takes only queue commands.
    ComposerView waiting;
    waiting.waiting = true;
    controller->setView(waiting);
    // "Hi" is still the input and was sendable a moment ago, so the waiting view alone turns both
    // answers to false.
    EXPECT_FALSE(controller->sendEnabled());
    EXPECT_FALSE(controller->enterSends());
}

// No answer is prepared for "commands.list", so both calls stay open and the test decides the
// order in which they complete.
TEST_F(ComposerControllerTest, AnAnswerForAnEarlierCommandBotIsDropped) {
    auto controller = make();
    const auto first = start(controller->loadCommands(QStringLiteral("a")));
    const auto second = start(controller->loadCommands(QStringLiteral("b")));
    VirtualClock::flush();
    const auto calls = fakes.relay.of(QStringLiteral("commands.list"));
    ASSERT_EQ(calls.size(), 2u);
    // The newer call is answered first. The late answer for "a" must then change neither the bot
    // nor the list, or the palette would offer the commands of the wrong bot.
    calls[1]->answer.complete(Json{{"commands", Json::array({Json{{"name", "/b"}}})}});
    VirtualClock::flush();
    calls[0]->answer.complete(Json{{"commands", Json::array({Json{{"name", "/a"}}})}});
    VirtualClock::flush();
    // The dropped load must finish as well; otherwise its coroutine would stay suspended.
    ASSERT_TRUE(first->done && second->done);
    EXPECT_EQ(controller->commandBotId(), QStringLiteral("b"));
    ASSERT_EQ(controller->commands().size(), 1u);
    EXPECT_EQ(controller->commands()[0]["name"], "/b");
    EXPECT_FALSE(controller->commandsLoading());
}

// The conversation's activity is read at each stop: the first call finds none, the second finds
// the run "r9" that was added after the controller was made.
TEST_F(ComposerControllerTest, StopNamesTheConversationAndItsRun) {
    auto controller = make();
    fakes.relay.answers[QStringLiteral("runs.stop")] = {Json::object()};
    run(controller->stop());
    ConversationActivity running;
    running.state = QStringLiteral("thinking");
    running.runId = QStringLiteral("r9");
    fakes.node()->activities().insertOrAssign(QStringLiteral("c-mia"), running);
    run(controller->stop());

    const auto calls = fakes.relay.of(QStringLiteral("runs.stop"));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(keysOf(calls[0]->params), (std::vector<std::string>{"conversationId", "runId"}));
    // Without a known run the key is still sent, with null as its value.
    EXPECT_TRUE(calls[0]->params["runId"].is_null());
    EXPECT_EQ(calls[1]->params["runId"], "r9");
    EXPECT_EQ(calls[1]->nodeId, QStringLiteral("n1"));
    EXPECT_TRUE(controller->errorText().isEmpty());
}

TEST_F(ComposerControllerTest, ACommandOperationIsFollowedEverySecondToItsEnd) {
    auto controller = make();
    // An empty list is enough here: it lets the load that the typed slash starts come to its end.
    fakes.relay.answers[QStringLiteral("commands.list")] = {Json{{"commands", Json::array()}}};
    type(*controller, QStringLiteral("/compact"));
    CommandOperation operation;
    operation.operationId = QStringLiteral("op1");
    operation.status = QStringLiteral("running");
    const auto follow = start(controller->followOperation(operation));
    VirtualClock::flush();
    // Following begins with a wait, not with a poll, so nothing is asked before the first interval
    // is over.
    EXPECT_TRUE(fakes.relay.of(QStringLiteral("operations.get")).empty());

    clock.advance(ComposerController::kFollowPollMs);
    auto polls = fakes.relay.of(QStringLiteral("operations.get"));
    ASSERT_EQ(polls.size(), 1u);
    EXPECT_EQ(polls[0]->params, (Json{{"operationId", "op1"}}));
    polls[0]->answer.complete(Json{{"operationId", "op1"}, {"status", "running"}, {"detail", ""}});
    VirtualClock::flush();
    // A "running" answer keeps the command marked as running and the task open for another round.
    EXPECT_TRUE(controller->commandRunning());
    EXPECT_FALSE(follow->done);

    // Tests the edge of the interval: one millisecond short there is still one poll, and the last
    // millisecond brings the second.
    clock.advance(ComposerController::kFollowPollMs - 1);
    EXPECT_EQ(fakes.relay.of(QStringLiteral("operations.get")).size(), 1u);
    clock.advance(1);
    polls = fakes.relay.of(QStringLiteral("operations.get"));
    ASSERT_EQ(polls.size(), 2u);
    // "failed" ends the following just as a success would: the task returns the operation, and its
    // detail becomes the composer's error text.
    polls[1]->answer.complete(Json{{"operationId", "op1"}, {"status", "failed"}, {"detail", "No room"}});
    VirtualClock::flush();
    ASSERT_TRUE(follow->done);
    ASSERT_TRUE(follow->value && follow->value->operation);
    EXPECT_FALSE(follow->value->stillRunning);
    EXPECT_FALSE(controller->commandRunning());
    EXPECT_EQ(controller->errorText(), QStringLiteral("No room"));
}

// "/redraw" synchronises the selected computer, then reloads the conversation on screen. When the
// local setup selects its own computer during the synchronisation, the reload still asks the
// computer that was synchronised.
TEST_F(ComposerControllerTest, RedrawReloadsFromTheComputerItSynchronised) {
    // Holds the synchronisation open, so that the test can change the selection in the middle of
    // the command.
    Signal synchronised;
    std::vector<QString> synchronisations;
    ClientCommandServices services{fakes.preferences, fakes.nodes, fakes.relay, fakes.session,
                                   [&](QString nodeId) -> QCoro::Task<void> {
                                       synchronisations.push_back(nodeId);
                                       co_await synchronised;
                                   }};
    test::FakeComposerPlatform platform;
    PlatformLook look;
    fakes.nodes.setActiveConversationId(QStringLiteral("c-mia"));
    const auto redraw =
        start(clientCommand({services, platform, MotionContext{clock, look}, nullptr, {}, QStringLiteral("/redraw")},
                            QStringLiteral("/redraw"), QString(), {}));
    VirtualClock::flush();
    // The command is suspended in its synchronisation here. Reading the selected computer again
    // afterwards would send the reload to "n2".
    fakes.nodes.select(QStringLiteral("n2"));
    synchronised.complete(Done{});
    VirtualClock::flush();
    EXPECT_TRUE(redraw->done);
    EXPECT_EQ(synchronisations, std::vector<QString>{QStringLiteral("n1")});
    ASSERT_EQ(fakes.relay.loads.size(), 1u);
    EXPECT_EQ(fakes.relay.loads[0].conversationId, QStringLiteral("c-mia"));
    EXPECT_EQ(fakes.relay.loads[0].nodeId, QStringLiteral("n1"));
}

// Without a selected computer "/redraw" synchronises nothing, and its reload of the conversation
// on screen is refused instead of asking some computer: the command fails with that refusal.
TEST_F(ComposerControllerTest, RedrawWithoutAComputerIsRefused) {
    std::vector<QString> synchronisations;
    ClientCommandServices services{fakes.preferences, fakes.nodes, fakes.relay, fakes.session,
                                   [&](QString nodeId) -> QCoro::Task<void> {
                                       synchronisations.push_back(nodeId);
                                       co_return;
                                   }};
    test::FakeComposerPlatform platform;
    PlatformLook look;
    fakes.nodes.select(std::nullopt);
    // With a conversation on screen the command has something to reload, so it gets as far as the
    // refused call.
    fakes.nodes.setActiveConversationId(QStringLiteral("c-mia"));
    const auto redraw =
        start(clientCommand({services, platform, MotionContext{clock, look}, nullptr, {}, QStringLiteral("/redraw")},
                            QStringLiteral("/redraw"), QString(), {}));
    VirtualClock::flush();
    ASSERT_TRUE(redraw->done);
    EXPECT_TRUE(synchronisations.empty());
    ASSERT_TRUE(redraw->error);
    // The stored exception can be inspected only by throwing it again. The second handler turns an
    // error of another type into a test failure.
    try {
        std::rethrow_exception(redraw->error);
    } catch (const RelayError& error) {
        EXPECT_EQ(error.clientCode(), ClientCode::noComputer);
    } catch (...) {
        ADD_FAILURE() << "not the refusal of a call without a computer";
    }
}

// A composer shows the items of its conversation on its own computer: the one selected when it
// opened, whichever is selected later.
TEST_F(ComposerControllerTest, UndeliveredItemsAreThisConversationsOnTheComposersComputer) {
    // Nothing delivers in this test, so both sent messages stay in the one queue that the
    // controllers share, and each controller must pick out its own.
    auto controller = make();
    type(*controller, QStringLiteral("One"));
    run(controller->send());
    auto team = make(QStringLiteral("c-team"));
    type(*team, QStringLiteral("Two"));
    run(team->send());
    ASSERT_EQ(fakes.deliveries.items().size(), 2u);
    ASSERT_EQ(controller->undelivered().size(), 1u);
    EXPECT_EQ(DeliveryItem(controller->undelivered()[0]).params()["text"], "One");
    fakes.nodes.select(QStringLiteral("n2"));
    ASSERT_EQ(controller->undelivered().size(), 1u);
    // A controller made now is bound to "n2". The conversation id is the same, yet the item queued
    // for "n1" must not appear.
    EXPECT_TRUE(make()->undelivered().empty());
}

} // namespace
} // namespace vudozor
