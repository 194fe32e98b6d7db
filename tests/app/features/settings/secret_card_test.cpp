/*
 * Tests the card that asks for secret values and the page that lists saved credentials, using real
 * widgets over a fake relay. The card loads its request with secrets.get, takes typed values,
 * seals them with the public key from that answer and sends them with secrets.submit; the fixture
 * holds the matching key pair and opens the envelope to compare its content. Because loading and
 * sealing depend on the answers, a test prepares the relay's answers before it shows a card or
 * triggers a reload. The tests also follow what happens to a typed value when the card is left,
 * and which computer each message is addressed to.
 */
#include "app/features/settings/bot_secrets_page.h"
#include "app/features/settings/secret_card.h"
#include "app/platform/app_lifecycle.h"
#include "app/ui/async_pane.h"
#include "app/ui/buttons.h"
#include "app/ui/error_notice.h"
#include "app/ui/navigator.h"
#include "app/ui/notice.h"
#include "app/ui/status_parts.h"
#include "app/ui/text_field.h"
#include "app/ui/text_label.h"
#include "tests/app/features/settings/settings_page_fixture.h"
#include "tests/app/platform/fake_platform.h"
#include "tools/fake_service/fake_secrets.h"

#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace vudozor {
namespace {

using test::settleEvents;
using test::VirtualClock;

// Keys in extra are merged last, so they add to the basic request or replace its values.
Json request(const char* state, Json extra = Json::object()) {
    Json out{{"botId", "b1"}, {"requestId", "r1"}, {"conversationId", "c1"}, {"state", state}, {"service", "GitHub"}};
    out.update(extra);
    return out;
}

// The label differs from the name on purpose: for "user" it is "user label", so a value sealed
// under the label instead of the name would be noticed.
Json field(const char* name, const char* kind) {
    return Json{{"name", name}, {"label", std::string(name) + " label"}, {"kind", kind}};
}

// The secret request card and the credentials page over page fakes; the node's key pair opens
// what the card seals.
class SecretCardTest : public test::SettingsPageFixture {
protected:
    // The window is shown and focused before any card exists, because the card wipes its inputs
    // when the program leaves the foreground and the tests need to start from the foreground.
    void SetUp() override {
        SettingsPageFixture::SetUp();
        listMia();
        platform.window.show();
        platform.window.focus();
    }
    // The selected computer is read at the moment of this call and handed over as a value of its
    // own next to the live node list. Selecting another computer later leaves that value alone,
    // which the tests that switch to n2 rely on.
    SecretCardServices cardServices() {
        return SecretCardServices{fakes.relay, fakes.nodes, fakes.session,
                                  motion(),    &lifecycle,  fakes.nodes.selectedId()};
    }
    Json answerOf(Json fields, Json saved = Json::array(), const char* state = "pending", Json extra = Json::object()) {
        Json req = request(state, std::move(extra));
        req["fields"] = std::move(fields);
        // The public key comes from the fixture's own pair, so whatever the card seals after this
        // answer can be opened again by opened().
        return Json{{"request", req}, {"publicKey", keys.publicKeyBase64().toStdString()}, {"saved", std::move(saved)}};
    }
    SecretCard* showCard(Json content) {
        auto* root = new QWidget;
        auto* layout = new QVBoxLayout(root);
        // The layout makes root the parent of the card, so the card is deleted with its root and
        // the fixture keeps just a plain pointer. Each call points card at the newest one.
        card = new SecretCard(cardServices(), std::move(content));
        card->setObjectName(QStringLiteral("card"));
        layout->addWidget(card);
        layout->addStretch(1);
        showRoot(root, QSize(700, 600));
        return card;
    }
    TextField* input(const char* name) const {
        return find<TextField>(QStringLiteral("secret-field-") + QString::fromLatin1(name));
    }
    // Real key events are sent, so the input's own handlers run as they do for a person, and the
    // text is added to what the input already holds.
    void type(const char* name, const char* text) {
        QTest::keyClicks(input(name), QString::fromUtf8(text));
        settleEvents();
    }
    // A widget that does not exist counts as not enabled, so a false result covers both cases.
    // Where the difference matters, check that the widget exists first.
    bool enabled(const char* key) const {
        QWidget* view = find(QString::fromLatin1(key));
        return view && view->isEnabled();
    }
    // The fields a submitted envelope carries, opened as the node would.
    std::string opened(const Json& params) const {
        // The app and the fake service each have their own Json type, so the envelope crosses over
        // as text. Opening needs the same computer, bot and request ids that it was sealed with:
        // n1, b1 and r1, the ids that request() uses.
        const fake::Json envelope = fake::Json::parse(json::dump(json::at(params, "envelope")));
        return keys.open(envelope, QStringLiteral("n1"), QStringLiteral("b1"), QStringLiteral("r1")).dump();
    }

