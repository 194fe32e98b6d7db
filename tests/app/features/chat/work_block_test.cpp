/*
 * Checks the collapsible block that sums up a bot's tool steps, the rows inside it, and the
 * phrases that name a step or the bot's current work. Tests collect messages through step() or the
 * approval helper, hand copies of them to a block or row, and read the texts or tap the line. The
 * client works on in-memory stores, and the display language is changed through its preferences.
 * Summary and phrase functions are also called directly, without a widget.
 */
#include "app/features/chat/work_block.h"

#include "app/data/preferences_store.h"
#include "app/data/secret_store.h"
#include "app/data/vudozor_client.h"
#include "app/features/chat/step_line.h"
#include "app/features/chat/work.h"
#include "app/ui/buttons.h"
#include "app/ui/status_parts.h"
#include "tests/app/features/chat/chat_messages.h"
#include "tests/app/ui/ui_test_support.h"
#include "tests/support/async_test.h"

#include <QTest>
#include <gtest/gtest.h>

namespace vudozor {
namespace {

using test::ChatMessages;

class WorkBlockTest : public test::UiTest {
protected:
    // The base set-up runs first, and the language can be set once the client exists because it is
    // kept in the client's preferences.
    void SetUp() override {
        test::UiTest::SetUp();
        client = std::make_unique<VudozorClient>(
            ClientServices{QUrl(QStringLiteral("http://127.0.0.1:1")), preferences, secrets, clock});
        language(false);
    }
    // Waits for the update to finish, so a block built on the next line already sees the new
    // language.
    void language(bool zh) {
        test::runTask(client->preferences().update(std::nullopt, zh ? QStringLiteral("zh") : QStringLiteral("en")));
    }
    // Adds a tool message and returns a reference to it, so a test can add or erase content fields
    // before it builds a widget.
    ChatMessage& step(const char* tool, double ms, bool error = false, const QString& status = QStringLiteral("done")) {
        ChatMessage& m =
            messages.add(QStringLiteral("tool"), QStringLiteral("bot"), QStringLiteral("nova"), {}, status);
        m.content["tool"] = tool;
        m.content["durationMs"] = ms;
        // The error field is left out altogether when the step did not fail.
        if (error) m.content["error"] = true;
        return m;
    }
    // Makes copies, so a later change to the collected messages does not reach the list already
    // handed out.
    std::vector<ChatMessage> all() const { return {messages.items().begin(), messages.items().end()}; }
    static void tap(QWidget* view) {
        ASSERT_TRUE(view);
        QTest::mouseClick(view, Qt::LeftButton, {}, view->rect().center());
    }

