#include "app/features/home/home_page.h"
#include "app/features/local_setup/run_location_page.h"
#include "tests/app/features/local_setup/local_fakes.h"

#include "app/data/errors.h"
#include "app/data/node_data.h"
#include "app/data/preferences_store.h"
#include "app/data/secret_store.h"
#include "app/data/vudozor_client.h"
#include "app/features/automation/flowchart_panel.h"
#include "app/features/chat/chat_page.h"
#include "app/features/home/sidebar_list.h"
#include "app/features/home/split_handle.h"
#include "app/features/home/tap_area.h"
#include "app/features/search/search_palette.h"
#include "app/features/settings/bot_details.h"
#include "app/features/settings/bot_details_links.h"
#include "app/features/settings/bot_editor.h"
#include "app/local/local_runtime.h"
#include "app/screen/bridge/bridge_runtime.h"
#include "app/screen/bridge/native_lib.h"
#include "app/screen/screen_page.h"
#include "app/shell/feature_services.h"
#include "app/ui/menus.h"
#include "app/ui/panels.h"
#include "app/ui/side_panel.h"
#include "app/ui/status_parts.h"
#include "app/ui/text_label.h"
#include "app/ui/window_chrome.h"
#include "tests/app/features/composer/fake_composer_platform.h"
#include "tests/app/platform/fake_platform.h"
#include "tests/app/ui/ui_test_support.h"
#include "tests/support/async_test.h"
#include "tools/fake_service/home_scenario.h"
#include "tools/fake_service/screen_node.h"

#include <QAbstractButton>
#include <QTextEdit>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWidgetAction>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vudozor {
namespace {

using fake::HomeScenario;
using test::runTask;
using test::VirtualClock;
using test::waitFor;

// A signed-in client on the fake with the home scenario's two computers, and the home page in a
// window of a chosen size.
class HomePageFixture : public test::UiTest {
protected:
    void SetUp() override {
        test::UiTest::SetUp();
        ASSERT_TRUE(service.listen());
        service.addAccount(QStringLiteral("mia@example.com"), QStringLiteral("pw"), QStringLiteral("t1"),
                           QStringLiteral("u1"));
    }
    void TearDown() override {
        window.reset();
        test::UiTest::TearDown();
    }
    ~HomePageFixture() override {
        runtime.reset();
        client.reset();
        VirtualClock::flush();
    }

    void startClient(bool laptopOnline = true, const std::function<void(HomeScenario&)>& adjust = {}) {
        scenario = HomeScenario::install(service, laptopOnline);
        if (adjust) adjust(scenario);
        runTask(secrets.write(AccountSession::kTokenKey, QStringLiteral("t1")));
        client = std::make_unique<VudozorClient>(ClientServices{service.origin(), preferences, secrets, clock});
        runtime = std::make_unique<LocalRuntime>(*client);
        runTask(client->initialize());
        ASSERT_TRUE(waitFor(
            [&] { return client->connection().ready() && client->nodeRegistry().node().conversations().size() >= 4; }));
    }
    // With `chrome` the page sits inside the window buttons' chrome, as in the program.
    HomePage* show(int width, int height = 800, bool chrome = false) {
        HomePageServices services = homePageServices(*client, runtime.get(), motion(), urls, composerPlatform);
        // The shell's add-computer page: the chooser over this runtime.
        services.links.addComputer = [this]() -> QWidget* {
            return new RunLocationPage(LocalPageServices{runtime.get(), nullptr, {}, *client, files, motion()});
        };
        page = new HomePage(std::move(services));
        window = std::make_unique<test::NavigatorWindow>(motion(), QSize(width, height), page, chrome);
        VirtualClock::flush();
        return page;
    }
    void resize(int width) {
        window->window->resize(width, 800);
        VirtualClock::flush();
    }
    template <typename T = QWidget>
    T* find(const QString& key) const {
        return window->find<T>(key);
    }
    bool shown(const QString& key) const { return window->shown(key); }
    void click(const QString& key) {
        QWidget* view = find(key);
        ASSERT_TRUE(view) << key.toStdString();
        QTest::mouseClick(view, Qt::LeftButton, {}, view->rect().center());
        VirtualClock::flush();
    }
    void openConversation(const QString& id) {
        click(QStringLiteral("conversation-") + id);
        ASSERT_EQ(page->conversationId(), id);
    }
    QString text(const QString& key) const {
        auto* label = find<QLabel>(key);
        return label ? label->text() : QString();
    }
    Navigator* navigator() const { return window->navigator; }

