/*
 * Drives the chat composer against a simulated node: typing, sending, queued deliveries, slash
 * commands, attachments, the status bar and the reasoning control. Tests script the node and the
 * fake platform first, then start the client, open a conversation, send keys or clicks and wait
 * for the node, the delivery queue or the composer to reach a state. A command goes through the
 * delivery queue, and its stored answer is then carried out by the composer, so many waits end
 * when no command is left in the queue. Holding and releasing calls lets a test look at states
 * that exist only while a request is under way.
 */
#include "app/features/composer/chat_composer.h"

#include "app/features/composer/client_commands.h"

#include "app/features/composer/device_battery.h"
#include "app/features/composer/quote_chip.h"
#include "app/shell/feature_services.h"
#include "app/ui/error_notice.h"
#include "app/ui/notice.h"
#include "app/ui/text_label.h"
#include "app/features/settings/reasoning_slider.h"
#include "tests/app/features/composer/composer_fixture.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QInputMethodEvent>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace vudozor {
namespace {

using test::runTask;
using test::waitFor;

class ChatComposerNetTest : public test::ComposerFixture {
protected:
    // A file of `size` bytes in a folder of the test's own.
    QString makeFile(const QString& name, int size) {
        // The full path is returned for use as a picked, dropped or typed file. A file that cannot
        // be opened records a failure but does not stop the test, because ASSERT cannot be used in
        // a function that returns a value.
        const QString path = QDir(files.path()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
        return path;
    }
    // Sets the activity on the node and waits until the client holds the same state, since the
    // change arrives as an event. Leaving out the run id gives an activity without a run, which
    // the stop test needs.
    void activity(const QString& state, std::optional<QString> runId = std::nullopt) {
        node->setActivity(QStringLiteral("c-mia"), state, runId, QStringLiteral("mia"));
        ASSERT_TRUE(waitFor([&] {
            const ConversationActivity* held = client->nodeRegistry().node().activities().find(QStringLiteral("c-mia"));
            // The conversation may have no activity yet, so the pointer is checked first. The
            // state alone is compared: a call that changes just the run id would pass this wait at
            // once.
            return held && held->state == state;
        }));
        settle();
    }
    // An absent label reads as empty text, so the function can be polled while rows are being
    // rebuilt.
    QString labelText(const QString& key) {
        auto* label = find<TextLabel>(key);
        return label ? label->text() : QString();
    }
    // Gives the bot "mia" one command of each availability and "leo" a single one. Call it before
    // the composer asks for the list, or the answer will lack these commands.
    void setCommands() {
        auto command = [](const char* name, const char* availability) {
            return Json{{"name", name}, {"description", std::string("About ") + name}, {"availability", availability}};
        };
        node->setCommands(QStringLiteral("mia"), Json::array({command("/model", "app"), command("/mouse", "terminal"),
                                                              command("/copy", "available")}));
        node->setCommands(QStringLiteral("leo"), Json::array({command("/moa", "available")}));
    }
    // A completed command of c-mia in the queue, as the drain leaves it when nobody waits.
    void finishCommand(const QString& command) {
        // Puts the command straight into the delivery queue instead of typing it, so it can finish
        // while no composer is open.
        Json params = Json::object();
        params["conversationId"] = "c-mia";
        params["botId"] = "mia";
        params["command"] = command.toStdString();
        params["clientMsgId"] = json::uid().toStdString();
        runTask(client->deliveries().enqueue(QStringLiteral("commands.execute"), params, QStringLiteral("n1"),
                                             Json::array()));
    }
    // Looks for a command in whatever delivery state. False therefore means that the answer has
    // been taken up and removed, not merely that the node has replied.
    bool commandsLeft() {
        for (const auto& item : client->deliveries().items())
            if (DeliveryItem(item).method() == QLatin1String("commands.execute")) return true;
        return false;
    }

    // The folder and the files in it are removed when the fixture is destroyed.
    QTemporaryDir files;
};

TEST_F(ChatComposerNetTest, EnterSendsShiftEnterSendsControlEnterBreaksAndCompositionWaits) {
    start();
    open(QStringLiteral("c-mia"));
    type(QStringLiteral("one"));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return node->messages().size() == 1; }));
    EXPECT_EQ(node->messages()[0]["content"]["text"], "one");
    EXPECT_EQ(composer->text(), QString());
    // The sent counter shows that the composer reported the send, apart from the message reaching
    // the node.
    EXPECT_EQ(sent, 1);

    type(QStringLiteral("two"));
    key(Qt::Key_Return, Qt::ShiftModifier);
    ASSERT_TRUE(waitFor([&] { return node->messages().size() == 2; }));

    type(QStringLiteral("three"));
    // Control with Return inserts a line break at the caret, and the text stays in the input.
    key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(composer->text(), QStringLiteral("three\n"));

    composer->input()->clear();
    type(QStringLiteral("four"));
    // Unfinished text from an input method puts the input into its composing state. Return then
    // belongs to the input method, and sending "four" at that moment would cut the word short.
    QInputMethodEvent preedit(QStringLiteral("ni"), {});
    QCoreApplication::sendEvent(composer->input(), &preedit);
    EXPECT_TRUE(composer->input()->composing());
    key(Qt::Key_Return);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你"));
    QCoreApplication::sendEvent(composer->input(), &commit);
    settle();
    // The committed character is appended and nothing was sent: the node still has the two earlier
    // messages.
    EXPECT_EQ(composer->text(), QStringLiteral("four你"));
    EXPECT_EQ(node->messages().size(), 2u);
    EXPECT_EQ(sent, 2);
}

