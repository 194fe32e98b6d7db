/*
 * Checks SourceModelsController, which loads a source's models, filters them, describes the picked
 * one and runs a connection test that it polls for. The fake relay records each call by method,
 * and the tests answer by index, so they can reverse answers or leave one open. Time moves only
 * through the virtual clock, which makes the polling interval exact. Model picks and tests build
 * on a loaded list, so each such test begins with loaded().
 */
#include "app/features/settings/source_models_controller.h"
#include "tests/app/features/page_service_fakes.h"

#include <gtest/gtest.h>

namespace vudozor {
namespace {

using test::VirtualClock;

// Counts from 0, so names(100) ends with model-99.
Json names(int count, const char* prefix = "model-") {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) list.push_back(std::string(prefix) + std::to_string(i));
    return list;
}

class SourceModelsControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        controller = std::make_unique<SourceModelsController>(relay, QStringLiteral("n1"), clock, QStringLiteral("s1"));
        QObject::connect(controller.get(), &SourceModelsController::bubble, [this](ModelText text) {
            bubbles.push_back(text);
        });
    }
    void TearDown() override {
        // `bubbles` is declared after `controller` and would be destroyed before it, while the
        // connected lambda still writes to it. Resetting here ends that connection first, and the
        // flush then runs what is queued with the controller gone.
        controller.reset();
        VirtualClock::flush();
    }
    // The index counts the calls of one method over the whole test, starting at 0. ASSERT_GT
    // leaves only this helper, so the test itself goes on after a failure here.
    void answer(const QString& method, size_t index, Json result) {
        auto calls = relay.of(method);
        ASSERT_GT(calls.size(), index) << method.toStdString();
        calls[index]->answer.complete(std::move(result));
        VirtualClock::flush();
    }
    // Answers the newest models.options call, so it can be used again for a reload. A describe
    // call that the reload sets off stays open for the test to answer.
    void loaded(Json list, Json extra = Json::object()) {
        test::start(controller->load());
        VirtualClock::flush();
        extra["models"] = std::move(list);
        answer(QStringLiteral("models.options"), relay.of(QStringLiteral("models.options")).size() - 1, extra);
    }

    VirtualClock clock;
    test::FakeRelayCalls relay;
    std::unique_ptr<SourceModelsController> controller;
    std::vector<ModelText> bubbles;
};

TEST_F(SourceModelsControllerTest, CountHeightAndSearch) {
    // A row takes 40 and the total stops at 260: six rows give 240, while 100 rows would give 4000
    // and are cut to 260.
    EXPECT_EQ(SourceModelsController::listHeight(3), 120);
    EXPECT_EQ(SourceModelsController::listHeight(6), 240);
    EXPECT_EQ(SourceModelsController::listHeight(100), 260);
    EXPECT_EQ(SourceModelsController::listHeight(0), 0);

    loaded(names(100), Json{{"warning", "Partial list"}});
    EXPECT_FALSE(controller->loading());
    EXPECT_EQ(controller->notice(), ModelNotice::rawText("Partial list"));
    EXPECT_EQ(json::dump(relay.of(QStringLiteral("models.options"))[0]->params),
              json::dump(Json{{"sourceId", "s1"}, {"refresh", true}}));
    EXPECT_EQ(controller->models().size(), 100);
    EXPECT_EQ(controller->visible().size(), 100u);

    int jumps = 0;
    // Counts the signal, which must come once for one change of the query.
    QObject::connect(controller.get(), &SourceModelsController::queryChanged, [&] { ++jumps; });
    // Capitals against lower-case names, so the match has to ignore case.
    controller->setQuery(QStringLiteral("MODEL-9"));
    // model-9 and model-90 … model-99; the count stays that of all models.
    EXPECT_EQ(controller->visible().size(), 11u);
    EXPECT_EQ(controller->models().size(), 100);
    EXPECT_EQ(jumps, 1);
    controller->setQuery(QString());
    EXPECT_EQ(controller->visible().size(), 100u);
}