    fake::FakeService service;
    HomeScenario scenario;
    MemoryPreferencesStore preferences;
    MemorySecretStore secrets;
    test::FakeUrlOpener urls;
    test::FakeComposerPlatform composerPlatform;
    test::RecordingFileActions files;
    std::unique_ptr<VudozorClient> client;
    std::unique_ptr<LocalRuntime> runtime;
    std::unique_ptr<test::NavigatorWindow> window;
    HomePage* page = nullptr;
};

using HomePageNetTest = HomePageFixture;

TEST(HomePageTest, SidebarWidthFollowsTheWindowAndTheStoredWidth) {
    const struct {
        int width;
        std::optional<double> drag;
        std::optional<double> stored;
        int expected;
    } cases[] = {
        {1180, std::nullopt, std::nullopt, 280}, {1180, std::nullopt, 100, 240}, {900, std::nullopt, 500, 480},
        {1180, std::nullopt, 600, 560},          {840, std::nullopt, 560, 420},  {1180, 330, 280, 330},
        {600, std::nullopt, std::nullopt, 240},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(HomePage::sidebarWidthFor(c.width, c.drag, c.stored), c.expected);
    }
}

TEST_F(HomePageNetTest, TheBreakpointSplitsSidebarAndChatAt840) {
    startClient();
    show(839);
    EXPECT_TRUE(shown(QStringLiteral("home-sidebar")));
    EXPECT_FALSE(shown(QStringLiteral("chat-area")));
    EXPECT_FALSE(shown(QStringLiteral("sidebar-split")));
    EXPECT_EQ(find(QStringLiteral("home-sidebar"))->width(), 839);
    resize(840);
    EXPECT_TRUE(shown(QStringLiteral("chat-area")));
    EXPECT_TRUE(shown(QStringLiteral("chat-placeholder")));
    EXPECT_EQ(find(QStringLiteral("home-sidebar"))->width(), 280);
    EXPECT_EQ(find(QStringLiteral("chat-area"))->x(), 281);
}

TEST_F(HomePageNetTest, BelowTheBreakpointTheSidebarHeaderLeavesTheWindowButtonsTheirRoom) {
    startClient();
    auto* home = new HomePage(homePageServices(*client, runtime.get(), motion(), urls, composerPlatform));
    // The window's own chrome around the page, as the shell builds it.
    WindowChrome chrome(home, nullptr);
    QWidget* buttons = chrome.findChild<QWidget*>(QStringLiteral("window-buttons"));
    ASSERT_TRUE(buttons);
    for (const int width : {600, 839, 840, 1180}) {
        SCOPED_TRACE(width);
        chrome.resize(width, 700);
        chrome.show();
        VirtualClock::flush();
        QApplication::processEvents();
        const QRect covered(buttons->mapTo(&chrome, QPoint()), buttons->size());
        for (const char* key : {"node-picker", "home-search", "create-menu"}) {
            auto* view = chrome.findChild<QWidget*>(QString::fromLatin1(key));
            ASSERT_TRUE(view) << key;
            const QRect place(view->mapTo(&chrome, QPoint()), view->size());
            EXPECT_FALSE(place.intersects(covered)) << key;
        }
    }
}

TEST_F(HomePageNetTest, DraggingTheSplitShowsTheWidthLiveAndStoresItAtTheEnd) {
    startClient();
    show(1180);
    auto* split = find<SplitHandle>(QStringLiteral("sidebar-split"));
    ASSERT_TRUE(split);
    EXPECT_EQ(split->x(), 276);
    QTest::mousePress(split, Qt::LeftButton, {}, QPoint(4, 100));
    QTest::mouseMove(split, QPoint(54, 100));
    VirtualClock::flush();
    EXPECT_EQ(page->sidebarWidth(), 330);
    EXPECT_FALSE(client->preferences().sidebarWidth());
    QTest::mouseRelease(split, Qt::LeftButton, {}, QPoint(54, 100));
    VirtualClock::flush();
    EXPECT_EQ(client->preferences().sidebarWidth(), 330.0);
    EXPECT_EQ(page->sidebarWidth(), 330);

    // A press and release without a move stores nothing new.
    runTask(client->preferences().setSidebarWidth(300));
    QTest::mousePress(split, Qt::LeftButton, {}, QPoint(4, 100));
    QTest::mouseRelease(split, Qt::LeftButton, {}, QPoint(4, 100));
    VirtualClock::flush();
    EXPECT_EQ(client->preferences().sidebarWidth(), 300.0);
}

TEST_F(HomePageNetTest, DetailsSitBesideAndAPreviewLiesOverTheChatWithAScrim) {
    startClient();
    show(1180);
    openConversation(QStringLiteral("c-mia"));
    ASSERT_TRUE(page->chat());
    click(QStringLiteral("chat-details"));
    EXPECT_EQ(page->panelWidth(), 340);
    EXPECT_TRUE(page->panelBeside());
    EXPECT_FALSE(shown(QStringLiteral("workspace-scrim")));
    EXPECT_EQ(find(QStringLiteral("chat-area"))->width(), 1180 - 281 - 340);
    EXPECT_TRUE(json::at(client->draftStore().workspace(), "details:studio").is_object());
    auto* details = find<BotDetails>(QStringLiteral("bot-details"));
    ASSERT_TRUE(details);
    EXPECT_EQ(json::text(json::at(details->bot(), "botId")), QStringLiteral("mia"));
    // Its close control closes the panel; the pill opens it again.
    click(QStringLiteral("bot-details-close"));
    EXPECT_FALSE(page->details());
    EXPECT_FALSE(page->panelWidth());
    click(QStringLiteral("chat-details"));
    ASSERT_TRUE(page->details());

    // A file replaces the details and removes their workspace entry; 1180 − 280 − 560 < 480.
    page->showFile(Json{{"fileId", "f1"}, {"name", "report.pdf"}});
    VirtualClock::flush();
    EXPECT_EQ(page->panelWidth(), 560);
    EXPECT_FALSE(page->panelBeside());
    EXPECT_FALSE(page->details());
    // The client's interface state keeps its keys; a cleared entry holds no bot any more.
    EXPECT_FALSE(json::at(client->draftStore().workspace(), "details:studio").is_object());
    EXPECT_TRUE(shown(QStringLiteral("workspace-scrim")));
    EXPECT_TRUE(find(QStringLiteral("file-viewer")));
    click(QStringLiteral("workspace-scrim"));
    EXPECT_FALSE(page->previewFile());
    EXPECT_FALSE(page->panelWidth());
    EXPECT_FALSE(shown(QStringLiteral("workspace-scrim")));

    // At 1320 the preview sits beside: exactly 480 are left.
    resize(1320);
    page->showFile(Json{{"fileId", "f1"}, {"name", "report.pdf"}});
    VirtualClock::flush();
    EXPECT_TRUE(page->panelBeside());
    EXPECT_FALSE(shown(QStringLiteral("workspace-scrim")));

    // Expanded, it covers the whole page and lies over it.
    click(QStringLiteral("viewer-expand"));
    EXPECT_EQ(page->panelWidth(), 1320);
    EXPECT_FALSE(page->panelBeside());
}

// The conversation header in the program's window, at a width, beside a side panel or not: the
// title pill stands centred where it fits, moves aside before it is cut, and is cut only when the
// room between the leading area and the actions is narrower than it. The pills never overlap
// and the face stays whole.
TEST_F(HomePageNetTest, TheConversationTitleIsCentredMovedAsideOrCutOnlyWhenTheRoomIsTooSmall) {
    enum class Panel { none, profile, flowchart };
    enum class Title { centred, aside, cut };
    struct Case {
        int width;
        Panel panel;
        const char* name;
        Title title;
    };
    const char* const longName = "Demo bot that reads every release note twice before it says the build is fine";
    const Case cases[] = {
        {1180, Panel::none, "Demo bot", Title::centred},
        // Beside a panel the window buttons stand over the panel, not over the conversation.
        {1180, Panel::profile, "Demo bot", Title::centred},
        {1180, Panel::flowchart, "Demo bot", Title::centred},
        // Pushed as a page of its own, with a Back button and the window buttons in the header.
        {480, Panel::none, "Demo bot", Title::aside},
        {1180, Panel::profile, longName, Title::cut},
        {480, Panel::none, longName, Title::cut},
        {390, Panel::none, "Demo bot", Title::cut},
    };
    // The design's gaps: the title pill 8 px clear of its neighbours, the actions 12 px before
    // the window buttons' room; a Back button takes 56 px at the left end.
    constexpr int kSpacing = 8;
    constexpr int kActionsGap = 12;
    startClient();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " px, panel " << int(c.panel) << ", " << c.name);
        Json bot = Json{{"botId", "mia"},
                        {"displayName", c.name},
                        {"avatar", {{"shape", "bunny"}, {"color", "#E25C4B"}}},
                        {"archived", false}};
        scenario.studio->upsertBot(std::move(bot));
        ASSERT_TRUE(waitFor([&] {
            const BotRecord* shown = client->nodeRegistry().node().bot(QStringLiteral("mia"));
            return shown && shown->displayName() == QLatin1String(c.name);
        }));
        // Each case opens the conversation from the list, with nothing remembered.
        client->draftStore().setWorkspaceValue(QStringLiteral("conversation:studio"), Json());
        client->draftStore().setWorkspaceValue(QStringLiteral("details:studio"), Json());
        show(c.width, 800, true);
        const bool narrow = c.width < 840;
        click(QStringLiteral("conversation-c-mia"));
        if (c.panel == Panel::profile) click(QStringLiteral("chat-details"));
        if (c.panel == Panel::flowchart) click(QStringLiteral("chat-flowchart"));
        EXPECT_EQ(page->panelWidth().has_value(), c.panel != Panel::none);
        test::settleEvents();
        ChatPage* chat = narrow ? window->window->findChild<ChatPage*>() : page->chat();
        ASSERT_TRUE(chat);

