/*
 * Exercises the routine page together with the editor, card and list that lead to it, all against
 * a fake relay. A request such as routines.get stays open until the test calls answer() or fail()
 * for it, which makes it possible to look at the page while it is loading or busy. Polling and
 * page transitions run on the virtual clock, so the usual order is to advance the clock, settle
 * the events and then answer the request that this produced. Several tests select another computer
 * midway, to check that calls stay with the computer the page was opened for.
 */
#include "app/data/draft_store.h"
#include "app/features/automation/bot_sessions_page.h"
#include "app/features/automation/expand_tile.h"
#include "app/features/automation/routine_card.h"
#include "app/features/automation/routine_editor.h"
#include "app/features/automation/routine_list.h"
#include "app/features/automation/routine_page.h"
#include "app/features/automation/routine_test_dialog.h"
#include "app/features/automation/routine_webhook_section.h"
#include "app/features/automation/automation_scope.h"
#include "app/ui/alert_dialog.h"
#include "app/ui/buttons.h"
#include "app/ui/chat_notice.h"
#include "app/ui/error_notice.h"
#include "app/ui/navigator.h"
#include "app/ui/status_parts.h"
#include "app/ui/text_field.h"
#include "app/ui/text_label.h"
#include "tests/app/features/automation/automation_fixture.h"

#include <QPlainTextEdit>

namespace vudozor {
namespace {

using test::settleEvents;

// The record contradicts itself on purpose of testing: native.schedule and native hold different
// display texts, next runs and last results, so a label shows which of the two was read. The
// executions cover four states, two of them with empty text, and the three runs each name
// themselves through a different field.
Json routineAnswer(const char* trigger) {
    Json answer = Json::parse(R"({
      "routine": {"routineId":"r1","botId":"b1","name":"Order follow-up","description":"Answers orders.",
        "prompt":"Order: {__raw__}","permissions":{"tools":["mail"]},"enabled":true,"granted":true,
        "url":"https://h.test/r","events":["order.created"],"skills":["shop"],"cronJobId":"cron-12",
        "native":{"schedule":{"enabled":false,"schedule_display":"Every hour","next_run_at":null,"last_status":"error",
                              "last_error":"Shop API timed out"},
                  "schedule_display":"Top-level schedule","next_run_at":"09:00","last_status":"ok",
                  "runs":[{"cron_status":"error","id":"run-88"},{"is_active":true,"session_id":"cron-89"},{"started_at":"08:00"}]}},
      "receipts": [{"status":202,"receivedAt":"11:02","requestId":"order-1042","body":{"ok":true}}],
      "executions": [
        {"executionId":"e-run","state":"running","updatedAt":"11:02","requestId":"order-1042","sessionId":"cron-89","text":""},
        {"executionId":"e-wait","state":"waiting_approval","updatedAt":"10:55","sessionId":"cron-87","text":"Refund?"},
        {"executionId":"e-done","state":"done","updatedAt":"10:20","requestId":"order-1039","sessionId":"cron-86","text":"Confirmed."},
        {"executionId":"e-empty","state":"failed","updatedAt":"10:00","sessionId":"cron-88","text":"","reason":"Timed out"}
      ]})");
    // The trigger alone decides which sections the page shows. The webhook and native data stay in
    // the record for every trigger, so a section that is absent was hidden by the trigger and not
    // by missing data.
    answer["routine"]["trigger"] = trigger;
    return answer;
}

class RoutinePageTest : public test::AutomationFixture {
protected:
    // Passing nullptr makes a null Json, which leaves the first routines.get unanswered so that
    // the loading state can be tested or the load failed. Without an execution id no execution is
    // opened at the start.
    void openPage(std::optional<QString> executionId = std::nullopt, const Json& answer = routineAnswer("both")) {
        showRoot(new QWidget);
        page = new RoutinePage(services(), QStringLiteral("b1"), QStringLiteral("r1"), std::move(executionId));
        // The page goes on top of an empty root, which depth() does not count: it is 1 with just
        // this page open.
        pushed = test::start(pushPage(frame->navigator->rootPage(), page));
        settleEvents();
        // The parameter hides the fixture's answer() method, so the call needs `this->`.
        if (!answer.is_null()) this->answer(QStringLiteral("routines.get"), answer);
    }
    ExpandTile* tile(const QString& key) const { return find<ExpandTile>(key); }
    void setOnline(bool online) {
        // The flag must be set before the signal is raised, because the listeners read it when
        // they are told.
        fakes.relay.isOnline = online;
        fakes.session.onlineChanged().raise();
        settleEvents();
    }
    // Counts every routines.get sent since the relay's call list was last cleared, answered or
    // not.
    int gets() const { return int(fakes.relay.of(QStringLiteral("routines.get")).size()); }

