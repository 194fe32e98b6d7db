/*
 * Runs a whole chat page in a real window against the fake service and checks what the user sees
 * and what the service is asked. Start() installs the scenario and connects a client, open() puts
 * a page for one conversation into a new window, and the helpers then find, click or reveal
 * entries by object name. Entries are built only when they come into view, so a test reveals a
 * message before it looks for its widgets. Changes made at the studio reach the page over the
 * connection: tests wait for them to arrive and then settle the events before measuring.
 */
#include "app/features/chat/chat_page.h"

#include "app/data/preferences_store.h"
#include "app/data/secret_store.h"
#include "app/data/vudozor_client.h"
#include "app/features/chat/chat_timeline.h"
#include "app/features/chat/message_tile.h"
#include "app/features/chat/work_block.h"
#include "app/features/files/file_card.h"
#include "app/features/settings/bot_details.h"
#include "app/features/settings/bot_editor.h"
#include "app/shell/feature_services.h"
#include "app/ui/platform_look.h"
#include "app/ui/alert_dialog.h"
#include "app/ui/buttons.h"
#include "app/ui/chat_notice.h"
#include "app/ui/entry_motion.h"
#include "app/ui/message_markdown.h"
#include "app/ui/text_label.h"
#include "tests/app/features/composer/fake_composer_platform.h"
#include "tests/app/platform/fake_platform.h"
#include "tests/app/ui/ui_test_support.h"
#include "tests/support/async_test.h"
#include "tools/fake_service/chat_scenario.h"
#include "tools/fake_service/file_scenario.h"
#include "tools/fake_service/work_scenario.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <gtest/gtest.h>

#include <algorithm>

namespace vudozor {
namespace {

using fake::ChatScenario;
using test::runTask;
using test::VirtualClock;
using test::waitFor;

// A signed-in client on the fake with the chat scenario, and a chat page as the root of a window.
class ChatPageFixture : public test::UiTest {
protected:
    void SetUp() override {
        test::UiTest::SetUp();
        // The service must listen before start() gives its origin to the client. The account's
        // token is the one start() puts into the secret store, so the client comes up signed in
        // without a login.
        ASSERT_TRUE(service.listen());
        service.addAccount(QStringLiteral("mia@example.com"), QStringLiteral("pw"), QStringLiteral("t1"),
                           QStringLiteral("u1"));
    }
    void TearDown() override {
        // The window goes first because its page works on the client; the client itself follows in
        // the destructor.
        window.reset();
        test::UiTest::TearDown();
    }
    ~ChatPageFixture() override {
        // The client is released by hand before the members are destroyed, then the flush runs
        // what it left queued while the service and the stores still exist.
        client.reset();
        VirtualClock::flush();
    }

    // The count is the number of messages in "c-long", and `work` adds the work scenario to the
    // same studio. The language is set to English by default because the tests compare visible
    // texts.
    void start(int longCount = 60, bool english = true, bool work = false) {
        scenario = ChatScenario::install(service, longCount);
        if (work) fake::WorkScenario::install(service, *scenario.studio);
        // The token has to be stored before initialize(), which is what makes the client connect
        // as that account.
        runTask(secrets.write(AccountSession::kTokenKey, QStringLiteral("t1")));
        client = std::make_unique<VudozorClient>(ClientServices{service.origin(), preferences, secrets, clock});
        runTask(client->initialize());
        if (english) runTask(client->preferences().update(std::nullopt, QStringLiteral("en")));
        // A ready connection alone is not enough: the conversations the tests open have to be in
        // the node's list as well.
        ASSERT_TRUE(waitFor(
            [&] { return client->connection().ready() && client->nodeRegistry().node().conversations().size() >= 3; }));
    }
    ChatPage* open(const QString& conversationId, bool active = true, ChatPage::Links links = {}) {
        ChatPage::Options options;
        options.conversationId = conversationId;
        options.active = active;
        options.links = std::move(links);
        // As the home page opens it: for the computer selected.
        page = new ChatPage(chatPageServices(*client, motion(), urls, composerPlatform),
                            client->nodeRegistry().selectedId(), std::move(options));
        // A second open() replaces the window, and pointers to the former page and its widgets are
        // no longer good.
        window = std::make_unique<test::NavigatorWindow>(motion(), QSize(900, 800), page);
        window->window->activateWindow();
        // Waits for messages and for the entries made from them, so a conversation without
        // messages would run into the timeout here.
        EXPECT_TRUE(waitFor([&] {
            auto list = client->nodeRegistry().node().messages(conversationId);
            return list && !list->empty() && page->timeline()->entries();
        }));
        settle();
        return page;
    }
    void settle() { test::settleEvents(); }
    template <typename T = QWidget>
    T* find(const QString& key) const {
        return window->find<T>(key);
    }
    bool shown(const QString& key) const { return window->shown(key); }
    void click(const QString& key) {
        QWidget* view = find(key);
        // A failed ASSERT leaves only this helper and the test goes on, so a missing widget can
        // show up as further failures below.
        ASSERT_TRUE(view) << key.toStdString();
        QTest::mouseClick(view, Qt::LeftButton, {}, view->rect().center());
        settle();
    }
    // Builds the entry holding the message.
    void reveal(const QString& messageId) {
        ASSERT_TRUE(page->timeline()->reveal(messageId)) << messageId.toStdString();
        settle();
    }
    // Positions are kept under the node and the conversation together; the result is empty while
    // nothing was marked.
    std::optional<int64_t> viewedMark(const QString& conversationId) const {
        return client->readPositions().mark(QStringLiteral("studio:") + conversationId);
    }