        QWidget* bar = chat->topBar();
        QWidget* pill = chat->findChild<QWidget*>(QStringLiteral("chat-details"));
        QWidget* actions = chat->findChild<QWidget*>(QStringLiteral("chat-actions"));
        auto* title = chat->findChild<TextLabel*>(QStringLiteral("chat-title"));
        ASSERT_TRUE(pill && actions && title);
        // The face comes first in the pill.
        QWidget* face = pill->layout()->itemAt(0)->widget();
        ASSERT_TRUE(face);
        EXPECT_EQ(title->text(), QLatin1String(c.name));
        const QRect box = pill->geometry();
        QWidget* back = chat->findChild<QWidget*>(QStringLiteral("app-page-leading"));
        EXPECT_EQ(back && back->isVisible(), narrow);
        const int leadingEnd = narrow ? 56 : 0;
        if (back && narrow) EXPECT_LE(back->mapTo(bar, QPoint(back->width(), 0)).x(), leadingEnd);
        // The actions end at the gap before the window buttons' room, which only a header
        // without a panel beside it keeps.
        const int reserved = c.panel == Panel::none ? 108 : 0;
        EXPECT_EQ(actions->geometry().right() + 1, bar->width() - kActionsGap - reserved);
        // Clear of the leading area and the actions by the title spacing at least.
        EXPECT_GE(box.left() - leadingEnd, kSpacing);
        EXPECT_GE(actions->geometry().left() - (box.right() + 1), kSpacing);
        // The face stands whole inside the pill.
        EXPECT_EQ(face->size(), QSize(22, 22));
        EXPECT_LE(face->geometry().right() + 1, box.width());
        const bool whole = title->width() >= title->sizeHint().width();
        const int room = actions->geometry().left() - kSpacing - (leadingEnd + kSpacing);
        const int centred = (bar->width() - box.width()) / 2;
        switch (c.title) {
        case Title::centred:
            EXPECT_TRUE(whole);
            EXPECT_EQ(box.width(), pill->sizeHint().width());
            EXPECT_EQ(box.left(), centred);
            break;
        case Title::aside:
            EXPECT_TRUE(whole);
            EXPECT_EQ(box.width(), pill->sizeHint().width());
            EXPECT_NE(box.left(), centred);
            // Moved towards the free room: the side it would cross is exactly the spacing away.
            EXPECT_EQ(actions->geometry().left() - (box.right() + 1), kSpacing);
            break;
        case Title::cut:
            EXPECT_FALSE(whole);
            EXPECT_LT(room, pill->sizeHint().width());
            EXPECT_EQ(box.width(), room);
            break;
        }
        window.reset();
        VirtualClock::flush();
    }
}

TEST_F(HomePageNetTest, TheFlowButtonOpensAndClosesTheFlowchartPanel) {
    startClient();
    show(1180);
    openConversation(QStringLiteral("c-team"));
    click(QStringLiteral("chat-flowchart"));
    EXPECT_TRUE(page->flowOpen());
    EXPECT_TRUE(find(QStringLiteral("flowchart-panel")));
    click(QStringLiteral("chat-flowchart"));
    EXPECT_FALSE(page->flowOpen());
    click(QStringLiteral("chat-flowchart"));
    click(QStringLiteral("flow-close"));
    EXPECT_FALSE(page->flowOpen());
}

// With animations on, one click on the bot chip opens the profile beside the chat, and one click
// on Flow the flowchart, each sliding in to its full width.
TEST_F(HomePageNetTest, WithAnimationsOneClickOpensTheProfileAndOneTheFlowchart) {
    withMotion();
    startClient();
    show(1180);
    openConversation(QStringLiteral("c-mia"));
    const auto settle = [&] {
        for (int i = 0; i < 40; ++i) {
            clock.advance(16);
            VirtualClock::flush();
        }
    };
    settle();
    auto* panel = find<SidePanel>(QStringLiteral("workspace-side-panel"));
    ASSERT_TRUE(panel);

    click(QStringLiteral("chat-details"));
    settle();
    ASSERT_TRUE(page->details());
    auto* details = find<BotDetails>(QStringLiteral("bot-details"));
    ASSERT_TRUE(details);
    EXPECT_TRUE(details->isVisible());
    EXPECT_EQ(panel->value(), 1.0);
    EXPECT_EQ(panel->width(), 340);
    EXPECT_EQ(find(QStringLiteral("chat-area"))->width(), 1180 - 281 - 340);

    click(QStringLiteral("bot-details-close"));
    settle();
    EXPECT_EQ(panel->width(), 0);

    click(QStringLiteral("chat-flowchart"));
    settle();
    ASSERT_TRUE(page->flowOpen());
    auto* flow = find(QStringLiteral("flowchart-panel"));
    ASSERT_TRUE(flow);
    EXPECT_TRUE(flow->isVisible());
    EXPECT_EQ(panel->value(), 1.0);
    EXPECT_EQ(panel->width(), 340);
}

TEST_F(HomePageNetTest, TheSidebarListsVisibleConversationsWithTheirMarks) {
    startClient();
    show(1180);
    EXPECT_TRUE(find(QStringLiteral("conversation-c-team")));
    EXPECT_TRUE(find(QStringLiteral("conversation-c-mia")));
    EXPECT_FALSE(find(QStringLiteral("conversation-c-old"))); // its bot is archived
    EXPECT_EQ(text(QStringLiteral("preview-c-team")), QStringLiteral("你：Ship it on Friday"));
    EXPECT_EQ(text(QStringLiteral("preview-c-mia")), QStringLiteral("The report is ready"));
    EXPECT_EQ(text(QStringLiteral("section-count-bots")), QStringLiteral("2"));

    // Leo waits for an OK and has unread messages: one dot, the waiting one.
    auto* waiting = find(QStringLiteral("waiting-c-leo"));
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->accessibleName(), QStringLiteral("等你确认"));
    EXPECT_FALSE(find(QStringLiteral("unread-c-leo")));

    // Collapsing a section keeps its header and count.
    click(QStringLiteral("section-groups"));
    EXPECT_FALSE(find(QStringLiteral("conversation-c-team")));
    EXPECT_TRUE(find(QStringLiteral("section-groups")));
    EXPECT_EQ(text(QStringLiteral("section-count-groups")), QStringLiteral("1"));
    click(QStringLiteral("section-groups"));
    EXPECT_TRUE(find(QStringLiteral("conversation-c-team")));

    // English texts.
    runTask(client->preferences().update(std::nullopt, QStringLiteral("en")));
    VirtualClock::flush();
    EXPECT_EQ(text(QStringLiteral("preview-c-team")), QStringLiteral("You: Ship it on Friday"));
    EXPECT_EQ(find(QStringLiteral("waiting-c-leo"))->accessibleName(), QStringLiteral("Needs your OK"));
}