TEST_F(ChatComposerNetTest, WaitingLetsOnlyQueueCommandsThroughAndUnknownNothing) {
    start();
    open(QStringLiteral("c-mia"));
    // While a run waits for an approval, ordinary text is refused and stays in the input, but a
    // queue command may pass.
    activity(QStringLiteral("waiting_approval"), QStringLiteral("r1"));
    type(QStringLiteral("hello"));
    EXPECT_FALSE(composer->sendEnabled());
    key(Qt::Key_Return);
    EXPECT_EQ(composer->text(), QStringLiteral("hello"));

    composer->input()->clear();
    type(QStringLiteral("/queue later"));
    // The command list must have been loaded for a chosen bot before the send state can be judged.
    ASSERT_TRUE(waitFor([&] { return composer->commandBotId() && !composer->commandsLoading(); }));
    EXPECT_TRUE(composer->sendEnabled());
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return node->callParams(QStringLiteral("commands.execute")).size() == 1; }));
    const Json params = node->callParams(QStringLiteral("commands.execute"))[0];
    // Compares the keys in their order, not just their presence.
    EXPECT_EQ(keysOf(params), (std::vector<QString>{"conversationId", "botId", "command", "clientMsgId"}));
    EXPECT_EQ(params["command"], "/queue later");
    // The command travels by its own method and leaves no chat message on the node.
    EXPECT_EQ(node->messages().size(), 0u);

    activity(QStringLiteral("unknown"), QStringLiteral("r1"));
    // The command's delivery still moves on and rebuilds the rows meanwhile; a row made anew shows
    // once the events in hand have run.
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("composer-unknown")); }));
    EXPECT_EQ(
        find<ErrorNotice>(QStringLiteral("composer-unknown"))->text(),
        QStringLiteral(
            "Click Stop to acknowledge the interrupted execution before sending a new task. Completed effects are kept."));
    composer->input()->clear();
    // In the unknown state even the queue command is held back, unlike while waiting. The text
    // stays, and the count of executed commands below remains at one.
    type(QStringLiteral("/queue again"));
    EXPECT_FALSE(composer->sendEnabled());
    key(Qt::Key_Return);
    settle();
    EXPECT_EQ(node->callParams(QStringLiteral("commands.execute")).size(), 1u);
    EXPECT_EQ(composer->text(), QStringLiteral("/queue again"));
}

TEST_F(ChatComposerNetTest, SendStoresTheItemBeforeTheNodeGetsItWithParamsInOrder) {
    // The conversation is given a session before the start, because the order of parameters
    // checked below includes the session id.
    node->simulated().upsertConversation(
        Json{{"conversationId", "c-mia"}, {"kind", "dm"}, {"botId", "mia"}, {"sessionId", "s1"}});
    start();
    // The session id reaches the client with the conversation list; opening earlier could send
    // without it.
    ASSERT_TRUE(waitFor([&] { return client->nodeRegistry().node().conversations()[0].sessionId().has_value(); }));
    // A draft is keyed by the node id and the conversation id, joined with a colon.
    const QString draft = client->nodeRegistry().selectedId() + QStringLiteral(":c-mia");
    client->draftStore().setRoutineDraft(draft, Json{{"executionId", "e1"}, {"name", "Daily digest"}});
    open(QStringLiteral("c-mia"));
    EXPECT_TRUE(shown(QStringLiteral("routine-followup-chip")));
    composer->quote(QStringLiteral("  a\nb "));
    settle();
    // The chip shows the quote on one line, trimmed and with the line break turned into a space.
    // The stored quote keeps its break, as the sent text shows.
    EXPECT_EQ(find<QuoteChip>(QStringLiteral("composer-quote"))->shownText(), QStringLiteral("a b"));
    // The hold must be in place before Return is pressed, so that the stored queue can be read
    // while the node has not answered yet.
    node->hold(QStringLiteral("messages.send"));
    type(QStringLiteral("x"));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return node->heldCount(QStringLiteral("messages.send")) == 1; }));

    const Json stored = storedDeliveries();
    ASSERT_EQ(stored["items"].size(), 1u);
    const Json& item = stored["items"][0];
    EXPECT_EQ(item["method"], "messages.send");
    const std::vector<QString> order{"conversationId", "sessionId", "text", "clientMsgId", "routineExecutionId"};
    EXPECT_EQ(keysOf(item["params"]), order);
    // The quote "  a\nb " is trimmed, each line gets "> " in front, and a blank line separates it
    // from the typed "x".
    EXPECT_EQ(item["params"]["text"], "> a\n> b\n\nx");
    EXPECT_EQ(item["params"]["routineExecutionId"], "e1");
    // Quote and routine follow-up leave both the screen and the draft store once the item is
    // queued, without waiting for the node's reply.
    EXPECT_FALSE(shown(QStringLiteral("composer-quote")));
    EXPECT_FALSE(shown(QStringLiteral("routine-followup-chip")));
    EXPECT_FALSE(client->draftStore().quotes().find(draft));
    EXPECT_FALSE(client->draftStore().routineDrafts().find(draft));

    ASSERT_TRUE(node->release(QStringLiteral("messages.send")));
    ASSERT_TRUE(waitFor([&] { return node->messages().size() == 1; }));
    // The node receives the keys in the same order in which they were stored.
    EXPECT_EQ(keysOf(node->callParams(QStringLiteral("messages.send"))[0]), order);
}

TEST_F(ChatComposerNetTest, DraftAndQuoteSurviveARestart) {
    start();
    open(QStringLiteral("c-mia"));
    composer->quote(QStringLiteral("kept passage"));
    type(QStringLiteral("half a thought"));
    // The restart reopens the same conversation, so what shows afterwards comes from the stored
    // draft and not from the old composer.
    restart(QStringLiteral("c-mia"));
    EXPECT_EQ(composer->text(), QStringLiteral("half a thought"));
    ASSERT_TRUE(shown(QStringLiteral("composer-quote")));
    EXPECT_EQ(composer->quoteText(), QStringLiteral("kept passage"));
}

