/*
 * Runs the settings page, its dialogs and the memory pages against a fake relay on a virtual
 * clock. A test puts a page into a window, answers the calls that page has made, then clicks and
 * types as a user would and checks the recorded calls, often as exact JSON text. Nothing arrives
 * by itself: a reply comes when the test completes it, and closing animations and polling move on
 * only when the clock is advanced. The order of answers therefore follows the order in which the
 * pages ask.
 */
#include "app/features/settings/hermes_settings.h"
#include "app/features/settings/hermes_settings_list.h"
#include "app/features/settings/memory_editor.h"
#include "app/features/settings/memory_tab.h"
#include "app/features/settings/memory_usage.h"
#include "app/features/settings/refine_page.h"
#include "app/features/settings/setting_dialogs.h"
#include "app/features/settings/setting_row.h"
#include "app/features/settings/shared_user_memory_page.h"
#include "app/features/settings/switch_mark.h"
#include "app/ui/async_pane.h"
#include "app/ui/buttons.h"
#include "app/ui/menus.h"
#include "app/ui/navigator.h"
#include "app/ui/notice.h"
#include "app/ui/text_field.h"
#include "app/ui/text_label.h"
#include "tests/app/features/settings/settings_page_fixture.h"

#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace vudozor {
namespace {

using test::settleEvents;
using test::VirtualClock;
using Kind = HermesSettingsListModel::Kind;

// Builds one field as the computer reports it. The description is made from the key, "About
// toolsets" for instance, so a search can match a field whose key lacks the typed letters.
Json descriptor(const char* key, const char* type, const char* group, const char* category, Json value,
                bool editable = true) {
    return Json{{"key", key},   {"type", type},       {"group", group}, {"category", category},
                {"value", value}, {"editable", editable}, {"description", std::string("About ") + key}};
}

// The profile most tests load: one field of each kind the list draws differently, namely number,
// read-only and editable boolean, select, list, plain string, catalog model and credential. The
// groups used are run, memory, security, tools and model, and tests count on no others being
// there.
Json pageProfile() {
    Json fields = Json::array({
        descriptor("agent.max_turns", "number", "run", "agent", 90),
        descriptor("agent.reasoning_echo", "boolean", "run", "agent", false, false),
        descriptor("memory.memory_enabled", "boolean", "memory", "memory", true),
        descriptor("approvals.mode", "select", "security", "security", "manual"),
        descriptor("toolsets", "list", "tools", "tools", Json::array({"core"})),
        descriptor("model", "string", "model", "general", "m1"),
        descriptor("cron.model", "string", "model", "auxiliary", "m1"),
    });
    // A credential comes without its value: the value is null, and "configured" alone tells that
    // one is stored.
    Json secret = descriptor("auxiliary.vision.api_key", "boolean", "model", "auxiliary", nullptr);
    secret["sensitive"] = true;
    secret["configured"] = true;
    fields.push_back(secret);
    // Index 3 is "approvals.mode", found by position. A field inserted above it in the array would
    // move the options to another field and break the tests that pick "option:1".
    fields[3]["options"] = Json::array({"manual", "smart", "off"});
    return Json{{"fields", fields}, {"categories", Json::array()}};
}

// Adds to the shared fixture the steps these tests repeat: loading a page with the profile,
// reading its list as plain strings, and tapping a row by its key.
class HermesSettingsPageTest : public test::SettingsPageFixture {
protected:
    void SetUp() override {
        SettingsPageFixture::SetUp();
        listMia();
    }
    void show(QWidget* view) { showRoot(view, QSize(900, 760)); }
    // Lets a closing route finish its exit and go.
    void closed() {
        // One virtual second covers the exit animation. Qt does not deliver deferred deletes in
        // ordinary event processing at this level, so they are sent by hand; otherwise a closed
        // dialog would still be found by name.
        clock.advance(1000);
        settleEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Opens the page of one bot, or the settings all bots share when given nullopt, and answers
    // its first read. The two kinds read through different methods, so the page itself is asked
    // which one to answer.
    HermesSettings* loaded(std::optional<QString> botId = QStringLiteral("b1")) {
        auto* page = new HermesSettings(services(), std::move(botId));
        show(page);
        answer(page->controller().shared() ? QStringLiteral("hermes.shared.get") : QStringLiteral("hermes.settings.get"),
               pageProfile());
        return page;
    }
    // Flattens the list to strings in display order: a setting gives its key, and any other item
    // gives its text after "#". An item holds only an index into the controller's fields, so the
    // key is looked up there.
    QStringList rowKeys(HermesSettingsList* list) {
        QStringList out;
        for (const auto& item : list->items()->items())
            out.push_back(item.kind == Kind::row ? list->controller().fields()[size_t(item.field)].key
                                                 : QStringLiteral("#") + item.text);
        return out;
    }
    // The value dialog on screen (a closed one may linger until it is deleted).
    SettingValueDialog* visibleDialog() const {
        // isVisibleTo ignores whether the window itself is on screen and asks only about the
        // widgets between it and the dialog, so a hidden leftover is passed over.
        for (auto* dialog : frame->window->findChildren<SettingValueDialog*>())
            if (dialog->isVisibleTo(frame->window.get())) return dialog;
        return nullptr;
    }
    // Gives an invalid QVariant when the key is not listed, so a comparison with an expected value
    // fails instead of reading a row that does not exist.
    QVariant role(HermesSettingsList* list, const QString& key, int role) {
        const int row = list->items()->rowOf(key);
        return row < 0 ? QVariant() : list->items()->data(list->items()->index(row), role);
    }
    // Clicks a row in the list's viewport. An ASSERT in a helper returns only from the helper, so
    // a missing row is reported here while the calling test runs on.
    void tapRow(HermesSettingsList* list, const QString& key) {
        const QRect rect = list->rowRect(key);
        ASSERT_FALSE(rect.isEmpty()) << key.toStdString();
        list->scrollTo(list->items()->index(list->items()->rowOf(key)));
        settleEvents();
        // The rectangle is asked for again because scrolling may have moved the row since the
        // first check.
        click(list->viewport(), list->rowRect(key).center());
    }

    // The value dialog of "approvals.mode", found through the advanced search.
    SettingValueDialog* openApprovalsDialog(HermesSettings* page) {
        // This click toggles the switch, so the helper expects advanced to be off. It leaves
        // "approvals" in the search field, and a test that searches again clears that first.
        click(page->advancedRow());
        QTest::keyClicks(page->search(), QStringLiteral("approvals"));
        settleEvents();
        tapRow(page->list(), QStringLiteral("approvals.mode"));
        return find<SettingValueDialog>(QStringLiteral("setting-value-dialog"));
    }
};

TEST_F(HermesSettingsPageTest, TheAdvancedSwitchOpensGroupsAndSearch) {
    HermesSettings* page = loaded();
    EXPECT_TRUE(shown(QStringLiteral("advanced-settings")));
    EXPECT_FALSE(shown(QStringLiteral("settings-search")));
    EXPECT_FALSE(shown(QStringLiteral("settings-group-run")));

    click(page->advancedRow());
    EXPECT_TRUE(page->advancedSwitch()->isChecked());
    EXPECT_TRUE(shown(QStringLiteral("settings-search")));
    // These are the five groups that occur in the profile. No field belongs to "voice", so that
    // group gets no row at all.
    for (const char* group : {"model", "tools", "memory", "security", "run"}) {
        SCOPED_TRACE(group);
        auto* row = find<SettingRow>(QStringLiteral("settings-group-") + QLatin1String(group));
        ASSERT_TRUE(row);
        EXPECT_TRUE(row->isVisibleTo(frame->window.get()));
        EXPECT_EQ(row->text(), QStringLiteral("Hermes settings"));
    }
    EXPECT_FALSE(find(QStringLiteral("settings-group-voice")));

    // A query lists the matches of every group by category; the close button brings the groups back.
    QTest::keyClicks(page->search(), QStringLiteral("a"));
    settleEvents();
    EXPECT_TRUE(page->listShown());
    // Fields sit under their category's heading and keep the profile's order there, "cron.model"
    // before the credential. "toolsets" has no "a" in its key yet is listed, so the match covers
    // more than keys. The top-level "model" field is not among the results.
    EXPECT_EQ(rowKeys(page->list()),
              (QStringList{"#Agent", "agent.max_turns", "agent.reasoning_echo", "#Memory", "memory.memory_enabled",
                           "#Security", "approvals.mode", "#Tools", "toolsets", "#Auxiliary models", "cron.model",
                           "auxiliary.vision.api_key"}));
    page->search()->clear();
    QTest::keyClicks(page->search(), QStringLiteral("zzz"));
    settleEvents();
    // A query without matches keeps the list open with a single line of text; it neither empties
    // the list nor returns to the groups.
    EXPECT_EQ(rowKeys(page->list()), (QStringList{"#No matching settings"}));
    click(find(QStringLiteral("settings-search-clear")));
    EXPECT_FALSE(page->listShown());
    EXPECT_TRUE(page->controller().query().isEmpty());

    // Turning advanced off again empties the query and hides the groups.
    QTest::keyClicks(page->search(), QStringLiteral("turns"));
    settleEvents();
    // The switch is on from the click at the start, so this second click turns it off while a
    // query is still active.
    click(page->advancedRow());
    EXPECT_TRUE(page->search()->text().isEmpty());
    EXPECT_FALSE(page->listShown());
    EXPECT_FALSE(shown(QStringLiteral("settings-search")));
}

TEST_F(HermesSettingsPageTest, RowsShowSwitchesLocksAndTheirTexts) {
    // Set before the page is built, so the titles and labels expected below are the Chinese ones.
    fakes.session.chinese = true;
    HermesSettings* page = loaded();
    click(page->advancedRow());
    // Every key checked below contains a dot, so this one query brings all of them into the list
    // together.
    QTest::keyClicks(page->search(), QStringLiteral("."));
    settleEvents();
    HermesSettingsList* list = page->list();
    using M = HermesSettingsListModel;
    // A read-only boolean: a switch that cannot change; a sensitive boolean: a lock and its label.
    EXPECT_EQ(role(list, "agent.reasoning_echo", M::TrailingRole), QStringLiteral("switch-off"));
    EXPECT_EQ(role(list, "agent.reasoning_echo", M::TappableRole), false);
    EXPECT_EQ(role(list, "memory.memory_enabled", M::TrailingRole), QStringLiteral("switch-on"));
    EXPECT_EQ(role(list, "auxiliary.vision.api_key", M::TrailingRole), QStringLiteral("lock"));
    EXPECT_TRUE(role(list, "auxiliary.vision.api_key", M::SubtitleRole).toString().contains(
        QStringLiteral("已配置，凭据由 Hermes 保管")));
    EXPECT_EQ(role(list, "approvals.mode", M::TrailingRole), QStringLiteral("chevron"));
    // The table's title, with the key on a line of its own.
    EXPECT_EQ(role(list, "agent.max_turns", Qt::DisplayRole), QStringLiteral("最大回合步数"));
    EXPECT_EQ(role(list, "agent.max_turns", M::KeyLineRole), QStringLiteral("agent.max_turns"));
    // The current value is the last line of the subtitle, here the 90 from the profile.
    EXPECT_EQ(role(list, "agent.max_turns", M::SubtitleRole).toString().split(QLatin1Char('\n')).last(),
              QStringLiteral("90"));

    // A switch saves at once; a read-only switch does nothing.
    tapRow(list, QStringLiteral("memory.memory_enabled"));
    tapRow(list, QStringLiteral("agent.reasoning_echo"));
    // Two rows were tapped but one call is expected: the editable switch sends the opposite of its
    // value, true becoming false, and the read-only one sends nothing.
    const auto sets = fakes.relay.of(QStringLiteral("hermes.settings.set"));
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(json::dump(sets[0]->params), R"({"botId":"b1","key":"memory.memory_enabled","value":false})");
    // A deferred call may wait for the connection. Ordinary settings are sent this way,
    // credentials are not.
    EXPECT_TRUE(sets[0]->deferred);
    sets[0]->answer.complete(Json::object());
    settleEvents();
    // The first read came from loading the page and the second follows the successful write, so
    // the list shows what the computer now holds.
    EXPECT_EQ(fakes.relay.of(QStringLiteral("hermes.settings.get")).size(), 2u);
    ASSERT_TRUE(currentNotice());
}

TEST_F(HermesSettingsPageTest, TheValueDialogWritesThroughThePage) {
    HermesSettings* page = loaded();
    auto* dialog = openApprovalsDialog(page);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(find<MenuSelect>(QStringLiteral("setting-select"))->shownText(), QStringLiteral("manual"));
    // Options are numbered from zero in the order of the profile: manual, smart, off. "option:1"
    // is therefore "smart", the value expected in the call below.
    dialog->choose(QStringLiteral("option:1"));
    click(find(QStringLiteral("setting-value-save")));
    closed();
    EXPECT_FALSE(shown(QStringLiteral("setting-value-dialog")));
    const auto sets = fakes.relay.of(QStringLiteral("hermes.settings.set"));
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(json::dump(sets[0]->params), R"({"botId":"b1","key":"approvals.mode","value":"smart"})");

    // A list stays open on a format error; Cancel writes nothing.
    page->search()->clear();
    QTest::keyClicks(page->search(), QStringLiteral("toolsets"));
    settleEvents();
    tapRow(page->list(), QStringLiteral("toolsets"));
    dialog = visibleDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->findChild<TextLabel*>(QStringLiteral("setting-value-help"))->text(), QStringLiteral("JSON"));
    // This is valid JSON but an object, so it passes the parser and is refused for its type. Text
    // that does not parse would not reach that case.
    dialog->setText(QStringLiteral("{\"a\":1}"));
    click(dialog->findChild<QWidget*>(QStringLiteral("setting-value-save")));
    auto* error = dialog->findChild<TextLabel*>(QStringLiteral("setting-value-error"));
    EXPECT_EQ(error->text(), QStringLiteral("Expected a JSON array"));
    EXPECT_TRUE(error->isVisibleTo(frame->window.get()));
    click(dialog->findChild<QWidget*>(QStringLiteral("setting-value-cancel")));
    closed();
    EXPECT_FALSE(visibleDialog());
    // Still the one write from the first dialog: neither the refused save nor the cancelled dialog
    // added another.
    EXPECT_EQ(fakes.relay.of(QStringLiteral("hermes.settings.set")).size(), 1u);
}

TEST_F(HermesSettingsPageTest, ACredentialStartsEmptyMaskedAndGoesDirect) {
    auto* page = new HermesSettings(services(), QStringLiteral("b1"));
    show(page);
    Json answer = pageProfile();
    // Unlike the profile's own credential, this one carries a value, so the test shows that the
    // dialog starts empty even when the answer contains the secret.
    answer["fields"].push_back(Json{{"key", "delegation.api_key"},
                                    {"type", "string"},
                                    {"group", "model"},
                                    {"category", "delegation"},
                                    {"editable", true},
                                    {"sensitive", true},
                                    {"configured", true},
                                    {"value", "sk-should-not-show"}});
    // The local variable "answer" hides the fixture's method of the same name, hence the explicit
    // "this".
    this->answer(QStringLiteral("hermes.settings.get"), answer);
    click(page->advancedRow());
    QTest::keyClicks(page->search(), QStringLiteral("delegation.api"));
    settleEvents();
    tapRow(page->list(), QStringLiteral("delegation.api_key"));
    auto* secret = find<TextField>(QStringLiteral("setting-value"));
    ASSERT_TRUE(secret);
    EXPECT_TRUE(secret->text().isEmpty());
    EXPECT_EQ(secret->echoMode(), QLineEdit::Password);
    // With nothing typed there is nothing to save, so an untouched dialog cannot overwrite the
    // stored credential with an empty one.
    EXPECT_FALSE(find(QStringLiteral("setting-value-save"))->isEnabled());
    QTest::keyClicks(secret, QStringLiteral("sk-new"));
    EXPECT_TRUE(find(QStringLiteral("setting-value-save"))->isEnabled());
    click(find(QStringLiteral("setting-value-save")));
    const auto sets = fakes.relay.of(QStringLiteral("hermes.settings.set"));
    ASSERT_EQ(sets.size(), 1u);
    // Not deferred: a credential must never wait in the delivery queue, so a lost connection fails
    // the call at once and the user gets a notice.
    EXPECT_FALSE(sets[0]->deferred);
    sets[0]->answer.fail(RelayError(QStringLiteral("Relay is disconnected"), QStringLiteral("disconnected")));
    settleEvents();
    ASSERT_TRUE(currentNotice());
}

TEST_F(HermesSettingsPageTest, TheSharedOverviewAndTheModelDialog) {
    HermesSettings* shared = loaded(std::nullopt);
    EXPECT_FALSE(shown(QStringLiteral("advanced-settings")));
    EXPECT_TRUE(shown(QStringLiteral("settings-search")));
    // Shared groups only: the pageProfile above has none of them.
    EXPECT_FALSE(find(QStringLiteral("settings-group-run")));
    // Without a bot to assign it to, a catalog model is edited as a value of the shared settings.
    QTest::keyClicks(shared->search(), QStringLiteral("cron"));
    settleEvents();
    tapRow(shared->list(), QStringLiteral("cron.model"));
    ASSERT_TRUE(visibleDialog());
    EXPECT_FALSE(find(QStringLiteral("setting-model-dialog")));
    // The value dialog needs no catalog, so the shared page does not ask for the model sources.
    EXPECT_TRUE(fakes.relay.of(QStringLiteral("providers.list")).empty());
    visibleDialog()->setText(QStringLiteral("m9"));
    visibleDialog()->save();
    closed();
    const auto sets = fakes.relay.of(QStringLiteral("hermes.shared.set"));
    ASSERT_EQ(sets.size(), 1u);
    // Shared settings belong to no bot, so the parameters carry no "botId".
    EXPECT_EQ(json::dump(sets[0]->params), R"({"key":"cron.model","value":"m9"})");
    frame.reset();
    (void)shared;

    HermesSettings* page = loaded();
    click(page->advancedRow());
    QTest::keyClicks(page->search(), QStringLiteral("cron"));
    settleEvents();
    tapRow(page->list(), QStringLiteral("cron.model"));
    // The sources are read twice on this path. The model dialog is there once the first read is
    // answered, and the second read has to be answered before the models are asked for.
    answer(QStringLiteral("providers.list"),
           Json{{"sources", Json::array({Json{{"sourceId", "s1"}, {"provider", "orbit"}, {"ready", true}, {"name", "Orbit"}}})}});
    ASSERT_TRUE(find(QStringLiteral("setting-model-dialog")));
    answer(QStringLiteral("providers.list"),
           Json{{"sources", Json::array({Json{{"sourceId", "s1"}, {"provider", "orbit"}, {"ready", true}, {"name", "Orbit"}}})}});
    answer(QStringLiteral("models.options"), Json{{"models", Json::array({"m1", "m2"})}});
    auto* save = find(QStringLiteral("setting-model-save"));
    ASSERT_TRUE(save);
    // Nothing has been chosen yet, but the field's current value "m1" is among the models offered,
    // so the dialog can save straight away with source "s1" and model "m1".
    EXPECT_TRUE(save->isEnabled());
    click(save);
    const auto assigns = fakes.relay.of(QStringLiteral("models.assign"));
    ASSERT_EQ(assigns.size(), 1u);
    EXPECT_TRUE(assigns[0]->deferred);
    EXPECT_EQ(json::dump(assigns[0]->params), R"({"botId":"b1","key":"cron.model","sourceId":"s1","model":"m1"})");
    // Save stays disabled while the assignment is under way, so a second click cannot send it
    // again.
    EXPECT_FALSE(save->isEnabled());
    assigns[0]->answer.complete(Json{{"saved", true}});
    closed();
    EXPECT_FALSE(find(QStringLiteral("setting-model-dialog")));
    EXPECT_EQ(fakes.relay.of(QStringLiteral("hermes.settings.get")).size(), 2u);
}

// The local setup selects its own computer when it finishes, maybe while a value dialog is open
// or a write waits: the page goes on with the computer it was opened for, in every call it and the
// pages and dialogs it opens make.
TEST_F(HermesSettingsPageTest, AComputerSelectedMeanwhileTakesNoneOfThePagesCalls) {
    HermesSettings* page = loaded();
    auto* dialog = openApprovalsDialog(page);
    ASSERT_TRUE(dialog);
    // The page was opened on "n1"; the selection changes while its dialog is open and before
    // anything is written.
    fakes.nodes.select(QStringLiteral("n2"));
    dialog->choose(QStringLiteral("option:1"));
    click(find(QStringLiteral("setting-value-save")));
    closed();
    const auto sets = fakes.relay.of(QStringLiteral("hermes.settings.set"));
    ASSERT_EQ(sets.size(), 1u);
    sets[0]->answer.complete(Json::object());
    settleEvents();
    // The write reloads the page.
    ASSERT_EQ(fakes.relay.of(QStringLiteral("hermes.settings.get")).size(), 2u);
    answer(QStringLiteral("hermes.settings.get"), pageProfile());

    // The model dialog reads the sources and models of the page's computer and assigns there.
    page->search()->clear();
    QTest::keyClicks(page->search(), QStringLiteral("cron"));
    settleEvents();
    tapRow(page->list(), QStringLiteral("cron.model"));
    const Json sources{
        {"sources",
         Json::array({Json{{"sourceId", "s1"}, {"provider", "orbit"}, {"ready", true}, {"name", "Orbit"}}})}};
    answer(QStringLiteral("providers.list"), sources);
    answer(QStringLiteral("providers.list"), sources);
    answer(QStringLiteral("models.options"), Json{{"models", Json::array({"m1"})}});
    click(find(QStringLiteral("setting-model-save")));
    ASSERT_EQ(fakes.relay.of(QStringLiteral("models.assign")).size(), 1u);
    // Completing the assignment closes the dialog and makes the page read its settings a third
    // time.
    fakes.relay.of(QStringLiteral("models.assign"))[0]->answer.complete(Json::object());
    closed();

    // A group opened now is the same computer's.
    test::start(page->openGroup(QStringLiteral("run")));
    closed();
    // Four reads: the first load, the reload after the value was set, the reload after the model
    // was assigned, and the group page just opened.
    ASSERT_EQ(fakes.relay.of(QStringLiteral("hermes.settings.get")).size(), 4u);

    // Checks the whole record, so a call from any page or dialog that went to the newly selected
    // "n2" fails here, with its method named.
    for (const auto& call : fakes.relay.calls)
        EXPECT_EQ(call->nodeId, QStringLiteral("n1")) << call->method.toStdString();
}

// Qt takes a plain function as message handler, which can capture nothing, so the handler finds
// the test's vector through this pointer. While it is null, messages are dropped.
std::vector<QString>* warnings = nullptr;

void keepWarning(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (warnings && type == QtWarningMsg) warnings->push_back(message);
}

TEST_F(HermesSettingsPageTest, AModelDialogClosedOutsideLeavesThePageWhole) {
    // A guard of the page destroyed twice (a temporary inside a co_await expression) left Qt
    // tracking freed memory: it warned, then the heap broke when the page went.
    std::vector<QString> seen;
    warnings = &seen;
    // The previous handler is kept so that it can be put back. Until then messages go to the
    // collector alone and are not printed.
    const QtMessageHandler previous = qInstallMessageHandler(keepWarning);
    HermesSettings* page = loaded();
    click(page->advancedRow());
    QTest::keyClicks(page->search(), QStringLiteral("cron"));
    settleEvents();
    const Json sources{{"sources", Json::array({Json{{"sourceId", "s1"}, {"provider", "orbit"}, {"ready", true},
                                                     {"name", "Orbit"}}})}};
    tapRow(page->list(), QStringLiteral("cron.model"));
    answer(QStringLiteral("providers.list"), sources);
    answer(QStringLiteral("providers.list"), sources);
    answer(QStringLiteral("models.options"), Json{{"models", Json::array({"m1"})}});
    ASSERT_TRUE(find(QStringLiteral("setting-model-dialog")));
    // A tap outside: the route goes without a result.
    frame->navigator->pop();
    closed();
    EXPECT_FALSE(shown(QStringLiteral("setting-model-dialog")));
    EXPECT_TRUE(fakes.relay.of(QStringLiteral("models.assign")).empty());
    // The page goes too; nothing of the dialog outlives it.
    frame.reset();
    settleEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The handler comes off only after the last deferred deletes have run, so warnings raised
    // while the page is being destroyed are collected too.
    qInstallMessageHandler(previous);
    warnings = nullptr;
    // The words are from Qt's warning about a QObject destroyed while a shared pointer still owns
    // it. Other warnings do not fail the test.
    for (const QString& line : seen) EXPECT_FALSE(line.contains(QStringLiteral("deleted directly"))) << line.toStdString();
}

// MEMORY.md has a limit of 100, so the given length is also its fill in percent. NOTES.md has no
// limit, which is the case without a meter.
Json memoryLengthAnswer(int memoryLength) {
    return Json{{"documents", Json::array({Json{{"name", "MEMORY.md"}, {"content", std::string(size_t(memoryLength), 'm')}, {"limit", 100}},
                                           Json{{"name", "USER.md"}, {"content", "me"}, {"limit", 50}},
                                           Json{{"name", "NOTES.md"}, {"content", "n"}}})},
                {"pending", "1 note waiting"}};
}

TEST_F(HermesSettingsPageTest, TheMemoryTabEditorAndRefinement) {
    auto* tab = new MemoryTab(services(), QStringLiteral("b1"));
    show(tab);
    answer(QStringLiteral("memory.get"), memoryLengthAnswer(89));
    EXPECT_TRUE(shown(QStringLiteral("memory-document-MEMORY.md")));
    EXPECT_TRUE(shown(QStringLiteral("memory-document-NOTES.md")));
    // USER.md is in the answer, but the bot's tab does not list it.
    EXPECT_FALSE(find(QStringLiteral("memory-document-USER.md")));
    EXPECT_TRUE(shown(QStringLiteral("refine-memory")));
    EXPECT_FALSE(find(QStringLiteral("refine-memory-full")));
    EXPECT_EQ(find<TextLabel>(QStringLiteral("memory-pending"))->text(), QStringLiteral("1 note waiting"));
    // Only the document with a limit has a meter.
    EXPECT_EQ(find(QStringLiteral("memory-document-MEMORY.md"))->findChildren<MemoryUsage*>().size(), 1);
    EXPECT_EQ(find(QStringLiteral("memory-document-NOTES.md"))->findChildren<MemoryUsage*>().size(), 0);

    tab->pane()->reload();
    // 89 of 100 did not bring up the "full" hint and 90 does, so the two answers pin the threshold
    // at 90 percent.
    answer(QStringLiteral("memory.get"), memoryLengthAnswer(90));
    EXPECT_TRUE(shown(QStringLiteral("refine-memory-full")));

    // The editor: a live meter, Save writes and closes, the tab reloads.
    click(find(QStringLiteral("memory-document-MEMORY.md")));
    auto* editor = find<MemoryEditor>(QStringLiteral("memory-editor"));
    ASSERT_TRUE(editor);
    editor->text()->setPlainText(QString(150, QLatin1Char('x')));
    EXPECT_EQ(editor->usage()->countText(), QStringLiteral("150 / 100 characters"));
    // The count shows the real 150, while the bar stops at 1.0 instead of running past its end.
    EXPECT_DOUBLE_EQ(editor->usage()->fraction(), 1.0);
    click(find(QStringLiteral("memory-save")));
    auto save = fakes.relay.of(QStringLiteral("memory.save")).at(0);
    // The text is over the limit and is sent whole: the editor neither cuts it nor refuses to
    // save.
    EXPECT_EQ(json::dump(save->params), R"({"botId":"b1","name":"MEMORY.md","content":")" + std::string(150, 'x') + "\"}");
    save->answer.fail(RelayError(QStringLiteral("disk full")));
    settleEvents();
    // A failed save leaves the editor open with its text and the reason, so the same button can
    // try again.
    EXPECT_EQ(editor->error(), QStringLiteral("disk full"));
    click(find(QStringLiteral("memory-save")));
    fakes.relay.of(QStringLiteral("memory.save")).at(1)->answer.complete(Json{{"saved", true}});
    settleEvents();
    clock.advance(1000);
    settleEvents();
    EXPECT_FALSE(find(QStringLiteral("memory-editor")));
    // Three reads: the first load, the explicit reload, and the one after the successful save. The
    // failed save caused none.
    EXPECT_EQ(fakes.relay.of(QStringLiteral("memory.get")).size(), 3u);
}