TEST_F(HomePageNetTest, TheNodePickerListsComputersAndChoosingOneClearsTheChat) {
    startClient();
    show(1180);
    EXPECT_EQ(text(QStringLiteral("node-name")), QStringLiteral("Studio"));
    ASSERT_TRUE(find<StatusDot>(QStringLiteral("node-status")));
    EXPECT_TRUE(find<StatusDot>(QStringLiteral("node-status"))->isOn());
    openConversation(QStringLiteral("c-mia"));
    click(QStringLiteral("chat-details"));

    click(QStringLiteral("node-picker"));
    PopupMenu* menu = PopupMenu::current();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(
        menu->findChild<QWidget*>(QStringLiteral("node-studio"))->findChild<QWidget*>(QStringLiteral("menu-check")));
    EXPECT_FALSE(
        menu->findChild<QWidget*>(QStringLiteral("node-laptop"))->findChild<QWidget*>(QStringLiteral("menu-check")));
    ASSERT_TRUE(menu->findChild<QWidget*>(QStringLiteral("node-add")));
    QTest::mouseClick(menu->findChild<QWidget*>(QStringLiteral("node-laptop")), Qt::LeftButton);
    VirtualClock::flush();
    EXPECT_FALSE(page->conversationId());
    EXPECT_FALSE(page->details());
    EXPECT_FALSE(page->chat());
    ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("conversation-c-ada")) != nullptr; }));
    EXPECT_EQ(client->nodeRegistry().selectedNodeId(), QStringLiteral("laptop"));
    EXPECT_EQ(text(QStringLiteral("node-name")), QStringLiteral("Laptop"));

    // The relay goes down: the face says it is connecting.
    service.dropClients();
    ASSERT_TRUE(waitFor([&] { return !client->connection().ready(); }));
    VirtualClock::flush();
    EXPECT_TRUE(find(QStringLiteral("node-connecting")));
    EXPECT_FALSE(find(QStringLiteral("node-status")));
}

TEST_F(HomePageNetTest, WithOneComputerThePickerShowsItADividerAndAddComputer) {
    {
        fake::SimulatedNode::add(service, QStringLiteral("solo"), QStringLiteral("Solo"));
        runTask(secrets.write(AccountSession::kTokenKey, QStringLiteral("t1")));
        client = std::make_unique<VudozorClient>(ClientServices{service.origin(), preferences, secrets, clock});
        runtime = std::make_unique<LocalRuntime>(*client);
        runTask(client->initialize());
        ASSERT_TRUE(waitFor([&] { return client->connection().ready(); }));
    }
    show(1180);
    // A computer without conversations: only the cat button that creates a bot.
    ASSERT_TRUE(find(QStringLiteral("sidebar-empty")));
    EXPECT_EQ(find(QStringLiteral("sidebar-empty"))->toolTip(), QStringLiteral("新建 Bot"));
    click(QStringLiteral("node-picker"));
    PopupMenu* menu = PopupMenu::current();
    ASSERT_TRUE(menu);
    const QList<QAction*> entries = menu->actions();
    ASSERT_EQ(entries.size(), 3);
    auto* divider = qobject_cast<QWidgetAction*>(entries[1]);
    ASSERT_TRUE(divider);
    EXPECT_TRUE(divider->defaultWidget()->findChild<Divider*>());
    auto* add = menu->findChild<QWidget*>(QStringLiteral("node-add"));
    ASSERT_TRUE(add);
    QStringList texts;
    for (QLabel* label : add->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("添加电脑")));
    QTest::mouseClick(add, Qt::LeftButton);
    VirtualClock::flush();
    EXPECT_TRUE(find(QStringLiteral("run-location-page")));
}

TEST_F(HomePageNetTest, CtrlKOpensThePaletteOnlyFromTheTopHomeRoute) {
    startClient();
    show(1180);
    QTest::keyClick(page, Qt::Key_K, Qt::ControlModifier);
    VirtualClock::flush();
    ASSERT_EQ(navigator()->depth(), 1);
    auto* palette = find<SearchPalette>(QStringLiteral("search-palette"));
    ASSERT_TRUE(palette);
    // Groups, then bots, then the four actions; the archived bot's conversation is not offered.
    ASSERT_EQ(palette->entries().size(), 3u + 4u);
    EXPECT_EQ(palette->entries()[0].title, QStringLiteral("Launch team"));
    EXPECT_EQ(palette->entries()[0].subtitle, QStringLiteral("你：Ship it on Friday"));
    EXPECT_EQ(palette->entries()[1].heading, QStringLiteral("Bot"));

    // Never twice.
    QTest::keyClick(palette->queryField(), Qt::Key_K, Qt::ControlModifier);
    VirtualClock::flush();
    EXPECT_EQ(navigator()->depth(), 1);

    // Up on the first entry selects the last; typing resets to the first.
    QTest::keyClick(palette->queryField(), Qt::Key_Up);
    EXPECT_EQ(palette->selected(), 6);
    QTest::keyClicks(palette->queryField(), QStringLiteral("migration"));
    EXPECT_EQ(palette->selected(), 0);
    ASSERT_EQ(palette->found().size(), 1u);
    EXPECT_TRUE(find(QStringLiteral("search-entry-0")));

    // Nothing found: the text, and Enter does nothing.
    palette->queryField()->setText(QStringLiteral("zzz"));
    EXPECT_TRUE(find(QStringLiteral("search-nothing"))->isVisibleTo(palette));
    EXPECT_EQ(find<QLabel>(QStringLiteral("search-nothing"))->text(), QStringLiteral("没有找到"));
    QTest::keyClick(palette->queryField(), Qt::Key_Return);
    VirtualClock::flush();
    EXPECT_EQ(navigator()->depth(), 1);

    // Picking closes the palette before the action opens the conversation.
    palette->queryField()->setText(QStringLiteral("leo"));
    QTest::keyClick(palette->queryField(), Qt::Key_Return);
    VirtualClock::flush();
    EXPECT_EQ(navigator()->depth(), 0);
    EXPECT_EQ(page->conversationId(), QStringLiteral("c-leo"));

    // Over a sheet, Ctrl+K does nothing.
    click(QStringLiteral("home-settings"));
    ASSERT_EQ(navigator()->depth(), 1);
    QTest::keyClick(find(QStringLiteral("settings-page")), Qt::Key_K, Qt::ControlModifier);
    VirtualClock::flush();
    EXPECT_EQ(navigator()->depth(), 1);
    EXPECT_FALSE(shown(QStringLiteral("search-palette")));
}

TEST_F(HomePageNetTest, EscapeClosesThePaletteWithoutRunningAnything) {
    startClient();
    show(1180);
    click(QStringLiteral("home-search"));
    auto* palette = find<SearchPalette>(QStringLiteral("search-palette"));
    ASSERT_TRUE(palette);
    QTest::keyClick(palette->queryField(), Qt::Key_Escape);
    VirtualClock::flush();
    EXPECT_EQ(navigator()->depth(), 0);
    EXPECT_FALSE(page->conversationId());
}

TEST_F(HomePageNetTest, EscapeClosesThePaletteWhereverTheFocusIsInTheWindow) {
    startClient();
    show(1180);
    for (const bool onPage : {false, true}) {
        SCOPED_TRACE(onPage ? "focus on the page beneath" : "focus on the palette itself");
        click(QStringLiteral("home-search"));
        auto* palette = find<SearchPalette>(QStringLiteral("search-palette"));
        ASSERT_TRUE(palette);
        QWidget* target = onPage ? static_cast<QWidget*>(page) : palette;
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Escape);
        VirtualClock::flush();
        EXPECT_EQ(navigator()->depth(), 0);
        EXPECT_FALSE(page->conversationId());
    }
}