TEST_F(SourceModelsControllerTest, AReloadWithoutTheSelectedModelClearsTheSelection) {
    loaded(Json::array({"a", "b"}));
    controller->pick(QStringLiteral("a"));
    VirtualClock::flush();
    answer(QStringLiteral("models.describe"), 0, Json{{"catalogProvider", "acme"}});
    ASSERT_TRUE(controller->description());

    // Still offered: asked again with refresh, and the list's warning gives way to that request.
    loaded(Json::array({"a", "c"}), Json{{"warning", "w"}});
    // The first call came from the pick, the second from the reload itself.
    const auto describes = relay.of(QStringLiteral("models.describe"));
    ASSERT_EQ(describes.size(), 2u);
    EXPECT_EQ(json::dump(describes[1]->params), json::dump(Json{{"sourceId", "s1"}, {"model", "a"}, {"refresh", true}}));
    EXPECT_TRUE(controller->notice().empty());
    // The list has arrived, but loading lasts until the description is answered too.
    EXPECT_TRUE(controller->loading());
    answer(QStringLiteral("models.describe"), 1, Json{{"catalogProvider", "acme"}});
    EXPECT_FALSE(controller->loading());

    // No longer offered: selection and description go, and with them the test button.
    loaded(Json::array({"c"}));
    EXPECT_EQ(controller->selected(), QString());
    EXPECT_FALSE(controller->description());
    // Still two: with nothing selected, a reload asks for no description.
    EXPECT_EQ(relay.of(QStringLiteral("models.describe")).size(), 2u);

    // A failed reload keeps the list and shows its text.
    test::start(controller->load());
    VirtualClock::flush();
    relay.of(QStringLiteral("models.options")).back()->answer.fail(RelayError(QStringLiteral("Gone away")));
    VirtualClock::flush();
    EXPECT_EQ(controller->models().names(), QStringList{QStringLiteral("c")});
    EXPECT_EQ(controller->notice(), ModelNotice::rawText("Gone away"));
    EXPECT_TRUE(controller->refreshEnabled());
}

TEST_F(SourceModelsControllerTest, OnlyTheLatestPicksDescriptionApplies) {
    loaded(Json::array({"a", "b"}));
    controller->pick(QStringLiteral("a"));
    controller->pick(QStringLiteral("b"));
    VirtualClock::flush();
    const auto describes = relay.of(QStringLiteral("models.describe"));
    // The second pick does not hold back the first one's call, so both answers can arrive.
    ASSERT_EQ(describes.size(), 2u);
    EXPECT_EQ(json::dump(describes[0]->params), json::dump(Json{{"sourceId", "s1"}, {"model", "a"}, {"refresh", false}}));
    // Answered in reverse: b comes first, then the outdated answer for a, which must not replace
    // it.
    answer(QStringLiteral("models.describe"), 1, Json{{"catalogProvider", "b-maker"}});
    answer(QStringLiteral("models.describe"), 0, Json{{"catalogProvider", "a-maker"}});
    ASSERT_TRUE(controller->description());
    EXPECT_EQ((*controller->description())["catalogProvider"], "b-maker");

    // A failed description says the catalog is unavailable, only while its model is selected.
    controller->pick(QStringLiteral("a"));
    controller->pick(QStringLiteral("b"));
    VirtualClock::flush();
    // Indexes 2 and 3 follow the two calls answered above. This one belongs to a, while b is
    // selected, so its failure shows nothing.
    relay.of(QStringLiteral("models.describe"))[2]->answer.fail(RelayError(QStringLiteral("x")));
    VirtualClock::flush();
    EXPECT_TRUE(controller->notice().empty());
    relay.of(QStringLiteral("models.describe"))[3]->answer.fail(RelayError(QStringLiteral("x")));
    VirtualClock::flush();
    EXPECT_EQ(controller->notice(), ModelNotice::of(ModelText::catalogUnavailable));
    // The description b had from the earlier pick is gone as well, not kept as a fallback.
    EXPECT_FALSE(controller->description());
}

