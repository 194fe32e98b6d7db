/*
 * Tests the sessions list, the transcript page and the command they share, with every answer given
 * by hand. A relay request waits until the test answers or fails it, and a session command is
 * caught in `commands` until the test completes it, so the states in between can be checked. A
 * test opens a page above an empty root, acts on widgets found by object name, and then compares
 * the texts shown with the recorded calls, conversation reloads and notices. Whether a page closed
 * is read from depth(), after the clock has been moved on.
 */
#include "app/features/automation/bot_sessions_page.h"
#include "app/features/automation/new_session_dialog.h"
#include "app/features/automation/session_command.h"
#include "app/features/automation/session_history_page.h"
#include "app/ui/buttons.h"
#include "app/ui/error_notice.h"
#include "app/ui/navigator.h"
#include "app/ui/status_parts.h"
#include "app/ui/text_field.h"
#include "app/ui/text_label.h"
#include "tests/app/features/automation/automation_fixture.h"

namespace vudozor {
namespace {

using test::settleEvents;

// Each record takes a different path: s-cron is both current and scheduled, s1 is running,
// legacy-9 has only `id` and an empty title, and s2 has no message count.
const Json kSessions = Json::parse(R"({
  "currentSessionId": "s-cron",
  "sessions": [
    {"session_id": "s-cron", "title": "Nightly digest", "message_count": 4, "source": "cron"},
    {"session_id": "s1", "title": "Budget review", "message_count": 12, "running": true},
    {"id": "legacy-9", "title": ""},
    {"session_id": "s2", "title": "Trip to Kyoto"}
  ]})");

class BotSessions : public test::AutomationFixture {
protected:
    // The sessions page pushed above a root page, with its list loaded.
    BotSessionsPage* openPage(const Json& answer = kSessions) {
        showRoot(new QWidget);
        page = new BotSessionsPage(services(), QStringLiteral("b1"));
        pushed = test::start(pushPage(frame->navigator->rootPage(), page));
        settleEvents();
        // A null answer leaves the request waiting, so that a test can fail the first load itself.
        if (!answer.is_null()) this->answer(QStringLiteral("sessions.list"), answer);
        return page;
    }
    // Object names in the order shown, so one comparison checks the filter and the order together.
    std::vector<QString> rowKeys() const {
        std::vector<QString> keys;
        for (SessionRowView* row : page->shownRows()) keys.push_back(row->objectName());
        return keys;
    }
    void search(const QString& text) {
        auto* field = find<TextField>(QStringLiteral("native-session-search"));
        ASSERT_TRUE(field);
        field->setText(text);
        settleEvents();
    }