TEST_F(HomePageNetTest, ThePaletteShowsItsLastRowWholeAndOneLanguage) {
    startClient();
    runTask(client->preferences().update(std::nullopt, QStringLiteral("en")));
    show(1180, 900);
    click(QStringLiteral("home-search"));
    auto* palette = find<SearchPalette>(QStringLiteral("search-palette"));
    ASSERT_TRUE(palette);
    VirtualClock::flush();
    QApplication::processEvents();
    const int last = int(palette->found().size()) - 1;
    QWidget* row = find(QStringLiteral("search-entry-%1").arg(last));
    ASSERT_TRUE(row);
    const QRect place(row->mapTo(palette, QPoint()), row->size());
    EXPECT_LE(place.bottom(), palette->height() - 1) << place.bottom() << " of " << palette->height();
    // English only: no label of the other language.
    const auto chinese = [](const QString& text) {
        return std::any_of(text.begin(), text.end(),
                           [](QChar c) { return c.unicode() >= 0x3000 && c.unicode() <= 0x9fff; });
    };
    EXPECT_FALSE(chinese(palette->queryField()->placeholderText()));
    EXPECT_FALSE(chinese(find<QLabel>(QStringLiteral("search-nothing"))->text()));
    for (const auto& entry : palette->entries()) {
        EXPECT_FALSE(chinese(entry.heading)) << entry.heading.toStdString();
        if (entry.heading == QStringLiteral("Actions")) {
            EXPECT_FALSE(chinese(entry.title)) << entry.title.toStdString();
        }
    }
}

TEST_F(HomePageNetTest, ANotificationOfAnotherComputerSelectsItAndOpensTheConversation) {
    startClient();
    show(1180);
    click(QStringLiteral("home-settings"));
    ASSERT_EQ(navigator()->depth(), 1);
    client->openNotification(Json{{"notificationId", "n"}, {"nodeId", "laptop"}, {"conversationId", "c-ada"}});
    ASSERT_TRUE(waitFor([&] { return page->conversationId() == QStringLiteral("c-ada"); }));
    EXPECT_EQ(client->nodeRegistry().selectedNodeId(), QStringLiteral("laptop"));
    EXPECT_FALSE(client->pendingNotification());
    VirtualClock::flush();
    EXPECT_EQ(navigator()->depth(), 0);
    EXPECT_EQ(json::at(client->draftStore().workspace(), "conversation:laptop"), "c-ada");

    // A computer that is not in the account: dropped.
    client->openNotification(Json{{"nodeId", "elsewhere"}, {"conversationId", "c-x"}});
    VirtualClock::flush();
    EXPECT_EQ(client->nodeRegistry().selectedNodeId(), QStringLiteral("laptop"));
    EXPECT_FALSE(client->pendingNotification());
}

// While a notification's computer synchronises, the user starts a new bot: the editor, and what
// was typed in it, stays, and the notification's conversation does not open over it.
TEST_F(HomePageNetTest, WhatTheUserOpensWhileANotificationsComputerSynchronisesStays) {
    startClient();
    show(1180);
    // The laptop has caught up since the start: its next synchronisation is the notification's.
    ASSERT_TRUE(waitFor([&] {
        const auto laptop = client->nodeRegistry().findNode(QStringLiteral("laptop"));
        return laptop && laptop->headSeq() > 0 && !client->synchronizer().syncing(QStringLiteral("laptop"));
    }));
    scenario.laptop->hold(QStringLiteral("sync.since"));
    client->openNotification(Json{{"notificationId", "n"}, {"nodeId", "laptop"}, {"conversationId", "c-ada"}});
    ASSERT_TRUE(waitFor([&] { return scenario.laptop->heldCount(QStringLiteral("sync.since")) == 1; }));
    EXPECT_EQ(client->nodeRegistry().selectedNodeId(), QStringLiteral("laptop"));

    page->create(QStringLiteral("bot"));
    VirtualClock::flush();
    const QPointer<BotEditor> editor = find<BotEditor>(QStringLiteral("bot-editor"));
    ASSERT_TRUE(editor);
    auto* name = editor->findChild<QLineEdit*>(QStringLiteral("bot-name"));
    ASSERT_TRUE(name);
    name->setText(QStringLiteral("Nova"));
    ASSERT_EQ(navigator()->depth(), 1);

    ASSERT_TRUE(scenario.laptop->release(QStringLiteral("sync.since")));
    ASSERT_TRUE(waitFor([&] { return !client->synchronizer().syncing(QStringLiteral("laptop")); }));
    VirtualClock::flush();
    ASSERT_TRUE(editor);
    EXPECT_EQ(navigator()->depth(), 1);
    EXPECT_EQ(Navigator::routeOf(editor), navigator()->topRoute());
    EXPECT_EQ(name->text(), QStringLiteral("Nova"));
    EXPECT_NE(page->conversationId(), QStringLiteral("c-ada"));
    closePage(editor);
    VirtualClock::flush();
}

TEST_F(HomePageNetTest, ANarrowWindowPushesConversationsAsPages) {
    startClient();
    show(600);
    click(QStringLiteral("conversation-c-mia"));
    EXPECT_EQ(navigator()->depth(), 1);
    EXPECT_FALSE(page->conversationId());
    EXPECT_EQ(json::at(client->draftStore().workspace(), "conversation:studio"), "c-mia");
    EXPECT_FALSE(find<TapArea>(QStringLiteral("conversation-c-mia"))->selected());

    // Widened past the breakpoint, the page goes and the conversation sits beside the sidebar.
    resize(1180);
    EXPECT_EQ(navigator()->depth(), 0);
    EXPECT_EQ(page->conversationId(), QStringLiteral("c-mia"));
    ASSERT_TRUE(page->chat());
    EXPECT_EQ(page->chat()->conversationId(), QStringLiteral("c-mia"));
    EXPECT_TRUE(find<TapArea>(QStringLiteral("conversation-c-mia"))->selected());

    // Narrowed again, it is hidden and not pushed until opened again.
    resize(640);
    EXPECT_EQ(navigator()->depth(), 0);
}

TEST_F(HomePageNetTest, SignOutPostsLogoutAndEndsTheSession) {
    startClient();
    show(1180);
    runTask(page->signOut());
    EXPECT_TRUE(service.httpLog().contains(QStringLiteral("POST /api/auth/logout")));
    EXPECT_FALSE(client->session().token());
}

TEST_F(HomePageNetTest, AnUpdateCommandShowsItsNoticeWhileTheComputerIsOnline) {
    startClient(true,
                [](HomeScenario& s) { s.studio->node().updateCommand = QStringLiteral("npx vudozor-node@2 update"); });
    show(1180);
    ASSERT_TRUE(find(QStringLiteral("node-update-notice")));
    auto* command = find<QTextEdit>(QStringLiteral("node-update-command"));
    ASSERT_TRUE(command);
    EXPECT_EQ(command->toPlainText(), QStringLiteral("npx vudozor-node@2 update"));
    click(QStringLiteral("node-update-copy"));
    EXPECT_EQ(find<QAbstractButton>(QStringLiteral("node-update-copy"))->toolTip(), QStringLiteral("已复制"));
    EXPECT_EQ(composerPlatform.clipboard, QStringLiteral("npx vudozor-node@2 update"));

    // The laptop has no command: no notice there.
    page->chooseNode(QStringLiteral("laptop"));
    ASSERT_TRUE(waitFor(
        [&] { return client->online() && client->nodeRegistry().selectedNodeId() == QStringLiteral("laptop"); }));
    VirtualClock::flush();
    EXPECT_FALSE(shown(QStringLiteral("node-update-notice")));
}

