/*
 * Drives a control card against a simulated studio and checks which answer it sends, what it shows
 * while the answer is under way and how it looks once closed. A test names a prepared message in
 * show(), acts on widgets looked up by key through click(), lets settled() wait until the card is
 * idle, and then reads the recorded call parameters beside the card's own state. Replies are
 * steered by work.setRespond or studio->failNext, which has to be set before the click that sends.
 * The helpers share the card pointer, so show() must come before settled().
 */
#include "app/features/chat/control_card.h"

#include "app/features/chat/step_line.h"
#include "app/ui/buttons.h"
#include "app/ui/choice_row.h"
#include "app/ui/error_notice.h"
#include "app/ui/status_parts.h"
#include "app/ui/text_field.h"
#include "app/ui/text_label.h"
#include "tests/app/features/studio_net_fixture.h"

#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace vudozor {
namespace {

using test::runTask;
using test::waitFor;

// Each card stands alone in a shown window.
class ControlCardNetTest : public test::StudioNetFixture {
protected:
    // Builds the card for the node selected at this moment and keeps it in the shared pointer. The
    // layout makes the card a child of the host widget, so the test must not delete it.
    ControlCard* show(const char* messageId) {
        card = new ControlCard({translateIn(*client), *client, motion(), client->nodeRegistry().selectedId()},
                               workMessage(messageId));
        auto* host = new QWidget;
        auto* layout = new QVBoxLayout(host);
        layout->addWidget(card);
        // The stretch takes up the spare height of the 500 pixel window, which leaves the card at
        // its own height at the top.
        layout->addStretch();
        place(host, QSize(600, 500));
        return card;
    }
    // The assertions leave this helper and not the calling test, so after a missing or hidden
    // widget the test runs on with a recorded failure. The settle at the end lets the effects of
    // the click arrive before the caller looks at the card.
    void click(const QString& key) {
        QWidget* view = find(key);
        ASSERT_TRUE(view) << key.toStdString();
        ASSERT_TRUE(view->isVisible()) << key.toStdString();
        QTest::mouseClick(view, Qt::LeftButton, {}, view->rect().center());
        settle();
    }
    // Gives back a bool so that a test can stop on it with ASSERT_TRUE instead of reading a card
    // that is still busy.
    bool settled() {
        return settleUntil([&] { return card->isIdle(); });
    }
    // A missing button reads as an empty string, so a comparison with a label fails plainly
    // instead of dereferencing null.
    QString buttonText(const QString& key) const {
        auto* button = find<QAbstractButton>(key);
        return button ? button->text() : QString();
    }