    fake::FakeService service;
    ChatScenario scenario;
    MemoryPreferencesStore preferences;
    MemorySecretStore secrets;
    test::FakeUrlOpener urls;
    test::FakeComposerPlatform composerPlatform;
    std::unique_ptr<VudozorClient> client;
    std::unique_ptr<test::NavigatorWindow> window;
    ChatPage* page = nullptr;
};

using ChatPageNetTest = ChatPageFixture;

TEST_F(ChatPageNetTest, SystemNoticesNameTheirCommandAndOpenTheirDetail) {
    start();
    open(QStringLiteral("c-mia"));
    struct Case {
        const char* id;
        const char* label;
        bool tappable;
    };
    const std::vector<Case> cases = {
        {"sys-new", "New session created", false},
        {"sys-compress", "Compression result", true},
        {"sys-retry", "Model changed", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        reveal(QString::fromLatin1(c.id));
        auto* notice = find<ChatNotice>(QStringLiteral("system-") + QLatin1String(c.id));
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->label()->text(), QString::fromLatin1(c.label));
        EXPECT_EQ(notice->interactive(), c.tappable);
        // A notice carries no time label, whether or not it can be tapped.
        EXPECT_FALSE(find(QStringLiteral("message-time-") + QLatin1String(c.id)));
    }
    reveal(QStringLiteral("sys-compress"));
    auto* notice = find<ChatNotice>(QStringLiteral("system-sys-compress"));
    // The click goes to the notice's inner area, the part that reacts, and not to the middle of
    // the whole row.
    QTest::mouseClick(notice->area(), Qt::LeftButton, {}, notice->area()->rect().center());
    settle();
    auto* dialog = find<AlertDialog>(QStringLiteral("system-detail"));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->spec().title, QStringLiteral("/compress"));
    EXPECT_TRUE(dialog->spec().text.startsWith(QStringLiteral("/compress Context compressed")));
    EXPECT_EQ(dialog->spec().buttons, QStringList{QStringLiteral("Close")});
}

TEST_F(ChatPageNetTest, TextTilesShowStreamingFailuresAndTheirActions) {
    start();
    open(QStringLiteral("c-mia"));
    QString draft;
    reveal(QStringLiteral("streaming"));
    auto* streaming = find<MessageMarkdown>(QStringLiteral("text-streaming"));
    ASSERT_TRUE(streaming);
    // While the reply is streaming, the shown text ends with a dot the message itself does not
    // contain.
    EXPECT_TRUE(streaming->markdown().endsWith(QStringLiteral(" •")));
    // Links leave through the opener the page was given.
    streaming->activateLink(QUrl(QStringLiteral("https://example.com/summary")));
    EXPECT_EQ(urls.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/summary"))});
    // An unfinished reply offers no copy button; the finished one below does.
    EXPECT_FALSE(find(QStringLiteral("copy-streaming")));

    reveal(QStringLiteral("reply"));
    EXPECT_TRUE(find(QStringLiteral("copy-reply")));
    EXPECT_FALSE(find(QStringLiteral("copy-question"))) << "cards have no copy button";

    reveal(QStringLiteral("failed"));
    auto* failed = find<TextLabel>(QStringLiteral("ended-failed"));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->text(), QStringLiteral("Timed out while starting. Try again"));
    // A failure takes the danger tone, a stopped reply the muted one.
    EXPECT_EQ(failed->color(), toneOf(failed).danger);
    reveal(QStringLiteral("cancelled"));
    auto* cancelled = find<TextLabel>(QStringLiteral("ended-cancelled"));
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->text(), QStringLiteral("Stopped"));
    EXPECT_EQ(cancelled->color(), toneOf(cancelled).muted);

    // Four work messages of Mia with a progress commentary among them form one block.
    reveal(QStringLiteral("tool-1"));
    auto* block = find<WorkBlock>(QStringLiteral("work-tool-1"));
    ASSERT_TRUE(block);
    EXPECT_EQ(block->steps().size(), 4u);
    // The commentary has no entry of its own and does not count as a step either: the block has
    // four steps for the four work messages.
    EXPECT_EQ(page->timeline()->entries()->indexOf(QStringLiteral("progress")), -1);

    reveal(QStringLiteral("welcome"));
    ASSERT_TRUE(find(QStringLiteral("welcome-retry-welcome")));
    EXPECT_TRUE(find(QStringLiteral("welcome-retry-welcome"))->isEnabled());
    click(QStringLiteral("welcome-retry-welcome"));
    // The click only starts the request, so the test waits until the studio has counted it. The
    // parameters must be the message id and nothing else.
    ASSERT_TRUE(waitFor([&] { return scenario.studio->calls(QStringLiteral("bots.welcome.retry")) == 1; }));
    EXPECT_EQ(scenario.studio->callParams(QStringLiteral("bots.welcome.retry")).front(),
              Json({{"messageId", "welcome"}}));
    Q_UNUSED(draft);
}

