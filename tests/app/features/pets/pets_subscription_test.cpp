/*
 * Checks the pet pages and the subscription page against a fake relay that records calls and lets
 * the test answer them by hand. A test starts an action, flushes so that it sends its call,
 * completes the newest call of that method, and flushes again so that the waiting code goes on.
 * Long operations first answer "running" with an id and are then followed by polls on the virtual
 * clock. The pages are bound to the computer that was selected when their services were built, and
 * one test guards that binding.
 */
#include "app/features/pets/pets_controller.h"
#include "app/features/pets/pets_page.h"
#include "app/features/settings/subscription_page.h"
#include "app/platform/url_opener.h"
#include "app/ui/async_pane.h"
#include "app/ui/platform_look.h"
#include "tests/app/features/page_service_fakes.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

namespace vudozor {
namespace {

using test::VirtualClock;

// Stands in for the system's opener: it keeps the address and reports success, so no browser
// starts during a test.
class NoUrls final : public UrlOpener {
public:
    bool open(const QUrl& url) override {
        opened.push_back(url);
        return true;
    }
    std::vector<QUrl> opened;
};

class PetsTest : public ::testing::Test {
protected:
    // Lets work that is still queued run while the clock and the fakes exist.
    void TearDown() override { VirtualClock::flush(); }
    // The newest call wins, since the same method is often sent several times in one test; null
    // when it has not been sent yet.
    std::shared_ptr<test::FakeRelayCalls::Call> last(const char* method) {
        auto calls = fakes.relay.of(QString::fromLatin1(method));
        return calls.empty() ? nullptr : calls.back();
    }
    // Needs a call of that method to be out already, because last() gives null otherwise. The
    // flush resumes the code that waits for the answer, so its effects can be checked right after.
    void answer(const char* method, Json value) {
        last(method)->answer.complete(std::move(value));
        VirtualClock::flush();
    }
    // The selected node is read here, once. A later change of selection does not reach services
    // that were already built.
    ModelPageServices services() {
        return ModelPageServices{fakes.relay, fakes.session,           fakes.nodes, clock, MotionContext{clock, look},
                                 urls,        fakes.nodes.selectedId()};
    }