    // A QPointer turns null when the navigator deletes the page, where a raw pointer would dangle.
    QPointer<RoutinePage> page;
    std::shared_ptr<test::Outcome<PageResult>> pushed;
};

TEST_F(RoutinePageTest, LoadsAtOpenThenPollsEveryFiveSecondsOneAtATime) {
    openPage(std::nullopt, nullptr);
    // Before any answer there is no body at all, not merely a hidden one.
    EXPECT_TRUE(find<QWidget>(QStringLiteral("routine-body")) == nullptr);
    ASSERT_EQ(gets(), 1);
    EXPECT_EQ(fakes.relay.of(QStringLiteral("routines.get"))[0]->params, (Json{{"botId", "b1"}, {"routineId", "r1"}}));
    // The first answer is still out: ticks start none of their own.
    clock.advance(5000);
    clock.advance(5000);
    settleEvents();
    EXPECT_EQ(gets(), 1);
    answer(QStringLiteral("routines.get"), routineAnswer("both"));
    EXPECT_EQ(page->title(), "Order follow-up");
    // The clock stands at 10000 and the next tick falls at 15000. After 4999 there is still one
    // request; the last millisecond brings the second.
    clock.advance(4999);
    settleEvents();
    EXPECT_EQ(gets(), 1);
    clock.advance(1);
    settleEvents();
    EXPECT_EQ(gets(), 2);
    // Each poll has to be answered before the clock moves on, since an open request holds back the
    // ones after it.
    answer(QStringLiteral("routines.get"), routineAnswer("both"));
    // Offline: no poll.
    setOnline(false);
    // Long enough for three ticks, each of which has to be skipped.
    clock.advance(15000);
    settleEvents();
    EXPECT_EQ(gets(), 2);
    setOnline(true);
    clock.advance(5000);
    settleEvents();
    EXPECT_EQ(gets(), 3);
    answer(QStringLiteral("routines.get"), routineAnswer("both"));
    // Busy (a pause waiting for its answer; the routine is granted, so Connect is off): no poll either.
    click(QStringLiteral("routine-enable"));
    ASSERT_TRUE(page->controller().busy());
    // Two ticks pass while routines.enable is still open, and neither may send a request.
    clock.advance(10000);
    settleEvents();
    EXPECT_EQ(gets(), 3);
}

TEST_F(RoutinePageTest, AnUnchangedAnswerRebuildsNothing) {
    openPage();
    // Taken after the first answer was built, so the checks measure only what the later polls
    // cause.
    const int builds = page->answerBuilds();
    clock.advance(5000);
    settleEvents();
    answer(QStringLiteral("routines.get"), routineAnswer("both"));
    EXPECT_EQ(page->answerBuilds(), builds);
    Json changed = routineAnswer("both");
    // Index 2 is e-done. One changed field in one execution is enough to make the whole answer
    // count as changed, once.
    changed["executions"][2]["state"] = "failed";
    clock.advance(5000);
    settleEvents();
    answer(QStringLiteral("routines.get"), changed);
    EXPECT_EQ(page->answerBuilds(), builds + 1);
}

// A changed answer builds only the rows whose record changed or is new; the others stay the same
// widgets, in the answer's order, with their open state.
TEST_F(RoutinePageTest, AChangedAnswerBuildsOnlyTheRowsThatChanged) {
    openPage();
    // Held as QPointers so the test can tell a widget that was kept from one that was deleted and
    // built again under the same key.
    const QPointer<ExpandTile> running = tile(QStringLiteral("routine-execution-e-run"));
    const QPointer<ExpandTile> done = tile(QStringLiteral("routine-execution-e-done"));
    const QPointer<ExpandTile> receipt = tile(QStringLiteral("routine-receipt-0"));
    ASSERT_TRUE(running && done && receipt);
    // State that lives only in the widget: it would be lost if the row were rebuilt instead of
    // kept.
    running->setExpanded(true);
    const int rows = page->rowBuilds();

    Json changed = routineAnswer("both");
    changed["executions"][2]["state"] = "failed";
    // Inserted at the front, so every older execution moves down one place. Rows matched by
    // position instead of by id would all look changed.
    changed["executions"].insert(changed["executions"].begin(),
                                 Json{{"executionId", "e-new"}, {"state", "running"}, {"updatedAt", "11:30"}, {"text", ""}});
    clock.advance(5000);
    settleEvents();
    answer(QStringLiteral("routines.get"), changed);
    // Widgets given up through deleteLater() go away only when their DeferredDelete events are
    // delivered. Sending these by hand makes the null check on `done` below reliable.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    settleEvents();

    // Two rows: e-done, whose state changed, and e-new. The receipts and the other executions keep
    // their widgets.
    EXPECT_EQ(page->rowBuilds(), rows + 2);
    EXPECT_EQ(tile(QStringLiteral("routine-execution-e-run")), running.data());
    // isVisibleTo(page) asks whether the row would show if the page did, so it also catches a kept
    // row that was left out of the new layout.
    EXPECT_TRUE(running && running->isVisibleTo(page) && running->expanded());
    EXPECT_EQ(tile(QStringLiteral("routine-receipt-0")), receipt.data());
    EXPECT_TRUE(done.isNull());
    ExpandTile* redone = tile(QStringLiteral("routine-execution-e-done"));
    ASSERT_TRUE(redone && redone->isVisibleTo(page));
    ExpandTile* added = tile(QStringLiteral("routine-execution-e-new"));
    ASSERT_TRUE(added);
    // Positions are mapped into the page's coordinates because y() is relative to a widget's own
    // parent, and receipts and executions need not share one.
    const auto top = [this](QWidget* view) { return view->mapTo(page, QPoint()).y(); };
    // Receipts stand above the executions, and these follow the answer's order: e-new, e-run, then
    // e-done.
    EXPECT_LT(top(receipt), top(added));
    EXPECT_LT(top(added), top(running));
    EXPECT_LT(top(running), top(redone));
}

TEST_F(RoutinePageTest, BothShowsScheduleLinesFromScheduleAndRunsFromNative) {
    openPage();
    EXPECT_EQ(find<MetaText>(QStringLiteral("routine-status"))->shownTexts(),
              (QStringList{"Mia", "Webhook Enabled, Schedule paused"}));
    EXPECT_EQ(find<TextLabel>(QStringLiteral("routine-trigger"))->text(), "Schedule + Webhook");
    EXPECT_EQ(find<TextLabel>(QStringLiteral("routine-native-schedule"))->text(), "Every hour");
    // The nested schedule has a null next run. It shows as a dash and does not fall back to the
    // 09:00 one level up; in the same way the last result is the nested "error" and not the outer
    // "ok".
    EXPECT_EQ(find<TextLabel>(QStringLiteral("routine-native-next"))->text(), "Next run: —");
    EXPECT_EQ(find<TextLabel>(QStringLiteral("routine-native-last"))->text(), "Last result: error");
    EXPECT_EQ(find<TextLabel>(QStringLiteral("routine-native-cron"))->text(), "Hermes cron: cron-12");
    EXPECT_EQ(find<TextLabel>(QStringLiteral("routine-permissions"))->text(), R"({"tools":["mail"]})");
    struct Run {
        QString key;
        QString subtitle;
    };
    // The subtitle takes what the run has: its id, else its session id, else its start time. The
    // runs themselves come from native, since the nested schedule holds none.
    for (const Run& run : std::vector<Run>{{"routine-run-0", "run-88"}, {"routine-run-1", "cron-89"}, {"routine-run-2", "08:00"}})
        EXPECT_EQ(tile(run.key)->subtitle()->text(), run.subtitle);
    // findChild() without a name returns the first label in the tile, which is its title. A
    // reported cron_status is shown as it is, an active run reads as "Running", and a run with
    // neither is a "Native record".
    EXPECT_EQ(tile(QStringLiteral("routine-run-0"))->findChild<TextLabel*>()->text(), "error");
    EXPECT_EQ(tile(QStringLiteral("routine-run-1"))->findChild<TextLabel*>()->text(), "Running");
    EXPECT_EQ(tile(QStringLiteral("routine-run-2"))->findChild<TextLabel*>()->text(), "Native record");
    EXPECT_TRUE(shown(QStringLiteral("routine-webhook")));
    EXPECT_TRUE(shown(QStringLiteral("routine-receipt-0")));
}

TEST_F(RoutinePageTest, ScheduleShowsNativeAndAddWebhookButNoReceipts) {
    openPage(std::nullopt, routineAnswer("schedule"));
    // For "schedule" the native state is `native` itself.
    EXPECT_EQ(find<TextLabel>(QStringLiteral("routine-native-schedule"))->text(), "Top-level schedule");
    EXPECT_EQ(find<TextLabel>(QStringLiteral("routine-native-next"))->text(), "Next run: 09:00");
    EXPECT_TRUE(shown(QStringLiteral("routine-add-webhook")));
    // The record does hold a url and a receipt. They stay hidden because a schedule has no webhook
    // yet, and the button to add one stands in their place.
    EXPECT_FALSE(find(QStringLiteral("routine-copy-url")));
    EXPECT_FALSE(find(QStringLiteral("routine-receipt-0")));
}

TEST_F(RoutinePageTest, WebhookHasNoNativeSectionEvenWithNative) {
    openPage(std::nullopt, routineAnswer("webhook"));
    EXPECT_FALSE(find(QStringLiteral("routine-native")));
    EXPECT_FALSE(find(QStringLiteral("routine-run-0")));
    EXPECT_TRUE(shown(QStringLiteral("routine-copy-url")));
}

TEST_F(RoutinePageTest, ExecutionButtonsByStateAndTheOpenedPanel) {
    // The execution id given at opening decides which single panel starts out expanded.
    openPage(QStringLiteral("e-wait"));
    EXPECT_TRUE(tile(QStringLiteral("routine-execution-e-wait"))->expanded());
    for (const char* other : {"routine-execution-e-run", "routine-execution-e-done", "routine-execution-e-empty"})
        EXPECT_FALSE(tile(QString::fromLatin1(other))->expanded()) << other;
    // The buttons below are looked for inside the panels, so the closed ones are opened first.
    for (const char* id : {"e-run", "e-done", "e-empty"})
        tile(QStringLiteral("routine-execution-") + QString::fromLatin1(id))->setExpanded(true);
    settleEvents();
    struct Case {
        QString id;
        bool discuss;
    };
    // A result can be discussed once the execution has ended, whether done or failed. While it is
    // running or waits for approval there is only the button to view it.
    for (const Case& c : std::vector<Case>{{"e-run", false}, {"e-wait", false}, {"e-done", true}, {"e-empty", true}}) {
        SCOPED_TRACE(c.id.toStdString());
        EXPECT_EQ(bool(find(QStringLiteral("routine-followup-") + c.id)), c.discuss);
        EXPECT_TRUE(shown(QStringLiteral("routine-view-") + c.id));
    }
    // The hint goes with an ended execution whose text is empty. Here that is the failed one.
    EXPECT_EQ(find<TextLabel>(QStringLiteral("routine-execution-empty-e-empty"))->text(),
              "No text returned by the native task");
    // Open panels stay open across a changed answer.
    Json changed = routineAnswer("both");
    // The new name makes the answer differ, so the page is built again; the panels keep their open
    // state all the same, both the one opened by id and those opened by hand.
    changed["routine"]["name"] = "Renamed";
    clock.advance(5000);
    settleEvents();
    answer(QStringLiteral("routines.get"), changed);
    EXPECT_TRUE(tile(QStringLiteral("routine-execution-e-done"))->expanded());
    EXPECT_TRUE(tile(QStringLiteral("routine-execution-e-wait"))->expanded());
}

TEST_F(RoutinePageTest, ViewExecutionOpensTheScheduledRunsTranscript) {
    openPage(QStringLiteral("e-done"));
    click(QStringLiteral("routine-view-e-done"));
    ASSERT_EQ(depth(), 2);
    // The transcript is asked for by the execution's sessionId, cron-86, and not by its own id,
    // e-done.
    EXPECT_EQ(fakes.relay.of(QStringLiteral("sessions.history"))[0]->params, (Json{{"botId", "b1"}, {"sessionId", "cron-86"}}));
    // A scheduled run's transcript is for reading: it offers no way to resume the session.
    EXPECT_FALSE(find(QStringLiteral("resume-native-session")));
}

TEST_F(RoutinePageTest, DiscussResultWritesTheDraftAndPushesTheConversation) {
    openPage(QStringLiteral("e-done"));
    click(QStringLiteral("routine-followup-e-done"));
    // Drafts are keyed by computer and conversation, "n1:c1", so the same conversation id on
    // another computer has a draft of its own.
    const Json* draft = fakes.drafts.routineDrafts().find(QStringLiteral("n1:c1"));
    ASSERT_TRUE(draft);
    EXPECT_EQ(*draft, (Json{{"executionId", "e-done"}, {"name", "Order follow-up"}}));
    // The draft is saved once, as part of the same click that opens the conversation.
    EXPECT_EQ(fakes.session.saves, 1);
    EXPECT_EQ(opened, (std::vector<QString>{"n1:c1"}));
    EXPECT_EQ(top()->objectName(), "chat-page-c1");
}

// The run goes on in the bot's conversation on the routine's computer, in front of the user: only
// while that computer is selected.
TEST_F(RoutinePageTest, DiscussResultWithAnotherComputerSelectedWritesNothingAndSaysWhy) {
    listLeoOnTheOtherComputer();
    openPage(QStringLiteral("e-done"));
    // Selected after the page was opened, so the page still belongs to n1 while the user is now on
    // n2.
    fakes.nodes.select(QStringLiteral("n2"));
    click(QStringLiteral("routine-followup-e-done"));
    EXPECT_TRUE(fakes.drafts.routineDrafts().empty());
    EXPECT_EQ(fakes.session.saves, 0);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(depth(), 1);
    EXPECT_EQ(noticeText(), "Select this routine's computer to continue in chat");

    // The same page works again as soon as its computer is selected; the refusal leaves nothing
    // behind that would block a second try.
    fakes.nodes.select(QStringLiteral("n1"));
    click(QStringLiteral("routine-followup-e-done"));
    EXPECT_TRUE(fakes.drafts.routineDrafts().find(QStringLiteral("n1:c1")));
    EXPECT_EQ(opened, (std::vector<QString>{"n1:c1"}));
}

TEST_F(RoutinePageTest, DiscussResultWithoutADirectConversationDoesNothing) {
    // Has to come before the page opens. Mia is then known but has no direct conversation that the
    // result could go to.
    listMia(false);
    openPage(QStringLiteral("e-done"));
    click(QStringLiteral("routine-followup-e-done"));
    EXPECT_TRUE(fakes.drafts.routineDrafts().empty());
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(depth(), 1);
}

TEST_F(RoutinePageTest, OfflineLeavesOnlyCopyUrl) {
    openPage();
    EXPECT_FALSE(shown(QStringLiteral("routine-offline")));
    setOnline(false);
    EXPECT_TRUE(shown(QStringLiteral("routine-offline")));
    EXPECT_EQ(find<TextLabel>(QStringLiteral("routine-offline"))->text(), "Node is offline. Routine controls are unavailable.");
    // The URL is part of the record already loaded, so copying it needs no node. The buttons
    // checked next have to ask the node for something, and are off.
    EXPECT_TRUE(enabled(QStringLiteral("routine-copy-url")));
    for (const char* key : {"routine-copy-secret", "routine-grant", "routine-enable", "routine-test", "routine-rotate",
                            "routine-edit"})
        EXPECT_FALSE(enabled(QString::fromLatin1(key))) << key;
    click(QStringLiteral("routine-copy-url"));
    EXPECT_EQ(clipboard, (std::vector<QString>{"https://h.test/r"}));
    EXPECT_EQ(noticeText(), "URL copied");
}

TEST_F(RoutinePageTest, GrantAndPauseFollowTheRoutine) {
    struct Case {
        bool granted;
        bool enabled;
        bool connect;
        bool pause;
        QString pauseText;
        bool test;
    };
    // Connect and pause exclude each other: connect is on until the routine is granted, pause from
    // then on. The test button follows `enabled` alone, so it is on even before the grant and off
    // while paused.
    const std::vector<Case> cases = {
        {false, true, true, false, "Pause webhook", true},
        {true, true, false, true, "Pause webhook", true},
        {true, false, false, true, "Resume webhook", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.granted << c.enabled);
        Json answer = routineAnswer("webhook");
        // The key is removed instead of set to false, which also checks that a record without it
        // counts as not granted.
        if (!c.granted) answer["routine"].erase("granted");
        answer["routine"]["enabled"] = c.enabled;
        openPage(std::nullopt, answer);
        EXPECT_EQ(enabled(QStringLiteral("routine-grant")), c.connect);
        EXPECT_EQ(enabled(QStringLiteral("routine-enable")), c.pause);
        EXPECT_EQ(find<Button>(QStringLiteral("routine-enable"))->text(), c.pauseText);
        EXPECT_EQ(enabled(QStringLiteral("routine-test")), c.test);
        // Closes the window and its page before the next round opens another, so lookups by name
        // cannot find the old widgets. Clearing the calls keeps the old requests from being taken
        // for the new page's.
        frame.reset();
        fakes.relay.calls.clear();
    }
}

TEST_F(RoutinePageTest, PauseSendsTheOppositeAndReloadsAFailureSkipsTheReload) {
    openPage();
    click(QStringLiteral("routine-enable"));
    auto enable = fakes.relay.of(QStringLiteral("routines.enable"));
    ASSERT_EQ(enable.size(), 1u);
    // The record says enabled is true, so the click sends false.
    EXPECT_EQ(enable[0]->params, (Json{{"botId", "b1"}, {"routineId", "r1"}, {"enabled", false}}));
    EXPECT_TRUE(shown(QStringLiteral("routine-busy")));
    // Refresh is off while an action is open, so the user cannot start a load that would cross the
    // action's own reload.
    EXPECT_FALSE(enabled(QStringLiteral("routine-refresh")));
    answer(QStringLiteral("routines.enable"), Json::object());
    // The reload starts when the action is answered: one request from opening and one from here.
    EXPECT_EQ(gets(), 2);
    // This answer still says the routine is enabled, so the next click is a pause once more. Busy
    // ends with the reload and not with the action's answer.
    answer(QStringLiteral("routines.get"), routineAnswer("both"));
    EXPECT_FALSE(page->controller().busy());
    click(QStringLiteral("routine-enable"));
    fail(QStringLiteral("routines.enable"), QStringLiteral("Refused by the node"));
    // A failed action ends at once. No reload is sent, the count stays at 2 and the page is free
    // again.
    EXPECT_EQ(gets(), 2);
    EXPECT_EQ(find<ErrorNotice>(QStringLiteral("routine-error"))->text(), "Refused by the node");
    EXPECT_FALSE(page->controller().busy());
}

TEST_F(RoutinePageTest, TestSendsThePayloadAndShowsTheReceipt) {
    openPage();
    click(QStringLiteral("routine-test"));
    auto* field = find<QPlainTextEdit>(QStringLiteral("routine-test-payload"));
    ASSERT_TRUE(field);
    // The suggested payload takes its event_type from the routine's first event, order.created.
    EXPECT_EQ(field->toPlainText(), "{\n  \"event_type\": \"order.created\",\n  \"message\": \"vudozor routine test\"\n}");
    field->setPlainText(QStringLiteral("[1, 2]"));
    click(QStringLiteral("routine-test-send"));
    auto tests = fakes.relay.of(QStringLiteral("routines.test"));
    ASSERT_EQ(tests.size(), 1u);
    // A JSON value that is no object goes as an empty one.
    EXPECT_EQ(tests[0]->params["payload"], Json::object());
    EXPECT_EQ(tests[0]->params["routineId"], "r1");
    // 36 characters is a UUID written with its hyphens and without braces. The id is made anew, so
    // only its length can be checked.
    EXPECT_EQ(tests[0]->params["requestId"].get<std::string>().size(), 36u);
    answer(QStringLiteral("routines.test"), Json{{"status", 202}, {"body", Json{{"ok", true}}}});
    EXPECT_TRUE(shown(QStringLiteral("routine-test-receipt")));
    EXPECT_EQ(find<TextLabel>(QStringLiteral("routine-test-receipt"))->text(), "HTTP 202\n{\"ok\":true}");
}

TEST_F(RoutinePageTest, InvalidTestJsonIsAnActionErrorAndNothingIsSent) {
    openPage();
    click(QStringLiteral("routine-test"));
    find<QPlainTextEdit>(QStringLiteral("routine-test-payload"))->setPlainText(QStringLiteral("{not json"));
    // The text is parsed before anything is sent, so broken JSON becomes an error on the page and
    // the relay sees no call.
    click(QStringLiteral("routine-test-send"));
    EXPECT_TRUE(fakes.relay.of(QStringLiteral("routines.test")).empty());
    EXPECT_TRUE(shown(QStringLiteral("routine-error")));
    EXPECT_FALSE(find<ErrorNotice>(QStringLiteral("routine-error"))->text().isEmpty());
    EXPECT_FALSE(shown(QStringLiteral("routine-test-receipt")));
    // Cancelling sends nothing either.
    click(QStringLiteral("routine-test"));
    click(QStringLiteral("routine-test-cancel"));
    // The list covers both attempts in this test, the broken payload and the cancelled dialog.
    EXPECT_TRUE(fakes.relay.of(QStringLiteral("routines.test")).empty());
}

TEST_F(RoutinePageTest, CopySecretGoesToTheClipboardOnly) {
    openPage();
    click(QStringLiteral("routine-copy-secret"));
    // The secret is not in the routine's record. It is asked for on the click, and the answer goes
    // to the clipboard.
    answer(QStringLiteral("routines.credentials"), Json{{"secret", "s3cr3t-value"}});
    EXPECT_EQ(clipboard, (std::vector<QString>{"s3cr3t-value"}));
    EXPECT_EQ(noticeText(), "Secret copied. Do not paste it into chat.");
    // Goes through every label and text field in the window, not just the page, so a notice or a
    // dialog repeating the secret would be found too.
    for (auto* label : frame->window->findChildren<QLabel*>()) EXPECT_FALSE(label->text().contains("s3cr3t")) << label->objectName().toStdString();
    for (auto* edit : frame->window->findChildren<QPlainTextEdit*>()) EXPECT_FALSE(edit->toPlainText().contains("s3cr3t"));
    // The action reloads the routine.
    EXPECT_EQ(gets(), 2);
}

TEST_F(RoutinePageTest, RotateOnlyOnConfirmation) {
    openPage();
    // The confirming choice comes last because the relay's calls are not cleared between rounds:
    // the total has to be 0, 0 and then 1.
    for (int choice : {-1, 0, 1}) {
        click(QStringLiteral("routine-rotate"));
        auto* dialog = find<AlertDialog>(QStringLiteral("routine-rotate-dialog"));
        ASSERT_TRUE(dialog);
        dialog->finish(choice);
        settleEvents();
        // Gives the dialog time to close before the next round looks for one under the same name.
        clock.advance(500);
        settleEvents();
        EXPECT_EQ(fakes.relay.of(QStringLiteral("routines.rotate")).size(), choice == 1 ? 1u : 0u) << choice;
    }
}

TEST_F(RoutinePageTest, AddWebhookTriggerCreatesAndOpensTheNewRoutineOnTop) {
    openPage(std::nullopt, routineAnswer("schedule"));
    click(QStringLiteral("routine-add-webhook"));
    auto* prompt = find<QPlainTextEdit>(QStringLiteral("routine-editor-prompt"));
    ASSERT_TRUE(prompt);
    // The new webhook does not take over the schedule's prompt, "Order: {__raw__}", but starts
    // with one of its own.
    EXPECT_EQ(prompt->toPlainText(), "External event: {__raw__}");
    click(QStringLiteral("routine-editor-save"));
    auto created = fakes.relay.of(QStringLiteral("routines.create"));
    ASSERT_EQ(created.size(), 1u);
    // The fields come from the schedule and cronJobId ties the new routine to its job. There is no
    // routineId, since the node hands that out, and the permissions are not sent along.
    EXPECT_EQ(created[0]->params, Json::parse(R"({"botId":"b1","name":"Order follow-up","description":"Answers orders.",
        "prompt":"External event: {__raw__}","events":["order.created"],"skills":["shop"],"cronJobId":"cron-12"})"));
    answer(QStringLiteral("routines.create"), Json{{"routineId", "r2"}, {"trigger", "both"}});
    // Time for the editor to leave and the new page to come in. This stays below the 5000 of the
    // poll, so no tick of the old page gets in between.
    clock.advance(1000);
    settleEvents();
    answer(QStringLiteral("routines.get"), routineAnswer("schedule"));
    auto* newer = qobject_cast<RoutinePage*>(top());
    ASSERT_TRUE(newer);
    EXPECT_NE(newer, page.data());
    // The answer above carries routineId r1, yet the page reports r2: it keeps the id it was
    // opened with and does not take one from the record.
    EXPECT_EQ(newer->controller().routineId(), "r2");
    // The editor is gone and the new page lies directly on the old one, so going back leads to the
    // schedule.
    EXPECT_EQ(depth(), 2);
}

// The local setup selects its own computer when it finishes, maybe while a routine's page is open:
// its polls, its actions and the pages it opens stay with the routine's computer.
TEST_F(RoutinePageTest, AComputerSelectedMeanwhileTakesNoneOfThePagesCalls) {
    listLeoOnTheOtherComputer();
    openPage(QStringLiteral("e-done"));
    // From here on the selected computer and the page's computer differ, and each call the page
    // makes has to name n1.
    fakes.nodes.select(QStringLiteral("n2"));
    clock.advance(5000);
    settleEvents();
    Json renamed = routineAnswer("both");
    renamed["routine"]["name"] = "Renamed";
    answer(QStringLiteral("routines.get"), renamed);
    // The bot's name is still looked up on n1. On n2 the id b1 would not lead to Mia.
    EXPECT_EQ(find<MetaText>(QStringLiteral("routine-status"))->shownTexts().value(0), "Mia");
    click(QStringLiteral("routine-enable"));
    answer(QStringLiteral("routines.enable"), Json::object());
    answer(QStringLiteral("routines.get"), routineAnswer("both"));
    click(QStringLiteral("routine-view-e-done"));
    EXPECT_EQ(fakes.relay.of(QStringLiteral("sessions.history")).size(), 1u);
    // Three in all: the opening load, the poll after 5000 and the reload after the pause.
    EXPECT_EQ(gets(), 3);
    for (const auto& call : fakes.relay.calls)
        EXPECT_EQ(call->nodeId, QStringLiteral("n1")) << call->method.toStdString();
    frame.reset();

    // A routine made from the page's editor is the page's computer's too.
    fakes.relay.calls.clear();
    // Selected again before opening, so that this page too belongs to n1; the switch to n2 follows
    // once it is open.
    fakes.nodes.select(QStringLiteral("n1"));
    openPage(std::nullopt, routineAnswer("schedule"));
    fakes.nodes.select(QStringLiteral("n2"));
    click(QStringLiteral("routine-add-webhook"));
    click(QStringLiteral("routine-editor-save"));
    answer(QStringLiteral("routines.create"), Json{{"routineId", "r2"}, {"trigger", "both"}});
    clock.advance(1000);
    settleEvents();
    // One load by the schedule's page and one by the page opened for r2, which takes over its
    // computer from the first.
    EXPECT_EQ(gets(), 2);
    for (const auto& call : fakes.relay.calls)
        EXPECT_EQ(call->nodeId, QStringLiteral("n1")) << call->method.toStdString();
}

TEST_F(RoutinePageTest, AFailedReloadKeepsTheRoutineUnderTheError) {
    openPage();
    clock.advance(5000);
    settleEvents();
    // The failure hits a poll, not the first load. The error appears above the routine already
    // shown instead of replacing it.
    fail(QStringLiteral("routines.get"), QStringLiteral("Node unreachable"));
    EXPECT_TRUE(shown(QStringLiteral("routine-status")));
    EXPECT_EQ(find<ErrorNotice>(QStringLiteral("routine-error"))->text(), "Node unreachable");
}

TEST_F(RoutinePageTest, AFailedFirstLoadShowsTheErrorAlone) {
    // Being offline stops the polls but not the first load: the request is sent all the same,
    // which is why there is one to fail below.
    setOnline(false);
    openPage(std::nullopt, nullptr);
    fail(QStringLiteral("routines.get"), QStringLiteral("Node unreachable"));
    EXPECT_TRUE(shown(QStringLiteral("routine-error")));
    EXPECT_TRUE(shown(QStringLiteral("routine-offline")));
    EXPECT_FALSE(find(QStringLiteral("routine-status")));
    // The title comes from the record's name, so without a record the page falls back to a general
    // one.
    EXPECT_EQ(page->title(), "Routine");
}

class RoutineEditorTest : public test::AutomationFixture {
protected:
    void openEditor(const Json& routine) {
        showRoot(new QWidget);
        editor = new RoutineEditor(services(), routine);
        // The push ends when the editor closes. resultAs turns the page's untyped result into an
        // optional Json, which holds the saved record.
        result = test::start(resultAs<Json>(pushPage(frame->navigator->rootPage(), editor)));
        settleEvents();
    }
    QPointer<RoutineEditor> editor;
    std::shared_ptr<test::Outcome<std::optional<Json>>> result;
};

TEST_F(RoutineEditorTest, UpdateSendsTheRoutineIdAndEntriesAndNoNullCronJob) {
    // A null cronJobId stands for a routine without one. It has to be left out of the update, not
    // sent on as null.
    openEditor(Json::parse(R"({"routineId":"r1","botId":"b1","trigger":"both","name":"N","prompt":"P","cronJobId":null,
                              "events":["x","y"]})"));
    EXPECT_EQ(editor->eventsField()->text(), "x, y");
    EXPECT_EQ(editor->promptField()->toPlainText(), "P");
    // What a record lacks starts empty.
    EXPECT_EQ(editor->descriptionField()->text(), "");
    EXPECT_EQ(editor->skillsField()->text(), "");
    // Entries are split at commas and trimmed, and blank ones are dropped: five pieces become a, b
    // and c.
    editor->eventsField()->setText(QStringLiteral("a, , b , ,c"));
    click(QStringLiteral("routine-editor-save"));
    // The second click comes while the first update is still open. It must not send another, so
    // one call is expected below.
    click(QStringLiteral("routine-editor-save"));
    auto updates = fakes.relay.of(QStringLiteral("routines.update"));
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0]->params, Json::parse(R"({"botId":"b1","routineId":"r1","name":"N","description":"","prompt":"P",
                                                  "events":["a","b","c"],"skills":[]})"));
    EXPECT_FALSE(enabled(QStringLiteral("routine-editor-save")));
    answer(QStringLiteral("routines.update"), Json{{"routineId", "r1"}});
    // The editor leaves with a transition, and its result is ready only after that.
    clock.advance(1000);
    settleEvents();
    ASSERT_TRUE(result->done);
    // What the editor returns is the node's answer and not the fields as typed.
    EXPECT_EQ(*result->value, (Json{{"routineId", "r1"}}));
}