// The local setup selects its own computer when it finishes, maybe while a memory page is open:
// the bot's memory is read, written and refined on the computer the tab was opened on, and the
// memory the bots share on the one its page was opened on.
TEST_F(HermesSettingsPageTest, MemoryPagesKeepTheirComputer) {
    auto* tab = new MemoryTab(services(), QStringLiteral("b1"));
    show(tab);
    answer(QStringLiteral("memory.get"), memoryLengthAnswer(10));
    // From here on "n2" is selected, but the editor, the refine page and its polling, all opened
    // later from this tab, must keep to "n1".
    fakes.nodes.select(QStringLiteral("n2"));
    click(find(QStringLiteral("memory-document-MEMORY.md")));
    ASSERT_TRUE(find<MemoryEditor>(QStringLiteral("memory-editor")));
    click(find(QStringLiteral("memory-save")));
    answer(QStringLiteral("memory.save"), Json{{"saved", true}});
    closed();
    answer(QStringLiteral("memory.get"), memoryLengthAnswer(10));
    test::start(tab->refine());
    closed();
    click(find(QStringLiteral("refine-start")));
    answer(QStringLiteral("memory.refine"), Json{{"status", "running"}, {"operationId", "op"}});
    // The operation was reported as running, so after two virtual seconds the page asks for its
    // state once.
    clock.advance(2000);
    settleEvents();
    EXPECT_EQ(fakes.relay.of(QStringLiteral("operations.get")).size(), 1u);
    EXPECT_EQ(fakes.relay.of(QStringLiteral("memory.get")).size(), 2u);
    for (const auto& call : fakes.relay.calls)
        EXPECT_EQ(call->nodeId, QStringLiteral("n1")) << call->method.toStdString();
    frame.reset();

    // Clears the record so that the loop at the end sees only the calls of the shared memory page.
    fakes.relay.calls.clear();
    // "n2" is still selected when this page is built, so that is the computer it must keep when
    // "n3" is selected below.
    show(new SharedUserMemoryPage(services()));
    answer(QStringLiteral("memory.user.get"),
           Json{{"shared",
                 Json{{"content", "x"}, {"revision", 4}, {"imports", Json::array()}, {"conflicts", Json::array()}}},
                {"limit", 1375},
                {"connected", true}});
    fakes.nodes.select(QStringLiteral("n3"));
    click(find(QStringLiteral("user-memory-save")));
    ASSERT_EQ(fakes.relay.of(QStringLiteral("memory.user.save")).size(), 1u);
    for (const auto& call : fakes.relay.calls)
        EXPECT_EQ(call->nodeId, QStringLiteral("n2")) << call->method.toStdString();
}

TEST_F(HermesSettingsPageTest, TheRefinePagePollsUntilDone) {
    auto* page = new RefinePage(services(), QStringLiteral("b1"));
    show(page);
    QTest::keyClicks(page->focusField(), QStringLiteral("projects"));
    click(page->refineButton());
    answer(QStringLiteral("memory.refine"), Json{{"status", "running"}, {"operationId", "op"}, {"detail", "reading"}});
    // The button is off while an operation runs, so a second one cannot be started beside it.
    EXPECT_FALSE(page->refineButton()->isEnabled());
    // The line shows the status and, below it, the detail of the latest answer.
    EXPECT_EQ(page->operationLine()->text(), QStringLiteral("running\nreading"));
    clock.advance(2000);
    settleEvents();
    // Any status read here is the answer to a poll, sent two seconds after the first reply. "done"
    // ends the wait: the button comes back and the detail changes to "merged".
    answer(QStringLiteral("operations.get"), Json{{"status", "done"}, {"operationId", "op"}, {"detail", "merged"}});
    EXPECT_TRUE(page->refineButton()->isEnabled());
    EXPECT_EQ(page->operationLine()->text(), QStringLiteral("done\nmerged"));
}

} // namespace
} // namespace vudozor