    // A QPointer, because the page belongs to the window and may be deleted before the fixture is.
    QPointer<BotSessionsPage> page;
    std::shared_ptr<test::Outcome<PageResult>> pushed;
};

TEST_F(BotSessions, ListsRowsWithTheirEndsCountsAndTheCurrentLine) {
    openPage();
    // Compares the whole object, so an extra parameter would fail the test as well.
    EXPECT_EQ(fakes.relay.of(QStringLiteral("sessions.list")).front()->params, (Json{{"botId", "b1"}}));
    EXPECT_EQ(rowKeys(), (std::vector<QString>{"native-session-s-cron", "native-session-s1", "native-session-legacy-9",
                                               "native-session-s2"}));
    EXPECT_EQ(find<MetaText>(QStringLiteral("native-sessions-bot"))->shownTexts(),
              (QStringList{"Mia", "Own Hermes profile"}));
    EXPECT_EQ(find<TextLabel>(QStringLiteral("current-native-session"))->text(), "Current session: Nightly digest");
    struct Case {
        int row;
        QString title;
        QStringList meta;
        QString end;
        bool switchable;
    };
    // A "cron" session shows "Scheduled run" even as the current one; a record with only `id`
    // shows the id; a missing count reads 0.
    const std::vector<Case> cases = {
        {0, "Nightly digest", {"4 messages"}, "Scheduled run", false},
        {1, "Budget review", {"12 messages", "Running"}, "", true},
        {2, "legacy-9", {"0 messages"}, "", true},
        {3, "Trip to Kyoto", {"0 messages"}, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        SessionRowView* row = page->shownRows()[size_t(c.row)];
        EXPECT_EQ(row->titleLabel()->text(), c.title);
        EXPECT_EQ(row->subtitle()->shownTexts(), c.meta);
        // isVisibleTo() tells whether the label would show if the row did, whatever the state of
        // the window. A hidden label counts as empty text here.
        EXPECT_EQ(row->endLabel()->isVisibleTo(row) ? row->endLabel()->text() : QString(), c.end);
        EXPECT_EQ(row->switchButton()->isVisibleTo(row), c.switchable);
    }
    EXPECT_FALSE(find(QStringLiteral("switch-session-s-cron")));
    EXPECT_TRUE(shown(QStringLiteral("switch-session-legacy-9")));
}

TEST_F(BotSessions, TheCurrentRowHasNoSwitchButton) {
    Json answer = kSessions;
    // s2 is no scheduled run, so its end can read "Current". In kSessions the current row is a
    // cron session, and there "Scheduled run" takes that place.
    answer["currentSessionId"] = "s2";
    openPage(answer);
    SessionRowView* row = page->shownRows()[3];
    EXPECT_FALSE(row->switchButton()->isVisibleTo(row));
    EXPECT_EQ(row->endLabel()->text(), "Current");
    EXPECT_EQ(find<TextLabel>(QStringLiteral("current-native-session"))->text(), "Current session: Trip to Kyoto");
}

TEST_F(BotSessions, SearchMatchesTitleAndIdAndKeepsTheCurrentLine) {
    openPage();
    // The title of this record is empty, so only its id can match, and the capitals show that case
    // is ignored.
    search(QStringLiteral("LEGACY"));
    EXPECT_EQ(rowKeys(), (std::vector<QString>{"native-session-legacy-9"}));
    search(QStringLiteral("kyoto"));
    EXPECT_EQ(rowKeys(), (std::vector<QString>{"native-session-s2"}));
    EXPECT_FALSE(shown(QStringLiteral("native-sessions-none")));
    search(QStringLiteral("nothing like this"));
    // With no row left, the notice appears, while the line for the current session does not depend
    // on the filter.
    EXPECT_TRUE(rowKeys().empty());
    EXPECT_FALSE(find(QStringLiteral("native-session-s1")));
    EXPECT_TRUE(shown(QStringLiteral("native-sessions-none")));
    EXPECT_EQ(find<TextLabel>(QStringLiteral("native-sessions-none"))->text(), "No matching sessions");
    EXPECT_TRUE(shown(QStringLiteral("current-native-session")));
    search(QString());
    EXPECT_EQ(rowKeys().size(), 4u);
}

TEST_F(BotSessions, SwitchSendsResumeThroughTheQueueAndClosesWhenDone) {
    // The conversation already runs in s-cron. That id has to travel as `sessionId`, while the
    // session to switch to appears only in the command text.
    listMia(true, Json{{"sessionId", "s-cron"}});
    openPage();
    ASSERT_EQ(depth(), 1);
    // Filtering moves legacy-9 from the third row to the first, so the switch must go by the
    // session's id and not by its place in the list.
    search(QStringLiteral("legacy"));
    click(QStringLiteral("switch-session-legacy-9"));
    ASSERT_EQ(commands.size(), 1u);
    const Json& params = commands[0]->params;
    EXPECT_EQ(commands[0]->nodeId, "n1");
    std::vector<std::string> keys;
    for (auto it = params.begin(); it != params.end(); ++it) keys.push_back(it.key());
    // The keys come back in the order they were inserted, which is not alphabetical, so this fixes
    // the order of the fields as well as their names.
    EXPECT_EQ(keys, (std::vector<std::string>{"botId", "conversationId", "sessionId", "command", "clientMsgId"}));
    EXPECT_EQ(params["botId"], "b1");
    EXPECT_EQ(params["conversationId"], "c1");
    EXPECT_EQ(params["sessionId"], "s-cron");
    EXPECT_EQ(params["command"], "/resume legacy-9");
    EXPECT_FALSE(params["clientMsgId"].get<std::string>().empty());
    // Until the queue gives the final answer the page stays busy: nothing else can be sent.
    EXPECT_TRUE(page->controller().busy());
    EXPECT_FALSE(enabled(QStringLiteral("new-native-session")));
    EXPECT_FALSE(enabled(QStringLiteral("native-session-legacy-9")));
    clock.advance(60'000);
    settleEvents();
    EXPECT_TRUE(page->controller().busy());
    commands[0]->answer.complete(Json{{"status", "done"}, {"detail", "ok"}});
    settleEvents();
    // A finished switch loads the conversation again, once, before the page closes.
    ASSERT_EQ(fakes.relay.loads.size(), 1u);
    EXPECT_EQ(fakes.relay.loads[0].conversationId, "c1");
    EXPECT_EQ(noticeText(), "Session switched");
    // The clock moves on before the depth is read, so that the close has time to finish.
    clock.advance(1000);
    settleEvents();
    EXPECT_EQ(depth(), 0);
}

TEST_F(BotSessions, ACommandThatIsNotDoneShowsItsDetailAndThePageStays) {
    openPage();
    click(QStringLiteral("switch-session-s1"));
    ASSERT_EQ(commands.size(), 1u);
    // Without a session on the conversation none is sent.
    EXPECT_FALSE(commands[0]->params.contains("sessionId"));
    // The command was answered, but not with "done": its detail becomes the error text, and the
    // conversation is not loaded again.
    commands[0]->answer.complete(Json{{"status", "failed"}, {"detail", "Session s1 is locked"}});
    settleEvents();
    EXPECT_FALSE(page->controller().busy());
    EXPECT_TRUE(shown(QStringLiteral("native-sessions-failure")));
    EXPECT_EQ(find<ErrorNotice>(QStringLiteral("native-sessions-failure"))->text(), "Session s1 is locked");
    EXPECT_TRUE(fakes.relay.loads.empty());
    // The same second that lets a successful switch close its page passes here, so a depth of 1
    // means that the page stays, not that its close is still under way.
    clock.advance(1000);
    settleEvents();
    EXPECT_EQ(depth(), 1);
    EXPECT_TRUE(enabled(QStringLiteral("switch-session-s1")));
}

TEST_F(BotSessions, WithoutADirectConversationNothingIsSentAndTheFailureShows) {
    // Mia is listed without her conversation, so the command has nowhere to go. It must fail
    // before it reaches the queue, and the list stays open.
    listMia(false);
    openPage();
    click(QStringLiteral("switch-session-s1"));
    EXPECT_TRUE(commands.empty());
    EXPECT_EQ(find<ErrorNotice>(QStringLiteral("native-sessions-failure"))->text(),
              "No direct conversation with this bot on this computer");
    EXPECT_EQ(depth(), 1);
}

TEST_F(BotSessions, NewSessionTitles) {
    struct Case {
        std::optional<QString> typed; // none: cancelled
        std::optional<QString> sent;
    };
    // Titles are trimmed, and a blank one adds nothing: "   " gives the bare "/new", while "
    // Weekly  " gives "/new Weekly". An empty title still creates a session, unlike a cancelled
    // dialog.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt},
        {QString(), QStringLiteral("/new")},
        {QStringLiteral("   "), QStringLiteral("/new")},
        {QStringLiteral("  Weekly  "), QStringLiteral("/new Weekly")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.value_or(QStringLiteral("<cancel>")).toStdString());
        // Each round counts its commands from zero, so what an earlier round sent must go.
        commands.clear();
        openPage();
        click(QStringLiteral("new-native-session"));
        auto* field = find<TextField>(QStringLiteral("native-session-title"));
        ASSERT_TRUE(field);
        EXPECT_EQ(field->maxLength(), 120);
        if (c.typed) {
            field->setText(*c.typed);
            click(QStringLiteral("create-native-session"));
        } else {
            click(QStringLiteral("cancel-native-session"));
        }
        settleEvents();
        // A cancelled dialog leaves no command to answer, so the round ends here.
        if (!c.sent) {
            EXPECT_TRUE(commands.empty());
            continue;
        }
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(qs(commands[0]->params["command"]), *c.sent);
        commands[0]->answer.complete(Json{{"status", "done"}});
        settleEvents();
        EXPECT_EQ(noticeText(), "Session created");
        frame.reset();
    }
}

TEST_F(BotSessions, EnterInTheTitleFieldCreates) {
    openPage();
    click(QStringLiteral("new-native-session"));
    auto* field = find<TextField>(QStringLiteral("native-session-title"));
    ASSERT_TRUE(field);
    field->setText(QStringLiteral(" Plans "));
    // Return must take the same path as the create button, trimming included: " Plans " is sent as
    // "/new Plans".
    QTest::keyClick(field, Qt::Key_Return);
    settleEvents();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0]->params["command"], "/new Plans");
}