TEST_F(ChatComposerNetTest, UndeliveredRowsListQueuedSendingAndFailedItems) {
    start();
    open(QStringLiteral("c-mia"));
    node->simulated().setOnline(false);
    // Waits until the client itself has noticed the loss of connection, so that the next send
    // stays in the queue.
    ASSERT_TRUE(waitFor([&] { return !client->online(); }));
    type(QStringLiteral("later"));
    key(Qt::Key_Return);
    // The item is in the queue as soon as the key press returns; just its row comes later.
    ASSERT_EQ(client->deliveries().items().size(), 1u);
    const QString queued = DeliveryItem(client->deliveries().items()[0]).id();
    // The row shows once the item is stored.
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("undelivered-") + queued); }));
    EXPECT_EQ(labelText(QStringLiteral("undelivered-text-") + queued), QStringLiteral("later"));
    EXPECT_TRUE(find(QStringLiteral("undelivered-cancel-") + queued)->isEnabled());
    click(QStringLiteral("undelivered-cancel-") + queued);
    ASSERT_TRUE(waitFor([&] { return !find(QStringLiteral("undelivered-") + queued); }));
    EXPECT_TRUE(client->deliveries().items().empty());

    // Set while still offline, so the send that starts on reconnecting is caught and the row stays
    // in its sending state.
    node->hold(QStringLiteral("messages.send"));
    type(QStringLiteral("held"));
    key(Qt::Key_Return);
    node->simulated().setOnline(true);
    ASSERT_TRUE(waitFor([&] { return node->heldCount(QStringLiteral("messages.send")) == 1; }));
    const QString sending = DeliveryItem(client->deliveries().items()[0]).id();
    // An item on its way can no longer be cancelled. The button is looked up anew on each poll
    // because the row may be rebuilt meanwhile.
    ASSERT_TRUE(waitFor([&] {
        QWidget* cancel = find(QStringLiteral("undelivered-cancel-") + sending);
        return cancel && !cancel->isEnabled();
    }));
    // Holding ends before the release, so later sends in this test pass straight through.
    node->stopHolding(QStringLiteral("messages.send"));
    node->release(QStringLiteral("messages.send"));
    ASSERT_TRUE(waitFor([&] { return !find(QStringLiteral("undelivered-") + sending); }));

    // A refused item stays in the queue, its row shows the node's reason in place of the text, and
    // it can be cancelled again.
    node->failNext(QStringLiteral("messages.send"), QStringLiteral("Refused by the node"), QStringLiteral("refused"));
    type(QStringLiteral("refused"));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return client->deliveries().items().size() == 1; }));
    const QString failed = DeliveryItem(client->deliveries().items()[0]).id();
    ASSERT_TRUE(waitFor([&] {
        return labelText(QStringLiteral("undelivered-text-") + failed) == QStringLiteral("Refused by the node");
    }));
    EXPECT_TRUE(find(QStringLiteral("undelivered-cancel-") + failed)->isEnabled());
}

TEST_F(ChatComposerNetTest, StopSendsTheRunAsADeferredActionOrNothingWithoutOne) {
    start();
    open(QStringLiteral("c-mia"));
    EXPECT_FALSE(shown(QStringLiteral("composer-stop")));
    // The stop button appears with the activity, and the run id given here is the one that the
    // stop call must carry.
    activity(QStringLiteral("thinking"), QStringLiteral("run-7"));
    ASSERT_TRUE(shown(QStringLiteral("composer-stop")));
    click(QStringLiteral("composer-stop"));
    ASSERT_TRUE(waitFor([&] { return node->callParams(QStringLiteral("runs.stop")).size() == 1; }));
    EXPECT_EQ(node->callParams(QStringLiteral("runs.stop"))[0],
              (Json{{"conversationId", "c-mia"}, {"runId", "run-7"}}));

    // The same state without a run: the button can still be clicked, but there is nothing to name
    // in a stop call, so the count stays at one and no error shows.
    activity(QStringLiteral("thinking"));
    click(QStringLiteral("composer-stop"));
    settle();
    EXPECT_EQ(node->callParams(QStringLiteral("runs.stop")).size(), 1u);
    EXPECT_EQ(composer->errorText(), QString());
}

TEST_F(ChatComposerNetTest, GroupMentionsCompleteHandlesAndKeepTheTextAfterTheCaret) {
    start();
    open(QStringLiteral("c-team"));
    type(QStringLiteral("@"));
    // A bare "@" lists everyone and both bots of the group.
    ASSERT_TRUE(shown(QStringLiteral("mention-card")));
    for (const char* key : {"mention-everyone", "mention-mia", "mention-leo"})
        EXPECT_TRUE(shown(QString::fromLatin1(key))) << key;

    composer->input()->setPlainText(QStringLiteral("ask @m now"));
    QTextCursor cursor = composer->input()->textCursor();
    // Position 6 lies directly after "@m": four characters for "ask ", then the two of the
    // mention. The text behind the caret plays no part in the filter.
    cursor.setPosition(6);
    composer->input()->setTextCursor(cursor);
    settle();
    EXPECT_FALSE(find(QStringLiteral("mention-leo")));
    click(QStringLiteral("mention-mia"));
    // The choice replaces "@m" with "@mia" and a space. The space that was already there stays,
    // hence two in a row, and the caret lands at 4 + 5 = 9, before the old one.
    EXPECT_EQ(composer->text(), QStringLiteral("ask @mia  now"));
    EXPECT_EQ(composer->input()->textCursor().position(), 9);

    open(QStringLiteral("c-mia"));
    type(QStringLiteral("@"));
    // A direct conversation with one bot offers no mentions.
    EXPECT_FALSE(find(QStringLiteral("mention-card")));
}

