/*
 * Drives the settings pages for model sources, sign-in, model choice and reasoning as a user
 * would, and checks both what they show and what they ask. A test puts a page on the window's
 * root, answers the recorded relay calls by method name, then clicks or types on widgets found by
 * key. A page's request has to be out before it can be answered, so the order of answers follows
 * the order in which the page asks. Animations and poll timers run on the virtual clock, so
 * closing a page or waiting for a poll takes an explicit advance.
 */
#include "app/features/settings/authorization_page.h"
#include "app/features/settings/bot_model_page.h"
#include "app/features/settings/custom_source_page.h"
#include "app/features/settings/model_capabilities.h"
#include "app/features/settings/model_information.h"
#include "app/features/settings/model_list.h"
#include "app/features/settings/model_selection.h"
#include "app/features/settings/reasoning_slider.h"
#include "app/features/settings/source_models.h"
#include "app/features/settings/sources_page.h"
#include "app/platform/url_opener.h"
#include "app/ui/async_pane.h"
#include "app/ui/buttons.h"
#include "app/ui/error_notice.h"
#include "app/ui/menus.h"
#include "app/ui/notice.h"
#include "app/ui/text_field.h"
#include "app/ui/text_label.h"
#include "tests/app/features/settings/settings_page_fixture.h"

#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

