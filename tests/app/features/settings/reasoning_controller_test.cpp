/*
 * Drives the controller behind the reasoning effort slider against a fake relay, with no widgets.
 * A test starts a load or a save, flushes the virtual clock so that the request reaches the relay,
 * then completes or fails the recorded call and flushes again so that the controller takes the
 * result. The fixture records the saving notifications and the failure texts in two vectors, which
 * lets tests check their order and number. Much of what is checked concerns overlap: loads
 * answered out of order, input during a save, and a save that ends after a newer load.
 */
#include "app/features/settings/reasoning_controller.h"
#include "tests/app/features/page_service_fakes.h"

#include <gtest/gtest.h>

namespace vudozor {
namespace {

using test::VirtualClock;

// Effort is a Json and not a string so that a test can pass nullptr, which becomes a JSON null and
// stands for a catalog without a chosen effort.
Json catalog(std::initializer_list<const char*> levels, Json effort, const char* session = "s1") {
    Json list = Json::array();
    for (const char* level : levels) list.push_back(level);
    return Json{{"levels", list}, {"effort", effort}, {"sessionId", session}};
}

class ReasoningControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        controller = std::make_unique<ReasoningController>(relay, QStringLiteral("n1"), QStringLiteral("b1"));
        controller->setRevision(0);
        controller->setOnSaving([this](bool saving) { savings.push_back(saving); });
        // The lambda has no context object, so the connection lasts as long as the controller, and
        // the controller must go before the vector the lambda writes to.
        QObject::connect(controller.get(), &ReasoningController::saveFailed,
                         [this](const QString& text) { failures.push_back(text); });
    }
    // Members are destroyed in reverse order, which would take savings and failures away before
    // the controller whose callbacks use them. Resetting it here turns that order round, and the
    // flush then runs what is still queued while the relay and the clock exist.
    void TearDown() override {
        controller.reset();
        VirtualClock::flush();
    }
    // Index counts the calls of this one method from the oldest, starting at 0. A failed ASSERT
    // leaves just this helper, so the calling test goes on after it.
    void answer(const QString& method, size_t index, Json result) {
        auto calls = relay.of(method);
        ASSERT_GT(calls.size(), index) << method.toStdString();
        calls[index]->answer.complete(std::move(result));
        VirtualClock::flush();
    }
    void loaded(Json answer) {
        controller->reload();
        VirtualClock::flush();
        // The parameter hides the method of the same name, hence this->. The newest load is the
        // one answered; had none been sent, 0 - 1 would wrap to the largest size_t and the size
        // check in the helper would fail.
        this->answer(QStringLiteral("models.reasoning.get"), relay.of(QStringLiteral("models.reasoning.get")).size() - 1,
                     std::move(answer));
    }

    VirtualClock clock;
    test::FakeRelayCalls relay;
    std::unique_ptr<ReasoningController> controller;
    std::vector<bool> savings;
    std::vector<QString> failures;
};