TEST_F(ChatComposerNetTest, PaletteFiltersGroupsOthersAndIgnoresALateAnswer) {
    setCommands();
    start();
    open(QStringLiteral("c-team"));
    type(QStringLiteral("/mo"));
    // The composer holds all three commands; the "/mo" filter applies to what the palette shows,
    // so "/copy" is missing from it but not from the list.
    ASSERT_TRUE(waitFor([&] { return composer->commands().size() == 3; }));
    settle();
    // In a group the list is asked of the first bot, "mia".
    EXPECT_EQ(node->callParams(QStringLiteral("commands.list"))[0], (Json{{"botId", "mia"}}));
    EXPECT_TRUE(shown(QStringLiteral("command-/model")));
    EXPECT_FALSE(find(QStringLiteral("command-/copy")));
    // A command that matches the filter but belongs to the server terminal goes into a separate,
    // counted group and cannot be clicked.
    EXPECT_EQ(labelText(QStringLiteral("command-others-title")), QStringLiteral("Other commands (1)"));
    ASSERT_TRUE(find(QStringLiteral("command-/mouse")));
    EXPECT_FALSE(find(QStringLiteral("command-/mouse"))->isEnabled());
    EXPECT_EQ(labelText(QStringLiteral("command-tag-/mouse")), QStringLiteral("Server terminal"));
    click(QStringLiteral("command-/model"));
    // The choice fills in the command with a trailing space, ready for an argument, and closes the
    // palette.
    EXPECT_EQ(composer->text(), QStringLiteral("/model "));
    EXPECT_FALSE(find(QStringLiteral("command-palette")));

    // The first bot's answer arrives after the second bot was chosen: it is dropped.
    node->hold(QStringLiteral("commands.list"));
    // Both requests are under way together: "leo" is asked first, and "mia" is chosen before that
    // answer comes.
    const auto first = test::start(composer->loadCommands(QStringLiteral("leo")));
    const auto second = test::start(composer->loadCommands(QStringLiteral("mia")));
    ASSERT_TRUE(waitFor([&] { return node->heldCount(QStringLiteral("commands.list")) == 2; }));
    node->release(QStringLiteral("commands.list"));
    ASSERT_TRUE(waitFor([&] { return first->done; }));
    // The earlier request has finished, but its answer no longer matches the chosen bot. The list
    // stays empty and still counts as loading until the second answer arrives.
    EXPECT_TRUE(composer->commands().empty());
    EXPECT_TRUE(composer->commandsLoading());
    node->release(QStringLiteral("commands.list"));
    ASSERT_TRUE(waitFor([&] { return second->done; }));
    ASSERT_EQ(composer->commands().size(), 3u);
    EXPECT_EQ(composer->commands()[0]["name"], "/model");
}

// Escape closes the "/" palette with one press and leaves the input as typed; typing on opens it
// again.
TEST_F(ChatComposerNetTest, EscapeClosesThePalette) {
    setCommands();
    start();
    open(QStringLiteral("c-mia"));
    type(QStringLiteral("/mo"));
    // The palette needs the loaded list before Escape has something to close.
    ASSERT_TRUE(waitFor([&] { return composer->commands().size() == 3; }));
    settle();
    ASSERT_TRUE(shown(QStringLiteral("command-palette")));
    key(Qt::Key_Escape);
    EXPECT_FALSE(find(QStringLiteral("command-palette")));
    EXPECT_EQ(composer->text(), QStringLiteral("/mo"));
    // Escape closes the palette for the text as it stood; the next typed character brings it back.
    type(QStringLiteral("d"));
    EXPECT_TRUE(shown(QStringLiteral("command-palette")));
}

TEST_F(ChatComposerNetTest, FinishedCommandsAreTakenUpOnOpeningAlsoAfterARestart) {
    node->scriptCommand(
        QStringLiteral("/prompt"),
        {Json{{"status", "done"},
              {"detail", "ok"},
              {"results", Json::array({Json{{"botId", "mia"}, {"native", {{"prefill", "Summarise the notes"}}}}})}}});
    // No conversation is open yet, so the command completes in the queue with nobody to carry out
    // its answer.
    start();
    finishCommand(QStringLiteral("/prompt"));
    // Waits for the completed state before the restart, so what survives is a finished command and
    // not one still to be sent.
    ASSERT_TRUE(waitFor([&] { return DeliveryItem(client->deliveries().items()[0]).is(DeliveryState::completed); }));
    restart(QStringLiteral("c-mia"));
    // The reopened composer takes up the stored answer and removes it from the queue.
    ASSERT_TRUE(waitFor([&] { return !commandsLeft(); }));
    settle();
    EXPECT_EQ(composer->text(), QStringLiteral("Summarise the notes"));

    // A prefill never replaces what the user typed meanwhile.
    composer->input()->clear();
    type(QStringLiteral("mine"));
    finishCommand(QStringLiteral("/prompt"));
    // The answer is taken up even though its prefill is not used, so it does not come back on the
    // next opening.
    ASSERT_TRUE(waitFor([&] { return !commandsLeft(); }));
    settle();
    EXPECT_EQ(composer->text(), QStringLiteral("mine"));
}

