/*
 * Drives the editor page through its widgets while the relay, the session and the node are fakes,
 * so a test decides when a request is answered and with what. The fixture fills the node first,
 * then open() pushes the page and keeps the outcome of that push. Tests type, click or set the
 * controller directly, settle the event queue, and then compare widgets, controller state and
 * recorded relay calls. Animations run on a virtual clock, so a test has to advance it before it
 * can see a transition or a ring move.
 */
#include "app/features/settings/bot_editor.h"
#include "app/ui/alert_dialog.h"
#include "app/ui/buttons.h"
#include "app/ui/error_notice.h"
#include "app/ui/menus.h"
#include "app/ui/navigator.h"
#include "app/ui/shining_text.h"
#include "app/ui/status_parts.h"
#include "app/ui/text_field.h"
#include "tests/app/features/settings/settings_page_fixture.h"

#include <QTest>
#include <gtest/gtest.h>

namespace vudozor {
namespace {

using test::settleEvents;
using test::VirtualClock;

// The editor's page over page fakes, pushed over the root of a navigator window; node "n1" holds
// Mia, Leo and Ada (archived) and Mia's conversation.
class BotEditorTest : public test::SettingsPageFixture {
protected:
    void SetUp() override {
        SettingsPageFixture::SetUp();
        auto bot = [](const char* id, const char* name, bool archived) {
            return Json{{"botId", id}, {"displayName", name}, {"archived", archived},
                        {"avatar", {{"color", "#22C55E"}, {"shape", "bear"}}}};
        };
        // The snapshot has to be on the node before open(), since the group editor takes its
        // candidates from these bots. Ada is there as the archived one that must be left out.
        fakes.node()->snapshot(Json{{"bots", Json::array({bot("b1", "Mia", false), bot("b2", "Leo", false), bot("b3", "Ada", true)})},
                                    {"groups", Json::array()},
                                    {"conversations", Json::array({Json{{"conversationId", "c1"}, {"kind", "dm"}, {"botId", "b1"}}})},
                                    {"latest", Json::array()},
                                    {"headSeq", 1}});
        showRoot(new QWidget, QSize(800, 900));
    }
    // Pushes an editor and returns it after 300 ms of virtual time for the page transition. A
    // second call replaces `editor` and `closed`, while `dones` keeps counting over the whole
    // test.
    BotEditor* open(BotEditorOptions options) {
        BotEditorServices core{fakes.relay, fakes.nodes, fakes.nodes.selectedId(), {}, {}};
        // The picker yields no file, so an import in these tests stays without an archive.
        core.pickFile = [](QString, QString) -> QCoro::Task<std::optional<Json>> { co_return std::nullopt; };
        core.upload = [](EntryHandle, QString, QString) -> QCoro::Task<QString> { co_return QStringLiteral("f"); };
        editor = new BotEditor(BotEditorPageServices{core, services()}, std::move(options), [this] { ++dones; });
        // The push completes when the page is left, so `closed` tells both whether the editor
        // closed and with which result. Settling on both sides of the clock step lets queued work
        // run before time moves and again after the timers have fired.
        closed = test::start(pushPage(frame->navigator->rootPage(), editor));
        settleEvents();
        clock.advance(300);
        settleEvents();
        return editor;
    }
    // A widget that does not exist counts as not enabled. Where the difference matters, a test has
    // to look the widget up first.
    bool enabled(const char* key) const {
        QWidget* view = find(QString::fromLatin1(key));
        return view && view->isEnabled();
    }
    void clickKey(const QString& key) { click(find(key)); }