TEST_F(ChatPageNetTest, GroupEntriesShowNameAndFaceOnlyOnAnAuthorsFirst) {
    start();
    // Timestamps are switched on before the page opens, for the time label checked at the end.
    runTask(client->preferences().setChatDisplay(QStringLiteral("timestamps"), true));
    open(QStringLiteral("c-team"));
    struct Case {
        const char* id;
        bool name;
        bool avatar;
    };
    for (const Case& c : std::vector<Case>{
             {"team-1", false, false}, {"team-2", true, true}, {"team-3", false, false}, {"team-4", true, true}}) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(bool(find(QStringLiteral("name-") + QLatin1String(c.id))), c.name);
        EXPECT_EQ(bool(find(QStringLiteral("avatar-") + QLatin1String(c.id))), c.avatar);
    }
    auto* time = find<QLabel>(QStringLiteral("message-time-team-2"));
    ASSERT_TRUE(time);
    EXPECT_EQ(time->text(), QStringLiteral("08:01"));
}

// `count` is how many messages the conversation has, `control` whether the page should offer to
// load earlier ones.
struct HeldCase {
    int count;
    bool control;
};

class ChatPageHeldNetTest : public ChatPageFixture, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(ChatPageHeldNetTest, LoadEarlierAppearsOnlyWithFiftyHeldMessages) {
    const HeldCase c = GetParam();
    start(c.count);
    open(QStringLiteral("c-long"));
    EXPECT_EQ(page->timeline()->showsLoadEarlier(), c.control);
    // The distance is far larger than the list, so the view ends at the oldest message, where the
    // button gets built.
    page->timeline()->scrollBy(1e6);
    settle();
    EXPECT_EQ(bool(find(QStringLiteral("chat-load-earlier"))), c.control);
    if (!c.control) return;
    auto* button = find<QAbstractButton>(QStringLiteral("chat-load-earlier"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Load earlier messages"));
    // Read before the click, because the loaded page puts older messages in front.
    const int64_t first = client->nodeRegistry().node().messages(QStringLiteral("c-long"))->items().front().seq;
    click(QStringLiteral("chat-load-earlier"));
    // Of the 60 messages the newest 50 are held at first; one request for earlier ones brings the
    // other 10.
    ASSERT_TRUE(
        waitFor([&] { return client->nodeRegistry().node().messages(QStringLiteral("c-long"))->size() == c.count; }));
    const Json params = scenario.studio->callParams(QStringLiteral("messages.list")).back();
    // The default of -1 makes a request without beforeSeq fail the comparison.
    EXPECT_EQ(params.value("beforeSeq", int64_t(-1)), first);
}

INSTANTIATE_TEST_SUITE_P(Held, ChatPageHeldNetTest, ::testing::Values(HeldCase{49, false}, HeldCase{60, true}));

TEST_F(ChatPageNetTest, AStreamingReplyKeepsItsEndInViewUntilTheUserScrollsAway) {
    start();
    open(QStringLiteral("c-mia"));
    ChatTimeline* timeline = page->timeline();
    EXPECT_EQ(timeline->distanceFromLatest(), 0);
    // Must be exactly the text the streaming message starts with: its length is the offset at
    // which the studio takes the next piece, and the waits below compare the whole text.
    QString text = QStringLiteral("Here is the summary so far");
    for (int i = 0; i < 12; ++i) {
        const QString piece = QStringLiteral("\n\nParagraph %1 of the streamed summary.").arg(i);
        ChatScenario::delta(*scenario.studio, QStringLiteral("c-mia"), QStringLiteral("streaming"), text.size(), piece);
        text += piece;
        ASSERT_TRUE(waitFor([&] {
            return client->nodeRegistry()
                       .node()
                       .messages(QStringLiteral("c-mia"))
                       ->find(QStringLiteral("streaming"))
                       ->text() == text;
        }));
        // The message is complete in the client now, but the entry still has to take the new
        // height before the distance means anything.
        settle();
        EXPECT_EQ(timeline->distanceFromLatest(), 0) << i;
    }

    // Away from the end the view holds still while the reply grows.
    timeline->scrollBy(300);
    settle();
    QWidget* top = timeline->builtItem(page->timeline()->entries()->entry(0).key());
    Q_UNUSED(top);
    const double away = timeline->distanceFromLatest();
    EXPECT_NEAR(away, 300, 1);
    const QString piece = QStringLiteral("\n\nOne more paragraph.");
    ChatScenario::delta(*scenario.studio, QStringLiteral("c-mia"), QStringLiteral("streaming"), text.size(), piece);
    ASSERT_TRUE(waitFor([&] {
        return client->nodeRegistry()
                   .node()
                   .messages(QStringLiteral("c-mia"))
                   ->find(QStringLiteral("streaming"))
                   ->text() == text + piece;
    }));
    settle();
    // The view stands still and the reply grows below it, so the distance to the end becomes
    // larger. Had the view followed the reply, it would have stayed the same.
    EXPECT_GT(timeline->distanceFromLatest(), away);
}

TEST_F(ChatPageNetTest, TheLatestButtonShowsBeyondSixtyFourPixels) {
    start();
    open(QStringLiteral("c-mia"));
    // The limit is inclusive: 64 pixels still count as the end and 65 do not. ScrollBy() is
    // relative, so each case first goes back to the end.
    for (const auto& [distance, shownButton] : std::vector<std::pair<int, bool>>{{64, false}, {65, true}, {0, false}}) {
        SCOPED_TRACE(distance);
        page->timeline()->jumpToLatest();
        page->timeline()->scrollBy(distance);
        settle();
        EXPECT_EQ(shown(QStringLiteral("chat-latest")), shownButton);
        EXPECT_EQ(shown(QStringLiteral("chat-asked")), shownButton);
        EXPECT_EQ(page->away(), shownButton);
    }
    EXPECT_EQ(page->askedText(), QStringLiteral("Queue this"));
    // The dot is only for a message that arrives while the view is away, so the view leaves the
    // end before the studio speaks.
    page->timeline()->scrollBy(200);
    settle();
    scenario.studio->say(QStringLiteral("c-mia"), QStringLiteral("A newer word"));
    ASSERT_TRUE(waitFor([&] { return page->newBelow(); }));
    settle();
    EXPECT_TRUE(shown(QStringLiteral("chat-latest-dot")));
    // It floats over the list on its own round surface.
    auto* latest = find<IconAction>(QStringLiteral("chat-latest"));
    ASSERT_TRUE(latest);
    EXPECT_TRUE(latest->floating());
    EXPECT_EQ(latest->width(), latest->height());
    EXPECT_GE(latest->width(), 36);
    click(QStringLiteral("chat-latest"));
    EXPECT_FALSE(page->away());
    EXPECT_FALSE(page->newBelow());
    EXPECT_EQ(page->timeline()->distanceFromLatest(), 0);
}

TEST_F(ChatPageNetTest, EarlierPagesLoadWithoutMovingTheView) {
    start(200);
    open(QStringLiteral("c-long"));
    ChatTimeline* timeline = page->timeline();
    timeline->scrollBy(400);
    settle();
    // Of 200 messages the page holds the newest 50, from 151 on, so number 170 is there before the
    // earlier page arrives.
    const QString key = QStringLiteral("c-long-170");
    reveal(key);
    QWidget* entry = timeline->builtItem(key);
    ASSERT_TRUE(entry);
    const int y = entry->y();
    // Asks for the messages before the oldest held one, as the button does, but without scrolling
    // to it.
    runTask(client->loadMessages(QStringLiteral("c-long"), std::nullopt,
                                 client->nodeRegistry().node().messages(QStringLiteral("c-long"))->items().front().seq,
                                 client->nodeRegistry().selectedId()));
    settle();
    // One page of 50 on top of the 50 already held.
    ASSERT_EQ(client->nodeRegistry().node().messages(QStringLiteral("c-long"))->size(), 100);
    // Looked up again, because the load may have replaced the widget. The same y means that the 50
    // entries added above did not push it down.
    entry = timeline->builtItem(key);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->y(), y);
}

// What the user does on a conversation's page after another computer was selected (the local
// setup selects its own when it finishes): it reaches the page's node.
struct ChosenCase {
    const char* name;
    const char* conversation;
    // Built into view first; none: the list is scrolled to its oldest end.
    const char* reveal;
    // Clicked; none: the message `reveal` is focused as the flowchart does.
    const char* click;
    // The request counted at the first studio; one sent to the computer selected later would not
    // raise that count.
    const char* method;
};

// GoogleTest finds this by the type's namespace and prints the case by name instead of dumping its
// bytes.
void PrintTo(const ChosenCase& c, std::ostream* out) {
    *out << c.name;
}

class ChatPageChosenNetTest : public ChatPageFixture, public ::testing::WithParamInterface<ChosenCase> {};

TEST_P(ChatPageChosenNetTest, WhatThePageDoesReachesItsNodeWhenAnotherIsSelected) {
    const ChosenCase c = GetParam();
    // All cases share this setup: 60 messages so that the button for earlier ones exists, and the
    // work scenario for the approval in "c-work".
    start(60, true, true);
    open(QString::fromLatin1(c.conversation));
    if (c.click && c.reveal)
        reveal(QString::fromLatin1(c.reveal));
    else if (c.click)
        page->timeline()->scrollBy(1e6);
    settle();
    const QString method = QString::fromLatin1(c.method);
    // Opening the page may already have used the method, as it does with messages.list, so the
    // test counts from here.
    const int before = scenario.studio->calls(method);
    // The page is open and its entry built by now. It has to keep the node it was opened for
    // instead of asking the registry for the selected one again.
    client->nodeRegistry().select(QStringLiteral("desk"));
    if (c.click)
        click(QString::fromLatin1(c.click));
    else
        test::start(page->focusFlowMessage(QString::fromLatin1(c.reveal)));
    ASSERT_TRUE(waitFor([&] {
        settle();
        return scenario.studio->calls(method) == before + 1;
    }));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChatPageChosenNetTest,
    ::testing::Values(
        ChosenCase{"load earlier", "c-long", nullptr, "chat-load-earlier", "messages.list"},
        ChosenCase{"focus a message not held", "c-long", "c-long-5", nullptr, "messages.list"},
        ChosenCase{"answer an approval", "c-work", "w-approve", "choice-w-approve-0", "approvals.respond"},
        ChosenCase{"retry an introduction", "c-mia", "welcome", "welcome-retry-welcome", "bots.welcome.retry"}),
    [](const ::testing::TestParamInfo<ChosenCase>& info) {
        std::string name = info.param.name;
        // GoogleTest allows no spaces in the names of parameterized tests, so "load earlier"
        // becomes "load_earlier".
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// A file card is made when its entry comes into view, maybe after another computer was selected
// (the local setup selects its own when it finishes): it asks the page's node for the file's
// record, and nothing of the computer selected by then.
TEST_F(ChatPageNetTest, AFileCardMadeAfterAnotherComputerWasSelectedAsksThePagesNode) {
    start(40);
    fake::FileScenario::install(service, *scenario.studio);
    open(QStringLiteral("c-long"));
    // The user reads the oldest messages when a reply with a file comes in below.
    page->timeline()->scrollBy(1e6);
    settle();
    fake::Json reply = fake::Json{{"messageId", "chart-reply"},
                                  {"conversationId", "c-long"},
                                  {"author", {{"type", "bot"}, {"id", "mia"}}},
                                  {"content", {{"text", "The chart"}, {"files", {"f-chart"}}}}};
    scenario.studio->upsertMessage(std::move(reply));
    ASSERT_TRUE(waitFor([&] {
        settle();
        const auto list = client->nodeRegistry().node().messages(QStringLiteral("c-long"));
        return list && list->find(QStringLiteral("chart-reply"));
    }));
    // Both checks guard the test's point: a card built before the selection changed would have
    // asked the right node anyway.
    ASSERT_FALSE(page->timeline()->builtItem(QStringLiteral("chart-reply")));
    ASSERT_EQ(scenario.studio->calls(QStringLiteral("files.get")), 0);

    client->nodeRegistry().select(QStringLiteral("desk"));
    // Builds the entry, and with it the card, while "desk" is the selected computer.
    reveal(QStringLiteral("chart-reply"));
    ASSERT_TRUE(waitFor([&] {
        settle();
        return scenario.studio->calls(QStringLiteral("files.get")) == 1;
    }));
    auto* card = find<FileCard>(QStringLiteral("file-f-chart"));
    ASSERT_TRUE(card);
    // The request was counted at the page's studio; the record in the card shows that its reply
    // found the way back too.
    ASSERT_TRUE(waitFor([&] {
        settle();
        return card->record().has_value();
    }));
}

// The bubble of a text entry: the body widget standing right inside the tile.
QWidget* bubbleOf(QWidget* text) {
    QWidget* view = text;
    // Climbs until the parent is the tile. A text standing directly in the tile is its own bubble;
    // a null text, or one outside any tile, gives null.
    while (view && view->parentWidget() && !qobject_cast<MessageTile*>(view->parentWidget()))
        view = view->parentWidget();
    return view && view->parentWidget() ? view : nullptr;
}

TEST_F(ChatPageNetTest, ConsecutiveEntriesStandTwelvePixelsApart) {
    start(12);
    open(QStringLiteral("c-long"));
    ChatTimeline* timeline = page->timeline();
    QWidget* list = find(QStringLiteral("chat-messages"));
    ASSERT_TRUE(list);
    // Each short text entry is exactly as tall as what it draws: its bubble ends at its bottom,
    // and the next bubble starts the entry spacing below it.
    int checked = 0;
    // Compares the pairs from 2 and 3 up to 11 and 12. A pair with an entry that is not built is
    // skipped, and the count after the loop keeps the test from passing with hardly a pair
    // compared.
    for (int i = 2; i < 12; ++i) {
        const QString above = QStringLiteral("c-long-%1").arg(i);
        const QString below = QStringLiteral("c-long-%1").arg(i + 1);
        SCOPED_TRACE(below.toStdString());
        QWidget* upper = timeline->builtItem(above);
        QWidget* lower = timeline->builtItem(below);
        if (!upper || !lower) continue;
        QWidget* upperBubble = bubbleOf(find(QStringLiteral("text-") + above));
        QWidget* lowerBubble = bubbleOf(find(QStringLiteral("text-") + below));
        ASSERT_TRUE(upperBubble && lowerBubble);
        // Both edges are brought into the list's coordinates, since the bubbles have different
        // parents. Height as y is the first row below the bubble, so the difference is the bare
        // gap.
        const int upperBottom = upperBubble->mapTo(list, QPoint(0, upperBubble->height())).y();
        const int lowerTop = lowerBubble->mapTo(list, QPoint(0, 0)).y();
        // QRect::bottom() is the last row inside the rectangle, hence the one added.
        EXPECT_EQ(upper->geometry().bottom() + 1, upperBottom);
        EXPECT_EQ(lowerTop - upperBottom, 12);
        ++checked;
    }
    EXPECT_GE(checked, 5);
}

TEST_F(ChatPageNetTest, ShortTextsStandInTheMiddleOfTheirBubbles) {
    start();
    open(QStringLiteral("c-mia"));
    for (const char* id : {"ask", "files"}) {
        SCOPED_TRACE(id);
        reveal(QString::fromLatin1(id));
        auto* text = find<MessageMarkdown>(QStringLiteral("text-") + QString::fromLatin1(id));
        ASSERT_TRUE(text);
        QWidget* bubble = bubbleOf(text);
        ASSERT_TRUE(bubble);
        // The glyphs of the one line: from the top of its ascent to the bottom of its descent.
        const QTextBlock block = text->document()->firstBlock();
        // The sums below use the first line only, so a text that wraps would give a wrong lower
        // space.
        ASSERT_TRUE(block.layout() && block.layout()->lineCount() == 1);
        const QTextLine line = block.layout()->lineAt(0);
        const double blockTop = text->document()->documentLayout()->blockBoundingRect(block).top();
        const double origin = text->mapTo(bubble, QPoint(0, 0)).y() + blockTop + line.y();
        const double above = origin;
        // With a bubble 40 high, a line starting at 10, an ascent of 15 and a descent of 5, the
        // space below is 40 - 30 = 10, equal to the 10 above.
        const double below = bubble->height() - (origin + line.ascent() + line.descent());
        EXPECT_NEAR(above, below, 1.5);
    }
}

struct HeaderCase {
    const char* conversation;
    const char* title;
    bool sessions;
    // The bot whose screen the header's action opens.
    const char* screenBot;
};

class ChatPageHeaderNetTest : public ChatPageFixture, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(ChatPageHeaderNetTest, TheHeaderShowsTheTitlePillAndTheActionsOfTheConversation) {
    const HeaderCase c = GetParam();
    start();
    std::vector<QString> sessions;
    std::vector<QString> screens;
    ChatPage::Links links;
    // The hooks write down node and bot as "node/bot", so one comparison covers both the page's
    // node and the bot chosen.
    links.openSessions = [&](QString nodeId, QString botId) { sessions.push_back(nodeId + QLatin1Char('/') + botId); };
    links.openScreen = [&](QString nodeId, Json bot, std::vector<Json>) {
        screens.push_back(nodeId + QLatin1Char('/') + json::text(json::at(bot, "botId")));
    };
    open(QString::fromLatin1(c.conversation), true, std::move(links));
    EXPECT_EQ(find<TextLabel>(QStringLiteral("chat-title"))->text(), QString::fromUtf8(c.title));
    EXPECT_EQ(find(QStringLiteral("chat-details"))->toolTip(), QStringLiteral("Details"));
    EXPECT_EQ(find(QStringLiteral("chat-flowchart"))->toolTip(), QStringLiteral("Flow"));
    EXPECT_EQ(find(QStringLiteral("chat-screen"))->toolTip(), QStringLiteral("Screen"));
    EXPECT_TRUE(shown(QStringLiteral("chat-top-fade")));
    // The pill stands in the middle of the header.
    QWidget* pill = find(QStringLiteral("chat-details"));
    QWidget* bar = pill->parentWidget();
    EXPECT_NEAR(pill->geometry().center().x(), bar->width() / 2.0, 2);
    EXPECT_EQ(shown(QStringLiteral("chat-sessions")), c.sessions);
    if (c.sessions) {
        EXPECT_EQ(find(QStringLiteral("chat-sessions"))->toolTip(), QStringLiteral("Sessions and switch"));
        click(QStringLiteral("chat-sessions"));
        EXPECT_EQ(sessions, std::vector<QString>{client->nodeRegistry().selectedId() + QStringLiteral("/mia")});
    }
    click(QStringLiteral("chat-screen"));
    ASSERT_EQ(screens.size(), 1u);
    // A group has several bots, so the screen opened is that of one of them: for "c-team" it is
    // Leo's.
    EXPECT_EQ(screens.front(), client->nodeRegistry().selectedId() + QLatin1Char('/') + QLatin1String(c.screenBot));
}

INSTANTIATE_TEST_SUITE_P(Conversations, ChatPageHeaderNetTest,
                         ::testing::Values(HeaderCase{"c-mia", "Mia", true, "mia"},
                                           HeaderCase{"c-team", "Launch team", false, "leo"}));

// A title pill with a status narrowed step by step: the title gives way first, the status keeps
// its whole width until the title is down to its ellipsis and only then is cut itself; the face
// never shrinks and the pill stays clear of the actions.
TEST_F(ChatPageNetTest, ANarrowedTitlePillCutsTheTitleBeforeTheStatusAndKeepsTheFace) {
    start();
    open(QStringLiteral("c-mia"));
    // An unreachable studio is what brings up the status beside the title; without it the pill
    // would have nothing to cut but the title.
    scenario.studio->setOnline(false);
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("chat-status")); }));
    settle();
    QWidget* pill = find(QStringLiteral("chat-details"));
    QWidget* actions = find(QStringLiteral("chat-actions"));
    auto* title = find<TextLabel>(QStringLiteral("chat-title"));
    auto* status = find<TextLabel>(QStringLiteral("chat-status"));
    ASSERT_TRUE(pill && actions && title && status);
    EXPECT_EQ(status->text(), QStringLiteral("Offline"));
    QWidget* face = pill->layout()->itemAt(0)->widget();
    // Taken while the window is still wide. `titleGives` is what the title can lose before only
    // its ellipsis is left.
    const int whole = pill->sizeHint().width();
    const int titleGives = title->sizeHint().width() - title->minimumSizeHint().width();
    // Without a leading area or window buttons the room for the pill is the window less the
    // actions, their 12-px gap and the 8-px spacing on both sides.
    const int aside = actions->width() + 12 + 2 * 8;
    struct Case {
        const char* what;
        int room;
        bool titleWhole;
        bool statusWhole;
    };
    // Say the pill wants 200 and the title can give 40. Then the rooms are 240, 180 and 150:
    // nothing is cut, the title loses 20 of its 40, and at last the title loses all 40 and the
    // status the remaining 10.
    const Case cases[] = {
        {"room for all", whole + 40, true, true},
        {"the title gives way", whole - titleGives / 2, false, true},
        {"the status gives way too", whole - titleGives - 10, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Adding what stands beside the pill leaves it exactly the room of the case.
        window->window->resize(c.room + aside, 800);
        settle();
        const QRect box = pill->geometry();
        EXPECT_EQ(box.width(), std::min(whole, c.room));
        EXPECT_GE(actions->geometry().left() - (box.right() + 1), 8);
        EXPECT_EQ(title->width() >= title->sizeHint().width(), c.titleWhole);
        EXPECT_EQ(status->width() >= status->sizeHint().width(), c.statusWhole);
        // The status may be cut only once the title has nothing more to give.
        if (!c.statusWhole) EXPECT_EQ(title->width(), title->minimumSizeHint().width());
        EXPECT_EQ(face->size(), QSize(22, 22));
        // Every part of the pill stays inside it.
        EXPECT_LE(status->geometry().right() + 1, box.width());
    }
}