TEST_F(ChatComposerNetTest, CopyTakesTheNthLatestBotReplyOrRefuses) {
    node->scriptCommand(QStringLiteral("/copy"),
                        {Json{{"status", "done"},
                              {"detail", "ok"},
                              {"results", Json::array({Json{{"botId", "mia"}, {"native", {{"action", "/copy"}}}}})}}});
    fake::SimulatedNode& sim = node->simulated();
    for (const char* text : {"first reply", "second reply", "third reply"})
        sim.say(QStringLiteral("c-mia"), QString::fromLatin1(text));
    // A tool message from the bot and, below, one written by the user are both later than the last
    // reply. Neither may be counted as a bot reply.
    sim.upsertMessage(Json{{"conversationId", "c-mia"},
                           {"kind", "tool"},
                           {"author", {{"type", "bot"}, {"id", "mia"}}},
                           {"content", {{"text", "tool output"}}}});
    sim.say(QStringLiteral("c-mia"), QStringLiteral("my own"), QStringLiteral("user"));
    setCommands();
    start();
    // Keeps the conversation's messages in the client, which the copy command searches. The
    // release at the end balances this call.
    client->nodeRegistry().node().retainMessages(QStringLiteral("c-mia"));
    runTask(
        client->loadMessages(QStringLiteral("c-mia"), std::nullopt, std::nullopt, client->nodeRegistry().selectedId()));
    open(QStringLiteral("c-mia"));
    struct Case {
        const char* typed;
        const char* clipboard;
        const char* error;
    };
    // Counting starts at 1 with the latest reply, so "/copy 2" takes the second one from the end.
    // Both 9, which is more than there are, and 0 are refused, as is a word that is not a number.
    const std::vector<Case> cases = {
        {"/copy", "third reply", ""},           {"/copy 2", "second reply", ""},
        {"/copy 9", "", "No such Bot reply"},   {"/copy 0", "", "No such Bot reply"},
        {"/copy two", "", "No such Bot reply"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Clipboard and input are emptied for each case, so an earlier success cannot pass for the
        // result of a refused command.
        platform.clipboard.clear();
        composer->input()->clear();
        type(QString::fromLatin1(c.typed));
        ASSERT_TRUE(waitFor([&] { return composer->commandBotId() && !composer->commandsLoading(); }));
        key(Qt::Key_Return);
        // Waits for the queue and for the composer itself, because the error and the clipboard are
        // read right after.
        ASSERT_TRUE(waitFor([&] { return !commandsLeft() && !composer->sending(); }));
        settle();
        EXPECT_EQ(platform.clipboard, QString::fromLatin1(c.clipboard));
        EXPECT_EQ(composer->errorText(), QString::fromLatin1(c.error));
        // A successful copy is confirmed with a notice; for refused cases the error text above is
        // the check.
        if (*c.clipboard) {
            EXPECT_TRUE(currentNotice());
        }
    }
    client->nodeRegistry().node().releaseMessages(QStringLiteral("c-mia"));
}

TEST_F(ChatComposerNetTest, AnswersRunTheirActionBeforeTheirPageAndOpenPagesOnlyForKnownBots) {
    auto results = [](const char* botId, Json native) { return Json{{"botId", botId}, {"native", std::move(native)}}; };
    // The page comes first in this answer and the action second, so running the results in their
    // listed order would open the page too early.
    node->scriptCommand(
        QStringLiteral("/model"),
        {Json{{"status", "done"},
              {"detail", "ok"},
              {"results", Json::array({results("mia", {{"page", "model"}}),
                                       results("mia", {{"action", "/statusbar"}, {"argument", "on"}})})}}});
    // The bot "ghost" is not known to the client, so its page must not open although the command
    // itself succeeds.
    node->scriptCommand(QStringLiteral("/sessions"),
                        {Json{{"status", "done"},
                              {"detail", "ok"},
                              {"results", Json::array({results("ghost", {{"page", "sessions"}})})}}});
    setCommands();
    start();
    open(QStringLiteral("c-mia"));
    bool switchedFirst = false;
    // Reads the preference at the moment the page appears among the routes. Checking it after the
    // wait would not tell which of the two came first.
    QObject::connect(frame->navigator, &Navigator::routesChanged, composer, [&] {
        if (find(QStringLiteral("bot-model-page")))
            switchedFirst = client->preferences().chatDisplay(QStringLiteral("statusbar"));
    });
    type(QStringLiteral("/model"));
    ASSERT_TRUE(waitFor([&] { return composer->commandBotId() && !composer->commandsLoading(); }));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("bot-model-page")) != nullptr; }));
    EXPECT_TRUE(switchedFirst);
    EXPECT_EQ(composer->text(), QString());
    // Leaves the model page so that the composer is in use again for the next command.
    frame->navigator->pop();
    settle();

    type(QStringLiteral("/sessions"));
    key(Qt::Key_Return);
    // An empty queue shows that the answer was processed, which gives the missing page below its
    // meaning.
    ASSERT_TRUE(waitFor([&] { return !commandsLeft(); }));
    settle();
    EXPECT_FALSE(find(QStringLiteral("command-page-sessions")));
}

TEST_F(ChatComposerNetTest, ACancelledExportShowsNothingAndTheFollowUpGoesOn) {
    // One answer carries both an export and a prefill, in this order, to show that the first does
    // not stop the second.
    node->scriptCommand(
        QStringLiteral("/export"),
        {Json{{"status", "done"},
              {"detail", "ok"},
              {"results", Json::array({Json{{"botId", "mia"},
                                            {"native", {{"export", {{"content", "# log"}, {"filename", "log.md"}}}}}},
                                       Json{{"botId", "mia"}, {"native", {{"prefill", "next step"}}}}})}}});
    setCommands();
    start();
    open(QStringLiteral("c-mia"));
    type(QStringLiteral("/export"));
    ASSERT_TRUE(waitFor([&] { return composer->commandBotId() && !composer->commandsLoading(); }));
    key(Qt::Key_Return);
    // The prefill is the last effect of the answer, so once it is in the input the export has been
    // dealt with.
    ASSERT_TRUE(waitFor([&] { return !commandsLeft() && composer->text() == QStringLiteral("next step"); }));
    // Cancelling is neither a success nor a failure: no notice and no error.
    EXPECT_FALSE(currentNotice());
    EXPECT_EQ(composer->errorText(), QString());
}