TEST_F(BotSessions, AFailedFirstLoadOffersRetryALaterFailureKeepsTheList) {
    // No answer is given here, so the failure below hits the very first load.
    openPage(nullptr);
    fail(QStringLiteral("sessions.list"), QStringLiteral("Node unreachable"));
    EXPECT_TRUE(shown(QStringLiteral("native-sessions-error")));
    EXPECT_EQ(find<ErrorNotice>(QStringLiteral("native-sessions-error"))->text(), "Node unreachable");
    // Retry sends a new request, and its answer fills the list as a first load would.
    click(QStringLiteral("native-sessions-retry"));
    answer(QStringLiteral("sessions.list"), kSessions);
    EXPECT_EQ(rowKeys().size(), 4u);
    // With rows already on the page, a failed refresh must neither clear them nor put the error in
    // their place.
    click(QStringLiteral("native-sessions-refresh"));
    fail(QStringLiteral("sessions.list"), QStringLiteral("Node unreachable"));
    EXPECT_EQ(rowKeys().size(), 4u);
    EXPECT_FALSE(find(QStringLiteral("native-sessions-error")));
}

TEST_F(BotSessions, ARowOpensTheTranscriptByItsIdAndTheListReloadsAfter) {
    openPage();
    click(QStringLiteral("native-session-legacy-9"));
    ASSERT_EQ(depth(), 2);
    auto history = fakes.relay.of(QStringLiteral("sessions.history"));
    ASSERT_EQ(history.size(), 1u);
    // The record has no `session_id`, so its `id` is what has to be sent.
    EXPECT_EQ(history[0]->params, (Json{{"botId", "b1"}, {"sessionId", "legacy-9"}}));
    answer(QStringLiteral("sessions.history"), Json{{"messages", Json::array()}});
    frame->navigator->pop();
    settleEvents();
    clock.advance(1000);
    settleEvents();
    // One request came from opening the page and one from returning to it after the transcript
    // closed.
    EXPECT_EQ(fakes.relay.of(QStringLiteral("sessions.list")).size(), 2u);
}