TEST_F(SourceModelsControllerTest, ATestPollsEverySecondUntilItEnds) {
    loaded(Json::array({"a"}));
    controller->pick(QStringLiteral("a"));
    VirtualClock::flush();
    // apiMode starts empty so that the check after the test can tell that the result filled it in.
    answer(QStringLiteral("models.describe"), 0, Json{{"catalogProvider", "acme"}, {"apiMode", ""}});

    const auto outcome = test::start(controller->test());
    VirtualClock::flush();
    EXPECT_TRUE(controller->testing());
    EXPECT_FALSE(controller->refreshEnabled());
    // Rows do nothing while a test runs.
    controller->pick(QStringLiteral("a"));
    VirtualClock::flush();
    // A pick that went through would have made this 2.
    EXPECT_EQ(relay.of(QStringLiteral("models.describe")).size(), 1u);
    EXPECT_EQ(json::dump(relay.of(QStringLiteral("providers.test"))[0]->params),
              json::dump(Json{{"sourceId", "s1"}, {"model", "a"}}));
    // A running status with an operation id is what starts the polling.
    answer(QStringLiteral("providers.test"), 0, Json{{"status", "running"}, {"operationId", "op1"}});
    // Each round shows that no call goes out after 999 ms and that one does at 1000. Round 0
    // expects 0 calls and then 1, round 1 expects 1 and then 2. The clock stands still while an
    // answer is given, so the second wait starts at the first poll's answer.
    for (int poll = 0; poll < 2; ++poll) {
        clock.advance(999);
        VirtualClock::flush();
        EXPECT_EQ(relay.of(QStringLiteral("operations.get")).size(), size_t(poll));
        clock.advance(1);
        VirtualClock::flush();
        const auto polls = relay.of(QStringLiteral("operations.get"));
        ASSERT_EQ(polls.size(), size_t(poll + 1));
        EXPECT_EQ(json::dump(polls[poll]->params), json::dump(Json{{"operationId", "op1"}}));
        answer(QStringLiteral("operations.get"), poll,
               poll == 0 ? Json{{"status", "running"}, {"operationId", "op1"}}
                         : Json{{"status", "done"},
                                {"results", Json::array({Json{{"botId", ""}, {"native", {{"apiMode", "chat_completions"}}}}})}});
    }
    EXPECT_TRUE(outcome->done);
    EXPECT_FALSE(controller->testing());
    // Taken from the `native` part of the result and written into the description already shown,
    // without another describe call.
    EXPECT_EQ((*controller->description())["apiMode"], "chat_completions");
    EXPECT_EQ(bubbles, std::vector<ModelText>{ModelText::connectionTestPassed});
    EXPECT_TRUE(controller->notice().empty());

    // Another final status shows its detail; a failure its text.
    test::start(controller->test());
    VirtualClock::flush();
    // Final in the first answer, so the test ends without a poll.
    answer(QStringLiteral("providers.test"), 1, Json{{"status", "failed"}, {"detail", "401 from the API"}});
    EXPECT_EQ(controller->notice(), ModelNotice::rawText("401 from the API"));
    test::start(controller->test());
    VirtualClock::flush();
    relay.of(QStringLiteral("providers.test"))[2]->answer.fail(RelayError(QStringLiteral("Relay is disconnected")));
    VirtualClock::flush();
    EXPECT_EQ(controller->notice(), ModelNotice::rawText("Relay is disconnected"));
    // Still the one from the passed test: failures go to the notice, not to a bubble.
    EXPECT_EQ(bubbles.size(), 1u);
}

TEST_F(SourceModelsControllerTest, PollingStopsWhenTheBlockGoes) {
    loaded(Json::array({"a"}));
    controller->pick(QStringLiteral("a"));
    VirtualClock::flush();
    // An empty description is enough for a test to start.
    answer(QStringLiteral("models.describe"), 0, Json::object());
    const auto outcome = test::start(controller->test());
    VirtualClock::flush();
    answer(QStringLiteral("providers.test"), 0, Json{{"status", "running"}, {"operationId", "op1"}});
    // Destroyed while the test waits for its first poll.
    controller.reset();
    // Long enough for five polls, had the wait gone on.
    clock.advance(5000);
    VirtualClock::flush();
    EXPECT_TRUE(relay.of(QStringLiteral("operations.get")).empty());
    // The started test must still finish rather than stay suspended for good.
    EXPECT_TRUE(outcome->done);
}

} // namespace
} // namespace vudozor