    // Becomes null by itself when the page is destroyed, which can happen while the fixture still
    // lives.
    QPointer<BotEditor> editor;
    std::shared_ptr<test::Outcome<PageResult>> closed;
    int dones = 0;
};

TEST_F(BotEditorTest, TitlesByMode) {
    struct Case {
        bool group;
        bool existing;
        bool import;
        const char* title;
    };
    const Case cases[] = {
        {false, false, false, "New Bot"},
        {false, true, false, "Edit Bot"},
        {true, false, false, "Group"},
        {true, true, false, "Group"},
        {false, false, true, "Import Hermes profile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        BotEditorOptions options{.group = c.group, .importProfile = c.import};
        // A group's record is keyed by "groupId" and "name", a bot's by "botId" and "displayName".
        // With `existing` left unset the editor is in its create mode.
        if (c.existing) options.existing = c.group ? Json{{"groupId", "g"}, {"name", "G"}} : Json{{"botId", "b1"}, {"displayName", "Mia"}};
        BotEditor* page = open(std::move(options));
        EXPECT_EQ(page->title(), QString::fromLatin1(c.title));
        // Only an existing record can be archived; only bots pick a face.
        EXPECT_EQ(bool(page->findChild<QWidget*>(QStringLiteral("bot-archive"))), c.existing);
        EXPECT_EQ(bool(page->findChild<QWidget*>(QStringLiteral("avatar-color-#E8603C"))), !c.group);
        // The page is popped and given its 300 ms, so the next case starts from the root page and
        // not on top of this editor.
        frame->navigator->pop();
        settleEvents();
        clock.advance(300);
        settleEvents();
    }
}

TEST_F(BotEditorTest, TheNameFillsTheHandleUntilTheHandleIsTyped) {
    open({});
    // The typed name becomes a handle by dropping the outer spaces, the "@" and the "!", lowering
    // the case and joining the words with hyphens: "  @My Cool Bot! " gives "my-cool-bot". Filling
    // it this way does not count as an edit of the handle.
    QTest::keyClicks(find<TextField>(QStringLiteral("bot-name")), QStringLiteral("  @My Cool Bot! "));
    settleEvents();
    EXPECT_EQ(find<TextField>(QStringLiteral("bot-handle"))->text(), QStringLiteral("my-cool-bot"));
    EXPECT_FALSE(editor->controller().handleEdited());
    // The face follows the picks.
    clickKey(QStringLiteral("advanced-settings"));
    EXPECT_TRUE(shown(QStringLiteral("bot-handle")));
    clickKey(QStringLiteral("avatar-color-#5B7CE6"));
    clickKey(QStringLiteral("avatar-shape-ghost"));
    EXPECT_EQ(editor->controller().color(), QStringLiteral("#5B7CE6"));
    EXPECT_EQ(editor->controller().shape(), QStringLiteral("ghost"));
    EXPECT_TRUE(find<QAbstractButton>(QStringLiteral("avatar-shape-ghost"))->isChecked());
    // Tapping the chosen one again keeps it chosen.
    clickKey(QStringLiteral("avatar-shape-ghost"));
    EXPECT_TRUE(find<QAbstractButton>(QStringLiteral("avatar-shape-ghost"))->isChecked());
    auto* handle = find<TextField>(QStringLiteral("bot-handle"));
    // Selecting everything makes the typing replace the derived handle; otherwise the new letters
    // would be added to "my-cool-bot".
    handle->selectAll();
    QTest::keyClicks(handle, QStringLiteral("mine"));
    // One more letter in the name would change a handle that still followed it. That "mine" stays
    // shows the link is cut.
    QTest::keyClicks(find<TextField>(QStringLiteral("bot-name")), QStringLiteral("x"));
    settleEvents();
    EXPECT_EQ(handle->text(), QStringLiteral("mine"));
    EXPECT_TRUE(editor->controller().handleEdited());
    // No source yet: nothing to save.
    EXPECT_FALSE(enabled("bot-save"));
    // A source and a model are what Save was still waiting for. They are set on the controller,
    // without going through a picker.
    editor->controller().setSelection(QStringLiteral("s1"), QStringLiteral("m1"));
    settleEvents();
    EXPECT_TRUE(enabled("bot-save"));
    // The relay fake holds the online state and the session fake announces the change, so the test
    // does both before it looks at the button.
    fakes.relay.isOnline = false;
    fakes.session.onlineChanged().raise();
    settleEvents();
    EXPECT_FALSE(enabled("bot-save")) << "a new bot needs the connection";
}

TEST_F(BotEditorTest, ThePreviewAndTheRingsAnimateUnlessMotionIsReduced) {
    open({});
    // Reads how far a choice's ring has come: 0.0 for one not chosen, 1.0 for the chosen one, and
    // values between while it fades.
    const auto ring = [this](const char* key) { return find<AvatarChoice>(QString::fromLatin1(key))->ring(); };
    const QString firstShape = editor->controller().shape();
    // The key is kept in a named byte array because the lambda takes a plain character pointer,
    // which is valid only as long as the array lives.
    const QByteArray firstShapeKey = ("avatar-shape-" + firstShape).toLatin1();
    EXPECT_EQ(ring(firstShapeKey.constData()), 1.0) << "the first choice stands at once";
    // Reduced motion: the rings change at once.
    // A new bot starts with a random face: the picks below differ from it.
    const QString firstColor = editor->controller().color();
    // Takes the second colour if the bot began with the first, and the first in any other case, so
    // the pick differs from the start whatever the random face was.
    const QString otherColor = BotEditorController::colors().value(firstColor == BotEditorController::colors()[0] ? 1 : 0);
    const QByteArray firstColorKey = ("avatar-color-" + firstColor).toLatin1();
    const QByteArray otherColorKey = ("avatar-color-" + otherColor).toLatin1();
    clickKey(QString::fromLatin1(otherColorKey));
    EXPECT_TRUE(shown(QStringLiteral("avatar-preview")));
    EXPECT_EQ(ring(otherColorKey.constData()), 1.0);
    EXPECT_EQ(ring(firstColorKey.constData()), 0.0);

    // From here on changes take time, so the same kind of click has to be observed halfway and at
    // its end.
    withMotion();
    const QString otherShape = firstShape == QStringLiteral("mochi") ? QStringLiteral("ghost") : QStringLiteral("mochi");
    const QByteArray otherShapeKey = ("avatar-shape-" + otherShape).toLatin1();
    clickKey(QString::fromLatin1(otherShapeKey));
    EXPECT_FALSE(shown(QStringLiteral("avatar-preview"))) << "drawn scaled by its frame while it runs";
    // Halfway through, both rings must be under way at once. The bounds of 0.2 and 0.8 are wide,
    // so the test does not depend on the exact easing curve.
    clock.advance(AvatarChoice::kRingMs / 2);
    settleEvents();
    EXPECT_GT(ring(otherShapeKey.constData()), 0.2);
    EXPECT_LT(ring(otherShapeKey.constData()), 0.8);
    EXPECT_GT(ring(firstShapeKey.constData()), 0.2) << "the old ring fades out";
    EXPECT_LT(ring(firstShapeKey.constData()), 0.8);
    // Half of kRingMs plus these 200 ms is expected to lie past the end of the fade, where the
    // rings must stand at exactly 1.0 and 0.0.
    clock.advance(200);
    settleEvents();
    EXPECT_TRUE(shown(QStringLiteral("avatar-preview")));
    EXPECT_EQ(ring(otherShapeKey.constData()), 1.0);
    EXPECT_EQ(ring(firstShapeKey.constData()), 0.0);
}

TEST_F(BotEditorTest, AGroupPicksItsMembersAndLead) {
    open(BotEditorOptions{.group = true});
    EXPECT_TRUE(find(QStringLiteral("group-member-check-b1")));
    EXPECT_FALSE(find(QStringLiteral("group-member-check-b3"))) << "an archived bot is no candidate";
    EXPECT_FALSE(enabled("bot-save"));
    // Leo is picked before Mia on purpose: the order of the clicks becomes the order of "botIds",
    // and the first one picked becomes the lead without the lead menu being touched.
    clickKey(QStringLiteral("group-member-check-b2"));
    clickKey(QStringLiteral("group-member-check-b1"));
    auto* dots = frame->window->findChild<ChainDots*>();
    ASSERT_TRUE(dots);
    EXPECT_EQ(dots->count(), 2);
    auto* lead = find<MenuSelect>(QStringLiteral("group-lead"));
    EXPECT_EQ(lead->shownText(), QStringLiteral("Leo"));
    EXPECT_TRUE(enabled("bot-save"));
    QTest::keyClicks(find<TextField>(QStringLiteral("bot-name")), QStringLiteral("Pair"));
    clickKey(QStringLiteral("bot-save"));
    ASSERT_EQ(fakes.relay.calls.size(), 1u);
    EXPECT_EQ(json::dump(fakes.relay.calls[0]->params), R"({"name":"Pair","botIds":["b2","b1"],"leadBotId":"b2"})");
    // While it saves the button's label gives way to the shining working text.
    EXPECT_EQ(find<Button>(QStringLiteral("bot-save"))->text(), QString());
    EXPECT_EQ(find<Button>(QStringLiteral("bot-save"))->accessibleName(), QStringLiteral("Creating…"));
    auto* working = find<ShiningText>(QStringLiteral("bot-saving"));
    EXPECT_TRUE(working->isVisible());
    EXPECT_EQ(working->shownText(), QStringLiteral("Creating…"));
    EXPECT_FALSE(enabled("group-member-check-b1"));
    ASSERT_TRUE(find(QStringLiteral("app-page-leading")));
    EXPECT_FALSE(enabled("app-page-leading")) << "the page cannot be left while it saves";
    // The page closes with the "conversation" object taken out of the answer, not with the whole
    // answer.
    answer(QStringLiteral("groups.create"), Json{{"conversation", {{"conversationId", "g9"}}}});
    ASSERT_TRUE(closed->done);
    // The pointer form of any_cast gives null for a value of another type instead of throwing, so
    // the type can be asserted first.
    const Json* result = std::any_cast<Json>(&*closed->value);
    ASSERT_TRUE(result);
    EXPECT_EQ(json::dump(*result), R"({"conversationId":"g9"})");
    EXPECT_EQ(dones, 1);
}

TEST_F(BotEditorTest, AnEditWaitsForTheApprovalSettingAndArchiveAsksFirst) {
    open(BotEditorOptions{.existing = Json{{"botId", "b1"}, {"displayName", "Mia"}, {"sourceId", "s1"}, {"model", "m1"}}});
    EXPECT_FALSE(enabled("approval-mode"));
    EXPECT_FALSE(enabled("bot-save"));
    // Opening an existing bot has already sent this request, so the first recorded call can be
    // failed here. The failure offers the reload button, which sends a second request; answering
    // that one clears the notice and unlocks both the mode and Save.
    fakes.relay.of(QStringLiteral("bots.permissions.get"))[0]->answer.fail(RelayError(QStringLiteral("Node offline")));
    settleEvents();
    EXPECT_TRUE(shown(QStringLiteral("approval-reload")));
    EXPECT_EQ(find<ErrorNotice>(QStringLiteral("bot-editor-error"))->text(), QStringLiteral("Node offline"));
    clickKey(QStringLiteral("approval-reload"));
    answer(QStringLiteral("bots.permissions.get"), Json{{"mode", "off"}});
    EXPECT_FALSE(shown(QStringLiteral("approval-reload")));
    EXPECT_TRUE(enabled("approval-mode"));
    EXPECT_EQ(find<MenuSelect>(QStringLiteral("approval-mode"))->shownText(), QStringLiteral("Allow all"));
    EXPECT_TRUE(find<ErrorNotice>(QStringLiteral("bot-editor-error"))->text().isEmpty());
    EXPECT_TRUE(enabled("bot-save"));

    // Cancel sends nothing; Archive sends the bot's id and closes.
    for (int choice : {0, 1}) {
        clickKey(QStringLiteral("bot-archive"));
        // The newest dialog: an answered one may still be on its way out.
        const auto dialogs = frame->window->findChildren<AlertDialog*>(QStringLiteral("archive-confirm"));
        ASSERT_FALSE(dialogs.isEmpty());
        AlertDialog* dialog = dialogs.last();
        EXPECT_EQ(dialog->spec().title, QStringLiteral("Archive this Bot?"));
        EXPECT_EQ(dialog->spec().text, QStringLiteral("Mia"));
        dialog->finish(choice);
        settleEvents();
        clock.advance(300);
        settleEvents();
        EXPECT_EQ(fakes.relay.of(QStringLiteral("bots.archive")).size(), size_t(choice));
    }
    answer(QStringLiteral("bots.archive"), Json::object());
    ASSERT_TRUE(closed->done);
    // The page did close with a value, but it holds no Json, unlike the result of creating a
    // group.
    EXPECT_FALSE(std::any_cast<Json>(&*closed->value));
}

TEST_F(BotEditorTest, AnImportWithoutAnArchiveSaysSo) {
    open(BotEditorOptions{.importProfile = true});
    EXPECT_EQ(find<Button>(QStringLiteral("profile-archive"))->text(), QStringLiteral("Choose .tar.gz file"));
    editor->controller().setSelection(QStringLiteral("s1"), QStringLiteral("m1"));
    settleEvents();
    // With a source and a model set Save reacts to the click, and the missing archive is reported
    // then. Nothing is sent and the page stays open, so the user can still choose a file.
    clickKey(QStringLiteral("bot-save"));
    EXPECT_EQ(find<ErrorNotice>(QStringLiteral("bot-editor-error"))->text(), QStringLiteral("Choose a Hermes profile archive first"));
    EXPECT_TRUE(fakes.relay.of(QStringLiteral("bots.create")).empty());
    EXPECT_FALSE(closed->done);
}

} // namespace
} // namespace vudozor
