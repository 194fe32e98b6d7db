#include "app/features/settings/bot_details.h"

#include "app/features/settings/desktop_control_tile.h"
#include "app/features/settings/model_information.h"
#include "app/features/settings/switch_mark.h"
#include "app/ui/app_page.h"
#include "app/ui/async_pane.h"
#include "app/ui/cat_avatar.h"
#include "app/ui/panels.h"
#include "app/ui/text_label.h"
#include "tests/app/features/page_service_fakes.h"
#include "tests/app/platform/fake_platform.h"
#include "tests/app/ui/ui_test_support.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <gtest/gtest.h>

namespace vudozor {
namespace {

using test::VirtualClock;

// A bot's profile over fakes: node "n1" (selected) holds Mia ("b1"); the pages of other areas are
// stand-ins that record what they were made for, the routine list one that shows the routines.
class BotProfileTest : public test::UiTest {
protected:
    // The window and the pages in it use the fakes and the clock, so it is taken down while the
    // base fixture is still set up.
    void TearDown() override {
        window.reset();
        test::UiTest::TearDown();
    }
    // Returns a new record at each call, so a test can change its own copy. The null context
    // length stands for a bot with no length of its own.
    static Json mia() {
        return Json::parse(R"({"botId":"b1","displayName":"Mia","handle":"mia","role":"Keeps the books",
            "sourceId":"oauth:orbit","model":"orbit-1","modelSettings":{"contextLength":null},
            "avatar":{"shape":"bear","color":"#E8603C"},"archived":false})");
    }
    // Replaces the node's data and then announces it, so it serves both to prepare a page and to
    // update one already open. `host` decides whether the computer counts as a desktop, which the
    // settings tab depends on.
    void snapshot(Json bots, const char* host = "desktop") {
        fakes.node()->snapshot(Json{{"bots", std::move(bots)},
                                    {"groups", Json::array()},
                                    {"conversations", Json::array()},
                                    {"latest", Json::array()},
                                    {"node", Json{{"name", "Studio"}, {"host", host}}},
                                    {"headSeq", 4}});
        fakes.node()->notifySnapshot();
        test::settleEvents();
    }
    // The text is noted when the page is made, so the last entry of `opened` names the page most
    // recently asked for.
    QWidget* standIn(const QString& what) {
        opened.push_back(what);
        auto* page = new AppPage(what);
        page->setObjectName(QStringLiteral("stand-in"));
        return page;
    }
    // The profile's services as the home page makes them: for the computer selected.
    BotDetailsPageServices services(bool withLinks = true) {
        // The id is read once and copied into the factories, so what they make later stays with
        // the computer that was selected here.
        const QString node = fakes.nodes.selectedId();
        BotDetailsPageServices s{
            BotDetailsServices{fakes.nodes, fakes.session, fakes.relay, node}, motion(), {}, {}, {}, {}, {}, {}, {}};
        const ModelPageServices models{fakes.relay, fakes.session, fakes.nodes, clock, motion(), urls, node};
        // `models` is captured by value because the page calls this factory after services() has
        // returned and its locals are gone.
        s.makeSettings = [models](QString botId, HermesExtras extras) -> QWidget* {
            return new HermesSettings(models, std::move(botId), std::nullopt, std::move(extras));
        };
        s.makeModelInformation = [models](QString botId) { return new ModelInformation(models, std::move(botId)); };
        s.makeDesktopControl = [this, node](QString botId, QObject* parent) {
            return new DesktopControlController(DesktopControlServices{fakes.relay, fakes.session, {}, node},
                                                std::move(botId), parent);
        };
        // Without links the link functions stay empty, and the profile is expected to leave out
        // the tiles that would need them.
        if (!withLinks) return s;
        // Each stand-in records "<page>:<computer>/<bot>".
        const auto page = [this](const char* kind) {
            return [this, kind](QString nodeId, QString botId) {
                return standIn(QString::fromLatin1(kind) + QLatin1Char(':') + nodeId + QLatin1Char('/') + botId);
            };
        };
        // This link gets the bot's whole record where the others get its id, so the id is taken
        // out to give the same "screen:n1/b1" form.
        s.links.screen = [page](QString nodeId, Json bot) { return page("screen")(nodeId, json::text(bot["botId"])); };
        s.links.sessions = page("sessions");
        s.links.learning = page("learning");
        s.links.credentials = page("credentials");
        s.links.voice = page("voice");
        // Notes the routines at each making of the list, so the entries of `shownRoutines` show
        // how often it was made and with what. The reload function is kept so that a test can play
        // the part of a routine page that closed.
        s.links.routines = [this](QString, QString botId, Json routines, std::function<void()> reload) -> QWidget* {
            shownRoutines.push_back(routines);
            reloadRoutines = std::move(reload);
            auto* list = new TextLabel(botId + QLatin1Char(':') + QString::number(routines.size()));
            list->setObjectName(QStringLiteral("routine-list"));
            return list;
        };
        return s;
    }
    // The profile as the chat page shows it (pushed over a page) or as the home page's side
    // panel does (the navigator's first page, with a close action).
    BotDetails* open(Json bot, bool embedded, bool withLinks = true) {
        std::function<void()> onClose;
        // The close action is what makes the profile embedded: it is left empty for a pushed page,
        // and BotDetails is told nothing else about its place.
        if (embedded) onClose = [this] { ++closed; };
        auto* details = new BotDetails(services(withLinks), std::move(bot), std::move(onClose));
        if (embedded) {
            window = std::make_unique<test::NavigatorWindow>(motion(), QSize(420, 760), details);
        } else {
            window = std::make_unique<test::NavigatorWindow>(motion(), QSize(420, 760));
            // The widgets are passed as parameters and not captured. A coroutine copies its
            // parameters into its own frame, while captures would belong to the temporary lambda,
            // which is gone by the time the push resumes.
            test::start([](QWidget* context, QWidget* page) -> QCoro::Task<void> {
                co_await pushPage(context, page);
            }(window->navigator->rootPage(), details));
        }
        test::settleEvents();
        return details;
    }
    bool shown(const char* key) const { return window->shown(QString::fromLatin1(key)); }
    void click(const char* key) {
        auto* button = window->find<QAbstractButton>(QString::fromLatin1(key));
        // A fatal assertion leaves only this helper, so after a missing button the test is marked
        // failed but its next lines still run.
        ASSERT_TRUE(button) << key;
        button->click();
        test::settleEvents();
    }
    // The newest request of that method, or null if none was sent. Tests use it to inspect the
    // parameters as well as to answer.
    std::shared_ptr<test::FakeRelayCalls::Call> last(const char* method) {
        const auto calls = fakes.relay.of(QString::fromLatin1(method));
        return calls.empty() ? nullptr : calls.back();
    }