TEST_F(HomePageNetTest, TheErrorLineOffersAReconnect) {
    startClient();
    show(1180);
    EXPECT_FALSE(shown(QStringLiteral("home-error")));
    client->reportError(QStringLiteral("Relay said no"));
    VirtualClock::flush();
    ASSERT_TRUE(shown(QStringLiteral("home-error")));
    const auto checks = service.httpLog().count(QStringLiteral("GET /api/me"));
    click(QStringLiteral("home-reconnect"));
    EXPECT_TRUE(waitFor([&] { return service.httpLog().count(QStringLiteral("GET /api/me")) > checks; }));
}

TEST_F(HomePageNetTest, CreatingABotShowsItsPlaceholderAndOpensItsConversation) {
    startClient();
    show(1180);
    click(QStringLiteral("create-menu"));
    PopupMenu* menu = PopupMenu::current();
    ASSERT_TRUE(menu);
    // The menu's card opens 4 px below its button, at the button's left edge.
    QWidget* button = find(QStringLiteral("create-menu"));
    EXPECT_EQ(menu->mapToGlobal(QPoint(menu->margin(), menu->margin())),
              button->mapToGlobal(QPoint(0, button->height() + 4)));
    QTest::mouseClick(menu->findChild<QWidget*>(QStringLiteral("create-bot")), Qt::LeftButton);
    VirtualClock::flush();
    auto* editor = find<BotEditor>(QStringLiteral("bot-editor"));
    ASSERT_TRUE(editor);
    EXPECT_FALSE(editor->group());
    editor->creatingReport()(
        Json{{"nodeId", "studio"}, {"displayName", "Nova"}, {"avatar", {{"shape", "mochi"}, {"color", "#123456"}}}});
    VirtualClock::flush();
    EXPECT_TRUE(find(QStringLiteral("bot-creating")));
    editor->creatingReport()(std::nullopt);
    VirtualClock::flush();
    EXPECT_FALSE(find(QStringLiteral("bot-creating")));
    closePage(editor, PageResult(Json{{"conversationId", "c-leo"}, {"kind", "dm"}, {"botId", "leo"}}));
    VirtualClock::flush();
    EXPECT_EQ(page->conversationId(), QStringLiteral("c-leo"));

    // A computer switch before the editor closes opens nothing.
    page->create(QStringLiteral("group"));
    VirtualClock::flush();
    // The closed editor may still wait for its deletion: take the group one.
    editor = nullptr;
    for (BotEditor* candidate : window->window->findChildren<BotEditor*>())
        if (candidate->group()) editor = candidate;
    ASSERT_TRUE(editor);
    page->chooseNode(QStringLiteral("laptop"));
    ASSERT_TRUE(waitFor([&] { return client->nodeRegistry().selectedNodeId() == QStringLiteral("laptop"); }));
    closePage(editor, PageResult(Json{{"conversationId", "c-ada"}, {"kind", "dm"}, {"botId", "ada"}}));
    VirtualClock::flush();
    EXPECT_FALSE(page->conversationId());
}

TEST_F(HomePageNetTest, ARememberedConversationIsPushedInANarrowWindowAndShownBesideInAWideOne) {
    for (const bool narrow : {true, false}) {
        SCOPED_TRACE(narrow);
        if (!client) startClient();
        client->draftStore().setWorkspaceValue(QStringLiteral("conversation:studio"), "c-mia");
        show(narrow ? 600 : 1180);
        VirtualClock::flush();
        EXPECT_EQ(navigator()->depth(), narrow ? 1 : 0);
        EXPECT_EQ(page->chat() != nullptr, !narrow);
        window.reset();
        VirtualClock::flush();
    }
}

TEST_F(HomePageNetTest, WithoutAComputerTheListOffersToAddOne) {
    runTask(secrets.write(AccountSession::kTokenKey, QStringLiteral("t1")));
    client = std::make_unique<VudozorClient>(ClientServices{service.origin(), preferences, secrets, clock});
    runtime = std::make_unique<LocalRuntime>(*client);
    runTask(client->initialize());
    ASSERT_TRUE(waitFor([&] { return client->session().me().has_value(); }));
    show(1180);
    EXPECT_EQ(text(QStringLiteral("node-name")), QStringLiteral("添加电脑"));
    EXPECT_FALSE(find(QStringLiteral("node-status")));
    EXPECT_FALSE(find(QStringLiteral("node-connecting")));
    ASSERT_TRUE(find(QStringLiteral("sidebar-empty")));
    EXPECT_EQ(find(QStringLiteral("sidebar-empty"))->toolTip(), QStringLiteral("添加电脑"));
    click(QStringLiteral("sidebar-empty"));
    EXPECT_TRUE(find(QStringLiteral("run-location-page")));
    click(QStringLiteral("node-picker"));
}

// A flow of a conversation whose one step names the computer it lives on.
Json flowWithStep(const char* conversationId, const char* flowId, const char* stepId) {
    return Json{{"flowId", flowId},
                {"conversationId", conversationId},
                {"state", "running"},
                {"queuedBotIds", Json::array()},
                {"steps", Json::array({Json{{"stepId", stepId},
                                            {"runId", "r1"},
                                            {"sessionId", "s1"},
                                            {"botId", "mia"},
                                            {"kind", "read"},
                                            {"state", "running"},
                                            {"after", Json::array()}}})}};
}

// The tunnel of a screen refused, after the body of its request was kept: the node it names is
// all a test needs of it.
QCoro::Task<Json> refuseTunnelKeepingBody(std::shared_ptr<std::vector<Json>> bodies, Json body) {
    bodies->push_back(std::move(body));
    throw RelayError(QStringLiteral("No tunnel in this test"), QStringLiteral("unavailable"), 503);
    co_return Json();
}

