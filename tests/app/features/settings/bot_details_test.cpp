/*
 * Drives the bot details widget by clicking its segments, and checks both what the window shows
 * and which requests reached `studio`. Each test goes through open(), which waits for the node's
 * bots, builds the widget and places it; click() then presses a control by its key and lets the
 * resulting work settle. Answers arrive asynchronously, so state that depends on one is awaited
 * with settleUntil before it is asserted. The recorded request counts prove that a tab loads when
 * it is chosen and not before.
 */
#include "app/features/settings/bot_details.h"

#include "app/features/files/library_page.h"
#include "app/shell/feature_services.h"
#include "app/ui/async_pane.h"
#include "app/ui/segment.h"
#include "app/ui/text_label.h"
#include "app/features/settings/switch_mark.h"
#include "tests/app/features/studio_net_fixture.h"
#include "tools/fake_service/desktop_node.h"

#include <QAbstractButton>

namespace vudozor {
namespace {

using test::runTask;

class BotDetailsNetTest : public test::StudioNetFixture {
protected:
    // The bots must be known before the widget is built, or a record would not yet be judged
    // against its node. The check is EXPECT because ASSERT cannot be used in a function that
    // returns a value. A second call overwrites `details`, so a test that opens twice then speaks
    // of the newer widget.
    BotDetails* open(Json bot, std::function<void()> onClose = {}) {
        EXPECT_TRUE(settleUntil([&] { return !client->nodeRegistry().node().bots().empty(); }));
        details = new BotDetails(botDetailsPageServices(*client, client->nodeRegistry().selectedId(), motion()),
                                 std::move(bot), std::move(onClose));
        place(details, QSize(420, 700));
        return details;
    }
    // Reads the studio's list at the moment of the call, so the result includes changes made
    // earlier in the test. A missing bot is recorded as a failure and gives an empty object, which
    // lets the caller run on.
    Json mia() const {
        for (const auto& bot : studio->bots())
            if (bot["botId"] == "mia") return bot;
        ADD_FAILURE() << "no bot mia";
        return Json::object();
    }
    bool shown(const QString& key) const { return window->shown(key); }
    // A missing control ends only this helper, not the test that called it: ASSERT returns from
    // the enclosing function. The settle afterwards lets the work started by the click run before
    // the caller looks at the result.
    void click(const QString& key) {
        auto* button = find<QAbstractButton>(key);
        ASSERT_TRUE(button) << key.toStdString();
        button->click();
        settle();
    }

