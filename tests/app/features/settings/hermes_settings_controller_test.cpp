/*
 * Tests the controller behind the settings pages, without any widgets. It is given a JSON profile
 * and works out from it which fields to show, how they fall into groups and categories, and which
 * body the page has: a bot's overview, the shared overview or a list. The advanced switch, the
 * search query and the chosen group steer that result. Saving goes through a fake relay, and its
 * outcome arrives as a notice signal and, after a success, a request to reload.
 */
#include "app/features/settings/hermes_settings_controller.h"
#include "tests/app/features/page_service_fakes.h"

#include <gtest/gtest.h>

namespace vudozor {
namespace {

using test::VirtualClock;
using Body = HermesSettingsController::Body;

// Passing null for the group or category leaves the entry out entirely, which is different from
// sending an empty one.
Json settingField(const char* key, const char* group, const char* category, const char* type = "number") {
    Json f{{"key", key}, {"type", type}, {"value", 1}, {"editable", true}};
    if (group) f["group"] = group;
    if (category) f["category"] = category;
    return f;
}

// A small profile: every bot group but "other" explicitly, a field without group or category,
// and fields other pages own.
Json profile() {
    // The category list holds a number on purpose, to show that entries which are not strings are
    // skipped. It also names only two categories, so the rest have to be ordered by the fields.
    return Json{{"fields", Json::array({
                               settingField("agent.max_turns", "run", "agent"),
                               settingField("agent.api_max_retries", "run", "agent"),
                               settingField("terminal.backend", "tools", "terminal", "select"),
                               settingField("memory.memory_enabled", "memory", "memory", "boolean"),
                               settingField("approvals.mode", "security", "security", "select"),
                               settingField("tts.provider", "voice", "tts", "string"),
                               settingField("delegation.model", "model", "delegation", "string"),
                               settingField("model", "model", "general", "string"),
                               settingField("mystery.setting", nullptr, nullptr),
                           })},
                {"categories", Json::array({"security", 7, "agent"})}};
}

class HermesSettingsControllerTest : public ::testing::Test {
protected:
    // Runs out work still waiting on the virtual clock before the fakes are destroyed.
    void TearDown() override { VirtualClock::flush(); }
    // An empty bot id makes a controller for the shared settings. The extras name the groups for
    // which the caller has tiles of its own.
    std::unique_ptr<HermesSettingsController> make(std::optional<QString> botId, std::optional<QString> group = {},
                                                   QStringList extras = {}) {
        auto c = std::make_unique<HermesSettingsController>(fakes.relay, fakes.session, QStringLiteral("n1"),
                                                            std::move(botId), std::move(group), std::move(extras));
        // Notices are turned into text on arrival, in the language set at that moment. All
        // controllers of a test add to the same list and the same reload count, so tests with two
        // of them check running totals.
        QObject::connect(c.get(), &HermesSettingsController::notice,
                         [this](const HermesNotice& n) { notices.push_back(hermesText(n, fakes.session.chinese)); });
        QObject::connect(c.get(), &HermesSettingsController::reloadWanted, [this] { ++reloads; });
        return c;
    }
    // The controller hands out positions in its field list, not fields, so they only mean
    // something for the controller they came from and the data it holds.
    QStringList keysOf(const HermesSettingsController& c, const std::vector<int>& indexes) {
        QStringList out;
        for (int i : indexes) out.push_back(c.fields()[size_t(i)].key);
        return out;
    }

