/*
 * Checks how a ModelSelectionController settles on a source and a model and what it reports to its
 * listener. Loading runs in two steps: providers.list gives the sources, then models.options is
 * asked for the one chosen, and a report follows when the second step ends. The tests hold each
 * request in the fake relay and answer it by method and index, so they can delay, fail or reorder
 * answers. Reports are gathered in the fixture, which shows both what was reported and that
 * nothing more was.
 */
#include "app/features/settings/model_selection_controller.h"
#include "tests/app/features/page_service_fakes.h"

#include <gtest/gtest.h>

namespace vudozor {
namespace {

using test::VirtualClock;

// Wraps the entries as a providers.list answer, with no sign-in providers.
Json sources(const std::vector<Json>& list) {
    Json out = Json::array();
    for (const Json& source : list) out.push_back(source);
    return Json{{"oauth", Json::array()}, {"sources", out}};
}
// The ready value is Json and not bool, so that a test can pass something that only looks true,
// such as the string "true".
Json source(const char* id, const char* name, Json ready = true) {
    return Json{{"kind", "custom"}, {"sourceId", id}, {"name", name}, {"ready", ready}};
}
Json models(std::initializer_list<const char*> names) {
    Json list = Json::array();
    for (const char* name : names) list.push_back(name);
    return Json{{"models", list}};
}

class ModelSelectionControllerTest : public ::testing::Test {
protected:
    // The controllers are local to the tests and already gone here; the flush runs what is still
    // queued while the clock and the relay exist.
    void TearDown() override { VirtualClock::flush(); }

    // Nothing is asked yet: the listener is attached before the first load, so no report can be
    // missed.
    std::unique_ptr<ModelSelectionController> make(std::optional<QString> sourceId, QString model) {
        auto controller = std::make_unique<ModelSelectionController>(relay, QStringLiteral("n1"), std::move(sourceId),
                                                                     std::move(model));
        controller->setOnChanged([this](const std::optional<QString>& s, const QString& m) {
            reports.emplace_back(s, m);
        });
        return controller;
    }
    // The flush lets the request reach the fake, where answer() can find it.
    void start(ModelSelectionController& controller) {
        test::start(controller.loadSources());
        VirtualClock::flush();
    }
    // The index counts the calls of this method alone, oldest first. Answered calls stay in the
    // list, so a second request has index 1 even when the first is done.
    void answer(const QString& method, size_t index, Json result) {
        auto calls = relay.of(method);
        ASSERT_GT(calls.size(), index);
        calls[index]->answer.complete(std::move(result));
        VirtualClock::flush();
    }