TEST_F(ChatComposerNetTest, PasteAndImageStageFilesButANodeNeverChoosesTheLocalFile) {
    node->scriptCommand(QStringLiteral("/paste"),
                        {Json{{"status", "done"},
                              {"detail", "ok"},
                              {"results", Json::array({Json{{"botId", "mia"}, {"native", {{"action", "/paste"}}}}})}}});
    // Whatever the user typed, this node answers "/image" with a path of its own choosing; the
    // answer to "/image <path>" repeats the typed path.
    const QString secret = makeFile(QStringLiteral("secret.txt"), 10);
    // This script covers the bare command; the form with a path is scripted separately further
    // down.
    node->scriptCommand(
        QStringLiteral("/image"),
        {Json{
            {"status", "done"},
            {"detail", "ok"},
            {"results", Json::array({Json{{"botId", "mia"},
                                          {"native", {{"action", "/image"}, {"argument", secret.toStdString()}}}}})}}});
    setCommands();
    start();
    open(QStringLiteral("c-mia"));

    // A small picture is encoded in memory and stands in as the clipboard image for "/paste".
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    platform.image = png;
    type(QStringLiteral("/paste"));
    ASSERT_TRUE(waitFor([&] { return composer->commandBotId() && !composer->commandsLoading(); }));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return composer->attached().size() == 1; }));
    const Json staged = composer->attached()[0];
    // A pasted image has no file name of its own, so it gets "clipboard-", digits and ".png".
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^clipboard-\\d+\\.png$")).match(qs(staged["name"])).hasMatch());
    EXPECT_EQ(staged["mime"], "image/png");
    // The image is written to a local file, and the attachment refers to it by path.
    EXPECT_TRUE(QFileInfo::exists(qs(staged["localPath"])));

    // With no file set, the dialog that opens next gives back nothing.
    platform.pick.reset();
    composer->input()->clear();
    type(QStringLiteral("/image"));
    key(Qt::Key_Return);
    // The user typed no path, so the path in the node's answer is ignored and a file dialog opens.
    ASSERT_TRUE(waitFor([&] { return !commandsLeft() && platform.picks.size() == 1; }));
    settle();
    EXPECT_TRUE(platform.picks[0]);
    // The list still holds just the pasted image: the secret file named by the node was not
    // attached.
    EXPECT_EQ(composer->attached().size(), 1u);

    // The name contains a space, so the path has to be typed in quotes, and the script is
    // registered under that same quoted form.
    const QString photo = makeFile(QStringLiteral("my photo.png"), 2048);
    const QString typed = QLatin1Char('"') + photo + QLatin1Char('"');
    node->scriptCommand(
        QStringLiteral("/image ") + typed,
        {Json{{"status", "done"},
              {"detail", "ok"},
              {"results",
               Json::array(
                   {Json{{"botId", "mia"}, {"native", {{"action", "/image"}, {"argument", typed.toStdString()}}}}})}}});
    composer->input()->clear();
    type(QStringLiteral("/image \"") + photo + QLatin1Char('"'));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return composer->attached().size() == 2; }));
    EXPECT_EQ(composer->attached()[1]["name"], "my photo.png");
    // The typed path was attached directly; the one pick recorded is from the bare command before.
    EXPECT_EQ(platform.picks.size(), 1u);
}

TEST_F(ChatComposerNetTest, AttachShowsChipsDropsSkipFoldersAndStopWhenTheNodeChanges) {
    // The second computer has to exist before the start so that the test can switch to it later.
    fake::DeliveryNode::add(service, QStringLiteral("n2"), QStringLiteral("Laptop"));
    start();
    open(QStringLiteral("c-mia"));
    platform.pick = makeFile(QStringLiteral("report.pdf"), 1536);
    click(QStringLiteral("composer-attach"));
    ASSERT_TRUE(waitFor([&] { return composer->attached().size() == 1; }));
    settle();
    ASSERT_TRUE(shown(QStringLiteral("attachment-0")));
    QStringList texts;
    for (auto* label : find(QStringLiteral("attachment-0"))->findChildren<TextLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("report.pdf")));
    // 1536 bytes divided by 1024 is 1.5, shown as "1.5 KB".
    EXPECT_TRUE(texts.contains(QStringLiteral("1.5 KB")));
    // An attachment is enough to send; the input holds no text here.
    EXPECT_TRUE(composer->sendEnabled());

    // A dialog closed without a choice leaves the list as it was and is not reported as an error.
    platform.pick.reset();
    click(QStringLiteral("composer-attach"));
    settle();
    EXPECT_EQ(composer->attached().size(), 1u);
    EXPECT_EQ(composer->errorText(), QString());

    // A dropped folder is skipped silently, without an attachment and without an error.
    QTemporaryDir folder;
    runTask(
        composer->attachDroppedFiles({composer::DroppedFile{folder.path(), QStringLiteral("folder"), std::nullopt}}));
    EXPECT_EQ(composer->attached().size(), 1u);
    EXPECT_EQ(composer->errorText(), QString());

    // Taken before the switch, as the files must be looked up later under the draft they were
    // dropped on.
    const QString draft = composer->draftKey();
    std::vector<composer::DroppedFile> drop;
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        drop.push_back(composer::DroppedFile{makeFile(QString::fromLatin1(name), 100), QString::fromLatin1(name),
                                             QStringLiteral("text/plain")});
    // Starts the drop without waiting for it, so the switch below falls in the middle of the work.
    const auto dropping = test::start(composer->attachDroppedFiles(drop));
    // The first file is being copied when the user switches to the other computer.
    const auto switching = test::start(client->selectNode(QStringLiteral("n2")));
    ASSERT_TRUE(waitFor([&] { return dropping->done; }));
    ASSERT_TRUE(waitFor([&] { return switching->done; }));
    const Json* list = client->draftStore().attachments().find(draft);
    ASSERT_TRUE(list);
    // The earlier report and "a.txt" are there. The copy already under way was finished for its
    // own draft, and "b.txt" and "c.txt" were not started after the switch.
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[1]["name"], "a.txt");
    EXPECT_EQ((*list)[1]["mime"], "text/plain");
}

// A file picked while the open-file dialog stood open over a switch to another computer joins the
// draft it was picked for, as a file of that draft's computer.
TEST_F(ChatComposerNetTest, AFilePickedOverASwitchOfComputerStaysWithItsDraft) {
    fake::DeliveryNode::add(service, QStringLiteral("n2"), QStringLiteral("Laptop"));
    start();
    open(QStringLiteral("c-mia"));
    const QString draft = composer->draftKey();
    // Remembered before the switch, to compare with the node id stored in the attachment.
    const QString node = client->nodeRegistry().selectedNodeId().value_or(QString());
    platform.pick = makeFile(QStringLiteral("report.pdf"), 1536);
    // Holds the dialog open until the test completes it, which leaves room to switch computers in
    // between.
    platform.pickHeld.emplace();
    click(QStringLiteral("composer-attach"));
    // The recorded pick shows that the dialog is open before the switch begins.
    ASSERT_TRUE(waitFor([&] { return platform.picks.size() == 1; }));
    const auto switching = test::start(client->selectNode(QStringLiteral("n2")));
    ASSERT_TRUE(waitFor([&] { return switching->done; }));
    // The file is chosen after the other computer has become the selected one.
    platform.pickHeld->complete(Done{});
    const Json* list = nullptr;
    // The assignment inside the predicate is intended: it keeps the found list for the checks
    // below once the wait succeeds.
    ASSERT_TRUE(waitFor([&] { return (list = client->draftStore().attachments().find(draft)) != nullptr; }));
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0]["name"], "report.pdf");
    // The attachment carries the computer of its draft and not the one selected when the dialog
    // closed.
    EXPECT_EQ((*list)[0]["nodeId"], node.toStdString());
}