    // Declared before the fakes because they are built from it.
    VirtualClock clock;
    test::PageServiceFakes fakes{clock};
    QStringList notices;
    int reloads = 0;
};

TEST_F(HermesSettingsControllerTest, FieldsOtherPagesOwnNeverShow) {
    struct Case {
        const char* key;
        const char* type;
        bool shown;
    };
    // The type matters as well as the key: "tts.openai.model" is hidden as a string but shown as a
    // number. Likewise the provider of an auxiliary entry is hidden, while its model and timeout
    // are shown.
    const Case cases[] = {
        {"model", "string", false},
        {"model_context_length", "number", false},
        {"auxiliary.vision.provider", "string", false},
        {"auxiliary.vision.base_url", "string", false},
        {"delegation.base_url", "string", false},
        {"delegation.provider", "string", false},
        {"cron.model_provider", "string", false},
        {"moa.presets.default.enabled", "boolean", false},
        {"fallback_providers", "list", false},
        {"delegation.fallback_providers", "list", false},
        {"auxiliary.vision.model", "string", true},
        {"delegation.model", "string", true},
        {"cron.model", "string", true},
        {"tts.openai.model", "string", false},
        {"stt.elevenlabs.model_id", "string", false},
        {"tts.openai.model", "number", true},
        {"cron.provider", "string", true},
        {"auxiliary.vision.timeout", "number", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(HermesSettingsController::isShown(QString::fromLatin1(c.key), QString::fromLatin1(c.type)), c.shown);
    }
    // Only one name may stand between "auxiliary" and "model", so the longer key below is refused.
    EXPECT_TRUE(HermesSettingsController::isCatalogModel(QStringLiteral("auxiliary.compression.model")));
    EXPECT_FALSE(HermesSettingsController::isCatalogModel(QStringLiteral("auxiliary.a.b.model")));
    EXPECT_FALSE(HermesSettingsController::isCatalogModel(QStringLiteral("x_search.model")));
}

TEST_F(HermesSettingsControllerTest, ABotsTopLevelShowsGroupsOnlyWithAdvancedOrExtras) {
    auto c = make(QStringLiteral("b1"), std::nullopt, {QStringLiteral("model"), QStringLiteral("security")});
    c->setData(profile());
    EXPECT_TRUE(c->showsAdvancedSwitch());
    EXPECT_FALSE(c->showsSearch());
    EXPECT_EQ(c->body(), Body::botOverview);
    // Advanced off: only the groups with tiles of the caller.
    auto groups = [&] {
        QStringList out;
        for (const auto& entry : c->overview()) out.push_back(entry.group);
        return out;
    };
    EXPECT_EQ(groups(), (QStringList{"model", "security"}));

    c->setAdvanced(true);
    EXPECT_TRUE(c->showsSearch());
    // The order is the controller's own and not the profile's, where "run" comes first and "model"
    // near the end.
    EXPECT_EQ(groups(), (QStringList{"model", "tools", "memory", "security", "voice", "run", "other"}));
    const auto entries = c->overview();
    // "model" itself is the model page's; only the catalog model is left in its group.
    EXPECT_EQ(keysOf(*c, entries[0].fields), (QStringList{"delegation.model"}));
    // This field has no group, and that puts it under "other".
    EXPECT_EQ(keysOf(*c, entries[6].fields), (QStringList{"mystery.setting"}));
    // The row's line: its categories in category order (the listed ones first).
    EXPECT_EQ(c->groupSubtitle(entries[5].fields), QStringLiteral("Agent"));
    // The listed categories come first, with the number 7 skipped; the others follow in the order
    // their fields appear. A field without a category counts as "null". "general" is absent
    // because its only field, "model", is hidden.
    EXPECT_EQ(c->categoryOrder(),
              (QStringList{"security", "agent", "terminal", "memory", "tts", "delegation", "null"}));

    // A bot without extras and advanced off shows no group at all.
    auto plain = make(QStringLiteral("b1"));
    // The same data as above, so the empty overview comes from the missing extras and not from a
    // lack of fields.
    plain->setData(profile());
    EXPECT_TRUE(plain->overview().empty());
}

TEST_F(HermesSettingsControllerTest, SearchListsMatchesOfAllGroupsByCategory) {
    fakes.session.chinese = true;
    auto c = make(QStringLiteral("b1"));
    c->setData(profile());
    c->setAdvanced(true);
    // Upper case on purpose: the search ignores case, and it is not limited to one group.
    c->setQuery(QStringLiteral("AGENT"));
    EXPECT_EQ(c->body(), Body::list);
    ASSERT_EQ(c->sections().size(), 1u);
    EXPECT_EQ(c->sections()[0].category, QStringLiteral("agent"));
    EXPECT_EQ(keysOf(*c, c->sections()[0].fields), (QStringList{"agent.max_turns", "agent.api_max_retries"}));

    // The Chinese title is searched as well as the key.
    c->setQuery(QStringLiteral("重试"));
    ASSERT_EQ(c->sections().size(), 1u);
    EXPECT_EQ(keysOf(*c, c->sections()[0].fields), (QStringList{"agent.api_max_retries"}));

    // A field without category counts as a match but sits in no section.
    c->setQuery(QStringLiteral("mystery"));
    // The count and the sections can therefore disagree: one match, yet nothing to list. Code that
    // decides whether a search found something has to know which of the two it asks.
    EXPECT_EQ(c->matches(), 1);
    EXPECT_TRUE(c->sections().empty());

    c->setQuery(QStringLiteral("nothing-like-this"));
    EXPECT_EQ(c->matches(), 0);
    EXPECT_EQ(hermesText({HermesText::noMatchingSettings, {}}, true), QStringLiteral("没有匹配的设置"));

    // Turning advanced off (or on) empties the query and brings the overview back.
    c->setAdvanced(false);
    // Without this the old query would still narrow the page after the switch has changed.
    EXPECT_TRUE(c->query().isEmpty());
    EXPECT_EQ(c->body(), Body::botOverview);
}

TEST_F(HermesSettingsControllerTest, GroupPagesAndTheSharedOverview) {
    auto page = make(QStringLiteral("b1"), QStringLiteral("run"));
    page->setData(profile());
    EXPECT_FALSE(page->showsAdvancedSwitch());
    EXPECT_TRUE(page->showsSearch());
    EXPECT_EQ(page->body(), Body::list);
    // A group page lists its fields with advanced left off; the switch matters only on a bot's top
    // level.
    EXPECT_EQ(keysOf(*page, page->visible()), (QStringList{"agent.max_turns", "agent.api_max_retries"}));

    // A group for which the profile has no fields gives zero matches, not an error.
    auto empty = make(QStringLiteral("b1"), QStringLiteral("channels"));
    empty->setData(profile());
    EXPECT_EQ(empty->matches(), 0);

    auto shared = make(std::nullopt);
    // The fields come as network, channels and run, so the expected result below shows both the
    // fixed group order and the dropping of the bot group.
    shared->setData(Json{{"fields", Json::array({settingField("proxy.enabled", "network", "proxy", "boolean"),
                                                 settingField("discord.reactions", "channels", "discord", "boolean"),
                                                 settingField("odd", "run", "agent")})}});
    EXPECT_TRUE(shared->showsSearch());
    EXPECT_EQ(shared->body(), Body::sharedOverview);
    QStringList groups;
    for (const auto& entry : shared->overview()) groups.push_back(entry.group);
    // Shared groups only, in their order; a bot group has no row here.
    EXPECT_EQ(groups, (QStringList{"channels", "network"}));
}

TEST_F(HermesSettingsControllerTest, SavesGoDirectOnlyForCredentials) {
    auto bot = make(QStringLiteral("b1"));
    // Answers are prepared per method name, so this save completes during the flush without the
    // test having to answer the call itself.
    fakes.relay.answers[QStringLiteral("hermes.settings.set")] = {Json::object()};
    test::start(bot->save(QStringLiteral("agent.max_turns"), false, Json(40)));
    VirtualClock::flush();
    ASSERT_EQ(fakes.relay.calls.size(), 1u);
    EXPECT_EQ(json::dump(fakes.relay.calls[0]->params), R"({"botId":"b1","key":"agent.max_turns","value":40})");
    // An ordinary value may be deferred, while the credential saved further down must not be; the
    // second argument of save makes the difference.
    EXPECT_TRUE(fakes.relay.calls[0]->deferred);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(notices, (QStringList{"Saved to Hermes profile"}));

    auto shared = make(std::nullopt);
    fakes.relay.answers[QStringLiteral("hermes.shared.set")] = {Json{{"profiles", 3}}};
    test::start(shared->save(QStringLiteral("proxy.enabled"), false, Json(true)));
    VirtualClock::flush();
    // Shared settings use another method and carry no bot id. The number in the notice is taken
    // from the "profiles" entry of the answer.
    EXPECT_EQ(json::dump(fakes.relay.calls[1]->params), R"({"key":"proxy.enabled","value":true})");
    EXPECT_EQ(notices.back(), QStringLiteral("Applied to 3 Hermes profiles on this computer"));
    fakes.session.chinese = true;
    EXPECT_EQ(hermesText({HermesText::appliedToProfiles, QStringLiteral("3")}, true),
              QStringLiteral("已应用到这台电脑上的 3 个 Hermes profile"));

    // A failure is the notice; nothing reloads.
    fakes.relay.answers.clear();
    test::start(bot->save(QStringLiteral("auxiliary.vision.api_key"), true, Json("sk-new")));
    VirtualClock::flush();
    auto call = fakes.relay.calls.back();
    EXPECT_FALSE(call->deferred);
    call->answer.fail(RelayError(QStringLiteral("Relay is disconnected"), QStringLiteral("disconnected")));
    VirtualClock::flush();
    // The session is set to Chinese by now, yet the error's own message is passed on as it is.
    EXPECT_EQ(notices.back(), QStringLiteral("Relay is disconnected"));
    // One reload from the bot's save and one from the shared save; the failed save adds none.
    EXPECT_EQ(reloads, 2);
}

TEST_F(HermesSettingsControllerTest, ASaveEndingAfterThePageWentSaysNothing) {
    auto bot = make(QStringLiteral("b1"));
    test::start(bot->save(QStringLiteral("agent.max_turns"), false, Json(40)));
    VirtualClock::flush();
    auto call = fakes.relay.calls.back();
    // The controller is destroyed while its call is still open, so the answer below resumes a save
    // whose owner is gone. That save must not touch the controller or emit anything.
    bot.reset();
    call->answer.complete(Json::object());
    VirtualClock::flush();
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_EQ(reloads, 0);
}

} // namespace
} // namespace vudozor