    BotDetails* details = nullptr;
};

TEST_F(BotDetailsNetTest, TheFilesTabShowsTheLibraryOfThatBotOnlyOnceChosen) {
    open(mia());
    EXPECT_FALSE(details->gone());
    EXPECT_EQ(details->nameLabel()->text(), QStringLiteral("Mia"));
    QStringList labels;
    // The texts are collected by key, so the list compared below proves which text belongs to
    // which key, not where the segments stand on screen.
    for (const char* key : {"details", "memory", "files", "settings"}) {
        auto* cell = find<QAbstractButton>(QStringLiteral("segment-") + QLatin1String(key));
        ASSERT_TRUE(cell) << key;
        labels << cell->text();
    }
    EXPECT_EQ(labels, (QStringList{"Details", "Memory", "Files", "Settings"}));
    EXPECT_EQ(details->tab(), BotDetails::Tab::details);
    // The library asks the node for nothing until its tab is shown.
    EXPECT_FALSE(details->library());
    EXPECT_EQ(studio->calls(QStringLiteral("files.list")), 0);

    click(QStringLiteral("segment-files"));
    EXPECT_EQ(details->tab(), BotDetails::Tab::files);
    ASSERT_TRUE(details->library());
    EXPECT_TRUE(shown(QStringLiteral("bot-details-files")));
    // The library exists as soon as the tab is chosen, but its rows need the answer to files.list;
    // looking for the file before the content view is up would race with that answer.
    ASSERT_TRUE(settleUntil([&] { return details->library()->pane()->view() == AsyncPane::View::content; }));
    EXPECT_EQ(studio->callParams(QStringLiteral("files.list")).back()["botId"], "mia");
    EXPECT_TRUE(find(QStringLiteral("library-file-f-report")));

    // Leaving and coming back keeps the one library.
    LibraryPage* library = details->library();
    click(QStringLiteral("segment-memory"));
    EXPECT_FALSE(shown(QStringLiteral("bot-details-files")));
    click(QStringLiteral("segment-files"));
    EXPECT_EQ(details->library(), library);
    // Still one request after two visits: the second visit neither builds a library nor loads it
    // again.
    EXPECT_EQ(studio->calls(QStringLiteral("files.list")), 1);
}

TEST_F(BotDetailsNetTest, TheMemoryAndSettingsTabsLoadThatBotsOwnOnceChosen) {
    open(mia());
    EXPECT_FALSE(details->memoryView());
    EXPECT_FALSE(details->settingsView());
    EXPECT_EQ(studio->calls(QStringLiteral("memory.get")), 0);
    EXPECT_EQ(studio->calls(QStringLiteral("hermes.settings.get")), 0);

    click(QStringLiteral("segment-memory"));
    ASSERT_TRUE(details->memoryView());
    EXPECT_TRUE(shown(QStringLiteral("bot-memory")));
    // Waits for the request itself, because the view may be up before its request has reached the
    // node.
    ASSERT_TRUE(settleUntil([&] { return studio->calls(QStringLiteral("memory.get")) == 1; }));
    EXPECT_EQ(studio->callParams(QStringLiteral("memory.get")).back()["botId"], "mia");

    click(QStringLiteral("segment-settings"));
    ASSERT_TRUE(details->settingsView());
    EXPECT_TRUE(shown(QStringLiteral("hermes-settings")));
    EXPECT_TRUE(shown(QStringLiteral("advanced-settings")));
    ASSERT_TRUE(settleUntil([&] { return studio->calls(QStringLiteral("hermes.settings.get")) == 1; }));
    EXPECT_EQ(studio->callParams(QStringLiteral("hermes.settings.get")).back()["botId"], "mia");

    // Each tab's view is made once.
    QWidget* memory = details->memoryView();
    click(QStringLiteral("segment-memory"));
    EXPECT_EQ(details->memoryView(), memory);
}

TEST_F(BotDetailsNetTest, ABotThatIsArchivedOrUnknownShowsOnlyThatItIsGone) {
    struct Case {
        const char* name;
        // A function rather than a value, so the bot is read when its case runs; the cases before
        // it have changed that bot on the node.
        std::function<Json()> record;
        // Empty when there is nothing to change: that bot is gone from the start, and the checks
        // before and after a change are skipped.
        std::function<void()> change;
    };
    const std::vector<Case> cases = {
        {"archived by the node", [this] { return mia(); }, [this] { studio->archiveBot(QStringLiteral("mia")); }},
        {"flagged archived", [this] { return mia(); },
         [this] {
             Json bot = mia();
             bot["archived"] = true;
             studio->upsertBot(bot);
         }},
        {"never on the node",
         [] {
             return Json{{"botId", "nobody"}, {"displayName", "Nobody"}};
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Json record = c.record();
        open(record);
        if (c.change) {
            EXPECT_FALSE(details->gone());
            EXPECT_TRUE(shown(QStringLiteral("bot-details-edit")));
            c.change();
        }
        // Serves both kinds of case: a change has to travel from the node first, while an unknown
        // bot meets the condition at once.
        ASSERT_TRUE(settleUntil([&] { return details->gone(); }));
        EXPECT_TRUE(shown(QStringLiteral("bot-details-gone")));
        EXPECT_FALSE(shown(QStringLiteral("bot-details-tabs")));
        EXPECT_FALSE(shown(QStringLiteral("bot-details-edit")));
        if (c.change) {
            // Back on the node, it is followed again.
            Json bot = record;
            bot["archived"] = false;
            bot["displayName"] = "Mia Two";
            studio->upsertBot(bot);
            ASSERT_TRUE(settleUntil([&] { return !details->gone(); }));
            EXPECT_EQ(details->nameLabel()->text(), QStringLiteral("Mia Two"));
            // Gives the next case the bot it expects, live and named Mia. The wait keeps the
            // rename from still being on its way when the next widget opens.
            bot["displayName"] = "Mia";
            studio->upsertBot(bot);
            ASSERT_TRUE(settleUntil([&] { return details->nameLabel()->text() == QStringLiteral("Mia"); }));
        }
    }
}

TEST_F(BotDetailsNetTest, TheCloseControlIsThereOnlyWithAnOperationAndCallsIt) {
    open(mia());
    EXPECT_FALSE(find(QStringLiteral("bot-details-close")));
    int closed = 0;
    // Opened again with an operation this time; the first widget was given an empty one and so has
    // no close control.
    open(mia(), [&] { ++closed; });
    click(QStringLiteral("bot-details-close"));
    EXPECT_EQ(closed, 1);
}

TEST_F(BotDetailsNetTest, TheDesktopControlTileSwitchesTheBotOnItsNode) {
    // Set up before the widget opens, so that the first status read already finds the desktop
    // ready.
    auto* desktop = new fake::DesktopNode(*studio);
    desktop->status()["ready"] = true;
    open(mia());
    click(QStringLiteral("segment-settings"));
    ASSERT_TRUE(settleUntil([&] { return shown(QStringLiteral("bot-desktop-control")); }));
    auto* toggle = find<SwitchMark>(QStringLiteral("bot-desktop-control-switch"));
    ASSERT_TRUE(toggle);
    // The switch is there before it can be used, and QAbstractButton ignores click() while
    // disabled, so the click has to wait for this.
    ASSERT_TRUE(settleUntil([&] { return toggle->isEnabled(); }));
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(find<QLabel>(QStringLiteral("bot-desktop-control-readiness"))->text(), QStringLiteral("Ready"));
    toggle->click();
    ASSERT_TRUE(settleUntil([&] { return toggle->isChecked() && toggle->isEnabled(); }));
    EXPECT_TRUE(desktop->enabled(QStringLiteral("mia")));
    EXPECT_EQ(studio->callParams(QStringLiteral("bots.desktopControl")).back(), (Json{{"botId", "mia"}, {"enabled", true}}));
    // Counted over the whole test, from opening to after the switch, so a missing read and an
    // extra one both fail here.
    EXPECT_EQ(studio->calls(QStringLiteral("desktop.status")), 2);
}

} // namespace
} // namespace vudozor