// The local setup selects its own computer when it finishes, maybe while the sessions page is
// open or its command waits in the queue: the transcript, the reload, the command and the
// conversation's reload after it all go to the bot's computer.
TEST_F(BotSessions, AComputerSelectedMeanwhileTakesNoneOfThePagesCalls) {
    // The other computer lists the same bot id, b1, with a conversation of its own, c9. A call
    // that followed the selection would therefore find a believable but wrong target instead of
    // failing.
    listLeoOnTheOtherComputer();
    openPage();
    // The selection moves after the page has opened, so everything from here on shows which of the
    // two computers the page follows.
    fakes.nodes.select(QStringLiteral("n2"));
    click(QStringLiteral("native-session-legacy-9"));
    answer(QStringLiteral("sessions.history"), Json{{"messages", Json::array()}});
    frame->navigator->pop();
    settleEvents();
    clock.advance(1000);
    settleEvents();
    answer(QStringLiteral("sessions.list"), kSessions);
    // Shown anew in the other language, the page still names its own computer's bot.
    fakes.session.chinese = true;
    // The change of language makes the page write its texts again while n2 is selected, so "Mia"
    // shows that the name is still looked up on n1.
    fakes.session.languageChanged().raise();
    settleEvents();
    EXPECT_EQ(find<MetaText>(QStringLiteral("native-sessions-bot"))->shownTexts(),
              (QStringList{"Mia", QStringLiteral("独立的 Hermes profile")}));
    fakes.session.chinese = false;
    fakes.nodes.select(QStringLiteral("n1"));
    click(QStringLiteral("switch-session-legacy-9"));
    // Moved between the click and the answer, so the conversation's reload after "done" runs with
    // the wrong computer selected.
    fakes.nodes.select(QStringLiteral("n2"));
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0]->nodeId, "n1");
    commands[0]->answer.complete(Json{{"status", "done"}});
    settleEvents();
    ASSERT_EQ(fakes.relay.loads.size(), 1u);
    EXPECT_EQ(fakes.relay.loads[0].nodeId, QStringLiteral("n1"));
    for (const auto& call : fakes.relay.calls)
        EXPECT_EQ(call->nodeId, QStringLiteral("n1")) << call->method.toStdString();
    // The list, the transcript and the list again after the return. The command and the
    // conversation's reload are recorded apart, in `commands` and `loads`.
    EXPECT_EQ(fakes.relay.calls.size(), 3u);
}