    VirtualClock clock;
    test::FakeRelayCalls relay;
    std::vector<std::pair<std::optional<QString>, QString>> reports;
};

TEST_F(ModelSelectionControllerTest, TheHostsSourceWhenReadyElseTheFirstReadyOne) {
    struct Case {
        const char* name;
        std::optional<QString> hostSource;
        QString hostModel;
        Json offered;
        QString expectedSource;
        QString expectedModel;
    };
    // A host source that is ready is kept, and its model too if it is still offered. Otherwise the
    // first ready source, a, is taken with no model: in the third case a does offer m1, but the
    // host chose that name on c, so it is not carried over.
    const Case cases[] = {
        {"host source kept, model offered", QStringLiteral("b"), QStringLiteral("m2"), models({"m1", "m2"}), "b", "m2"},
        {"host model no longer offered", QStringLiteral("b"), QStringLiteral("gone"), models({"m1"}), "b", ""},
        {"host source not ready", QStringLiteral("c"), QStringLiteral("m1"), models({"m1"}), "a", ""},
        {"host source unknown", QStringLiteral("zz"), QStringLiteral("m1"), models({"m1"}), "a", ""},
        {"no host source", std::nullopt, QString(), models({"m1"}), "a", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that index 0 means this case's own calls and the report count starts at zero.
        relay.calls.clear();
        reports.clear();
        auto controller = make(c.hostSource, c.hostModel);
        // Loading is true from construction, before any request, so a view never shows an idle
        // empty state first.
        EXPECT_TRUE(controller->loading());
        start(*controller);
        answer(QStringLiteral("providers.list"), 0,
               sources({source("a", "Alpha"), source("b", "Beta"), source("c", "Gamma", "true")}));
        // Only exactly true makes a source selectable.
        ASSERT_EQ(controller->sources().size(), 2u);
        EXPECT_EQ(controller->sources()[1], (ModelSource{"b", "Beta"}));
        const auto options = relay.of(QStringLiteral("models.options"));
        ASSERT_EQ(options.size(), 1u);
        // The params in this order: they are the view-cache key.
        EXPECT_EQ(json::dump(options[0]->params), json::dump(Json{{"sourceId", c.expectedSource.toStdString()}, {"refresh", true}}));
        answer(QStringLiteral("models.options"), 0, c.offered);
        EXPECT_FALSE(controller->loading());
        EXPECT_EQ(controller->sourceId(), c.expectedSource);
        EXPECT_EQ(controller->model(), c.expectedModel);
        // One report for both steps: it waits for the models, because only then is it known
        // whether the host's model stands.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0], std::make_pair(std::optional<QString>(c.expectedSource), c.expectedModel));
        EXPECT_TRUE(controller->notice().empty());
        EXPECT_TRUE(controller->pickEnabled());
    }
}

TEST_F(ModelSelectionControllerTest, EmptyListsAndFailuresSayWhy) {
    // No ready source: nothing is reported and the model stays unpickable.
    auto none = make(std::nullopt, QString());
    start(*none);
    answer(QStringLiteral("providers.list"), 0, sources({source("a", "A", false)}));
    EXPECT_EQ(none->notice(), ModelNotice::of(ModelText::noModelSources));
    EXPECT_FALSE(none->loading());
    EXPECT_FALSE(none->pickEnabled());
    EXPECT_TRUE(reports.empty());
    // With no source to ask about, the second step does not take place.
    EXPECT_TRUE(relay.of(QStringLiteral("models.options")).empty());

    struct Case {
        const char* name;
        Json answer;
        ModelNotice notice;
    };
    // A warning sent with an empty list is shown as it came, in place of the general text. An
    // answer with no list at all is treated like an empty one.
    const Case cases[] = {
        {"warning", Json{{"models", Json::array()}, {"warning", "Sign in again"}}, ModelNotice::rawText("Sign in again")},
        {"no warning", Json{{"models", Json::array()}}, ModelNotice::of(ModelText::noAvailableModels)},
        {"no list", Json::object(), ModelNotice::of(ModelText::noAvailableModels)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        relay.calls.clear();
        reports.clear();
        auto controller = make(QStringLiteral("a"), QStringLiteral("m"));
        start(*controller);
        answer(QStringLiteral("providers.list"), 0, sources({source("a", "A")}));
        answer(QStringLiteral("models.options"), 0, c.answer);
        EXPECT_EQ(controller->notice(), c.notice);
        EXPECT_FALSE(controller->pickEnabled());
        ASSERT_EQ(reports.size(), 1u);
        // The host's model m is not among the offered ones, so the listener is told that none is
        // chosen.
        EXPECT_EQ(reports[0].second, QString());
    }

    // A failed model load reports the source with no model; the refresh button loads again.
    relay.calls.clear();
    reports.clear();
    auto failing = make(QStringLiteral("a"), QStringLiteral("m"));
    start(*failing);
    answer(QStringLiteral("providers.list"), 0, sources({source("a", "A")}));
    relay.of(QStringLiteral("models.options"))[0]->answer.fail(RelayError(QStringLiteral("Node is busy"), "busy"));
    VirtualClock::flush();
    EXPECT_EQ(failing->notice(), ModelNotice::rawText("Node is busy"));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], std::make_pair(std::optional<QString>("a"), QString()));
    EXPECT_TRUE(failing->refreshEnabled());
    failing->refresh();
    VirtualClock::flush();
    // The sources are known here, so the refresh repeats only the second step, which makes this
    // the second models.options call.
    EXPECT_EQ(relay.of(QStringLiteral("models.options")).size(), 2u);

    // A failed source load shows its text and reports nothing; refresh asks for the sources.
    relay.calls.clear();
    reports.clear();
    auto noList = make(std::nullopt, QString());
    start(*noList);
    relay.of(QStringLiteral("providers.list"))[0]->answer.fail(RelayError(QStringLiteral("Offline"), "x"));
    VirtualClock::flush();
    EXPECT_EQ(noList->notice(), ModelNotice::rawText("Offline"));
    EXPECT_TRUE(reports.empty());
    noList->refresh();
    VirtualClock::flush();
    // Here the first step failed, so the refresh has to begin again with the sources.
    EXPECT_EQ(relay.of(QStringLiteral("providers.list")).size(), 2u);
}

TEST_F(ModelSelectionControllerTest, ALateAnswerForASourceLeftBehindIsDropped) {
    auto controller = make(QStringLiteral("a"), QString());
    start(*controller);
    answer(QStringLiteral("providers.list"), 0, sources({source("a", "A"), source("b", "B")}));
    // The first source's models are still out when the user picks the second one.
    controller->chooseSource(QStringLiteral("b"));
    VirtualClock::flush();
    // Changing the source reports at once with no model, without waiting for the new list; the
    // load of the first source had not reported anything.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], std::make_pair(std::optional<QString>("b"), QString()));
    // Index 0 is the request for a, answered after the change to b. Its warning must not show, and
    // loading stays true because b's own request is still out.
    answer(QStringLiteral("models.options"), 0, Json{{"models", Json::array()}, {"warning", "late"}});
    EXPECT_TRUE(controller->loading());
    EXPECT_TRUE(controller->notice().empty());
    EXPECT_EQ(reports.size(), 1u);
    answer(QStringLiteral("models.options"), 1, models({"b1"}));
    EXPECT_EQ(controller->models().names(), QStringList{QStringLiteral("b1")});
    // The second report comes when b's models arrive.
    ASSERT_EQ(reports.size(), 2u);

    controller->chooseModel(QStringLiteral("b1"));
    EXPECT_EQ(reports.back(), std::make_pair(std::optional<QString>("b"), QStringLiteral("b1")));
}

TEST_F(ModelSelectionControllerTest, DisabledItStillLoadsAndReportsButTakesNoChoice) {
    auto controller = make(QStringLiteral("a"), QStringLiteral("m1"));
    // Set before the first load, to show that being disabled blocks the user's choices but not the
    // loading.
    controller->setEnabled(false);
    start(*controller);
    answer(QStringLiteral("providers.list"), 0, sources({source("a", "A"), source("b", "B")}));
    answer(QStringLiteral("models.options"), 0, models({"m2"}));
    ASSERT_EQ(reports.size(), 1u);
    // The host's m1 is not offered, and the listener still has to learn that it was dropped.
    EXPECT_EQ(reports[0], std::make_pair(std::optional<QString>("a"), QString()));
    EXPECT_FALSE(controller->pickEnabled());
    EXPECT_FALSE(controller->refreshEnabled());
    controller->chooseSource(QStringLiteral("b"));
    controller->chooseModel(QStringLiteral("m2"));
    controller->refresh();
    VirtualClock::flush();
    EXPECT_EQ(controller->sourceId(), QStringLiteral("a"));
    EXPECT_EQ(controller->model(), QString());
    EXPECT_EQ(reports.size(), 1u);
    // The two calls are the sources and the models of the first load; the refused choice of b and
    // the refused refresh added none.
    EXPECT_EQ(relay.calls.size(), 2u);
}

TEST(ModelNamesTest, SearchIgnoresCaseAndLooksAnywhere) {
    const ModelNames names(QStringList{"alpha-7b", "Beta-Large", "gamma", "ALPHA-2"});
    struct Case {
        const char* query;
        std::vector<int> expected;
    };
    // The result holds positions in the full list, in its order. For "a-", alpha-7b, Beta-Large
    // and ALPHA-2 match, while gamma has no dash after its a. An empty query keeps all four.
    const Case cases[] = {
        {"", {0, 1, 2, 3}}, {"ALPHA", {0, 3}}, {"large", {1}}, {"a-", {0, 1, 3}}, {"zeta", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(names.matching(QString::fromUtf8(c.query)), c.expected);
    }
}

} // namespace
} // namespace vudozor