// Two computers that use the same ids for different things: the laptop has a bot "mia" of its own
// named "Mira", a group "team" of other members and conversations "c-mia" and "c-team", and each
// has a flow of its own for "c-mia" and runs the screen service. A page that asks the wrong
// computer then finds a record there and shows it, with no error to give it away. The home page
// stands in the window as the program puts it: inside the bot details' links, with the shell's
// screen page.
class HomePageComputersNetTest : public HomePageFixture {
protected:
    void startTwoComputers() {
        startClient(true, [](HomeScenario& s) {
            s.laptop->upsertBot(Json{{"botId", "mia"},
                                     {"displayName", "Mira"},
                                     {"role", "Night shift"},
                                     {"avatar", {{"shape", "ghost"}, {"color", "#5B7CE6"}}},
                                     {"archived", false}});
            s.laptop->upsertBot(Json{{"botId", "kai"},
                                     {"displayName", "Kai"},
                                     {"avatar", {{"shape", "bear"}, {"color", "#2F9E8F"}}},
                                     {"archived", false}});
            s.laptop->upsertGroup(Json{{"groupId", "team"},
                                       {"name", "Night crew"},
                                       {"botIds", {"ada", "kai"}},
                                       {"leadBotId", "ada"},
                                       {"archived", false}});
            s.laptop->upsertConversation(Json{{"conversationId", "c-mia"}, {"kind", "dm"}, {"botId", "mia"}});
            s.laptop->upsertConversation(Json{{"conversationId", "c-team"}, {"kind", "group"}, {"groupId", "team"}});
            s.laptop->upsertMessage(Json{{"conversationId", "c-mia"},
                                         {"author", {{"type", "bot"}, {"id", "mia"}}},
                                         {"content", {{"text", "Mira on the laptop"}}}});
            s.studio->changeFlow(flowWithStep("c-mia", "f-studio", "step-studio"));
            s.laptop->changeFlow(flowWithStep("c-mia", "f-laptop", "step-laptop"));
            for (fake::SimulatedNode* node : {s.studio, s.laptop}) {
                // Running, so that the screen page goes on to ask for its tunnel.
                (new fake::ScreenNode(*node))->status()["running"] = true;
                node->respond(QStringLiteral("groups.update"), [](const Json& params) { return params; });
            }
        });
    }

    HomePage* showAsProgram(int width) {
        HomePageServices services = homePageServices(*client, runtime.get(), motion(), urls, composerPlatform);
        services.links.screen = [this](QString nodeId, Json bot, std::vector<Json> members) -> QWidget* {
            return new ScreenPage(screenServices(), std::move(nodeId), std::move(bot), std::move(members));
        };
        window = std::make_unique<test::NavigatorWindow>(motion(), QSize(width, 800));
        // The program's scope around its pages; the navigator moves into it before the home page comes.
        window->window->layout()->addWidget(new BotDetailsScope(detailsLinks(), window->navigator));
        page = new HomePage(std::move(services));
        window->navigator->setRootPage(page);
        VirtualClock::flush();
        return page;
    }

    // The shell's screen services, with a tunnel that is refused once its request was kept.
    ScreenPageServices screenServices() {
        ScreenPageServices services{*client, *client, clock, native, {}, {}, nullptr, motion()};
        services.openTunnel = [bodies = tunnelBodies](Json body) {
            return refuseTunnelKeepingBody(bodies, std::move(body));
        };
        services.tunnelAddress = [this](QString ticket) {
            return client->session()
                .wsUrl(QStringLiteral("/ws/tunnel"), {{QStringLiteral("ticket"), ticket}})
                .toString();
        };
        return services;
    }

    // The details' routine list stands for the shell's: it keeps the computer it is made for.
    BotDetailsLinks detailsLinks() {
        BotDetailsLinks links;
        links.routines = [this](QString nodeId, QString, Json, std::function<void()>) -> QWidget* {
            routineComputers.insert(nodeId.toStdString());
            return new QWidget;
        };
        return links;
    }

    // Moves the selection to the laptop as the local setup does, and waits until the laptop's
    // records are the ones the client holds for the selected computer.
    void selectLaptop() {
        runTask(client->selectNode(QStringLiteral("laptop")));
        ASSERT_TRUE(waitFor([&] {
            const NodeData& node = client->nodeRegistry().node();
            const BotRecord* mia = node.bot(QStringLiteral("mia"));
            return !client->synchronizer().syncing(QStringLiteral("laptop")) && mia &&
                   mia->displayName() == QStringLiteral("Mira") &&
                   node.findConversationRecord(QStringLiteral("c-team"));
        }));
        VirtualClock::flush();
    }

    // A conversation opened in a narrow window while the studio is selected, pushed as a page of
    // its own, and the selection then moved to the laptop.
    void pushThenSelectLaptop(const QString& conversationId) {
        startTwoComputers();
        showAsProgram(700);
        click(QStringLiteral("conversation-") + conversationId);
        ASSERT_EQ(navigator()->depth(), 1);
        auto* chat = window->window->findChild<ChatPage*>();
        ASSERT_TRUE(chat);
        ASSERT_EQ(chat->nodeId().toStdString(), "studio");
        selectLaptop();
    }

    // Waits until a call of `method` beyond the `before` of both computers together reached either
    // of them, and a moment more for a second one.
    void waitForCall(const QString& method, int before = 0) {
        ASSERT_TRUE(waitFor([&] { return scenario.studio->calls(method) + scenario.laptop->calls(method) > before; }))
            << method.toStdString();
        test::settleEvents();
    }

    template <typename T>
    T* panelContent() const {
        auto* panel = find<SidePanel>(QStringLiteral("workspace-side-panel"));
        return panel ? qobject_cast<T*>(panel->content()) : nullptr;
    }

    BridgeRuntime bridge{[] {
        NativeLibLocation location;
        location.settingFolder = QStringLiteral(VUDOZOR_NATIVE_TEST_DIR);
        return location;
    }()};
    NativeLib native{bridge};
    std::shared_ptr<std::vector<Json>> tunnelBodies = std::make_shared<std::vector<Json>>();
    std::set<std::string> routineComputers;
};

// The page of a conversation keeps its computer after the selection moves: each of its header's
// taps opens a page for the studio, which reads from and writes to the studio and nothing else.
TEST_F(HomePageComputersNetTest, APushedConversationsDetailsShowAndAskItsComputer) {
    ASSERT_NO_FATAL_FAILURE(pushThenSelectLaptop(QStringLiteral("c-mia")));
    click(QStringLiteral("chat-details"));
    auto* details = find<BotDetails>(QStringLiteral("bot-details"));
    ASSERT_TRUE(details);
    EXPECT_EQ(details->nameLabel()->text().toStdString(), "Mia");
    for (const QString& method : {QStringLiteral("routines.list"), QStringLiteral("models.info")}) {
        SCOPED_TRACE(method.toStdString());
        ASSERT_NO_FATAL_FAILURE(waitForCall(method));
        EXPECT_GE(scenario.studio->calls(method), 1);
        EXPECT_EQ(scenario.laptop->calls(method), 0);
    }
    EXPECT_EQ(routineComputers, std::set<std::string>{"studio"});
}