    // Both stores are declared before the client, so they are destroyed after it.
    MemoryPreferencesStore preferences;
    MemorySecretStore secrets;
    std::unique_ptr<VudozorClient> client;
    ChatMessages messages;
};

TEST_F(WorkBlockTest, SummaryCountsStepsTimeAndFailuresInBothLanguages) {
    // The three durations add up to 2000 ms, shown as "2.0s". The second step carries the error
    // flag and is the one failure counted.
    step("terminal", 1200);
    step("read_file", 800, true);
    step("patch", 0);
    struct Case {
        bool zh;
        bool running;
        QStringList texts;
    };
    const std::vector<Case> cases = {
        {false, false, {"3 steps", "2.0s", "1 failed"}},
        {true, false, {"3 个步骤", "2.0s", "1 个失败"}},
        // While the run goes on the total time is left out.
        {false, true, {"3 steps", "1 failed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.texts.join(QLatin1Char('|')).toStdString());
        language(c.zh);
        WorkBlock block(*client, motion(), all(), c.running);
        EXPECT_EQ(block.status()->text()->shownTexts(), c.texts);
        // The failure mark shows when the run has ended, and the breathing sign takes its place
        // while it goes on. The failure count in the text appears in both states.
        EXPECT_EQ(block.findChild<QWidget*>(QStringLiteral("work-failed-mark")) != nullptr, !c.running);
        EXPECT_EQ(block.findChild<Breathing*>() != nullptr, c.running);
    }
}

TEST_F(WorkBlockTest, FailedStatusCountsAsAFailureAndAbsentTimesAsZero) {
    // This step has the failed status but no error flag, so it shows that the status alone is
    // enough to count as a failure.
    ChatMessage& failed = step("terminal", 0, false, QStringLiteral("failed"));
    // Removes the field entirely, which is a different case from a duration of zero.
    failed.content.erase("durationMs");
    step("terminal", 250);
    const WorkBlock::Summary summary = WorkBlock::summarize(all());
    EXPECT_EQ(summary.steps, 2);
    EXPECT_EQ(summary.failed, 1);
    EXPECT_DOUBLE_EQ(summary.seconds, 0.25);
    // 0.25 seconds is shown as "0.3s", so a half is rounded up; rounding to even would give
    // "0.2s". With no failures the failure text is left out instead of reading as zero.
    EXPECT_EQ(WorkBlock::summaryTexts(false, {2, 0, 0.25}, false), (QStringList{"2 steps", "0.3s"}));
}

TEST_F(WorkBlockTest, OpeningShowsToolRowsAndApprovalsOnlyWithoutTools) {
    step("terminal", 100);
    ChatMessage& approval = messages.approval(QStringLiteral("nova"), "once");
    approval.content["command"] = "make";
    {
        WorkBlock block(*client, motion(), all(), false);
        EXPECT_FALSE(block.isOpen());
        tap(block.status());
        EXPECT_TRUE(block.isOpen());
        // A row's key is "step-" followed by its message id, and the terminal step is the first
        // message, m1.
        EXPECT_TRUE(block.findChild<StepRow*>(QStringLiteral("step-m1")));
        // A block with tool steps never shows its approvals.
        EXPECT_FALSE(block.findChild<ApprovalStep*>());
        tap(block.status());
        EXPECT_FALSE(block.isOpen());
    }
    // With tool steps hidden the run is approvals alone: zero steps, one row per approval.
    std::vector<ChatMessage> approvals = {approval};
    // The same approval that was left out beside a tool step gets a row of its own here. It still
    // does not count as a step, so the summary says "0 steps".
    WorkBlock block(*client, motion(), approvals, false);
    EXPECT_EQ(block.status()->text()->shownTexts(), (QStringList{"0 steps", "0.0s"}));
    block.toggle();
    auto* row = block.findChild<ApprovalStep*>(QStringLiteral("step-") + approval.messageId);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->line()->text()->shownTexts(), QStringList{"Running make"});
    // The approval row has nothing to open, so its line does not take taps.
    EXPECT_FALSE(row->line()->tappable());
}

TEST_F(WorkBlockTest, StepRowOpensOnlyToWhatTheStepHas) {
    struct Case {
        const char* preview;
        const char* result;
        const char* detail;
    };
    // The detail joins the preview and the trimmed result with a blank line between them. With the
    // result alone there is no leading gap, and with neither the detail is empty.
    const std::vector<Case> cases = {
        {nullptr, nullptr, ""},
        {nullptr, " 12 files \n", "12 files"},
        {"ls -la", "12 files", "ls -la\n\n12 files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail);
        ChatMessage& m = step("terminal", 1500);
        if (c.preview) m.content["preview"] = c.preview;
        if (c.result) m.content["resultPreview"] = c.result;
        StepRow row(*client, motion(), m, false);
        EXPECT_EQ(row.detail(), QString::fromUtf8(c.detail));
        EXPECT_EQ(row.line()->tappable(), *c.detail != 0);
        // The row is tapped even when it has no detail, to show that such a tap leaves it closed.
        tap(row.line());
        EXPECT_EQ(row.isOpen(), *c.detail != 0);
        auto* time = row.findChild<MetaText*>(QStringLiteral("step-time"));
        ASSERT_TRUE(time);
        EXPECT_EQ(time->shownTexts(), QStringList{"1.5s"});
    }
    // The flowchart opens its rows from the start; a running step shows no time.
    ChatMessage& running = step("terminal", 0, false, QStringLiteral("streaming"));
    running.content["preview"] = "make";
    // The last argument opens the row at once. The step is still streaming, so the time label is
    // absent and the breathing sign is present.
    StepRow open(*client, motion(), running, true);
    EXPECT_TRUE(open.isOpen());
    EXPECT_FALSE(open.findChild<MetaText*>(QStringLiteral("step-time")));
    EXPECT_TRUE(open.findChild<Breathing*>());
}

TEST_F(WorkBlockTest, StepLabelsFollowThePhraseTable) {
    struct Case {
        const char* tool;
        const char* context;
        bool zh;
        const char* label;
    };
    // Just the first line of the context joins the phrase. Listing skills and searching sessions
    // leave the context out even when it is given, and a tool without a phrase appears under its
    // own name followed by its context.
    const std::vector<Case> cases = {
        {"web_search", "Qt 6 news\nmore", false, "Searching the web Qt 6 news"},
        {"web_search", "Qt 6 news", true, "搜索网页 Qt 6 news"},
        {"skills_list", "all", false, "Listing skills"},
        {"session_search", "old", true, "搜索历史会话"},
        {"custom_probe", "x", false, "custom_probe x"},
        {"todo_list", nullptr, false, "Updating tasks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Json content = {{"tool", c.tool}};
        if (c.context) content["context"] = c.context;
        EXPECT_EQ(work::stepLabel(c.zh, content), QString::fromUtf8(c.label));
    }
}

TEST_F(WorkBlockTest, WorkingLineNamesWhatTheBotDoes) {
    ChatMessage& search = step("web_search", 0, false, QStringLiteral("streaming"));
    search.content["context"] = "Qt 6 news";
    const std::vector<const ChatMessage*> turn = {&search};
    // With no messages in the turn the line falls back to thinking.
    EXPECT_EQ(work::workingLine(false, QStringLiteral("Nova"), {}), QStringLiteral("Nova is thinking"));
    EXPECT_EQ(work::workingLine(true, QStringLiteral("Nova"), {}), QStringLiteral("Nova 正在思考"));
    // The English phrase loses its capital when it stands inside the sentence: "Searching the web"
    // becomes "is searching the web".
    EXPECT_EQ(work::workingLine(false, QStringLiteral("Nova"), turn),
              QStringLiteral("Nova is searching the web Qt 6 news"));
    EXPECT_EQ(work::workingLine(true, QStringLiteral("Nova"), turn), QStringLiteral("Nova 正在搜索网页 Qt 6 news"));
}

} // namespace
} // namespace vudozor