TEST_F(ReasoningControllerTest, WhatTheCatalogShows) {
    EXPECT_TRUE(controller->hidden());
    struct Case {
        const char* name;
        Json answer;
        QStringList levels;
        std::optional<QString> effort;
        int index;
    };
    // The index is the effort's place in the levels, so "high" as the third of three gives 2. An
    // effort that is missing or not in the list puts the slider at 0, while effort() still reports
    // what the catalog said, such as "xhigh".
    const Case cases[] = {
        {"one level", catalog({"high"}, "high"), {"high"}, "high", 0},
        {"effort in the list", catalog({"low", "medium", "high"}, "high"), {"low", "medium", "high"}, "high", 2},
        {"effort outside the list", catalog({"low", "high"}, "xhigh"), {"low", "high"}, "xhigh", 0},
        {"no effort", catalog({"low", "high"}, nullptr), {"low", "high"}, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loaded(c.answer);
        EXPECT_FALSE(controller->hidden());
        EXPECT_EQ(controller->levels(), c.levels);
        EXPECT_EQ(controller->effort(), c.effort);
        EXPECT_EQ(controller->sliderIndex(), c.index);
    }
    // An answer without levels hides the control even though it names an effort and a usable
    // catalog was shown just before.
    loaded(Json{{"effort", "low"}});
    EXPECT_TRUE(controller->hidden());
    EXPECT_EQ(json::dump(relay.of(QStringLiteral("models.reasoning.get"))[0]->params), json::dump(Json{{"botId", "b1"}}));
}

TEST_F(ReasoningControllerTest, TheLatestLoadWinsAndOnlyLastingFailuresShow) {
    controller->reload();
    controller->setRevision(1);
    VirtualClock::flush();
    const auto loads = relay.of(QStringLiteral("models.reasoning.get"));
    ASSERT_EQ(loads.size(), 2u);
    // The second load is answered first and the first one last. The late answer with level "a"
    // must be dropped, or the older request would overwrite the newer one.
    answer(QStringLiteral("models.reasoning.get"), 1, catalog({"low", "high"}, "high"));
    answer(QStringLiteral("models.reasoning.get"), 0, catalog({"a"}, "a"));
    EXPECT_EQ(controller->effort(), QStringLiteral("high"));

    // Out of reach: nothing changes.
    controller->reload();
    VirtualClock::flush();
    relay.calls.back()->answer.fail(RelayError(QStringLiteral("Relay is disconnected"), QStringLiteral("disconnected")));
    VirtualClock::flush();
    EXPECT_EQ(controller->effort(), QStringLiteral("high"));
    EXPECT_FALSE(controller->error());

    // Refused: the catalog goes and the refresh button shows.
    controller->reload();
    VirtualClock::flush();
    relay.calls.back()->answer.fail(RelayError(QStringLiteral("No such bot"), QStringLiteral("not_found")));
    VirtualClock::flush();
    EXPECT_FALSE(controller->catalog());
    EXPECT_EQ(controller->error(), QStringLiteral("No such bot"));
    EXPECT_FALSE(controller->hidden());
    loaded(catalog({"low"}, "low"));
    EXPECT_FALSE(controller->error());
}

TEST_F(ReasoningControllerTest, DraggingFollowsTheThumbAndReleasingSavesOnce) {
    loaded(catalog({"low", "medium", "high", "max"}, "low"));
    controller->toggleMenu();
    ASSERT_TRUE(controller->menuOpen());
    // The final 2.6 has to come out as index 3, "max"; cutting off the fraction would give 2,
    // "high". Dragging changes the shown effort at once but sends no request.
    for (double value : {0.4, 0.6, 1.49, 1.7, 2.2, 2.6}) controller->drag(value);
    EXPECT_EQ(controller->effort(), QStringLiteral("max"));
    EXPECT_TRUE(relay.of(QStringLiteral("models.reasoning.set")).empty());
    controller->release(2.6);
    VirtualClock::flush();
    const auto sets = relay.of(QStringLiteral("models.reasoning.set"));
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(json::dump(sets[0]->params), json::dump(Json{{"botId", "b1"}, {"sessionId", "s1"}, {"effort", "max"}}));
    EXPECT_TRUE(controller->saving());
    EXPECT_TRUE(controller->disabled());
    EXPECT_EQ(savings, std::vector<bool>{true});
    // Nothing else is taken while the save is out.
    controller->choose(QStringLiteral("low"));
    VirtualClock::flush();
    EXPECT_EQ(relay.of(QStringLiteral("models.reasoning.set")).size(), 1u);
    // The answer to a save is itself a catalog and replaces the current one, so the session moves
    // from s1 to s2, and a later save would carry the new id.
    answer(QStringLiteral("models.reasoning.set"), 0, catalog({"low", "medium", "high", "max"}, "max", "s2"));
    EXPECT_EQ(savings, (std::vector<bool>{true, false}));
    EXPECT_FALSE(controller->menuOpen());
    EXPECT_EQ(json::at(*controller->catalog(), "sessionId"), "s2");
}

TEST_F(ReasoningControllerTest, AFailedSaveRestoresTheEffortAndKeepsTheMenu) {
    loaded(catalog({"low", "high"}, "low"));
    controller->toggleMenu();
    controller->drag(1);
    controller->release(1);
    VirtualClock::flush();
    relay.of(QStringLiteral("models.reasoning.set"))[0]->answer.fail(RelayError(QStringLiteral("Session busy")));
    VirtualClock::flush();
    // The drag had already moved the effort to "high", so the controller must go back to the value
    // from before the drag, not to the one last shown.
    EXPECT_EQ(controller->effort(), QStringLiteral("low"));
    EXPECT_EQ(failures, std::vector<QString>{QStringLiteral("Session busy")});
    EXPECT_TRUE(controller->menuOpen());
    EXPECT_EQ(savings, (std::vector<bool>{true, false}));
}

// A save that waits in the delivery queue while the host loads again (a new session, another
// revision) ends after that load: neither its answer nor the effort it remembered replaces what
// the newer load showed. The save itself still ends, and a failure is still told.
TEST_F(ReasoningControllerTest, ASaveThatEndsAfterANewerLoadLeavesWhatThatLoadShowed) {
    struct Case {
        const char* name;
        bool fails;
    };
    const Case cases[] = {{"answered", false}, {"failed", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One controller serves both cases. Clearing the recorded calls makes index 0 mean this
        // case's own save, and clearing the vectors keeps the counts below per case.
        relay.calls.clear();
        failures.clear();
        savings.clear();
        loaded(catalog({"low", "high"}, "low", "s1"));
        controller->choose(QStringLiteral("high"));
        VirtualClock::flush();
        ASSERT_EQ(relay.of(QStringLiteral("models.reasoning.set")).size(), 1u);

        // A command opened a new session meanwhile, and the host loaded again.
        loaded(catalog({"low", "medium", "high"}, "medium", "s2"));
        EXPECT_EQ(controller->effort(), QStringLiteral("medium"));

        const auto save = relay.of(QStringLiteral("models.reasoning.set"))[0];
        if (c.fails) {
            save->answer.fail(RelayError(QStringLiteral("Session busy")));
        } else {
            save->answer.complete(catalog({"low", "high"}, "high", "s1"));
        }
        VirtualClock::flush();
        EXPECT_EQ(controller->effort(), QStringLiteral("medium"));
        EXPECT_EQ(json::at(*controller->catalog(), "sessionId"), "s2");
        EXPECT_EQ(controller->levels(), (QStringList{"low", "medium", "high"}));
        EXPECT_FALSE(controller->saving());
        EXPECT_EQ(savings, (std::vector<bool>{true, false}));
        EXPECT_EQ(failures.size(), c.fails ? 1u : 0u);
    }
}

TEST_F(ReasoningControllerTest, TheHostsSwitchesCloseTheMenuAndLoadAgain) {
    loaded(catalog({"low", "high"}, "low"));
    controller->toggleMenu();
    controller->setEnabled(false);
    EXPECT_FALSE(controller->menuOpen());
    EXPECT_TRUE(controller->disabled());
    // While disabled, the controller itself has to refuse these calls, since no widget stands in
    // front of it here.
    controller->toggleMenu();
    controller->drag(1);
    controller->release(1);
    VirtualClock::flush();
    EXPECT_FALSE(controller->menuOpen());
    EXPECT_TRUE(relay.of(QStringLiteral("models.reasoning.set")).empty());
    // The load at the start of the test is already recorded, so the later counts are taken
    // relative to this one.
    const size_t before = relay.of(QStringLiteral("models.reasoning.get")).size();
    controller->setEnabled(true);
    VirtualClock::flush();
    EXPECT_EQ(relay.of(QStringLiteral("models.reasoning.get")).size(), before + 1);
    controller->setRevision(0);
    // Repeating the current revision asks for nothing. The total of before + 2 is one load for the
    // enabling and one for the new bot.
    controller->setRevision(0);
    controller->setBotId(QStringLiteral("b2"));
    VirtualClock::flush();
    const auto gets = relay.of(QStringLiteral("models.reasoning.get"));
    ASSERT_EQ(gets.size(), before + 2);
    EXPECT_EQ(json::dump(gets.back()->params), json::dump(Json{{"botId", "b2"}}));
}

} // namespace
} // namespace vudozor