    // Declared before the fakes, which are built with it.
    VirtualClock clock;
    test::PageServiceFakes fakes{clock};
    PlatformLook look;
    NoUrls urls;
};

TEST_F(PetsTest, GeneratePollsThenHatchDropsTheDrafts) {
    PetsController c(fakes.relay, QStringLiteral("n1"), clock, QStringLiteral("b1"), QStringLiteral("a fox"));
    test::start(c.generate());
    VirtualClock::flush();
    EXPECT_EQ(json::dump(last("pets.manage")->params), R"({"botId":"b1","action":"generate","prompt":"a fox","count":2})");
    // Sending the call does not make the controller busy; the "running" answer does.
    EXPECT_FALSE(c.busy());
    answer("pets.manage", Json{{"status", "running"}, {"operationId", "op1"}, {"detail", "drawing 1"}});
    EXPECT_TRUE(c.busy());
    EXPECT_EQ(c.detail(), QStringLiteral("drawing 1"));
    // The first poll comes exactly 500 ms after the "running" answer: nothing at 499, one call at
    // 500.
    clock.advance(499);
    VirtualClock::flush();
    EXPECT_FALSE(last("operations.get"));
    clock.advance(1);
    VirtualClock::flush();
    ASSERT_TRUE(last("operations.get"));
    EXPECT_EQ(json::dump(last("operations.get")->params), R"({"operationId":"op1"})");
    // The drafts sit inside the first result's "native" object, next to the token that a later
    // hatch has to send back.
    const Json native{{"token", "t1"}, {"drafts", Json::array({Json{{"index", 1}, {"dataUri", "data:,x"}},
                                                               Json{{"index", 2}, {"dataUri", "data:,y"}}})}};
    answer("operations.get", Json{{"status", "done"}, {"results", Json::array({Json{{"native", native}}})}});
    ASSERT_TRUE(c.candidates());
    EXPECT_EQ(json::at(*c.candidates(), "drafts").size(), 2u);
    // Goes up by one with each operation that succeeds: 1 here, still 1 after the failed select, 2
    // after the hatch.
    EXPECT_EQ(c.reloadKey(), 1);

    // A failed operation shows its detail and keeps the drafts.
    c.setProvider(QStringLiteral("p1"));
    test::start(c.select(QStringLiteral("fox")));
    VirtualClock::flush();
    answer("pets.manage", Json{{"status", "failed"}, {"detail", "no such pet"}});
    EXPECT_EQ(c.error(), QStringLiteral("no such pet"));
    EXPECT_TRUE(c.candidates());
    EXPECT_EQ(c.reloadKey(), 1);

    c.setName(QStringLiteral("Rusty"));
    // The draft at position 1 has the index 2, and the call below must carry the draft's own
    // index, not its position. The token comes from the generated set, while the name and provider
    // were set on the controller.
    test::start(c.hatch(json::at(native, "drafts")[1]));
    VirtualClock::flush();
    EXPECT_EQ(json::dump(last("pets.manage")->params),
              R"({"botId":"b1","action":"hatch","token":"t1","index":2,"name":"Rusty","prompt":"a fox","provider":"p1"})");
    // An operation that is done in its first answer needs no poll. It also clears the error left
    // by the failed select.
    answer("pets.manage", Json{{"status", "done"}});
    EXPECT_TRUE(c.error().isEmpty());
    EXPECT_FALSE(c.candidates());
    EXPECT_EQ(c.reloadKey(), 2);
}

TEST_F(PetsTest, PageOpenedByHatchAndDataUris) {
    // A prompt passed in opens the hatch panel and fills its text field; the page built without
    // one further down starts closed and empty. The list is asked for in the constructor, so it
    // can be answered at once.
    PetsPage hatch(services(), QStringLiteral("b1"), QStringLiteral("a small dragon"));
    EXPECT_TRUE(hatch.hatchPanelOpen());
    EXPECT_EQ(hatch.controller()->prompt(), QStringLiteral("a small dragon"));
    answer("pets.list", Json{{"pets", Json::array({Json{{"slug", "fox"}, {"displayName", "Fox"}}})},
                             {"generation", Json{{"available", false}}}});
    EXPECT_TRUE(hatch.findChild<QWidget*>(QStringLiteral("pet-fox")));
    EXPECT_TRUE(hatch.findChild<QWidget*>(QStringLiteral("pets-unavailable")));
    EXPECT_EQ(hatch.findChild<QPlainTextEdit*>(QStringLiteral("pets-prompt"))->toPlainText(),
              QStringLiteral("a small dragon"));
    // A pet without a sprite sheet asks with an empty url.
    ASSERT_TRUE(last("pets.thumbnail"));
    EXPECT_EQ(json::dump(last("pets.thumbnail")->params), R"({"botId":"b1","slug":"fox","url":""})");

    PetsPage pets(services(), QStringLiteral("b1"));
    EXPECT_FALSE(pets.hatchPanelOpen());
    EXPECT_TRUE(pets.controller()->prompt().isEmpty());

    // A real picture is encoded here so that the accepted case goes through the whole path, from
    // text to bytes to a 4 by 4 image. The prefix alone is not enough: the two payloads after it
    // carry the same one and give no image.
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const auto decoded = PetsPage::imageOf(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), QSize(4, 4));
    EXPECT_FALSE(PetsPage::imageOf(QStringLiteral("data:image/png;base64,!!!")));
    EXPECT_FALSE(PetsPage::imageOf(QStringLiteral("data:image/png;base64,aGVsbG8=")));
}

// The local setup selects its own computer when it finishes, maybe while a change of pet is
// followed: the page's calls, the follow-up and the reloads stay with the bot's computer.
TEST_F(PetsTest, AComputerSelectedMeanwhileTakesNoneOfThePagesCalls) {
    PetsPage pets(services(), QStringLiteral("b1"));
    answer("pets.list", Json{{"pets", Json::array({Json{{"slug", "fox"}, {"displayName", "Fox"}}})}});
    test::start(pets.controller()->select(QStringLiteral("fox")));
    VirtualClock::flush();
    // Changed while the operation is under way, so the poll and the reload that follow are both
    // sent with n2 selected and must still go to n1.
    fakes.nodes.select(QStringLiteral("n2"));
    answer("pets.manage", Json{{"status", "running"}, {"operationId", "op1"}});
    clock.advance(PetsController::kPollMs);
    VirtualClock::flush();
    answer("operations.get", Json{{"status", "done"}, {"operationId", "op1"}});
    // One list from opening the page and one from the reload after the change of pet.
    EXPECT_EQ(fakes.relay.of(QStringLiteral("pets.list")).size(), 2u);

    // Built while n2 is selected, so n2 is its computer; the reload after n3 is selected must go
    // there too.
    SubscriptionPage subscription(services(), QStringLiteral("b1"));
    fakes.nodes.select(QStringLiteral("n3"));
    subscription.pane()->reload();
    VirtualClock::flush();
    EXPECT_EQ(fakes.relay.of(QStringLiteral("subscription.get")).size(), 2u);

    // Goes through the complete record, so a call to the wrong computer fails the test whichever
    // step sent it.
    for (const auto& call : fakes.relay.calls) {
        const QString expected =
            call->method == QLatin1String("subscription.get") ? QStringLiteral("n2") : QStringLiteral("n1");
        EXPECT_EQ(call->nodeId, expected) << call->method.toStdString();
    }
}

TEST_F(PetsTest, SubscriptionPortalAndPlans) {
    // Only an https address counts as a portal. Plain http, another scheme, a number and a missing
    // field give nothing, and the page then leaves the portal button out.
    EXPECT_TRUE(SubscriptionPage::portalUrl(Json{{"portal_url", "https://portal.example/x"}}));
    EXPECT_FALSE(SubscriptionPage::portalUrl(Json{{"portal_url", "http://portal.example/x"}}));
    EXPECT_FALSE(SubscriptionPage::portalUrl(Json{{"portal_url", 5}}));
    EXPECT_FALSE(SubscriptionPage::portalUrl(Json{{"portal_url", "javascript:alert(1)"}}));
    EXPECT_FALSE(SubscriptionPage::portalUrl(Json::object()));

    SubscriptionPage page(services(), QStringLiteral("b1"));
    EXPECT_EQ(json::dump(last("subscription.get")->params), R"({"botId":"b1"})");
    answer("subscription.get",
           Json{{"logged_in", false},
                {"error", ""},
                {"tiers", Json::array({Json{{"name", "Plus"}, {"dollars_per_month_display", "$20"}, {"is_current", true}},
                                       Json{{"name", "Pro"}, {"dollars_per_month_display", "$200"}}})},
                {"portal_url", "http://portal.example"}});
    EXPECT_FALSE(page.findChild<QWidget*>(QStringLiteral("subscription-portal")));
    EXPECT_FALSE(page.findChild<QWidget*>(QStringLiteral("subscription-error")));
    EXPECT_FALSE(page.findChild<QWidget*>(QStringLiteral("subscription-current")));
    EXPECT_EQ(page.findChildren<QWidget*>(QStringLiteral("subscription-current-mark")).size(), 1);
    auto* account = page.findChild<QLabel*>(QStringLiteral("subscription-account"));
    ASSERT_TRUE(account);
    EXPECT_EQ(account->text(), QStringLiteral("This profile is not signed in to Nous"));
    bool month = false;
    // This label is searched by its text among all labels. The price arrives as "$200" and the
    // page adds the " / month".
    for (auto* label : page.findChildren<QLabel*>())
        if (label->text() == QStringLiteral("$200 / month")) month = true;
    EXPECT_TRUE(month);
}

} // namespace
} // namespace vudozor