// Without a details hook the pill opens the bot's details over the page, or the group's editor.
TEST_F(ChatPageNetTest, TheDetailsPillOpensTheBotsDetailsOrTheGroupsEditor) {
    start();
    struct Case {
        const char* conversation;
        const char* botId;
        const char* groupId;
    };
    // Each round opens a new window, so the search sees only what this conversation's pill opened.
    // The view that was not expected must be missing.
    for (const Case& c : {Case{"c-mia", "mia", nullptr}, Case{"c-team", nullptr, "team"}}) {
        SCOPED_TRACE(c.conversation);
        open(QString::fromLatin1(c.conversation));
        click(QStringLiteral("chat-details"));
        auto* details = window->window->findChild<BotDetails*>();
        auto* editor = window->window->findChild<BotEditor*>();
        if (c.botId) {
            ASSERT_TRUE(details);
            EXPECT_EQ(json::text(json::at(details->bot(), "botId")), QLatin1String(c.botId));
            EXPECT_FALSE(editor);
        } else {
            ASSERT_TRUE(editor);
            EXPECT_TRUE(editor->group());
            EXPECT_FALSE(details);
        }
    }
}

TEST_F(ChatPageNetTest, JumpingToTheLatestRunsThreeHundredTwentyMillisecondsInTheClocksTime) {
    // Turned on before the page is opened; in the other tests a jump has reached the end once the
    // events are settled.
    withMotion();
    start(200);
    open(QStringLiteral("c-long"));
    ChatTimeline* timeline = page->timeline();
    timeline->scrollBy(2000);
    settle();
    const double start = timeline->distanceFromLatest();
    // Keeps the checks below meaningful: from close to the end, a quarter of the way would be
    // almost nothing.
    ASSERT_GT(start, 1500);
    page->toLatest();
    // Half of the 320 milliseconds. From a distance of 2000, more than 0 and less than 500 pixels
    // may be left.
    clock.advance(160);
    QCoreApplication::processEvents();
    // Half the time is most of the way on an ease-out curve, but not there yet.
    const double half = timeline->distanceFromLatest();
    EXPECT_GT(half, 0);
    EXPECT_LT(half, 0.25 * start);
    // Comes to 360 milliseconds in all, past the end of the run.
    clock.advance(200);
    settle();
    EXPECT_EQ(timeline->distanceFromLatest(), 0);
    EXPECT_FALSE(page->away());
}

