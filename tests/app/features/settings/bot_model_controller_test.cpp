/*
 * Checks the controller behind a bot's model page without any widgets: what it takes from the
 * bot's record, which input it refuses, and how a save runs. A save is a coroutine that a test
 * starts and then moves on by flushing the virtual clock. Refused input ends it at once with
 * false, while accepted input sends "bots.update" and leaves it pending until the fake relay
 * completes or fails that call.
 */
#include "app/features/settings/bot_model_controller.h"
#include "tests/app/features/page_service_fakes.h"

#include <gtest/gtest.h>

namespace vudozor {
namespace {

using test::VirtualClock;

class BotModelControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Mia has a source, a model and a context length; Leo has none of them, which makes him
        // the case for empty fields and a disabled Save.
        fakes.node()->snapshot(Json{
            {"bots", Json::array({Json{{"botId", "b1"},
                                       {"displayName", "Mia"},
                                       {"sourceId", "s1"},
                                       {"model", "m1"},
                                       {"modelSettings", {{"contextLength", 32000}}},
                                       {"archived", false}},
                                  Json{{"botId", "b2"}, {"displayName", "Leo"}, {"archived", false}}})},
            {"groups", Json::array()},
            {"conversations", Json::array()},
            {"latest", Json::array()},
            {"headSeq", 1}});
    }
    // Runs what is still queued while the clock and the fakes exist, since the fixture's members
    // are destroyed after TearDown.
    void TearDown() override { VirtualClock::flush(); }
    std::unique_ptr<BotModelController> make(const char* botId) {
        return std::make_unique<BotModelController>(fakes.relay, QStringLiteral("n1"), *fakes.node(),
                                                    QString::fromLatin1(botId));
    }

    // Declared before the fakes because they are constructed with a reference to it; it is also
    // destroyed after them.
    VirtualClock clock;
    test::PageServiceFakes fakes{clock};
};

TEST_F(BotModelControllerTest, OpensWithTheBotsRecord) {
    auto set = make("b1");
    EXPECT_EQ(set->sourceId(), QStringLiteral("s1"));
    EXPECT_EQ(set->model(), QStringLiteral("m1"));
    EXPECT_EQ(set->contextInput(), QStringLiteral("32000"));
    EXPECT_TRUE(set->saveEnabled());

    auto bare = make("b2");
    EXPECT_FALSE(bare->sourceId());
    EXPECT_EQ(bare->contextInput(), QString());
    EXPECT_FALSE(bare->saveEnabled());

    auto missing = make("nobody");
    EXPECT_TRUE(missing->missing());
    EXPECT_EQ(missing->notice(), ModelNotice::of(ModelText::botMissing));
    EXPECT_FALSE(missing->saveEnabled());
}

TEST_F(BotModelControllerTest, SaveChecksThenQueuesTheUpdate) {
    auto page = make("b1");
    // Cleared by the selection: nothing to save.
    page->setSelection(QStringLiteral("s1"), QString());
    EXPECT_FALSE(page->saveEnabled());
    page->setSelection(QStringLiteral("s2"), QStringLiteral("m9"));
    EXPECT_TRUE(page->saveEnabled());

    // Zero and a negative number are not positive, "12a" has a trailing letter, "0x1F" is not
    // decimal, and the last one is larger than 64 bits can hold. Each must end the save with false
    // before anything reaches the relay.
    for (const char* bad : {"0", "-3", "12a", "0x1F", "99999999999999999999"}) {
        SCOPED_TRACE(bad);
        page->setContextInput(QString::fromUtf8(bad));
        const auto outcome = test::start(page->save());
        VirtualClock::flush();
        ASSERT_TRUE(outcome->done);
        EXPECT_FALSE(*outcome->value);
        EXPECT_EQ(page->notice(), ModelNotice::of(ModelText::enterPositiveInteger));
        EXPECT_FALSE(page->saving());
    }
    EXPECT_TRUE(fakes.relay.calls.empty());

    struct Case {
        const char* input;
        const char* sent;
    };
    // Spaces around the number are dropped, so " 8192 " is sent as 8192. An empty field is valid
    // and is sent as an explicit null, not left out.
    const Case cases[] = {
        {" 8192 ", R"({"botId":"b1","sourceId":"s2","model":"m9","modelSettings":{"contextLength":8192}})"},
        {"", R"({"botId":"b1","sourceId":"s2","model":"m9","modelSettings":{"contextLength":null}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // Clearing the record makes calls[0] the request of this case and not of the one before.
        fakes.relay.calls.clear();
        page->setContextInput(QString::fromUtf8(c.input));
        const auto outcome = test::start(page->save());
        VirtualClock::flush();
        EXPECT_TRUE(page->saving());
        EXPECT_FALSE(page->saveEnabled());
        EXPECT_TRUE(page->notice().empty());
        ASSERT_EQ(fakes.relay.calls.size(), 1u);
        EXPECT_EQ(fakes.relay.calls[0]->method, QStringLiteral("bots.update"));
        EXPECT_EQ(json::dump(fakes.relay.calls[0]->params), c.sent);
        // Held by the queue: the page waits until the node took it, then closes.
        EXPECT_FALSE(outcome->done);
        fakes.relay.calls[0]->answer.complete(Json::object());
        VirtualClock::flush();
        ASSERT_TRUE(outcome->done);
        EXPECT_TRUE(*outcome->value);
        EXPECT_FALSE(page->saving());
    }

    // A refusal stays on the page with the input.
    fakes.relay.calls.clear();
    page->setContextInput(QStringLiteral("100"));
    const auto refused = test::start(page->save());
    VirtualClock::flush();
    // The save ends with false, the node's own message becomes the notice as raw text, and the
    // typed 100 is kept for another try.
    fakes.relay.calls[0]->answer.fail(RelayError(QStringLiteral("Unknown source")));
    VirtualClock::flush();
    EXPECT_FALSE(*refused->value);
    EXPECT_EQ(page->notice(), ModelNotice::rawText("Unknown source"));
    EXPECT_EQ(page->contextInput(), QStringLiteral("100"));
}

TEST_F(BotModelControllerTest, WithoutAModelSaveAsksForOne) {
    auto page = make("b2");
    // save() is called although saveEnabled() is false for this bot, so the check has to be made
    // in the save itself and not only by the button.
    const auto outcome = test::start(page->save());
    VirtualClock::flush();
    EXPECT_FALSE(*outcome->value);
    EXPECT_EQ(page->notice(), ModelNotice::of(ModelText::chooseModel));
}

} // namespace
} // namespace vudozor