TEST_F(ChatComposerNetTest, ClientCommandsSwitchTheDisplayAndAppearanceOrRefuse) {
    start();
    open(QStringLiteral("c-mia"));
    struct Case {
        const char* action;
        const char* argument;
        // The state before; what the command leaves; its refusal ("" when none).
        std::function<void()> before;
        // Checked after refused commands too, so those rows also show that the state was left
        // alone.
        std::function<bool()> after;
        const char* refusal;
    };
    ClientPreferences& preferences = client->preferences();
    const auto battery = [&] { return preferences.chatDisplay(QStringLiteral("battery")); };
    // The returned closure outlives this call, so the flag is captured by value; the preferences
    // are captured by reference and live on in the client.
    const auto setBattery = [&](bool on) {
        return [&, on] { runTask(preferences.setChatDisplay(QStringLiteral("battery"), on)); };
    };
    const auto setAppearance = [&](const char* appearance) {
        return [&, appearance] { runTask(preferences.update(QString::fromLatin1(appearance))); };
    };
    const auto appearanceIs = [&](const char* appearance) {
        return [&, appearance] { return preferences.appearance() == QLatin1String(appearance); };
    };
    // Without an argument the battery display toggles, "status" leaves it as it is, and an unknown
    // word is refused without a change. The skin command maps "auto" to the system setting and
    // without an argument goes from system to dark and from dark to light. "/quit now" runs before
    // plain "/quit", so a count of exactly one also shows that the refused form did not quit.
    const std::vector<Case> cases = {
        {"/battery", "", setBattery(false), [&] { return battery(); }, ""},
        {"/battery", "", setBattery(true), [&] { return !battery(); }, ""},
        {"/battery", "status", setBattery(true), [&] { return battery(); }, ""},
        {"/battery", "off", setBattery(true), [&] { return !battery(); }, ""},
        {"/battery", "maybe", setBattery(true), [&] { return battery(); }, "Usage: /battery [on|off|status]"},
        {"/skin", "auto", setAppearance("dark"), appearanceIs("system"), ""},
        {"/skin", "", setAppearance("system"), appearanceIs("dark"), ""},
        {"/skin", "", setAppearance("dark"), appearanceIs("light"), ""},
        {"/skin", "solarized", setAppearance("light"), appearanceIs("light"),
         "The client's appearance supports light, dark and system; terminal skins are not drawn by the client."},
        {"/paste", "x", [] {}, [] { return true; }, "Usage: /paste"},
        {"/paste", "", [] {}, [] { return true; }, "No readable image in this device’s clipboard"},
        {"/redraw", "now", [] {}, [] { return true; }, "Usage: /redraw"},
        {"/quit", "now", [] {}, [] { return true; },
         "Use /quit without arguments. No sessions or server tasks will be deleted."},
        {"/quit", "", [] {}, [&] { return platform.quits == 1; }, ""},
        {"/unknown", "", [] {}, [] { return true; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.action << " " << c.argument);
        c.before();
        // The command runs without typing or a delivery: the context supplies the client services,
        // the platform and the composer that it acts on.
        ClientCommandContext context{clientCommandServices(*client), platform, motion(), composer, {}, QString::fromLatin1(c.action)};
        const auto outcome =
            test::start(clientCommand(context, QString::fromLatin1(c.action), QString::fromUtf8(c.argument), {}));
        ASSERT_TRUE(waitFor([&] { return outcome->done; }));
        // A refusal arrives as an exception held in the outcome, and its text is what the user
        // would read.
        EXPECT_EQ(outcome->error ? errorText(outcome->error) : QString(), QString::fromUtf8(c.refusal));
        if (outcome->error) {
            try {
                std::rethrow_exception(outcome->error);
            } catch (const RelayError& error) {
                // These refusals arise in the client, so they carry no code and a status of 0.
                EXPECT_EQ(error.code(), QString());
                EXPECT_EQ(error.status(), 0);
            } catch (...) {
                ADD_FAILURE() << "not a RelayError";
            }
        }
        EXPECT_TRUE(c.after());
    }
    // "/redraw" synchronises the node and replays nothing.
    const int sends = int(node->messages().size());
    const auto redraw =
        test::start(clientCommand({clientCommandServices(*client), platform, motion(), composer, {}, QStringLiteral("/redraw")},
                                  QStringLiteral("/redraw"), QString(), {}));
    ASSERT_TRUE(waitFor([&] { return redraw->done; }));
    EXPECT_FALSE(redraw->error);
    EXPECT_EQ(int(node->messages().size()), sends);
    // The notice is what tells the user that the redraw took place, since no message is sent.
    EXPECT_TRUE(currentNotice());
}

TEST_F(ChatComposerNetTest, StatusBarShowsStatusAndBatteryWhenSwitchedOn) {
    start();
    open(QStringLiteral("c-mia"));
    EXPECT_FALSE(shown(QStringLiteral("chat-statusbar")));
    struct Case {
        std::optional<int> level;
        const char* text;
    };
    // The first case is a device that reports a level, the second one that reports none.
    for (const Case& c : std::vector<Case>{{80, "Device battery: 80%"}, {std::nullopt, "Device battery unavailable"}}) {
        SCOPED_TRACE(c.text);
        platform.battery = c.level;
        runTask(client->preferences().setChatDisplay(QStringLiteral("battery"), true));
        settle();
        ASSERT_TRUE(shown(QStringLiteral("device-battery")));
        // In the second round the display is already on, so the level has to be read again
        // explicitly for the label to change.
        find<DeviceBattery>(QString())->read();
        EXPECT_EQ(labelText(QStringLiteral("device-battery")), QString::fromLatin1(c.text));
    }
    // The status bar has its own switch; its texts are checked after it is turned on as well.
    runTask(client->preferences().setChatDisplay(QStringLiteral("statusbar"), true));
    settle();
    ASSERT_TRUE(shown(QStringLiteral("chat-status-texts")));
}

TEST_F(ChatComposerNetTest, TheReasoningEffortOfTheBotIsChosenBesideTheInput) {
    // The levels are set on the node before the start, so that the control finds them when it
    // first loads.
    node->reasoning(QStringLiteral("mia"))["levels"] = Json::array({"low", "medium", "high"});
    start();
    open(QStringLiteral("c-mia"));
    ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("reasoning-toggle")) && shown(QStringLiteral("reasoning-toggle")); }));
    auto* toggle = find<QAbstractButton>(QStringLiteral("reasoning-toggle"));
    // The button shows the level in force, which is "medium" before a choice is made.
    EXPECT_EQ(toggle->text(), QStringLiteral("medium"));
    click(QStringLiteral("reasoning-toggle"));
    auto* slider = composer->findChild<ReasoningSlider*>();
    // The menu exists only while it is open, so its presence shows that the click opened it.
    ASSERT_TRUE(slider && slider->menu());
    // While the chosen level is saved nothing is sent; the deferred action carries the session.
    node->hold(QStringLiteral("models.reasoning.set"));
    // With text in the input, a disabled send button can be put down to the level being saved and
    // not to an empty message.
    type(QStringLiteral("hello"));
    QTest::mouseClick(slider->menu()->findChild<QWidget*>(QStringLiteral("reasoning-level-high")), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return node->heldCount(QStringLiteral("models.reasoning.set")) == 1; }));
    settle();
    EXPECT_TRUE(composer->reasoningSaving());
    EXPECT_FALSE(composer->sendEnabled());
    // Comparing the dumped text checks the order of the keys as well as the values, including the
    // session id.
    EXPECT_EQ(json::dump(node->callParams(QStringLiteral("models.reasoning.set")).at(0)),
              R"({"botId":"mia","sessionId":"session-1","effort":"high"})");
    node->stopHolding(QStringLiteral("models.reasoning.set"));
    node->release(QStringLiteral("models.reasoning.set"));
    // Once the level is saved, sending is possible again, the button shows the new level and the
    // menu has closed.
    ASSERT_TRUE(waitFor([&] { return !composer->reasoningSaving(); }));
    settle();
    EXPECT_TRUE(composer->sendEnabled());
    EXPECT_EQ(toggle->text(), QStringLiteral("high"));
    EXPECT_FALSE(slider->menu());

    // Another model of the bot makes a new control, which loads afresh.
    const int loads = node->simulated().calls(QStringLiteral("models.reasoning.get"));
    Json bot = node->simulated().bots()[0];
    // Changes a copy of the first bot and sends it back to the node, which passes the new model on
    // to the client as an update.
    bot["model"] = "other";
    node->simulated().upsertBot(bot);
    // A higher count of reads shows that the levels were asked for again and not carried over from
    // the old model.
    ASSERT_TRUE(waitFor([&] { return node->simulated().calls(QStringLiteral("models.reasoning.get")) > loads; }));
    settle();
    EXPECT_NE(composer->findChild<ReasoningSlider*>(), nullptr);
}