    // Null until show() runs; the host widget owns the card.
    ControlCard* card = nullptr;
};

TEST_F(ControlCardNetTest, ApprovalWithoutChoicesOffersAllowOnceAndDenyAndAnswersAtOnce) {
    show("w-approve");
    EXPECT_EQ(buttonText(QStringLiteral("choice-w-approve-0")), QStringLiteral("Allow once"));
    EXPECT_EQ(buttonText(QStringLiteral("choice-w-approve-1")), QStringLiteral("Deny"));
    // The choice keys count from 0, so a missing key 2 shows that the card offers exactly the two
    // choices above.
    EXPECT_FALSE(find(QStringLiteral("choice-w-approve-2")));
    EXPECT_EQ(find<StepLine>(QStringLiteral("command-fold"))->text()->shownTexts(),
              (QStringList{"Needs your OK", "git push --force"}));

    // The tap alone sends the answer, with no submit step. The button reads "Allow once" while the
    // value on the wire is "once".
    click(QStringLiteral("choice-w-approve-0"));
    ASSERT_TRUE(settled());
    ASSERT_EQ(studio->callParams(QStringLiteral("approvals.respond")).size(), 1u);
    EXPECT_EQ(studio->callParams(QStringLiteral("approvals.respond"))[0],
              (fake::Json{{"messageId", "w-approve"}, {"choice", "once"}}));
    // The card closes with the answer before the node's update reaches it.
    EXPECT_EQ(card->message().status.text(), QStringLiteral("streaming"));
    EXPECT_FALSE(card->isOpen());
    // The first text of the fold changes from the request to the label of the given answer, and
    // the command stays beside it.
    EXPECT_EQ(find<StepLine>(QStringLiteral("command-fold"))->text()->shownTexts(),
              (QStringList{"Allow once", "git push --force"}));
    // The button is hidden but still exists: the lookup result is dereferenced without a null
    // check.
    EXPECT_FALSE(find(QStringLiteral("choice-w-approve-0"))->isVisible());
}

// A routine approval goes to a different method and is addressed by bot, execution and prompt ids
// instead of a message id. Choice 1 is sent as "deny".
TEST_F(ControlCardNetTest, RoutineApprovalAnswersTheRoutineRun) {
    show("routine-approval:r1");
    click(QStringLiteral("choice-routine-approval:r1-1"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(studio->calls(QStringLiteral("approvals.respond")), 0);
    ASSERT_EQ(studio->callParams(QStringLiteral("routines.approvalRespond")).size(), 1u);
    EXPECT_EQ(studio->callParams(QStringLiteral("routines.approvalRespond"))[0],
              (fake::Json{{"botId", "mia"}, {"executionId", "run-7"}, {"promptId", "req-3"}, {"choice", "deny"}}));
}

TEST_F(ControlCardNetTest, MultiSelectSendsChoicesInSelectionOrderThenTheTypedText) {
    show("w-multi");
    // Index 2 is tapped before index 0 so that selection order and list order differ. The expected
    // answer "Slides\nPDF\ntext" therefore begins with the later row, and the typed "  text "
    // comes last with its outer spaces trimmed.
    click(QStringLiteral("choice-w-multi-2"));
    click(QStringLiteral("choice-w-multi-0"));
    EXPECT_TRUE(find<ChoiceRow>(QStringLiteral("choice-w-multi-2"))->isSelected());
    EXPECT_FALSE(find<ChoiceRow>(QStringLiteral("choice-w-multi-1"))->isSelected());
    find<AnswerField>(QStringLiteral("answer-w-multi"))->setText(QStringLiteral("  text "));
    // In a multi-select question the taps and the typed text merely collect the answer; nothing
    // goes out before submit is clicked.
    EXPECT_EQ(studio->calls(QStringLiteral("questions.respond")), 0);
    click(QStringLiteral("answer-submit"));
    ASSERT_TRUE(settled());
    ASSERT_EQ(studio->callParams(QStringLiteral("questions.respond")).size(), 1u);
    EXPECT_EQ(studio->callParams(QStringLiteral("questions.respond"))[0],
              (fake::Json{{"messageId", "w-multi"}, {"answer", "Slides\nPDF\ntext"}}));
}

TEST_F(ControlCardNetTest, SingleSelectSendsTheTappedChoiceAndIgnoresASecondWhileSending) {
    // Has to be set before the tap: the held reply keeps the card in its sending state long enough
    // to try a second choice.
    work.setRespond(fake::WorkScenario::Respond::delayed);
    show("w-single");
    click(QStringLiteral("choice-w-single-1"));
    ASSERT_TRUE(waitFor([&] { return work.delayedCount() == 1; }));
    EXPECT_TRUE(find<ChoiceRow>(QStringLiteral("choice-w-single-1"))->isSelected());
    EXPECT_EQ(card->sending(), QStringLiteral("No"));
    EXPECT_FALSE(find(QStringLiteral("answer-w-single"))->isEnabled());
    // The row is still visible while sending, otherwise click() would fail here, yet the tap must
    // not replace the pending "No".
    click(QStringLiteral("choice-w-single-0"));
    EXPECT_EQ(card->sending(), QStringLiteral("No"));
    ASSERT_TRUE(work.releaseDelayed());
    ASSERT_TRUE(settled());
    EXPECT_EQ(card->answered(), QStringLiteral("No"));
    // A count of one after the release shows that the second tap was dropped and not queued behind
    // the first.
    EXPECT_EQ(studio->calls(QStringLiteral("questions.respond")), 1);
    EXPECT_EQ(find<QWidget>(QStringLiteral("control-closed"))->findChild<TextLabel*>()->text(), QStringLiteral("No"));
}

TEST_F(ControlCardNetTest, AFailedAnswerShowsItsErrorAndRetryResendsTheSameAnswer) {
    // Makes the submit below fail; the setting stays in force until it is changed, so the test
    // switches it back before the retry.
    work.setRespond(fake::WorkScenario::Respond::error);
    show("w-free");
    EXPECT_EQ(find<AnswerField>(QStringLiteral("answer-w-free"))->hint(), QStringLiteral("Answer"));
    EXPECT_FALSE(find(QStringLiteral("choice-w-free-0")));
    // The retry button is present from the start and just hidden while there is no error.
    EXPECT_FALSE(find(QStringLiteral("control-retry"))->isVisible());
    find<AnswerField>(QStringLiteral("answer-w-free"))->setText(QStringLiteral("Launch plan"));
    click(QStringLiteral("answer-submit"));
    // Settling inside the predicate lets the widgets catch up on every poll, so the notice and the
    // button can be read as soon as the wait ends.
    ASSERT_TRUE(waitFor([&] {
        settle();
        return !card->error().isEmpty();
    }));
    EXPECT_TRUE(card->isOpen());
    EXPECT_EQ(find<ErrorNotice>(QStringLiteral("control-error"))->text(), card->error());
    EXPECT_EQ(buttonText(QStringLiteral("control-retry")), QStringLiteral("Retry"));
    // The typed text stays for another try.
    EXPECT_EQ(find<AnswerField>(QStringLiteral("answer-w-free"))->text(), QStringLiteral("Launch plan"));
    // The field is changed on purpose: if retry read the field again it would send "changed",
    // whereas it must repeat the stored "Launch plan".
    find<AnswerField>(QStringLiteral("answer-w-free"))->setText(QStringLiteral("changed"));
    work.setRespond(fake::WorkScenario::Respond::ok);
    click(QStringLiteral("control-retry"));
    ASSERT_TRUE(settled());
    const auto params = studio->callParams(QStringLiteral("questions.respond"));
    ASSERT_EQ(params.size(), 2u);
    // Comparing the whole parameter objects covers the message id as well as the answer.
    EXPECT_EQ(params[0], params[1]);
    EXPECT_EQ(params[1]["answer"], "Launch plan");
    EXPECT_EQ(card->answered(), QStringLiteral("Launch plan"));
    EXPECT_TRUE(card->error().isEmpty());
}

TEST_F(ControlCardNetTest, TheFreeAnswerGrowsToFourLinesAndEnterSendsIt) {
    show("w-free");
    auto* field = find<AnswerField>(QStringLiteral("answer-w-free"));
    QPlainTextEdit* editor = field->editor();
    editor->setFocus();
    // The height of the empty editor serves as the measure of one line for the growth check below.
    const int oneLine = editor->height();
    QTest::keyClicks(editor, QStringLiteral("First"));
    // Shift with Return breaks the line without sending. The five typed lines exceed what the
    // field reports, since lines() is expected to stop at kMaxLines.
    for (const char* line : {"Second", "Third", "Fourth", "Fifth"}) {
        QTest::keyClick(editor, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(editor, QString::fromLatin1(line));
    }
    EXPECT_EQ(field->lines(), AnswerField::kMaxLines);
    EXPECT_GT(editor->height(), 3 * oneLine);
    EXPECT_EQ(studio->calls(QStringLiteral("questions.respond")), 0);
    // Plain Return sends, and the answer holds the complete text, including the lines beyond the
    // visible maximum.
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(settled());
    ASSERT_EQ(studio->callParams(QStringLiteral("questions.respond")).size(), 1u);
    EXPECT_EQ(studio->callParams(QStringLiteral("questions.respond"))[0]["answer"],
              "First\nSecond\nThird\nFourth\nFifth");
}

TEST_F(ControlCardNetTest, ANodeFailureFailsOneAttemptOnly) {
    // Fails just the next call, so the retry below succeeds without resetting anything.
    studio->failNext(QStringLiteral("approvals.respond"), QStringLiteral("Node is busy"), QStringLiteral("busy"));
    show("w-approve");
    click(QStringLiteral("choice-w-approve-1"));
    ASSERT_TRUE(waitFor([&] {
        settle();
        return card->error() == QStringLiteral("Node is busy");
    }));
    click(QStringLiteral("control-retry"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(card->answered(), QStringLiteral("deny"));
    // back() is the latest recorded call, which is the retry.
    EXPECT_EQ(studio->callParams(QStringLiteral("approvals.respond")).back()["choice"], "deny");
}

// This message arrives already answered, so the card is closed from the start. The fold shows the
// first line of the command, and the rest, here "more", appears when the fold is opened.
TEST_F(ControlCardNetTest, SettledDenialShowsACrossAndTheFoldShowsTheWholeCommand) {
    show("w-deny");
    EXPECT_FALSE(card->isOpen());
    auto* fold = find<StepLine>(QStringLiteral("command-fold"));
    EXPECT_EQ(fold->text()->shownTexts(), (QStringList{"Deny", "rm -rf /tmp/cache"}));
    // The cast is unchecked and relies on the leading widget of this fold being an IconView.
    EXPECT_EQ(static_cast<IconView*>(fold->leading())->icon(), Icon::named("close"));
    EXPECT_FALSE(find(QStringLiteral("command-full"))->isVisible());
    click(QStringLiteral("command-fold"));
    EXPECT_TRUE(find(QStringLiteral("command-full"))->isVisible());
    EXPECT_EQ(find<QWidget>(QStringLiteral("command-full"))->findChild<TextLabel*>()->text(),
              QStringLiteral("rm -rf /tmp/cache\nmore"));
    // A second click on the same line closes the fold again.
    click(QStringLiteral("command-fold"));
    EXPECT_FALSE(find(QStringLiteral("command-full"))->isVisible());
}

TEST_F(ControlCardNetTest, ChoiceLabelsInChinese) {
    // The language is switched before show(), so the card is built with Chinese labels.
    runTask(client->preferences().update(std::nullopt, QStringLiteral("zh")));
    show("w-approve-all");
    const QStringList expected = {"允许一次", "本会话允许", "总是允许", "拒绝"};
    // The position in the expected list is also the index in the button key, so the loop checks
    // the order of the choices too.
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(buttonText(QStringLiteral("choice-w-approve-all-%1").arg(i)), expected[i]);
    EXPECT_EQ(find<StepLine>(QStringLiteral("command-fold"))->text()->shownTexts(),
              (QStringList{"等你确认", "Install the package"}));
}

} // namespace
} // namespace vudozor