TEST_F(RoutineEditorTest, AFailedSaveKeepsTheFieldsAndShowsTheError) {
    openEditor(Json::parse(R"({"routineId":"r1","botId":"b1","trigger":"webhook","name":"N"})"));
    editor->nameField()->setText(QStringLiteral("Typed"));
    click(QStringLiteral("routine-editor-save"));
    // The fields are not filled from the record again after a failure, so the typed text survives
    // and the button allows another try. The editor stays open, which is why its result is not
    // done.
    fail(QStringLiteral("routines.update"), QStringLiteral("Name taken"));
    EXPECT_EQ(find<ErrorNotice>(QStringLiteral("routine-editor-error"))->text(), "Name taken");
    EXPECT_EQ(editor->nameField()->text(), "Typed");
    EXPECT_TRUE(enabled(QStringLiteral("routine-editor-save")));
    EXPECT_FALSE(result->done);
}

class RoutineViews : public test::AutomationFixture {};

TEST_F(RoutineViews, CardLabelsIconsAndTheWebhookButton) {
    struct Case {
        const char* content;
        const char* text;
        const char* icon;
        bool webhook;
    };
    // A credentials card reads "Delivered securely" whatever its action. An action without a
    // wording of its own, such as "renamed", reads "Created" but gets no webhook button: that
    // needs the action "created" and a trigger with a webhook in it.
    const std::vector<Case> cases = {
        {R"({"card":"credentials","action":"created","trigger":"both","name":"Orders"})", "Delivered securely Orders", "lock", true},
        {R"({"card":"credentials","action":"created","trigger":"schedule","name":"Orders"})", "Delivered securely Orders", "lock", false},
        {R"({"action":"created","trigger":"schedule","name":"Digest"})", "Created Digest", "schedule", false},
        {R"({"action":"created","trigger":"webhook","name":"Hook"})", "Created Hook", "schedule", true},
        {R"({"action":"renamed","trigger":"webhook","name":"Hook"})", "Created Hook", "schedule", false},
        {R"({"action":"updated","name":"A"})", "Updated A", "schedule", false},
        {R"({"action":"enabled","name":"A"})", "Enabled A", "schedule", false},
        {R"({"action":"stopped","name":"A"})", "Stopped A", "schedule", false},
        {R"({"action":"started","name":"A"})", "Running A", "schedule", false},
        {R"({"action":"executed","name":"A"})", "Executed A", "schedule", false},
        {R"({"action":"failed","name":"A"})", "Failed A", "schedule", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        RoutineCard card(fakes.session, QStringLiteral("n1"), Json::parse(c.content));
        EXPECT_EQ(card.notice()->label()->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(bool(card.webhookButton()), c.webhook);
    }
    // Set before the card is made, so its text is built in Chinese from the start. This record
    // also has neither action nor trigger, which a credentials card can do without.
    fakes.session.chinese = true;
    RoutineCard zh(fakes.session, QStringLiteral("n1"), Json::parse(R"({"card":"credentials","name":"X"})"));
    EXPECT_EQ(zh.notice()->label()->text(), QStringLiteral("已保密交付 X"));
}

// The card stands in a conversation of its computer, which another may have replaced as the
// selected one (the local setup selects its own when it finishes): the routine is the card's.
TEST_F(RoutineViews, TheCardOpensTheRoutineWithItsExecutionOnItsComputer) {
    auto* card = new RoutineCard(fakes.session, QStringLiteral("n1"),
                                 Json::parse(R"({"action":"executed","name":"Orders","botId":"b1",
        "routineId":"r1","executionId":"e-done"})"));
    // The card's constructor takes a session and a computer but no services. The scope around it
    // holds those that opening a page needs.
    auto* scope = new AutomationScope(services(), card);
    showRoot(scope);
    // The card was made for n1, and the click comes while n2 is selected.
    fakes.nodes.select(QStringLiteral("n2"));
    card->openRoutine();
    settleEvents();
    auto* page = qobject_cast<RoutinePage*>(top());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->controller().executionId(), std::optional<QString>("e-done"));
    EXPECT_EQ(page->controller().routineId(), "r1");
    // Without this check the loop would pass on an empty list and prove nothing.
    ASSERT_FALSE(fakes.relay.calls.empty());
    for (const auto& call : fakes.relay.calls)
        EXPECT_EQ(call->nodeId, QStringLiteral("n1")) << call->method.toStdString();
}

TEST_F(RoutineViews, ABotsSessionsPageOpensOnTheComputerItsLinkNames) {
    // A plain widget inside the scope is enough as a starting point, since the computer and the
    // bot are given as arguments.
    auto* inside = new QWidget;
    auto* scope = new AutomationScope(services(), inside);
    showRoot(scope);
    fakes.nodes.select(QStringLiteral("n2"));
    // The computer named here wins over the selected one, n2.
    openBotSessions(inside, QStringLiteral("n1"), QStringLiteral("b1"));
    settleEvents();
    ASSERT_TRUE(qobject_cast<BotSessionsPage*>(top()));
    ASSERT_FALSE(fakes.relay.calls.empty());
    for (const auto& call : fakes.relay.calls)
        EXPECT_EQ(call->nodeId, QStringLiteral("n1")) << call->method.toStdString();
}

TEST_F(RoutineViews, ListRowsAndTheEmptyHint) {
    {
        RoutineList empty(services(), Json::array(), {});
        EXPECT_TRUE(empty.findChild<QWidget*>(QStringLiteral("routine-list-empty")));
    }
    int closed = 0;
    // The second routine has no native part and is disabled, so its line is just "Paused". The
    // first has both triggers and gets a line that states each of them, with the webhook icon.
    auto* list = new RoutineList(services(), Json::parse(R"([
        {"botId":"b1","routineId":"r1","name":"Orders","trigger":"both","enabled":true,"native":{"schedule":{"enabled":true}}},
        {"botId":"b1","routineId":"r2","name":"Digest","trigger":"schedule","enabled":false}])"),
                                 [&closed] { ++closed; });
    showRoot(list);
    EXPECT_EQ(find<IconView>(QStringLiteral("routine-row-icon-r1"))->icon(), Icon::named("webhook"));
    EXPECT_EQ(find<IconView>(QStringLiteral("routine-row-icon-r2"))->icon(), Icon::named("schedule"));
    EXPECT_EQ(find<MetaText>(QStringLiteral("routine-row-meta-r1"))->shownTexts(),
              (QStringList{"Schedule + Webhook", "Webhook Enabled, Schedule enabled"}));
    EXPECT_EQ(find<MetaText>(QStringLiteral("routine-row-meta-r2"))->shownTexts(), (QStringList{"Schedule", "Paused"}));
    click(QStringLiteral("routine-row-r2"));
    ASSERT_EQ(depth(), 1);
    // Opening a routine does not report the list as closed yet; the callback waits until that page
    // has been left.
    EXPECT_EQ(closed, 0);
    frame->navigator->pop();
    settleEvents();
    // The callback runs only after the page's closing transition, and this gives it time to
    // finish.
    clock.advance(1000);
    settleEvents();
    EXPECT_EQ(closed, 1);
}

} // namespace
} // namespace vudozor