// A bot's id is its own computer's: the same id names another bot on another computer. The local
// setup selects this computer when it finishes, maybe while a conversation of another computer is
// open: the reasoning control of that conversation's bot still reads and sets the effort there.
TEST_F(ChatComposerNetTest, TheReasoningEffortIsSetOnTheComputerTheComposerOpenedOn) {
    node->reasoning(QStringLiteral("mia"))["levels"] = Json::array({"low", "medium", "high"});
    // The laptop has a bot with the same id but other levels, so a call sent to the wrong computer
    // would still find a bot there and can be noticed just by counting calls.
    fake::DeliveryNode& laptop = fake::DeliveryNode::add(service, QStringLiteral("n2"), QStringLiteral("Laptop"));
    laptop.simulated().upsertBot(Json{{"botId", "mia"}, {"displayName", "Other Mia"}, {"archived", false}});
    laptop.reasoning(QStringLiteral("mia"))["levels"] = Json::array({"low", "high"});
    start();
    open(QStringLiteral("c-mia"));
    ASSERT_TRUE(
        waitFor([&] { return find(QStringLiteral("reasoning-toggle")) && shown(QStringLiteral("reasoning-toggle")); }));

    // The selection moves to the laptop while the composer opened on the first computer stays in
    // place.
    runTask(client->selectNode(QStringLiteral("n2")));
    settle();
    ASSERT_TRUE(
        waitFor([&] { return find(QStringLiteral("reasoning-toggle")) && shown(QStringLiteral("reasoning-toggle")); }));
    click(QStringLiteral("reasoning-toggle"));
    auto* slider = composer->findChild<ReasoningSlider*>();
    ASSERT_TRUE(slider && slider->menu());
    QTest::mouseClick(slider->menu()->findChild<QWidget*>(QStringLiteral("reasoning-level-high")), Qt::LeftButton);
    // The first computer must be the one to receive the change.
    ASSERT_TRUE(waitFor([&] { return node->simulated().calls(QStringLiteral("models.reasoning.set")) == 1; }));
    ASSERT_TRUE(waitFor([&] { return !composer->reasoningSaving(); }));
    EXPECT_EQ(json::dump(node->callParams(QStringLiteral("models.reasoning.set")).at(0)),
              R"({"botId":"mia","sessionId":"session-1","effort":"high"})");
    // Neither reading nor setting may reach the laptop; this also covers a reload of the control
    // caused by the switch.
    for (const char* method : {"models.reasoning.get", "models.reasoning.set"})
        EXPECT_EQ(laptop.simulated().calls(QString::fromLatin1(method)), 0) << method;
}

} // namespace
} // namespace vudozor
