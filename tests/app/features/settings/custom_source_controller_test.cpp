/*
 * Checks how the form for one custom source saves through a relay, and how a sources answer is
 * split into providers and custom sources. A save starts a task, the fake relay records its call
 * and holds it open, and the test completes or fails that call; the task goes on when the virtual
 * clock is flushed. So an answer needs a flush before the outcome or the form is read.
 */
#include "app/features/settings/custom_source_controller.h"
#include "tests/app/features/page_service_fakes.h"

#include <gtest/gtest.h>

namespace vudozor {
namespace {

using test::VirtualClock;

TEST(SourcesListingTest, ProvidersAndCustomSourcesOnly) {
    const SourcesListing none = SourcesListing::of(Json::object());
    EXPECT_TRUE(none.providers.empty());
    EXPECT_TRUE(none.customs.empty());

    // A provider without a name is titled by its id, and logged_in counts only as a JSON true, so
    // the text yes reads as signed out. The oauth entry under sources is left out of the customs.
    const SourcesListing listing = SourcesListing::of(Json::parse(R"({
        "oauth": [{"id": "acme", "name": "Acme", "status": {"logged_in": true}},
                  {"id": "nameless", "status": {"logged_in": "yes"}}],
        "sources": [{"kind": "custom", "sourceId": "s1", "name": "Mine", "baseUrl": "https://x.test/v1"},
                    {"kind": "oauth", "sourceId": "oauth:acme", "name": "Acme"}]})"));
    ASSERT_EQ(listing.providers.size(), 2u);
    EXPECT_EQ(listing.providers[0].title, QStringLiteral("Acme"));
    EXPECT_TRUE(listing.providers[0].loggedIn);
    EXPECT_EQ(listing.providers[1].title, QStringLiteral("nameless"));
    EXPECT_FALSE(listing.providers[1].loggedIn);
    ASSERT_EQ(listing.customs.size(), 1u);
    EXPECT_EQ(listing.customs[0].title, QStringLiteral("Mine"));
    EXPECT_EQ(listing.customs[0].baseUrl, QStringLiteral("https://x.test/v1"));
}

class CustomSourceControllerTest : public ::testing::Test {
protected:
    // Runs queued work while the clock and the relay still exist.
    void TearDown() override { VirtualClock::flush(); }
    // The flush lets the save reach the relay, so its call can be read on return while the outcome
    // still waits for an answer.
    std::shared_ptr<test::Outcome<bool>> save(CustomSourceController& form, const QString& key) {
        const auto outcome = test::start(form.save(key));
        VirtualClock::flush();
        return outcome;
    }

    VirtualClock clock;
    test::FakeRelayCalls relay;
};

TEST_F(CustomSourceControllerTest, ANewSourceIsCreatedThenUpdated) {
    CustomSourceController form(relay, QStringLiteral("n1"), std::nullopt);
    EXPECT_FALSE(form.keyHint());
    // Spaces are kept in the name but trimmed from the URL, as the sent parameters show.
    form.setName(QStringLiteral(" N "));
    form.setUrl(QStringLiteral("  https://x.test/v1 "));
    form.setApiMode(QString());
    auto first = save(form, QString());
    EXPECT_TRUE(form.saving());
    ASSERT_EQ(relay.calls.size(), 1u);
    EXPECT_EQ(relay.calls[0]->method, QStringLiteral("providers.set"));
    EXPECT_EQ(json::dump(relay.calls[0]->params),
              R"({"kind":"custom","name":" N ","baseUrl":"https://x.test/v1","apiMode":""})");
    relay.calls[0]->answer.complete(Json{{"sourceId", "s1"}});
    VirtualClock::flush();
    EXPECT_TRUE(*first->value);
    EXPECT_EQ(form.savedId(), QStringLiteral("s1"));
    // The key joins the saved id and the number of successful saves, so it changes from s1:1 to
    // s1:2 though the id stays the same.
    EXPECT_EQ(form.modelsKey(), QStringLiteral("s1:1"));
    EXPECT_EQ(form.keyHint(), QStringLiteral("••••"));

    form.setApiMode(QStringLiteral("anthropic_messages"));
    // The id from the first answer is now sent along, and apiKey appears in the call because this
    // time the key isn't empty.
    auto second = save(form, QStringLiteral("sk-secret"));
    EXPECT_EQ(json::dump(relay.calls[1]->params),
              R"({"kind":"custom","sourceId":"s1","name":" N ","baseUrl":"https://x.test/v1","apiMode":"anthropic_messages","apiKey":"sk-secret"})");
    relay.calls[1]->answer.complete(Json{{"sourceId", "s1"}});
    VirtualClock::flush();
    EXPECT_EQ(form.modelsKey(), QStringLiteral("s1:2"));
}

TEST_F(CustomSourceControllerTest, AnExistingSourceAndFailures) {
    CustomSourceController form(relay, QStringLiteral("n1"),
                                Json{{"kind", "custom"},
                                     {"sourceId", "s7"},
                                     {"name", "Mine"},
                                     {"baseUrl", "https://x.test"},
                                     {"apiMode", "chat_completions"},
                                     {"apiKeyLast4", "9f3a"}});
    EXPECT_EQ(form.name(), QStringLiteral("Mine"));
    EXPECT_EQ(form.url(), QStringLiteral("https://x.test"));
    EXPECT_EQ(form.apiMode(), QStringLiteral("chat_completions"));
    EXPECT_EQ(form.keyHint(), QStringLiteral("••••9f3a"));
    EXPECT_EQ(form.modelsKey(), QStringLiteral("s7:0"));

    auto failed = save(form, QStringLiteral("k"));
    // Only one save at a time.
    auto again = save(form, QStringLiteral("k"));
    // The second save ends at once with false and adds no call; the first one goes on waiting.
    EXPECT_FALSE(*again->value);
    EXPECT_EQ(relay.calls.size(), 1u);
    relay.calls[0]->answer.fail(RelayError(QStringLiteral("Bad URL"), QStringLiteral("invalid")));
    VirtualClock::flush();
    EXPECT_FALSE(*failed->value);
    EXPECT_EQ(form.errorText(), QStringLiteral("Bad URL"));
    EXPECT_EQ(form.saveCount(), 0);

    // Starting again clears the old error before an answer arrives.
    auto ok = save(form, QString());
    EXPECT_TRUE(form.errorText().isEmpty());
    relay.calls[1]->answer.complete(Json{{"sourceId", "s7"}});
    VirtualClock::flush();
    EXPECT_TRUE(*ok->value);
    EXPECT_TRUE(form.errorText().isEmpty());

    // An answer without a text id is no success.
    auto odd = save(form, QString());
    relay.calls[2]->answer.complete(Json{{"sourceId", 7}});
    VirtualClock::flush();
    EXPECT_FALSE(*odd->value);
    EXPECT_FALSE(form.errorText().isEmpty());
}

} // namespace
} // namespace vudozor