    test::FakePlatform platform;
    // Built from the platform's window, so platform must stay declared above it.
    AppLifecycle lifecycle{platform.window};
    fake::NodeKeyPair keys;
    SecretCard* card = nullptr;
};

TEST_F(SecretCardTest, StatesAndTheirWords) {
    struct Case {
        const char* state;
        bool open;
        const char* en;
    };
    // Open states are those in which values can still be submitted, and they include a failed
    // attempt. The last row is a state whose label is simply its raw word and which counts as
    // closed.
    const Case cases[] = {
        {"pending", true, "Waiting"},     {"failed", true, "Did not work, submit again"},
        {"redelivery", true, "Submit again"}, {"delivered", false, "Delivered"},
        {"applied", false, "Done"},       {"cancelled", false, "Cancelled"},
        {"expired", false, "Ended"},      {"revoked", false, "revoked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        EXPECT_EQ(SecretCardController::isOpen(QString::fromLatin1(c.state)), c.open);
        EXPECT_EQ(SecretCardController::stateLabel(QString::fromLatin1(c.state), false), QString::fromLatin1(c.en));
    }
    EXPECT_EQ(SecretCardController::stateLabel(QStringLiteral("delivered"), true), QStringLiteral("已交付"));
}

TEST_F(SecretCardTest, EveryFieldHasAnInputAndIsSealedUnderItsName) {
    fakes.relay.answers[QStringLiteral("secrets.get")] = {
        answerOf(Json::array({field("user", "text"), field("password", "password")}))};
    showCard(request("pending"));
    ASSERT_TRUE(input("user"));
    ASSERT_TRUE(input("password"));
    EXPECT_EQ(input("password")->echoMode(), QLineEdit::Password);
    // The style hint is the Unicode code point of the masking character, here the bullet.
    EXPECT_EQ(input("password")->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, input("password")),
              0x2022);
    EXPECT_TRUE(input("password")->inputMethodHints() & Qt::ImhNoPredictiveText);
    EXPECT_EQ(json::dump(fakes.relay.of(QStringLiteral("secrets.get"))[0]->params), R"({"botId":"b1","requestId":"r1"})");
    EXPECT_TRUE(enabled("secret-save"));
    EXPECT_FALSE(enabled("secret-submit"));

    // Enter in the last input with the first one empty sends nothing.
    type("password", "b");
    // The inputs are filled in reverse order so that Enter comes from the last one while an
    // earlier one is still empty. The key must obey the same condition as the submit button, not
    // just look at its own input.
    QTest::keyClick(input("password"), Qt::Key_Return);
    settleEvents();
    EXPECT_TRUE(fakes.relay.of(QStringLiteral("secrets.submit")).empty());
    EXPECT_FALSE(enabled("secret-submit"));

    type("user", "a");
    EXPECT_TRUE(enabled("secret-submit"));
    click(find(QStringLiteral("secret-save")));
    EXPECT_TRUE(card->controller().reuse());
    QTest::keyClick(input("password"), Qt::Key_Return);
    settleEvents();
    const auto submits = fakes.relay.of(QStringLiteral("secrets.submit"));
    ASSERT_EQ(submits.size(), 1u);
    const Json& params = submits[0]->params;
    EXPECT_EQ(params["botId"], "b1");
    EXPECT_EQ(params["requestId"], "r1");
    EXPECT_EQ(params["save"], true);
    // A submission carries either typed values in an envelope or the id of a saved credential.
    // Here the values were typed, so no id may appear.
    EXPECT_FALSE(params.contains("credentialId"));
    EXPECT_EQ(opened(params), R"({"user":"a","password":"b"})");
    // Only the envelope leaves.
    EXPECT_EQ(json::dump(params).find("\"a\""), std::string::npos);
    // Busy: a second Enter does nothing.
    QTest::keyClick(input("password"), Qt::Key_Return);
    settleEvents();
    EXPECT_EQ(fakes.relay.of(QStringLiteral("secrets.submit")).size(), 1u);
    EXPECT_FALSE(enabled("secret-field-user"));

    // The reload starts as soon as the submission is answered, so its answer has to be in place
    // before that.
    fakes.relay.answers[QStringLiteral("secrets.get")] = {answerOf(Json::array({field("user", "text"), field("password", "password")}))};
    answer(QStringLiteral("secrets.submit"), Json::object());
    // The text must be gone from the widget and from the controller's own copy. The reloaded
    // request is still pending, which is why the inputs can be used again afterwards.
    EXPECT_EQ(input("user")->text(), QString());
    EXPECT_EQ(input("password")->text(), QString());
    EXPECT_EQ(card->controller().input(QStringLiteral("user")), QString());
    EXPECT_EQ(fakes.relay.of(QStringLiteral("secrets.get")).size(), 2u);
    EXPECT_TRUE(enabled("secret-field-user"));
}

// The request, its key and its messages belong to the computer whose bot asked: choosing another
// computer while the card is open changes neither where the values are sealed for nor where they go.
TEST_F(SecretCardTest, TheValuesGoSealedToTheComputerWhoseKeyWasFetched) {
    // Two answers are prepared, one for the first load and one for the reload after the
    // submission.
    fakes.relay.answers[QStringLiteral("secrets.get")] = {answerOf(Json::array({field("password", "password")})),
                                                          answerOf(Json::array({field("password", "password")}))};
    showCard(request("pending"));
    ASSERT_EQ(fakes.relay.of(QStringLiteral("secrets.get")).size(), 1u);
    EXPECT_EQ(fakes.relay.of(QStringLiteral("secrets.get"))[0]->nodeId, std::optional<QString>(QStringLiteral("n1")));
    type("password", "hunter2");
    // n2 is selected and also put online, so a card that followed the selection would find a
    // reachable computer and send there.
    fakes.nodes.select(QStringLiteral("n2"));
    fakes.nodes.nodeData(QStringLiteral("n2"))->setOnline(true);
    settleEvents();
    click(find(QStringLiteral("secret-submit")));
    const auto submits = fakes.relay.of(QStringLiteral("secrets.submit"));
    ASSERT_EQ(submits.size(), 1u);
    EXPECT_EQ(submits[0]->nodeId, std::optional<QString>(QStringLiteral("n1")));
    // Sealed under the binding of n1, so n1 opens it.
    std::string sealed;
    EXPECT_NO_THROW(sealed = opened(submits[0]->params));
    EXPECT_EQ(sealed, R"({"password":"hunter2"})");
    // The reload after the submission asks the same computer.
    answer(QStringLiteral("secrets.submit"), Json::object());
    ASSERT_EQ(fakes.relay.of(QStringLiteral("secrets.get")).size(), 2u);
    EXPECT_EQ(fakes.relay.of(QStringLiteral("secrets.get"))[1]->nodeId, std::optional<QString>(QStringLiteral("n1")));
}

// The typed characters are overwritten in the very memory the input held them in. `held` is a copy
// of the input's text: Qt's implicit sharing makes it share that buffer with the input and the card
// (checked below) and keeps the buffer alive after both have let go, so reading `held` afterwards
// reads the original buffer. The card overwrites the buffer where it lies, whoever shares it; a
// wipe that detached first (as QString's own writers do while a buffer is shared) would overwrite a
// fresh copy and leave the original to be freed with the secret still in it, which `held` would
// then still show.
TEST_F(SecretCardTest, TheTypedValueIsOverwrittenInTheBufferTheInputHeld) {
    // Each case ends the life of a typed value in a different way, and the checks after it are
    // shared.
    struct Case {
        const char* what;
        std::function<void()> leave;
    };
    const std::vector<Case> cases = {
        {"a submission succeeds",
         [&] {
             click(find(QStringLiteral("secret-submit")));
             answer(QStringLiteral("secrets.submit"), Json::object());
         }},
        {"the program leaves the foreground",
         [&] {
             platform.window.blur();
             settleEvents();
         }},
        {"the card goes away",
         [&] {
             delete card;
             // Cleared so that the check at the end of the loop skips the inputs, which are gone
             // together with the card.
             card = nullptr;
             settleEvents();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case that blurs the window leaves it in the background, so the focus is restored
        // before the next card is shown.
        platform.window.focus();
        fakes.relay.answers[QStringLiteral("secrets.get")] = {answerOf(Json::array({field("password", "password")})),
                                                              answerOf(Json::array({field("password", "password")}))};
        showCard(request("pending"));
        type("password", "hunter2");
        const QString held = input("password")->text();
        ASSERT_EQ(held, QStringLiteral("hunter2"));
        // An ASSERT, because without a shared buffer the check after leaving would say nothing
        // about the memory the input used. constData is used because it does not detach, while
        // data() on a shared string would make a copy.
        ASSERT_EQ(held.constData(), card->controller().input(QStringLiteral("password")).constData())
            << "the input and the card share one buffer";
        c.leave();
        // Seven zero characters, one for each character of "hunter2": the content is overwritten
        // and the length of this copy stays as it was.
        EXPECT_EQ(held, QString(7, QChar(u'\0')));
        if (card) {
            EXPECT_EQ(input("password")->text(), QString());
        }
    }
}

TEST_F(SecretCardTest, AFailedSubmissionKeepsTheValue) {
    fakes.relay.answers[QStringLiteral("secrets.get")] = {
        answerOf(Json::array({field("code", "otp")}), Json::array(), "failed", Json{{"result", "The code expired"}})};
    showCard(request("failed"));
    // A one-time code is never kept: no reuse box, and save goes out false.
    EXPECT_FALSE(shown(QStringLiteral("secret-save")));
    EXPECT_TRUE(shown(QStringLiteral("secret-result")));
    EXPECT_EQ(find<TextLabel>(QStringLiteral("secret-result"))->text(), QStringLiteral("The code expired"));
    EXPECT_EQ(input("code")->echoMode(), QLineEdit::Password);
    type("code", "123456");
    click(find(QStringLiteral("secret-submit")));
    fakes.relay.of(QStringLiteral("secrets.submit"))[0]->answer.fail(RelayError(QStringLiteral("Node offline"), QStringLiteral("node_offline")));
    settleEvents();
    EXPECT_EQ(fakes.relay.of(QStringLiteral("secrets.submit"))[0]->params["save"], false);
    // The value stays after a failure so that the user can submit again without typing it once
    // more; wiping belongs to success and to leaving the card.
    EXPECT_EQ(input("code")->text(), QStringLiteral("123456"));
    EXPECT_EQ(find<ErrorNotice>(QStringLiteral("secret-error"))->text(), QStringLiteral("Node offline"));
    EXPECT_TRUE(enabled("secret-submit"));
}

TEST_F(SecretCardTest, TypedValuesAreWipedWhenTheCardIsLeft) {
    fakes.relay.answers[QStringLiteral("secrets.get")] = {answerOf(Json::array({field("password", "password")}))};
    showCard(request("pending"));
    type("password", "secret-1");
    // The program leaves the foreground: wiped, and empty on return.
    platform.window.blur();
    settleEvents();
    EXPECT_EQ(input("password")->text(), QString());
    platform.window.focus();
    settleEvents();
    EXPECT_EQ(input("password")->text(), QString());

    // A page pushed over the conversation wipes it too.
    type("password", "secret-2");
    auto* over = new QWidget;
    // The card stays alive beneath the pushed page, so the wipe cannot depend on its destruction.
    // Time stands still unless the virtual clock is advanced, which is done after the push and
    // again after the pop.
    auto pushed = test::start(pushPage(card, over));
    settleEvents();
    clock.advance(300);
    settleEvents();
    EXPECT_EQ(input("password")->text(), QString());
    EXPECT_EQ(card->controller().input(QStringLiteral("password")), QString());
    frame->navigator->pop();
    settleEvents();
    clock.advance(300);
    settleEvents();
    EXPECT_EQ(input("password")->text(), QString());
}

TEST_F(SecretCardTest, ALiveDeliveredMessageClosesTheCard) {
    fakes.relay.answers[QStringLiteral("secrets.get")] = {answerOf(Json::array({field("password", "password")}))};
    // The conversation's messages are held, as while the chat page shows them.
    fakes.node()->retainMessages(QStringLiteral("c1"));
    // Posting again with the same messageId and a higher seq updates the one message. The change
    // is then announced separately through conversationChanged, which is how the card gets to hear
    // of it.
    auto post = [&](const char* state, int seq) {
        fakes.node()->messages(QStringLiteral("c1"))->upsert(ChatMessage::fromJson(
            Json{{"messageId", "m1"}, {"conversationId", "c1"}, {"seq", seq}, {"kind", "secret"}, {"status", "done"},
                 {"createdAt", "2026-12-16T00:00:00Z"},
                 {"author", {{"type", "bot"}, {"id", "b1"}}}, {"content", request(state)}}));
        fakes.node()->conversationChanged(QStringLiteral("c1"));
    };
    post("pending", 1);
    showCard(request("pending"));
    type("password", "half-typed");
    // No submission takes place here, so the live message alone has to close the card and drop the
    // half-typed value.
    post("delivered", 2);
    settleEvents();
    EXPECT_EQ(card->controller().input(QStringLiteral("password")), QString());
    EXPECT_EQ(input("password")->text(), QString());
    EXPECT_TRUE(shown(QStringLiteral("secret-status")));
    EXPECT_EQ(find<TextLabel>(QStringLiteral("secret-status"))->text(), QStringLiteral("GitHub ✓ Delivered"));
    EXPECT_FALSE(shown(QStringLiteral("secret-submit")));
}

TEST_F(SecretCardTest, TheSavedOneAndTheOfflineCard) {
    // The id is the number 42 in the answer but goes back as the string "42" in the submission
    // below.
    fakes.relay.answers[QStringLiteral("secrets.get")] = {
        answerOf(Json::array({field("password", "password")}), Json::array({Json{{"credentialId", 42}}}))};
    showCard(request("pending"));
    // With an empty input the typed submit stays disabled; the saved one is offered.
    EXPECT_FALSE(enabled("secret-submit"));
    EXPECT_TRUE(enabled("secret-saved"));

    fakes.relay.isOnline = false;
    // Changing the flag notifies nobody, so the signal is raised by hand for the card to update
    // its widgets.
    fakes.session.onlineChanged().raise();
    settleEvents();
    for (const char* key : {"secret-field-password", "secret-saved", "secret-save", "secret-submit"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(enabled(key));
    }
    // The disabled widgets are bypassed here: the value is set and both kinds of submission are
    // started on the controller directly, so its own offline check is what keeps the relay empty.
    card->controller().setInput(QStringLiteral("password"), QStringLiteral("x"));
    test::start(card->controller().submit());
    test::start(card->controller().submit(QStringLiteral("42")));
    settleEvents();
    EXPECT_TRUE(fakes.relay.of(QStringLiteral("secrets.submit")).empty()) << "nothing is queued while offline";

    fakes.relay.isOnline = true;
    fakes.session.onlineChanged().raise();
    settleEvents();
    click(find(QStringLiteral("secret-saved")));
    const auto submits = fakes.relay.of(QStringLiteral("secrets.submit"));
    ASSERT_EQ(submits.size(), 1u);
    // The "x" set while offline is still in the controller, yet the saved credential goes out by
    // its id alone, without an envelope and with save false.
    EXPECT_EQ(json::dump(submits[0]->params), R"({"botId":"b1","requestId":"r1","credentialId":"42","save":false})");
}

TEST_F(SecretCardTest, AClosedRequestIsOneLine) {
    struct Case {
        const char* state;
        const char* line;
    };
    // The line joins the service and the state's label, with a tick for the applied request and a
    // dash for the cancelled and revoked ones.
    const Case cases[] = {
        {"applied", "GitHub ✓ Done"},
        {"cancelled", "GitHub — Cancelled"},
        {"revoked", "GitHub — revoked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        showCard(request(c.state));
        EXPECT_EQ(find<TextLabel>(QStringLiteral("secret-status"))->text(), QString::fromUtf8(c.line));
        EXPECT_TRUE(fakes.relay.of(QStringLiteral("secrets.get")).empty()) << "a closed request is not loaded";
    }
}

// ---- the credentials page ----

TEST_F(SecretCardTest, CredentialsListDisableAndReplace) {
    // The three entries differ in shape: c1 has an origin and a path, c2 has just a path and is
    // disabled, and c3 has text where a boolean and an object are expected. The odd entry must not
    // break the list, and its "yes" does not count as enabled.
    const Json list = Json::parse(R"({"credentials":[
        {"credentialId":"c1","service":"Mail","purpose":"Reads the inbox","target":{"origin":"https://mail.example","path":"/x"},
         "enabled":true,"lastUsedAt":"2026-12-01 10:00"},
        {"credentialId":"c2","service":"Deploy","purpose":"Pushes","target":{"path":"~/.ssh/deploy"},"enabled":false},
        {"credentialId":"c3","service":"Odd","enabled":"yes","target":"nowhere"}]})");
    fakes.relay.answers[QStringLiteral("secrets.list")] = {list};
    auto* page = new BotSecretsPage(cardServices(), QStringLiteral("b1"));
    showRoot(page, QSize(700, 700));
    EXPECT_EQ(json::dump(fakes.relay.of(QStringLiteral("secrets.list"))[0]->params), R"({"botId":"b1"})");
    EXPECT_EQ(find<TextLabel>(QStringLiteral("saved-secret-c1"))->text(), QStringLiteral("Mail"));
    // The origin is preferred when both are present, so c1 shows its address and not "/x"; c2 has
    // no origin and falls back to the path.
    EXPECT_EQ(find<TextLabel>(QStringLiteral("saved-secret-target-c1"))->text(), QStringLiteral("https://mail.example"));
    EXPECT_EQ(find<TextLabel>(QStringLiteral("saved-secret-target-c2"))->text(), QStringLiteral("~/.ssh/deploy"));
    // No target object: no target line; never used: no "Last used" part.
    EXPECT_FALSE(find(QStringLiteral("saved-secret-target-c3")));
    EXPECT_EQ(find<MetaText>(QStringLiteral("saved-secret-meta-c1"))->shownTexts(),
              QStringList({QStringLiteral("Saved"), QStringLiteral("Last used: 2026-12-01 10:00")}));
    EXPECT_EQ(find<MetaText>(QStringLiteral("saved-secret-meta-c2"))->shownTexts(), QStringList({QStringLiteral("Disabled")}));
    // Only an enabled credential (exactly true) has actions.
    EXPECT_TRUE(find(QStringLiteral("secret-disable-c1")));
    EXPECT_FALSE(find(QStringLiteral("secret-disable-c2")));
    EXPECT_FALSE(find(QStringLiteral("secret-replace-c3")));

    // Disable: the call, then a reload.
    click(find(QStringLiteral("secret-disable-c1")));
    EXPECT_EQ(json::dump(fakes.relay.of(QStringLiteral("secrets.disable"))[0]->params), R"({"botId":"b1","credentialId":"c1"})");
    answer(QStringLiteral("secrets.disable"), Json::object());
    EXPECT_EQ(fakes.relay.of(QStringLiteral("secrets.list")).size(), 2u);

    // A refused replace shows its error as a notice and keeps the list.
    click(find(QStringLiteral("secret-replace-c1")));
    fakes.relay.of(QStringLiteral("secrets.replace"))[0]->answer.fail(RelayError(QStringLiteral("Not allowed")));
    settleEvents();
    // The count stays at 2, one for the first load and one after disabling, so a refusal causes no
    // reload. That the list is still usable shows in the next click on the same button.
    EXPECT_EQ(fakes.relay.of(QStringLiteral("secrets.list")).size(), 2u);

    // Replace: a page with the card for the new request; closing it, submitted or not, reloads.
    fakes.relay.answers[QStringLiteral("secrets.get")] = {answerOf(Json::array({field("password", "password")}))};
    click(find(QStringLiteral("secret-replace-c1")));
    answer(QStringLiteral("secrets.replace"), request("pending"));
    clock.advance(300);
    settleEvents();
    ASSERT_TRUE(find(QStringLiteral("secret-replace-page")));
    ASSERT_TRUE(find<SecretCard>(QStringLiteral("secret-replace-card")));
    EXPECT_TRUE(input("password"));
    // The page is closed without submitting, and the third list request comes from the closing
    // alone.
    frame->navigator->pop();
    settleEvents();
    clock.advance(300);
    settleEvents();
    EXPECT_EQ(fakes.relay.of(QStringLiteral("secrets.list")).size(), 3u);
}

// The local setup selects its own computer when it finishes, maybe while a replacement is asked
// for: the request, its card, the sealed value and the reload stay with the bot's computer.
TEST_F(SecretCardTest, TheCredentialsPageKeepsItsComputerForTheReplacement) {
    fakes.relay.answers[QStringLiteral("secrets.list")] = {Json::parse(
        R"({"credentials":[{"credentialId":"c1","service":"Mail","target":{"path":"/x"},"enabled":true}]})")};
    fakes.relay.answers[QStringLiteral("secrets.get")] = {answerOf(Json::array({field("password", "password")}))};
    showRoot(new BotSecretsPage(cardServices(), QStringLiteral("b1")), QSize(700, 700));
    click(find(QStringLiteral("secret-replace-c1")));
    // The switch happens while secrets.replace is still unanswered, so the new page and its card
    // are created after the selection has moved to n2.
    fakes.nodes.select(QStringLiteral("n2"));
    fakes.nodes.nodeData(QStringLiteral("n2"))->setOnline(true);
    answer(QStringLiteral("secrets.replace"), request("pending"));
    clock.advance(300);
    settleEvents();
    ASSERT_TRUE(find<SecretCard>(QStringLiteral("secret-replace-card")));
    type("password", "hunter2");
    click(find(QStringLiteral("secret-submit")));
    const auto submits = fakes.relay.of(QStringLiteral("secrets.submit"));
    ASSERT_EQ(submits.size(), 1u);
    std::string sealed;
    EXPECT_NO_THROW(sealed = opened(submits[0]->params));
    EXPECT_EQ(sealed, R"({"password":"hunter2"})");
    answer(QStringLiteral("secrets.submit"), Json::object());
    frame->navigator->pop();
    settleEvents();
    clock.advance(300);
    settleEvents();
    // One list load when the page opened and one when the replacement page closed; the submission
    // itself reloads the card's request, not the list.
    EXPECT_EQ(fakes.relay.of(QStringLiteral("secrets.list")).size(), 2u);
    // Going through every recorded call covers the list, the replacement, the request and the
    // submission at once, and the method name tells which one strayed.
    for (const auto& call : fakes.relay.calls)
        EXPECT_EQ(call->nodeId, QStringLiteral("n1")) << call->method.toStdString();
}

TEST_F(SecretCardTest, AnEmptyCredentialsList) {
    fakes.relay.answers[QStringLiteral("secrets.list")] = {Json{{"credentials", Json::array()}}};
    // The language is set before the page is built, so its texts are Chinese from the start.
    fakes.session.chinese = true;
    showRoot(new BotSecretsPage(cardServices(), QStringLiteral("b1")), QSize(700, 500));
    EXPECT_EQ(find<TextLabel>(QStringLiteral("secrets-empty"))->text(), QStringLiteral("尚未保存保密资料"));
}

} // namespace
} // namespace vudozor