    VirtualClock clock;
    test::PageServiceFakes fakes{clock};
    test::FakeUrlOpener urls;
    // Declared after the fakes and the clock, so by member order too it is destroyed before the
    // things its pages refer to.
    std::unique_ptr<test::NavigatorWindow> window;
    std::vector<QString> opened;
    std::vector<Json> shownRoutines;
    std::function<void()> reloadRoutines;
    int closed = 0;
};

TEST_F(BotProfileTest, TheDetailsTabIsUsableBeforeTheRoutinesComeIn) {
    snapshot(Json::array({mia()}));
    BotDetails* details = open(mia(), false);
    EXPECT_EQ(details->nameLabel()->text(), QStringLiteral("Mia"));
    EXPECT_EQ(details->handleLabel()->text(), QStringLiteral("@mia"));
    EXPECT_EQ(window->find<TextLabel>(QStringLiteral("bot-details-role"))->text(), QStringLiteral("Keeps the books"));
    auto* avatar = window->find<CatAvatar>(QStringLiteral("bot-details-avatar"));
    ASSERT_TRUE(avatar);
    EXPECT_EQ(avatar->sizeHint(), QSize(56, 56));
    EXPECT_EQ(avatar->form(), CatForm::bear);
    // The model block asks for the bot's model at once.
    EXPECT_TRUE(details->findChild<ModelInformation*>());
    ASSERT_TRUE(last("models.info"));
    EXPECT_EQ(json::dump(last("models.info")->params), R"({"botId":"b1"})");

    // "routines.list" has not answered: the list shows none, and the rows work.
    auto routines = last("routines.list");
    ASSERT_TRUE(routines);
    EXPECT_EQ(json::dump(routines->params), R"({"botId":"b1"})");
    // The list is made once with an empty array before any answer, so the tab never has to wait
    // for the routines to be usable.
    ASSERT_EQ(shownRoutines.size(), 1u);
    EXPECT_EQ(shownRoutines.back(), Json::array());
    EXPECT_TRUE(shown("routine-list"));
    for (const auto& [key, page] :
         {std::pair{"bot-sessions", "sessions:n1/b1"}, std::pair{"bot-learning", "learning:n1/b1"}}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(shown(key));
        // Comparing depths shows that the row pushed exactly one page; the pop afterwards brings
        // the profile back for the next row.
        const int depth = window->navigator->depth();
        click(key);
        EXPECT_EQ(opened.back(), QString::fromLatin1(page));
        EXPECT_EQ(window->navigator->depth(), depth + 1);
        window->navigator->pop();
        test::settleEvents();
    }

    routines->answer.complete(Json::parse(R"({"routines":[{"routineId":"r1"},{"routineId":"r2"}]})"));
    test::settleEvents();
    ASSERT_EQ(shownRoutines.size(), 2u);
    EXPECT_EQ(shownRoutines.back().size(), 2u);
    EXPECT_EQ(window->find<TextLabel>(QStringLiteral("routine-list"))->text(), QStringLiteral("b1:2"));
    // A routine page that closed asks again.
    reloadRoutines();
    test::settleEvents();
    EXPECT_EQ(fakes.relay.of(QStringLiteral("routines.list")).size(), 2u);
}

// The Details tab's cards (the role, the model, the folding model and compression group and the
// links) stand the same gap apart, the model block's own cards included; the group folded is
// its header alone, nothing of its four rows or their dividers below it.
TEST_F(BotProfileTest, TheDetailsCardsStandAlikeApartAndTheFoldedGroupIsItsHeader) {
    snapshot(Json::array({mia()}));
    open(mia(), true);
    // Answers the request the model block sent on opening, so that the model's cards have their
    // content before they are measured.
    last("models.info")->answer.complete(Json::parse(R"({"model":"orbit-1","effectiveContext":131072,
        "detectedMaxOutput":8192,"compression":{"enabled":true,"count":3}})"));
    test::settleEvents();
    auto* list = window->find<PageList>(QStringLiteral("bot-details-details"));
    ASSERT_TRUE(list);
    // Climbs from the keyed widget to the nearest Panel around it, starting with the widget
    // itself, since a key may sit on a row inside a card. Gives null if there is no panel up to
    // the window.
    const auto card = [this](const char* key) -> Panel* {
        for (QWidget* view = window->find(QString::fromLatin1(key)); view; view = view->parentWidget())
            if (auto* panel = qobject_cast<Panel*>(view)) return panel;
        return nullptr;
    };
    // Positions are taken within the list's content widget, so that cards with different parents
    // can be compared.
    const auto top = [list](QWidget* view) { return view->mapTo(list->widget(), QPoint(0, 0)).y(); };

    const std::vector<const char*> cards = {"bot-details-role", "bot-model-settings", "model-compression",
                                            "bot-sessions"};
    std::vector<int> gaps;
    for (size_t i = 1; i < cards.size(); ++i) {
        Panel* above = card(cards[i - 1]);
        Panel* below = card(cards[i]);
        ASSERT_TRUE(above && below && above != below) << cards[i];
        // The space between two cards is the lower top minus the upper top minus the upper height:
        // for example, tops at 100 and 152 with a card 40 high leave 12.
        gaps.push_back(top(below) - top(above) - above->height());
    }
    // The links stand apart from the group above them; every other card as far.
    const int gap = gaps.back();
    EXPECT_GT(gap, 0);
    EXPECT_EQ(gaps, std::vector<int>(gaps.size(), gap));

    Panel* group = card("model-compression");
    auto* header = window->find(QStringLiteral("model-compression"));
    const std::vector<const char*> inner = {"edit-context-length", "model-max-output", "model-compression-enabled",
                                            "model-compression-count"};
    // Collects the visible descendants that start at or below the header's bottom edge. It returns
    // class and object names and not a count, so a failure says which widget was left showing.
    const auto shownBelowHeader = [&] {
        std::vector<std::string> below;
        for (QWidget* view : group->findChildren<QWidget*>())
            if (view->isVisibleTo(group) && view->mapTo(group, QPoint(0, 0)).y() >= header->height())
                below.push_back(std::string(view->metaObject()->className()) + ' ' + view->objectName().toStdString());
        return below;
    };
    // The click at the end of each pass toggles the group, so it is seen folded, open and folded
    // again. The last pass catches rows or height left behind by the opening.
    for (const bool unfolded : {false, true, false}) {
        SCOPED_TRACE(unfolded ? "open" : "folded");
        for (const char* key : inner) EXPECT_EQ(shown(key), unfolded) << key;
        if (unfolded) {
            // The four rows under the header, a divider apart.
            int y = header->height();
            // Each row starts one pixel below the end of the one before, which is the divider.
            // With a header 40 high and a first row 50 high, that row starts at 41 and the next at
            // 92; after the fourth row, y must equal the group's height.
            for (const char* key : inner) {
                QWidget* row = window->find(QString::fromLatin1(key));
                EXPECT_EQ(row->mapTo(group, QPoint(0, 0)).y(), y + 1) << key;
                y += 1 + row->height();
            }
            EXPECT_EQ(group->height(), y);
        } else {
            EXPECT_EQ(group->height(), header->height());
            EXPECT_EQ(shownBelowHeader(), std::vector<std::string>());
        }
        // The gap to the links below follows the group as it opens and folds.
        EXPECT_EQ(top(card("bot-sessions")) - top(group) - group->height(), gap);
        click("model-compression");
    }
}

TEST_F(BotProfileTest, EmbeddedItClosesAndHasNoBackArrowPushedItGoesBack) {
    snapshot(Json::array({mia()}));
    for (const bool embedded : {true, false}) {
        SCOPED_TRACE(embedded ? "side panel" : "pushed");
        BotDetails* details = open(mia(), embedded);
        EXPECT_EQ(details->embedded(), embedded);
        EXPECT_EQ(shown("bot-details-close"), embedded);
        auto* leading = details->findChild<QWidget*>(QStringLiteral("app-page-leading"));
        // The arrow may not have been made at all, which counts the same as hidden. Visibility is
        // asked relative to the profile, so what lies above it in the window plays no part.
        EXPECT_EQ(leading && leading->isVisibleTo(details), !embedded);
        EXPECT_TRUE(shown("bot-details-edit"));
        ASSERT_TRUE(shown("bot-details-screen"));
        click("bot-details-screen");
        EXPECT_EQ(opened.back(), QStringLiteral("screen:n1/b1"));
        if (embedded) {
            // The page opened by the click covers the profile, so it is popped before the close
            // button is used. `closed` then counts one call of the close action.
            window->navigator->pop();
            test::settleEvents();
            click("bot-details-close");
            EXPECT_EQ(closed, 1);
        }
    }
}

TEST_F(BotProfileTest, AMissingOrArchivedBotShowsTheArchivedPage) {
    Json archived = mia();
    archived["archived"] = true;
    struct Case {
        const char* name;
        Json bots;
    };
    // The profile is opened with an unarchived record in both cases, so the page can learn that
    // the bot is gone only from the node: once by the archived flag, once by the bot not being in
    // the list.
    const std::vector<Case> cases = {
        {"archived", Json::array({archived})},
        {"missing", Json::array({Json{{"botId", "b2"}, {"displayName", "Other"}}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        snapshot(c.bots);
        BotDetails* details = open(mia(), true);
        EXPECT_TRUE(details->gone());
        EXPECT_EQ(details->title(), QStringLiteral("Archived"));
        EXPECT_TRUE(shown("bot-details-gone"));
        EXPECT_FALSE(shown("bot-details-tabs"));
        EXPECT_FALSE(shown("bot-details-edit"));
        EXPECT_FALSE(shown("bot-details-screen"));
        auto* face = window->find<CatAvatar>(QStringLiteral("bot-details-gone-avatar"));
        ASSERT_TRUE(face);
        // The face is the form of "pim" and not Mia's own bear, drawn larger than in the normal
        // header and faded to a quarter.
        EXPECT_EQ(face->form(), catFormOf(QStringLiteral("pim")));
        EXPECT_EQ(face->sizeHint(), QSize(72, 72));
        auto* faded = qobject_cast<QGraphicsOpacityEffect*>(face->graphicsEffect());
        ASSERT_TRUE(faded);
        EXPECT_DOUBLE_EQ(faded->opacity(), 0.25);
    }
    // Archived while open: the next node update turns the window into the Archived page.
    snapshot(Json::array({mia()}));
    BotDetails* details = open(mia(), true);
    EXPECT_FALSE(details->gone());
    EXPECT_EQ(details->title(), QString());
    // This goes to the page that is already open; the same object has to change its state and
    // title without being made again.
    snapshot(Json::array({archived}));
    EXPECT_TRUE(details->gone());
    EXPECT_EQ(details->title(), QStringLiteral("Archived"));
    // In Chinese.
    fakes.session.chinese = true;
    details = open(mia(), true);
    EXPECT_EQ(details->title(), QStringLiteral("已归档"));
}

TEST_F(BotProfileTest, WithAdvancedOffTheSettingsTabShowsTheDetailsOwnTiles) {
    struct Case {
        const char* host;
        bool links;
        std::vector<const char*> present;
        std::vector<const char*> absent;
    };
    // The cases vary one thing at a time: a server host takes away the desktop control tile, and
    // missing links take away the secrets and voice tiles. The model section stays in all three.
    const std::vector<Case> cases = {
        {"desktop", true, {"bot-desktop-control", "bot-secrets", "bot-voice", "settings-section-model"}, {}},
        {"server", true, {"bot-secrets", "bot-voice", "settings-section-model"}, {"bot-desktop-control", "settings-section-tools"}},
        {"desktop", false, {"bot-desktop-control", "settings-section-model"}, {"bot-secrets", "bot-voice"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + (c.links ? " with links" : " without links"));
        // Forgets the calls of the previous case, so that last() finds this page's requests and
        // the count of desktop control reads below starts from zero.
        fakes.relay.calls.clear();
        snapshot(Json::array({mia()}), c.host);
        BotDetails* details = open(mia(), true, c.links);
        details->setTab(BotDetails::Tab::settings);
        test::settleEvents();
        auto settings = last("hermes.settings.get");
        ASSERT_TRUE(settings);
        // Settings in every group, none of which shows with advanced off.
        settings->answer.complete(Json::parse(R"({"fields":[
            {"key":"model.default","type":"string","group":"model","category":"model","value":"x"},
            {"key":"tools.enabled","type":"boolean","group":"tools","category":"tools","value":true}]})"));
        test::settleEvents();
        ASSERT_TRUE(shown("advanced-settings"));
        auto* settingsView = qobject_cast<HermesSettings*>(details->settingsView());
        ASSERT_TRUE(settingsView && settingsView->advancedSwitch());
        EXPECT_FALSE(settingsView->advancedSwitch()->isChecked());
        for (const char* key : c.present) EXPECT_TRUE(shown(key)) << key;
        for (const char* key : c.absent) EXPECT_FALSE(shown(key)) << key;
        if (c.links) {
            click("bot-secrets");
            EXPECT_EQ(opened.back(), QStringLiteral("credentials:n1/b1"));
            window->navigator->pop();
            test::settleEvents();
            click("bot-voice");
            EXPECT_EQ(opened.back(), QStringLiteral("voice:n1/b1"));
            window->navigator->pop();
            test::settleEvents();
        }
        // The tile was expected only on a desktop host, so its requests are answered there. First
        // comes the bot's own switch, then the state of the computer, and the two together give a
        // checked, usable switch that reads "Ready".
        if (std::string(c.host) == "desktop") {
            auto control = last("bots.desktopControl");
            ASSERT_TRUE(control);
            EXPECT_EQ(json::dump(control->params), R"({"botId":"b1"})");
            control->answer.complete(Json{{"enabled", true}});
            test::settleEvents();
            last("desktop.status")->answer.complete(Json{{"desktopControl", Json{{"installed", true}, {"ready", true}}}});
            test::settleEvents();
            // The advanced switch makes the groups again; the tile keeps what it loaded.
            for (int i = 0; i < 2; ++i) click("advanced-settings");
            EXPECT_EQ(fakes.relay.of(QStringLiteral("bots.desktopControl")).size(), 1u);
            auto* toggle = window->find<SwitchMark>(QStringLiteral("bot-desktop-control-switch"));
            ASSERT_TRUE(toggle);
            EXPECT_TRUE(toggle->isChecked());
            EXPECT_TRUE(toggle->isEnabled());
            EXPECT_EQ(window->find<QLabel>(QStringLiteral("bot-desktop-control-readiness"))->text(), QStringLiteral("Ready"));
        }
    }
}

TEST_F(BotProfileTest, ARenameOrANewModelShowsAtOnce) {
    snapshot(Json::array({mia()}));
    BotDetails* details = open(mia(), true);
    // Opening the page has already asked for the model, so the test compares against this count
    // and not against zero.
    const size_t infos = fakes.relay.of(QStringLiteral("models.info")).size();
    Json renamed = mia();
    renamed["displayName"] = "Mia Two";
    renamed["avatar"]["shape"] = "ghost";
    snapshot(Json::array({renamed}));
    EXPECT_EQ(details->nameLabel()->text(), QStringLiteral("Mia Two"));
    EXPECT_EQ(window->find<CatAvatar>(QStringLiteral("bot-details-avatar"))->form(), CatForm::ghost);
    // Neither the model nor its settings changed: no new read.
    EXPECT_EQ(fakes.relay.of(QStringLiteral("models.info")).size(), infos);
    for (const char* change : {R"({"model":"orbit-2"})", R"({"modelSettings":{"contextLength":8192}})",
                               R"({"sourceId":"custom-1"})"}) {
        SCOPED_TRACE(change);
        // The changes add up over the passes because update() merges into the same record. Each
        // snapshot thus differs from the one before in a single field, and that field alone must
        // cause exactly one more read.
        renamed.update(Json::parse(change));
        const size_t before = fakes.relay.of(QStringLiteral("models.info")).size();
        snapshot(Json::array({renamed}));
        EXPECT_EQ(fakes.relay.of(QStringLiteral("models.info")).size(), before + 1);
    }
}

} // namespace
} // namespace vudozor