namespace vudozor {
namespace {

using test::settleEvents;
using test::VirtualClock;

// The model pages over page fakes, on the root of a navigator window; node "n1" lists the bot
// Mia on source "s1" with model "m1".
class ModelPagesTest : public test::SettingsPageFixture {
protected:
    void SetUp() override {
        SettingsPageFixture::SetUp();
        listMia(Json{{"model", "m1"}});
    }
    // The stretch takes the spare height, so the view sits at the top instead of being pulled to
    // the full 700 pixels.
    void show(QWidget* view) {
        auto* root = new QWidget;
        auto* layout = new QVBoxLayout(root);
        layout->addWidget(view);
        layout->addStretch(1);
        showRoot(root, QSize(900, 700));
    }
    using SettingsPageFixture::click;
    // The using line keeps the inherited overloads visible, which this one would otherwise hide;
    // the tests also click at a point inside a list's viewport.
    void click(const QString& key) { click(find(key)); }
    // Labels are tried before buttons. A key that finds neither gives an empty string, so a
    // comparison with real text fails instead of reading through a null pointer.
    QString text(const QString& key) const {
        if (auto* label = find<QLabel>(key)) return label->text();
        if (auto* button = find<QAbstractButton>(key)) return button->text();
        return QString();
    }
};

TEST_F(ModelPagesTest, ThePickerSearchesAndTheChoiceIsReported) {
    std::vector<std::pair<std::optional<QString>, QString>> reports;
    auto* selection = new ModelSelection(services(), QStringLiteral("s1"), QStringLiteral("m1"), true,
                                         [&](const std::optional<QString>& s, const QString& m) {
                                             reports.emplace_back(s, m);
                                         });
    show(selection);
    // Until the models arrive, the button says so and cannot be pressed, although the model m1 is
    // already known.
    EXPECT_EQ(text(QStringLiteral("model-choice")), QStringLiteral("Loading models…"));
    EXPECT_FALSE(find(QStringLiteral("model-choice"))->isEnabled());
    answer(QStringLiteral("providers.list"),
           Json{{"sources", Json::array({Json{{"sourceId", "s1"}, {"name", "Mine"}, {"ready", true}}})}});
    answer(QStringLiteral("models.options"), Json{{"models", Json::array({"alpha-7b", "beta", "m1"})}});
    EXPECT_EQ(find<MenuSelect>(QStringLiteral("model-source"))->shownText(), QStringLiteral("Mine"));
    EXPECT_EQ(text(QStringLiteral("model-choice")), QStringLiteral("m1"));
    click(QStringLiteral("model-choice"));
    auto* search = find<TextField>(QStringLiteral("model-search"));
    ASSERT_TRUE(search);
    // Typed in capitals to show that the search ignores case: of alpha-7b, beta and m1 only the
    // first remains.
    QTest::keyClicks(search, QStringLiteral("ALPHA"));
    settleEvents();
    auto* options = find<ModelListView>(QStringLiteral("model-options"));
    ASSERT_TRUE(options);
    EXPECT_EQ(options->rows()->rowCount(), 1);
    EXPECT_EQ(options->rows()->data(options->rows()->index(0), ModelListModel::KeyRole).toString(),
              QStringLiteral("model-option-alpha-7b"));
    // Rows are items of one list view, not widgets with keys of their own, so the click goes to
    // the viewport at the centre of the row's rectangle.
    click(options->viewport(), options->rowRect(QStringLiteral("alpha-7b")).center());
    // The picker closes over time on the virtual clock; afterwards the navigator must be back at
    // its root.
    clock.advance(200);
    settleEvents();
    EXPECT_EQ(frame->navigator->depth(), 0);
    ASSERT_FALSE(reports.empty());
    // Loading can report a choice as well, so the last entry is the one the click made.
    EXPECT_EQ(reports.back(), std::make_pair(std::optional<QString>("s1"), QStringLiteral("alpha-7b")));
    EXPECT_EQ(text(QStringLiteral("model-choice")), QStringLiteral("alpha-7b"));
}

TEST_F(ModelPagesTest, SourceModelsBlockListsSearchesAndDescribes) {
    auto* block = new SourceModels(services(), QStringLiteral("s1"));
    show(block);
    answer(QStringLiteral("models.options"), Json{{"models", Json::array({"a", "b", "c"})}});
    EXPECT_EQ(text(QStringLiteral("source-model-count")), QStringLiteral("3 models"));
    // Three rows make 120 pixels, 40 for each; the list is as high as its rows while they are few.
    EXPECT_EQ(block->list()->height(), 120);
    // The test button needs a chosen model, so it does not exist until a row is clicked and its
    // description has arrived.
    EXPECT_FALSE(find(QStringLiteral("source-test")));
    click(block->list()->viewport(), block->list()->rowRect(QStringLiteral("b")).center());
    answer(QStringLiteral("models.describe"), Json{{"catalogProvider", "acme"}, {"parameters", Json::array({"tools"})}});
    ASSERT_TRUE(shown(QStringLiteral("source-test")));
    ASSERT_TRUE(find(QStringLiteral("model-capabilities")));

    // The test's bubble once it passes.
    click(QStringLiteral("source-test"));
    answer(QStringLiteral("providers.test"), Json{{"status", "done"}, {"results", Json::array()}});
    ASSERT_TRUE(currentNotice());
    EXPECT_TRUE(currentNotice()->findChild<QLabel*>() == nullptr ||
                currentNotice()->findChild<QLabel*>()->text() == QStringLiteral("Connection test passed"));
}

TEST_F(ModelPagesTest, ManyModelsScrollInA260PixelList) {
    auto* block = new SourceModels(services(), QStringLiteral("s1"));
    show(block);
    Json list = Json::array();
    // The names run from model-0 to model-99. At 40 pixels a row they would need 4000, far beyond
    // the 260 at which the list stops growing and scrolls.
    for (int i = 0; i < 100; ++i) list.push_back("model-" + std::to_string(i));
    answer(QStringLiteral("models.options"), Json{{"models", list}});
    EXPECT_EQ(block->list()->height(), 260);
    QTest::keyClicks(find<TextField>(QStringLiteral("source-model-search")), QStringLiteral("model-1"));
    settleEvents();
    // The count is that of the source and does not follow the search.
    EXPECT_EQ(text(QStringLiteral("source-model-count")), QStringLiteral("100 models"));
    // The search matches model-1 itself and model-10 to model-19, which makes 11 rows.
    EXPECT_EQ(block->list()->rows()->rowCount(), 11);
}

// The local setup selects its own computer when it finishes, maybe while one of these pages is
// open or one of its calls waits: whatever the page and the pages it opens do afterwards asks the
// computer it was opened on.
TEST_F(ModelPagesTest, AComputerSelectedMeanwhileTakesNoneOfThePagesCalls) {
    // Each case calls this at a point where later requests are still to come, so a page that read
    // the current selection for each call would send them to n2.
    const auto elsewhere = [this] { fakes.nodes.select(QStringLiteral("n2")); };
    // The parent page reloads once the closed page is gone, which needs the advance; the second
    // settle lets that request reach the relay.
    const auto closeTop = [this] {
        frame->navigator->pop();
        settleEvents();
        clock.advance(500);
        settleEvents();
    };
    const Json sources{
        {"sources",
         Json::array(
             {Json{{"sourceId", "s1"}, {"name", "S"}, {"ready", true}},
              Json{{"sourceId", "s9"}, {"kind", "custom"}, {"name", "Mine"}, {"baseUrl", "https://x.test/v1"}}})}};
    struct Case {
        const char* name;
        std::function<void()> run;
        std::vector<const char*> methods;
    };
    // Each case lists the methods in the exact order they must be asked, so a missing, extra or
    // swapped request fails as well as one sent to the wrong computer.
    const Case cases[] = {
        {"the sources list and a custom source it opens",
         [&] {
             show(new SourcesPage(services()));
             answer(QStringLiteral("providers.list"), sources);
             // Only the first providers.list precedes the switch. Opening s9 asks for its models,
             // saving sets the source and asks for the models again, and closing reloads the list.
             elsewhere();
             click(QStringLiteral("sources-custom-0"));
             answer(QStringLiteral("models.options"), Json{{"models", Json::array({"a"})}});
             click(QStringLiteral("custom-source-save"));
             answer(QStringLiteral("providers.set"), Json{{"sourceId", "s9"}});
             closeTop();
         },
         {"providers.list", "models.options", "providers.set", "models.options", "providers.list"}},
        {"a sign-in that polls",
         [&] {
             show(new AuthorizationPage(services(), Json{{"id", "acme"}, {"name", "Acme"}, {"flow", "device_code"}}));
             click(QStringLiteral("authorization-start"));
             // The first authorize call is out but unanswered here. Its answer gives a poll
             // interval of 1 second, so the advance of 1000 sends the second one, and the approval
             // leads to the models.
             elsewhere();
             answer(QStringLiteral("providers.authorize"),
                    Json{{"session_id", "a"}, {"user_code", "XY-12"}, {"status", "pending"}, {"poll_interval", 1}});
             clock.advance(1000);
             settleEvents();
             answer(QStringLiteral("providers.authorize"), Json{{"status", "approved"}});
         },
         {"providers.authorize", "providers.authorize", "models.options"}},
        {"a source's models, a description and a test",
         [&] {
             auto* block = new SourceModels(services(), QStringLiteral("s1"));
             show(block);
             elsewhere();
             answer(QStringLiteral("models.options"), Json{{"models", Json::array({"a", "b"})}});
             click(block->list()->viewport(), block->list()->rowRect(QStringLiteral("b")).center());
             answer(QStringLiteral("models.describe"), Json{{"catalogProvider", "acme"}});
             click(QStringLiteral("source-test"));
             // A test that is still running returns an operation id, and the page follows it with
             // operations.get after a second.
             answer(QStringLiteral("providers.test"), Json{{"status", "running"}, {"operationId", "op"}});
             clock.advance(1000);
             settleEvents();
         },
         {"models.options", "models.describe", "providers.test", "operations.get"}},
        {"the bot's model information and its model page",
         [&] {
             show(new ModelInformation(services(), QStringLiteral("b1")));
             answer(QStringLiteral("models.info"), Json{{"model", "m1"}});
             elsewhere();
             click(QStringLiteral("bot-model-settings"));
             answer(QStringLiteral("providers.list"), sources);
             answer(QStringLiteral("models.options"), Json{{"models", Json::array({"m1"})}});
             click(QStringLiteral("save-bot-model"));
             // An ASSERT in a lambda leaves only the lambda; the comparison of methods after the
             // run still takes place.
             const auto updates = fakes.relay.of(QStringLiteral("bots.update"));
             ASSERT_EQ(updates.size(), 1u);
             updates[0]->answer.complete(Json::object());
             settleEvents();
             // Saving closes the model page by itself, so no pop is needed here; the information
             // below it then loads again, which is the last models.info.
             clock.advance(500);
             settleEvents();
         },
         {"models.info", "providers.list", "models.options", "bots.update", "models.info"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before left n2 selected, and a page takes its computer when it is opened.
        fakes.nodes.select(QStringLiteral("n1"));
        fakes.relay.calls.clear();
        c.run();
        std::vector<QString> methods;
        for (const auto& call : fakes.relay.calls) {
            methods.push_back(call->method);
            EXPECT_EQ(call->nodeId, QStringLiteral("n1")) << call->method.toStdString();
        }
        EXPECT_EQ(methods, std::vector<QString>(c.methods.begin(), c.methods.end()));
        // Drops the window with its pages, so that the next case starts from a new one and old
        // pages add no calls to its list.
        frame.reset();
    }
}

TEST(CapabilityLinesTest, WhatADescriptionShows) {
    // Without a catalog provider the other fields are ignored: API mode and parameters are given
    // here, yet the one line says the model is not in the catalog.
    const CapabilityLines unknown = CapabilityLines::of(Json{{"apiMode", "x"}, {"parameters", {"tools"}}}, false);
    EXPECT_TRUE(unknown.label.isEmpty());
    EXPECT_EQ(unknown.lines, std::vector<QString>{QStringLiteral("Not in catalog")});

    // The lines keep a fixed order whatever the order of the fields. An empty API mode is shown as
    // Automatic, while the provider goes into the label and not into the lines.
    const CapabilityLines full = CapabilityLines::of(
        Json{{"catalogProvider", "acme"},
             {"parameters", {"tools", "top_p"}},
             {"reasoningLevels", {"low", "high"}},
             {"apiMode", ""},
             {"sdk", "kit"},
             {"api", "https://api.acme.test"},
             {"context", 128000}},
        false);
    EXPECT_EQ(full.label, QStringLiteral("Model catalog · acme"));
    EXPECT_EQ(full.lines, (std::vector<QString>{"API: Automatic", "SDK: kit", "https://api.acme.test",
                                                "Supported parameters: tools · top_p", "Reasoning effort: low · high",
                                                "Maximum context: 128000"}));
    // A field that is absent leaves its line out, so one known field gives one line. The flag
    // switches the wording to Chinese but leaves the value as it came.
    const CapabilityLines bare = CapabilityLines::of(Json{{"catalogProvider", "acme"}, {"apiMode", "chat_completions"}}, true);
    EXPECT_EQ(bare.lines, std::vector<QString>{QStringLiteral("接口: chat_completions")});
}

TEST_F(ModelPagesTest, ReasoningControlStates) {
    auto* slider = new ReasoningSlider(services(), QStringLiteral("b1"));
    show(slider);
    // Asked relative to the window, so the result tells whether the control itself is hidden. It
    // stays hidden until the levels are known.
    EXPECT_FALSE(slider->isVisibleTo(frame->window.get()));
    answer(QStringLiteral("models.reasoning.get"), Json{{"levels", {"low"}}, {"effort", "low"}, {"sessionId", "s"}});
    EXPECT_TRUE(slider->isVisibleTo(frame->window.get()));
    EXPECT_EQ(text(QStringLiteral("reasoning-toggle")), QStringLiteral("low"));
    click(QStringLiteral("reasoning-toggle"));
    ASSERT_TRUE(slider->menu());
    QSlider* bar = slider->menu()->slider();
    // The slider's positions are indexes into the levels, so a single level leaves only position
    // 0, and no ticks are drawn.
    EXPECT_EQ(bar->maximum(), 0);
    EXPECT_EQ(bar->tickPosition(), QSlider::NoTicks);
    EXPECT_TRUE(find(QStringLiteral("reasoning-level-low")));
    // Disabling must also close a menu that is already open, or a level could still be picked from
    // it.
    slider->controller().setEnabled(false);
    settleEvents();
    EXPECT_FALSE(slider->menu());
    EXPECT_FALSE(find(QStringLiteral("reasoning-toggle"))->isEnabled());

    slider->controller().reload();
    settleEvents();
    // The reload's request is the newest call, hence the last in the list. Its failure puts the
    // retry button in the toggle's place.
    fakes.relay.calls.back()->answer.fail(RelayError(QStringLiteral("No catalog"), QStringLiteral("not_found")));
    settleEvents();
    EXPECT_TRUE(shown(QStringLiteral("reasoning-retry")));
    EXPECT_FALSE(shown(QStringLiteral("reasoning-toggle")));
}

TEST_F(ModelPagesTest, AuthorizationShowsTheCodeAndAnAddressItWillNotOpen) {
    auto* page = new AuthorizationPage(services(), Json{{"id", "acme"}, {"name", "Acme"}, {"flow", "device_code"}});
    show(page);
    click(QStringLiteral("authorization-start"));
    answer(QStringLiteral("providers.authorize"),
           Json{{"session_id", "a"}, {"user_code", "XY-12"}, {"verification_url", "file:///x"}});
    EXPECT_EQ(text(QStringLiteral("authorization-code")), QStringLiteral("XY-12"));
    EXPECT_EQ(text(QStringLiteral("authorization-address")), QStringLiteral("file:///x"));
    // The address has a file scheme, so it is shown as text but gets no button to open it, and
    // nothing was handed to the link opener.
    EXPECT_FALSE(find(QStringLiteral("authorization-open")));
    EXPECT_TRUE(links.asked.empty());
    // While a sign-in is pending, a second one cannot be started; it can be cancelled.
    EXPECT_FALSE(find(QStringLiteral("authorization-start"))->isEnabled());
    EXPECT_TRUE(shown(QStringLiteral("authorization-cancel")));

    // Approved: the models of the provider's source show.
    click(QStringLiteral("authorization-check"));
    answer(QStringLiteral("providers.authorize"), Json{{"status", "approved"}});
    EXPECT_TRUE(shown(QStringLiteral("authorization-authorized")));
    EXPECT_FALSE(find(QStringLiteral("authorization-code")));
    ASSERT_FALSE(fakes.relay.of(QStringLiteral("models.options")).empty());
    // The source id is made from the provider's id with the prefix oauth:, so acme becomes
    // oauth:acme without the answer naming a source.
    EXPECT_EQ(json::at(fakes.relay.of(QStringLiteral("models.options"))[0]->params, "sourceId"), "oauth:acme");
}

TEST_F(ModelPagesTest, ASignedInProviderOpensAuthorizedWithItsModels) {
    auto* page = new SourcesPage(services());
    show(page);
    // The provider says it is logged in, so its page opens in the authorized state directly, with
    // no start button and no sign-in request to answer first.
    answer(QStringLiteral("providers.list"),
           Json{{"oauth", Json::array({Json{{"id", "orbit"}, {"name", "Orbit"}, {"status", {{"logged_in", true}}},
                                            {"flow", "device_code"}, {"disconnectable", true}}})}});
    click(QStringLiteral("sources-provider-0"));
    ASSERT_TRUE(find(QStringLiteral("authorization-page")));
    EXPECT_TRUE(shown(QStringLiteral("authorization-authorized")));
    EXPECT_TRUE(shown(QStringLiteral("authorization-disconnect")));
    EXPECT_FALSE(find(QStringLiteral("authorization-start")));
}

TEST_F(ModelPagesTest, TheSourcesListAndItsPages) {
    auto* page = new SourcesPage(services());
    show(page);
    // The only entry has the kind oauth, so it does not count as a custom source although it
    // stands in the sources list.
    answer(QStringLiteral("providers.list"), Json{{"sources", Json::array({Json{{"kind", "oauth"}}})}});
    // No providers: the empty panel stands; no custom source: no custom panel.
    EXPECT_TRUE(find(QStringLiteral("sources-providers")));
    EXPECT_FALSE(find(QStringLiteral("sources-customs")));
    click(QStringLiteral("sources-add"));
    ASSERT_TRUE(find(QStringLiteral("custom-source-page")));
    // Counted just before closing, so the check below asks for exactly one more load, however many
    // the page made until then.
    const size_t lists = fakes.relay.of(QStringLiteral("providers.list")).size();
    frame->navigator->pop();
    settleEvents();
    clock.advance(500);
    settleEvents();
    EXPECT_EQ(fakes.relay.of(QStringLiteral("providers.list")).size(), lists + 1);
}

TEST_F(ModelPagesTest, ACustomSourceSavesAndShowsItsModels) {
    auto* page = new CustomSourcePage(services(), std::nullopt);
    show(page);
    // The address is sent without the blanks around it, while the name keeps its own; both are
    // typed with blanks to show the difference.
    QTest::keyClicks(find<TextField>(QStringLiteral("custom-source-url")), QStringLiteral("  https://x.test/v1 "));
    QTest::keyClicks(find<TextField>(QStringLiteral("custom-source-name")), QStringLiteral(" N "));
    QTest::keyClicks(page->keyField(), QStringLiteral("sk-typed-1234"));
    click(QStringLiteral("custom-source-save"));
    // A new source has no id yet, so the params carry none. The text comparison also fixes the
    // order of the keys.
    const auto sets = fakes.relay.of(QStringLiteral("providers.set"));
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(json::dump(sets[0]->params),
              R"({"kind":"custom","name":" N ","baseUrl":"https://x.test/v1","apiMode":"","apiKey":"sk-typed-1234"})");
    // Models can be listed only for a saved source, so the block waits for the answer that brings
    // the id.
    EXPECT_FALSE(find(QStringLiteral("source-models")));
    answer(QStringLiteral("providers.set"), Json{{"sourceId", "s1"}});
    // The typed key does not stay in the field after a save; the dots in the hint show that one is
    // stored.
    EXPECT_TRUE(page->keyField()->text().isEmpty());
    EXPECT_EQ(page->keyField()->hint(), QStringLiteral("••••"));
    EXPECT_TRUE(find(QStringLiteral("source-models")));
}

TEST_F(ModelPagesTest, BotModelPageAndItsInformation) {
    auto* info = new ModelInformation(services(), QStringLiteral("b1"));
    show(info);
    answer(QStringLiteral("models.info"), Json{{"model", "m1"}, {"compression", {{"enabled", true}}}});
    // Built from the same answer as the page to check the texts directly: a number that is missing
    // becomes a dash, never a zero, and compression counts as on only when the answer says so.
    const ModelInformationTexts texts = ModelInformationTexts::of(Json{{"model", "m1"}, {"compression", {{"enabled", true}}}});
    EXPECT_EQ(texts.effectiveContext, QStringLiteral("—"));
    EXPECT_EQ(texts.detectedMaxOutput, QStringLiteral("—"));
    EXPECT_EQ(texts.compressionCount, QStringLiteral("—"));
    EXPECT_TRUE(texts.compressionOn);
    EXPECT_EQ(ModelInformationTexts::of(Json::object()).compressionOn, false);

    click(QStringLiteral("bot-model-settings"));
    auto* page = find<BotModelPage>(QStringLiteral("bot-model-page"));
    ASSERT_TRUE(page);
    answer(QStringLiteral("providers.list"),
           Json{{"sources", Json::array({Json{{"sourceId", "s1"}, {"name", "S"}, {"ready", true}}})}});
    // The bot's model is gone from its source: cleared, and Save waits for a choice.
    answer(QStringLiteral("models.options"), Json{{"models", Json::array({"m2"})}});
    EXPECT_FALSE(find(QStringLiteral("save-bot-model"))->isEnabled());
    // Taken while the model page is still open, so the one extra load can only come from closing
    // it.
    const size_t infos = fakes.relay.of(QStringLiteral("models.info")).size();
    // Closing without saving loads the information again.
    frame->navigator->pop();
    settleEvents();
    clock.advance(500);
    settleEvents();
    EXPECT_EQ(fakes.relay.of(QStringLiteral("models.info")).size(), infos + 1);
}

} // namespace
} // namespace vudozor