TEST_F(ChatPageNetTest, FocusingAMessageNotHeldLoadsAroundItAndBringsItIntoView) {
    start(200);
    open(QStringLiteral("c-long"));
    const QString key = QStringLiteral("c-long-20");
    // With 200 messages only 151 to 200 are held at first, so number 20 has to be fetched.
    ASSERT_FALSE(client->nodeRegistry().node().messages(QStringLiteral("c-long"))->find(key));
    runTask(page->focusFlowMessage(key));
    settle();
    const Json params = scenario.studio->callParams(QStringLiteral("messages.list")).back();
    // The request names the message itself: paging back from the oldest held one would need
    // several loads to reach it.
    EXPECT_EQ(params.value("aroundMessageId", std::string()), "c-long-20");
    QWidget* entry = page->timeline()->builtItem(key);
    ASSERT_TRUE(entry);
    QWidget* list = find(QStringLiteral("chat-messages"));
    EXPECT_GE(entry->y(), 0);
    // The entry must start in the upper half of the list; merely being built or touching the lower
    // edge is not enough.
    EXPECT_LT(entry->y(), list->height() / 2);
    EXPECT_TRUE(page->away());
}

TEST_F(ChatPageNetTest, OnlyMessagesArrivingAfterTheOpeningEnterWithAMotion) {
    start();
    open(QStringLiteral("c-mia"));
    const Json said = scenario.studio->say(QStringLiteral("c-mia"), QStringLiteral("Fresh news"));
    // The studio names a message of its own "m" and its seq, which gives the key of the new entry.
    const QString id = QStringLiteral("m%1").arg(said["seq"].get<int64_t>());
    ASSERT_TRUE(waitFor([&] { return page->timeline()->builtItem(id); }));
    EXPECT_TRUE(page->timeline()->builtItem(id)->findChild<EntryMotion*>());
    reveal(QStringLiteral("ask"));
    QWidget* old = page->timeline()->builtItem(QStringLiteral("ask"));
    ASSERT_TRUE(old);
    // This widget was built after the opening as well, on being revealed. What counts is when the
    // message arrived, not when its widget was made.
    EXPECT_FALSE(old->findChild<EntryMotion*>());
}