TEST_F(HomePageComputersNetTest, APushedGroupConversationsEditorListsAndSavesToItsComputer) {
    ASSERT_NO_FATAL_FAILURE(pushThenSelectLaptop(QStringLiteral("c-team")));
    click(QStringLiteral("chat-details"));
    auto* editor = find<BotEditor>(QStringLiteral("bot-editor"));
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->group());
    // The studio's bots to choose from, its members checked; none of the laptop's.
    const struct {
        const char* botId;
        const char* name;
    } candidates[] = {{"mia", "Mia"}, {"leo", "Leo"}, {"ada", nullptr}, {"kai", nullptr}};
    for (const auto& c : candidates) {
        SCOPED_TRACE(c.botId);
        QWidget* row = editor->findChild<QWidget*>(QStringLiteral("group-member-") + QLatin1String(c.botId));
        EXPECT_EQ(row != nullptr, c.name != nullptr);
        if (!row || !c.name) continue;
        QStringList names;
        for (QLabel* label : row->findChildren<QLabel*>()) names << label->text();
        EXPECT_TRUE(names.contains(QLatin1String(c.name))) << names.join(u',').toStdString();
        auto* check =
            editor->findChild<QAbstractButton*>(QStringLiteral("group-member-check-") + QLatin1String(c.botId));
        ASSERT_TRUE(check);
        EXPECT_TRUE(check->isChecked());
    }

    // A save that changes nothing is found applied on the computer and not sent: the name changes.
    auto* name = editor->findChild<QLineEdit*>(QStringLiteral("bot-name"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text().toStdString(), "Launch team");
    name->setText(QStringLiteral("Launch crew"));
    click(QStringLiteral("bot-save"));
    ASSERT_NO_FATAL_FAILURE(waitForCall(QStringLiteral("groups.update")));
    EXPECT_EQ(scenario.laptop->calls(QStringLiteral("groups.update")), 0);
    const std::vector<Json> saved = scenario.studio->callParams(QStringLiteral("groups.update"));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0]["groupId"], Json("team"));
    EXPECT_EQ(saved[0]["name"], Json("Launch crew"));
    EXPECT_EQ(saved[0]["botIds"], Json::array({"mia", "leo"}));
}

TEST_F(HomePageComputersNetTest, APushedConversationsScreenWatchesItsComputer) {
    ASSERT_NO_FATAL_FAILURE(pushThenSelectLaptop(QStringLiteral("c-mia")));
    click(QStringLiteral("chat-screen"));
    ASSERT_TRUE(find<ScreenPage>(QStringLiteral("screen-page")));
    ASSERT_TRUE(waitFor([&] { return !tunnelBodies->empty(); }));
    EXPECT_GE(scenario.studio->calls(QStringLiteral("screen.status")), 1);
    EXPECT_EQ(scenario.laptop->calls(QStringLiteral("screen.status")), 0);
    EXPECT_EQ(tunnelBodies->front()["nodeId"], Json("studio"));
    EXPECT_EQ(tunnelBodies->front()["botId"], Json("mia"));
}

TEST_F(HomePageComputersNetTest, APushedConversationsFlowchartShowsItsComputersFlow) {
    ASSERT_NO_FATAL_FAILURE(pushThenSelectLaptop(QStringLiteral("c-mia")));
    const int studioBefore = scenario.studio->calls(QStringLiteral("flow.get"));
    const int before = studioBefore + scenario.laptop->calls(QStringLiteral("flow.get"));
    click(QStringLiteral("chat-flowchart"));
    auto* flow = find<FlowchartPanel>(QStringLiteral("flowchart-panel"));
    ASSERT_TRUE(flow);
    ASSERT_NO_FATAL_FAILURE(waitForCall(QStringLiteral("flow.get"), before));
    EXPECT_GT(scenario.studio->calls(QStringLiteral("flow.get")), studioBefore);
    EXPECT_EQ(scenario.laptop->calls(QStringLiteral("flow.get")), 0);
    EXPECT_TRUE(flow->list()->row(QStringLiteral("step-studio")));
    EXPECT_FALSE(flow->list()->row(QStringLiteral("step-laptop")));
}

// Beside the sidebar the flowchart is the selected computer's: a new selection opens it anew for
// the newly selected computer, which it asks for its flow and whose flow it shows.
TEST_F(HomePageComputersNetTest, AFlowchartBesideTheSidebarFollowsTheSelection) {
    startTwoComputers();
    showAsProgram(1180);
    openConversation(QStringLiteral("c-mia"));
    click(QStringLiteral("chat-flowchart"));
    const QPointer<FlowchartPanel> studioFlow = panelContent<FlowchartPanel>();
    ASSERT_TRUE(studioFlow);
    ASSERT_NO_FATAL_FAILURE(waitForCall(QStringLiteral("flow.get")));
    EXPECT_TRUE(studioFlow->list()->row(QStringLiteral("step-studio")));
    const int laptopBefore = scenario.laptop->calls(QStringLiteral("flow.get"));

    ASSERT_NO_FATAL_FAILURE(selectLaptop());
    ASSERT_TRUE(page->flowOpen());
    auto* laptopFlow = panelContent<FlowchartPanel>();
    ASSERT_TRUE(laptopFlow);
    EXPECT_NE(laptopFlow, studioFlow.data());
    ASSERT_TRUE(waitFor([&] { return scenario.laptop->calls(QStringLiteral("flow.get")) > laptopBefore; }));
    test::settleEvents();
    EXPECT_TRUE(laptopFlow->list()->row(QStringLiteral("step-laptop")));
    EXPECT_FALSE(laptopFlow->list()->row(QStringLiteral("step-studio")));
}

// Beside the sidebar the details are of the selected computer's bots: the bot's id stays, and
// after a new selection they show the newly selected computer's record of it.
// A window widened past the breakpoint takes a pushed conversation back beside the sidebar only
// while it is of the computer selected: the sidebar shows that computer's conversations, and the
// laptop's "c-mia" is another conversation than the studio's.
TEST_F(HomePageComputersNetTest, AWidenedWindowLeavesAPushedConversationOfAnotherComputerAPage) {
    ASSERT_NO_FATAL_FAILURE(pushThenSelectLaptop(QStringLiteral("c-mia")));
    auto* chat = window->window->findChild<ChatPage*>();
    ASSERT_TRUE(chat);
    resize(1180);
    EXPECT_EQ(navigator()->depth(), 1);
    EXPECT_EQ(Navigator::routeOf(chat), navigator()->topRoute());
    EXPECT_EQ(chat->nodeId().toStdString(), "studio");
    EXPECT_FALSE(page->chat());

    // Back on the studio, the next widening takes it back.
    resize(700);
    runTask(client->selectNode(QStringLiteral("studio")));
    VirtualClock::flush();
    resize(1180);
    EXPECT_EQ(navigator()->depth(), 0);
    ASSERT_TRUE(page->chat());
    EXPECT_EQ(page->chat()->nodeId().toStdString(), "studio");
    EXPECT_EQ(page->chat()->conversationId(), QStringLiteral("c-mia"));
}

TEST_F(HomePageComputersNetTest, DetailsBesideTheSidebarFollowTheSelection) {
    startTwoComputers();
    showAsProgram(1180);
    openConversation(QStringLiteral("c-mia"));
    click(QStringLiteral("chat-details"));
    auto* studioDetails = panelContent<BotDetails>();
    ASSERT_TRUE(studioDetails);
    EXPECT_EQ(studioDetails->nameLabel()->text().toStdString(), "Mia");

    ASSERT_NO_FATAL_FAILURE(selectLaptop());
    auto* laptopDetails = panelContent<BotDetails>();
    ASSERT_TRUE(laptopDetails);
    EXPECT_EQ(laptopDetails->nameLabel()->text().toStdString(), "Mira");
    EXPECT_EQ(json::at(laptopDetails->bot(), "displayName"), Json("Mira"));
    // And they ask the laptop for its routines of the bot.
    EXPECT_TRUE(waitFor([&] { return scenario.laptop->calls(QStringLiteral("routines.list")) >= 1; }));
}

} // namespace
} // namespace vudozor