// A session command goes into the bot's direct conversation on the computer the page was opened
// for, whichever is selected when it is sent; a page opened for none sends nothing.
TEST_F(BotSessions, ASessionCommandGoesToThePagesComputerOnly) {
    listLeoOnTheOtherComputer();
    struct Case {
        const char* name;
        QString pageNode;
        SessionText notice;
        // The command's computer and conversation, when one is sent.
        QString sentTo;
    };
    // n1 stays selected throughout, so the second case is the one that tells the page's computer
    // from the selected one. Each target reads as computer, colon, conversation: "n2:c9" is
    // conversation c9 on n2.
    const Case cases[] = {
        {"the page's computer selected", QStringLiteral("n1"), SessionText::none, QStringLiteral("n1:c1")},
        {"another computer's page", QStringLiteral("n2"), SessionText::none, QStringLiteral("n2:c9")},
        {"a page opened for none", QString(), SessionText::noNodeSelected, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        commands.clear();
        fakes.relay.loads.clear();
        ASSERT_EQ(fakes.nodes.selectedId(), QStringLiteral("n1"));
        const auto sent = test::start(
            sendSessionCommand(services().forNode(c.pageNode), QStringLiteral("b1"), QStringLiteral("/new")));
        settleEvents();
        // With no computer there is no command to wait for, so the task must end at once with its
        // notice and without a reload.
        if (c.sentTo.isEmpty()) {
            ASSERT_TRUE(sent->done);
            EXPECT_EQ(sent->value->code, c.notice);
            EXPECT_TRUE(commands.empty());
            EXPECT_TRUE(fakes.relay.loads.empty());
            continue;
        }
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0]->nodeId + QLatin1Char(':') + json::text(commands[0]->params["conversationId"]), c.sentTo);
        commands[0]->answer.complete(Json{{"status", "done"}});
        settleEvents();
        // The task ends only after the queue's answer has been given, and the reload has then gone
        // to the page's own computer.
        ASSERT_TRUE(sent->done);
        EXPECT_EQ(sent->value->code, c.notice);
        ASSERT_EQ(fakes.relay.loads.size(), 1u);
        EXPECT_EQ(fakes.relay.loads[0].nodeId, c.pageNode);
    }
}