struct DropCase {
    const char* name;
    bool active;
    bool pageOnTop;
    // Files are taken only by an active page with no other page on top of it.
    bool handed;
};

class ChatPageDropNetTest : public ChatPageFixture, public ::testing::WithParamInterface<DropCase> {};

TEST_P(ChatPageDropNetTest, DroppedFilesAreHandedOnWithoutFolders) {
    const DropCase c = GetParam();
    start();
    open(QStringLiteral("c-mia"), c.active);
    if (c.pageOnTop) {
        window->navigator->push(std::make_unique<PageRoute>(new QWidget));
        settle();
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("notes.txt"));
    {
        // The inner block closes the file, so it is on disk before the drop.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("x");
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    QMimeData data;
    // Of the three only the first may be handed on: the second is a folder and the third is not a
    // local file.
    data.setUrls({QUrl::fromLocalFile(file), QUrl::fromLocalFile(dir.filePath(QStringLiteral("folder"))),
                  QUrl(QStringLiteral("https://example.com/a.txt"))});
    std::vector<QStringList> handed;
    QObject::connect(page->fileDrop(), &ChatFileDrop::dropped, page,
                     [&](QStringList files) { handed.push_back(files); });

    const QPoint middle = page->rect().center();
    QDragEnterEvent enter(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Sent straight to the page, past the window's search for the widget under the pointer. A
    // covered page therefore has to refuse the files by itself.
    QCoreApplication::sendEvent(page, &enter);
    EXPECT_EQ(page->fileDrop()->dragging() && find(QStringLiteral("chat-drop-highlight"))->isVisible(), c.handed);
    QDropEvent drop(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(page, &drop);
    // The highlight is gone after the drop in every case, also where it never appeared.
    EXPECT_FALSE(find(QStringLiteral("chat-drop-highlight"))->isVisible());
    if (c.handed) {
        ASSERT_EQ(handed.size(), 1u);
        EXPECT_EQ(handed.front(), QStringList{file});
    } else {
        EXPECT_TRUE(handed.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ChatPageDropNetTest,
                         ::testing::Values(DropCase{"shown", true, false, true},
                                           DropCase{"sidePanelOver", false, false, false},
                                           DropCase{"pageOnTop", true, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

enum class Cover { none, unfocused, paused, pageOnTop, scrolledAway };
struct ViewedCase {
    const char* name;
    // What keeps the user from seeing the end. `active` is separate, because a page under a side
    // panel is told so when it is opened and not covered afterwards.
    Cover cover;
    bool active;
    bool marked;
};

class ChatPageViewedNetTest : public ChatPageFixture, public ::testing::WithParamInterface<ViewedCase> {};

TEST_P(ChatPageViewedNetTest, TheConversationIsMarkedViewedOnlyWhenTheUserCanSeeItsEnd) {
    const ViewedCase c = GetParam();
    {
        start();
        open(QStringLiteral("c-mia"), c.active);
        // The cover comes after the opening, so the page has been in full view before. Only the
        // message said afterwards tells the cases apart.
        switch (c.cover) {
        case Cover::none: break;
        case Cover::unfocused: {
            auto* other = new QWidget;
            other->setAttribute(Qt::WA_DeleteOnClose);
            // A second window takes the activation; the chat stays open, but its window is no
            // longer the active one.
            other->show();
            other->activateWindow();
            settle();
            break;
        }
        case Cover::paused: client->pause(); break;
        case Cover::pageOnTop: window->navigator->push(std::make_unique<PageRoute>(new QWidget)); break;
        // Well beyond the 64 pixels that still count as the end.
        case Cover::scrolledAway: page->timeline()->scrollBy(300); break;
        }
        settle();
        // Opening may already have raised the mark, so the cases that must not mark compare with
        // this value and not with an empty one.
        const std::optional<int64_t> before = viewedMark(QStringLiteral("c-mia"));
        const Json said = scenario.studio->say(QStringLiteral("c-mia"), QStringLiteral("Fresh news"));
        const int64_t seq = said["seq"].get<int64_t>();
        // An unchanged mark proves something only when the client already holds the new message.
        ASSERT_TRUE(waitFor([&] {
            return client->nodeRegistry()
                .node()
                .messages(QStringLiteral("c-mia"))
                ->find(QStringLiteral("m%1").arg(seq));
        }));
        settle();
        if (c.marked)
            EXPECT_EQ(viewedMark(QStringLiteral("c-mia")), seq);
        else
            EXPECT_EQ(viewedMark(QStringLiteral("c-mia")), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ChatPageViewedNetTest,
                         ::testing::Values(ViewedCase{"shown", Cover::none, true, true},
                                           ViewedCase{"unfocused", Cover::unfocused, true, false},
                                           ViewedCase{"paused", Cover::paused, true, false},
                                           ViewedCase{"pageOnTop", Cover::pageOnTop, true, false},
                                           ViewedCase{"sidePanelOver", Cover::none, false, false},
                                           ViewedCase{"scrolledAway", Cover::scrolledAway, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vudozor