// Opens the transcript page straight from a session record. Unlike the list fixture, openPage
// leaves the request waiting, so a test answers it, fails it or does without it.
class SessionHistory : public test::AutomationFixture {
protected:
    void openPage(const Json& session) {
        showRoot(new QWidget);
        page = new SessionHistoryPage(services(), QStringLiteral("b1"), session);
        pushed = test::start(pushPage(frame->navigator->rootPage(), page));
        settleEvents();
    }
    QPointer<SessionHistoryPage> page;
    std::shared_ptr<test::Outcome<PageResult>> pushed;
};

TEST_F(SessionHistory, HiddenMessagesNeverShow) {
    openPage(Json{{"session_id", "s1"}});
    answer(QStringLiteral("sessions.history"),
           Json::parse(R"({"messages":[{"role":"system","text":"setup","hidden":true},{"role":"user","text":"Hi"},
                          {"role":"assistant","hidden":false},{"role":"tool","text":"x","hidden":true}]})"));
    // Two of the four messages are hidden. The assistant's has no text but is not hidden, so it
    // counts.
    ASSERT_EQ(page->controller().entries().size(), 2u);
    // The numbers in the names count the entries shown, not those in the answer: the user's
    // message is second in the answer but gets 0.
    EXPECT_EQ(find<TextLabel>(QStringLiteral("session-message-role-0"))->text(), "user");
    EXPECT_EQ(find<TextLabel>(QStringLiteral("session-message-role-1"))->text(), "assistant");
    EXPECT_FALSE(find(QStringLiteral("session-message-role-2")));
    EXPECT_FALSE(find(QStringLiteral("session-history-empty")));
}

TEST_F(SessionHistory, OnlyHiddenMessagesReadNoMessagesYet) {
    openPage(Json{{"id", "s9"}});
    EXPECT_EQ(fakes.relay.of(QStringLiteral("sessions.history"))[0]->params["sessionId"], "s9");
    answer(QStringLiteral("sessions.history"), Json::parse(R"({"messages":[{"role":"system","text":"x","hidden":true}]})"));
    // The answer holds a message, yet the page must read as empty, since the check comes after the
    // hidden ones are left out.
    EXPECT_TRUE(shown(QStringLiteral("session-history-empty")));
    EXPECT_EQ(find<TextLabel>(QStringLiteral("session-history-empty"))->text(), "No messages yet");
}

TEST_F(SessionHistory, AScheduledRunCannotBeResumed) {
    openPage(Json{{"session_id", "cron-1"}, {"source", "cron"}});
    // The transcript is still unanswered, so the record's `source` alone decides that there is no
    // resume button.
    EXPECT_FALSE(page->resumeButton());
    EXPECT_FALSE(find(QStringLiteral("resume-native-session")));
}

TEST_F(SessionHistory, ResumeSwitchesAndCloses) {
    openPage(Json{{"id", "s9"}});
    answer(QStringLiteral("sessions.history"), Json{{"messages", Json::array()}});
    click(QStringLiteral("resume-native-session"));
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0]->params["command"], "/resume s9");
    // Disabled while the command is out, so a second click cannot send another.
    EXPECT_FALSE(enabled(QStringLiteral("resume-native-session")));
    commands[0]->answer.complete(Json{{"status", "done"}});
    settleEvents();
    EXPECT_EQ(noticeText(), "Native session resumed");
    clock.advance(1000);
    settleEvents();
    // The page closes itself after success, as the list does after a switch, leaving only the
    // root.
    EXPECT_EQ(depth(), 0);
}

TEST_F(SessionHistory, AFailedTranscriptShowsItsErrorAndCanStillResume) {
    openPage(Json{{"session_id", "s1"}});
    fail(QStringLiteral("sessions.history"), QStringLiteral("Not found"));
    EXPECT_EQ(find<ErrorNotice>(QStringLiteral("session-history-error"))->text(), "Not found");
    // Resuming needs only the session's id, so a transcript that failed to load does not block it.
    EXPECT_TRUE(enabled(QStringLiteral("resume-native-session")));
}

} // namespace
} // namespace vudozor
