// The read views on their own, over a small fake of what they need of the client.
#include "app/data/cached_reads.h"

#include "app/data/errors.h"
#include "app/data/local_content.h"
#include "app/data/one_shot.h"
#include "tests/support/async_test.h"
#include "tests/support/virtual_clock.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vudozor;
using namespace vudozor::test;

namespace {

// Stands in for the client behind the read views. Tests steer it through its public fields, and it
// records which calls were made and which storage failures were reported.
class FakeReadsEnvironment final : public CachedReadsEnvironment {
public:
    explicit FakeReadsEnvironment(Clock& clock) : clock_(clock) {
        content = runTask(LocalContent::open(dir.path(), "https://service.example", "u1"));
    }

    Clock& clock() const override { return clock_; }
    std::optional<QString> sessionToken() const override { return token; }
    // A held token is current while it equals the present one, so resetting the token in the
    // middle of a call makes that call's session outdated.
    bool current(const std::optional<QString>& held) const override { return held == token; }
    bool reachable(const std::optional<QString>&) const override { return online; }
    bool relayReady() const override { return online; }
    QCoro::Task<Json> call(QString method, Json, std::optional<QString>) override {
        // Recorded before the answer is made, so calls that fail are counted as well. The
        // parameters and the node are ignored.
        calls << method;
        return answer();
    }
    QCoro::Task<Json> requestUsage(Json) override {
        calls << QStringLiteral("usage");
        return answer();
    }
    std::shared_ptr<LocalContent> contentHandle() const override { return content; }
    void storageFailed(QString text) override { failures << text; }

    Json storedViews() {
        // Waits for writes already under way before reading the file. A null result means that no
        // file could be opened, which the tests take as nothing written yet.
        runTask(content->settled());
        QFile file(content->folder() + "/views.json");
        return file.open(QIODevice::ReadOnly) ? Json::parse(file.readAll().toStdString()) : Json();
    }

    // Declared before the content, so the folder exists when the content is opened and is removed
    // after the content has been released.
    QTemporaryDir dir;
    std::shared_ptr<LocalContent> content;
    std::optional<QString> token = QStringLiteral("t1");
    bool online = true;
    // The next answer: a value, or a failure.
    Json reply = Json::parse(R"({"fresh":true})");
    std::exception_ptr failure;
    // When set, the call signs the session out before it answers.
    bool signOutDuringCall = false;
    QStringList calls;
    QStringList failures;

private:
    QCoro::Task<Json> answer() {
        // The sign-out comes before the failure check and the reply, so the caller always resumes
        // with a token that is no longer current.
        if (signOutDuringCall) token.reset();
        if (failure) std::rethrow_exception(failure);
        // A copy: QCoro moves from a non-const lvalue given to co_return.
        Json copy = reply;
        co_return copy;
    }

    Clock& clock_;
};

const Json kHeld = Json::parse(R"({"held":true})");

} // namespace

// The held answer replaces a fresh one in two cases: the relay is unreachable, so no call is made,
// or the call fails on its connection. A refusal such as the 403 is reported although an answer is
// held.
TEST(CachedReadsParts, WhenTheHeldAnswerStandsIn) {
    struct Case {
        const char* label;
        bool held;
        bool online;
        std::exception_ptr failure;
        bool signOut;
        // The answer, or the printed failure.
        Json answer;
        // Empty means that the read is expected to succeed with the answer above.
        QString error;
        int calls;
    } cases[] = {
        {"fresh answer", false, true, nullptr, false, Json::parse(R"({"fresh":true})"), "", 1},
        {"fresh over held", true, true, nullptr, false, Json::parse(R"({"fresh":true})"), "", 1},
        {"unreachable, held", true, false, nullptr, false, kHeld, "", 0},
        {"connection failure, held", true, true, std::make_exception_ptr(RelayError("gone", "disconnected")), false,
         kHeld, "", 1},
        {"refusal, held", true, true, std::make_exception_ptr(RelayError("no", "forbidden", 403)), false, Json(), "no",
         1},
        {"connection failure, nothing held", false, true, std::make_exception_ptr(SocketException("reset")), false,
         Json(), "reset", 1},
        // Worded by the environment: this one gives the code's name.
        {"session ended meanwhile", false, true, nullptr, true, Json(), "unauthorized", 1},
    };
    // Built from the same method, parameters and node as the read below; with any of them
    // different, the seeded answer would not be found.
    const QString key = CachedReads::viewKey("sessions.list", Json::parse(R"({"botId":"b1"})"), QStringLiteral("n1"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        VirtualClock clock;
        FakeReadsEnvironment env(clock);
        CachedReads reads(env);
        if (c.held) reads.views().insertOrAssign(key, kHeld);
        env.online = c.online;
        env.failure = c.failure;
        env.signOutDuringCall = c.signOut;
        const auto outcome = start(reads.read("sessions.list", Json::parse(R"({"botId":"b1"})"), QStringLiteral("n1")));
        ASSERT_TRUE(waitFor([&] { return outcome->done; }));
        EXPECT_EQ(env.calls.size(), c.calls);
        if (c.error.isEmpty()) {
            ASSERT_FALSE(outcome->error);
            EXPECT_EQ(*outcome->value, c.answer);
        } else {
            EXPECT_EQ(errorText(outcome->error), c.error);
            // A refused or lost answer leaves what was held.
            EXPECT_EQ(reads.views().find(key) != nullptr, c.held);
        }
    }
}

TEST(CachedReadsParts, NewAnswersAreWrittenTogetherAfterTheDelay) {
    VirtualClock clock;
    FakeReadsEnvironment env(clock);
    CachedReads reads(env);
    runTask(reads.read("files.list", Json::object(), QStringLiteral("n1")));
    runTask(reads.read("commands.list", Json::object(), QStringLiteral("n1")));
    // Both answers have arrived, but the delay runs on the virtual clock, which has not moved yet.
    EXPECT_TRUE(env.storedViews().is_null());
    clock.advance(CachedReads::kWriteDelayMs);
    // Each key is the JSON text of the node, the method and the parameters, hence the escaped
    // quotes. Both answers are in the one file.
    EXPECT_EQ(env.storedViews(), Json::parse(R"({"values":{"[\"n1\",\"files.list\",{}]":{"fresh":true},)"
                                             R"("[\"n1\",\"commands.list\",{}]":{"fresh":true}}})"));
    EXPECT_TRUE(env.failures.isEmpty());
}

TEST(CachedReadsParts, StatisticsAreKeptAndWrittenAtOnce) {
    VirtualClock clock;
    FakeReadsEnvironment env(clock);
    CachedReads reads(env);
    const Json query = Json::parse(R"({"range":"7d"})");
    EXPECT_EQ(runTask(reads.statistics(query)), Json::parse(R"({"fresh":true})"));
    // The clock is never advanced in this test, so the file can only come from a write that did
    // not wait for the delay. The key has null where other reads carry their node.
    EXPECT_EQ(env.storedViews(),
              Json::parse(R"({"values":{"[null,\"usage.query\",{\"range\":\"7d\"}]":{"fresh":true}}})"));
    // With the relay down the kept answer is given without asking.
    env.online = false;
    // A different reply makes a mistaken new call visible in the answer as well as in the list of
    // calls.
    env.reply = Json::parse(R"({"other":1})");
    EXPECT_EQ(runTask(reads.statistics(query)), Json::parse(R"({"fresh":true})"));
    EXPECT_EQ(env.calls, (QStringList{"usage"}));
}

TEST(CachedReadsParts, CredentialValuesOfHermesSettingsAreNeitherKeptNorShown) {
    VirtualClock clock;
    FakeReadsEnvironment env(clock);
    CachedReads reads(env);
    env.reply = Json::parse(R"({"fields":[
        {"key":"auxiliary.vision.api_key","sensitive":true,"configured":true,"value":"sk-live-4471"},
        {"key":"dashboard.basic_auth.password","sensitive":true,"configured":false,"value":""},
        {"key":"agent.max_turns","sensitive":false,"value":90},
        {"key":"odd","sensitive":"true","value":"kept"}],"categories":[]})");
    // The value is dropped for both methods, while the rest of the field stays, so a reader can
    // still tell whether a credential is configured.
    for (const char* method : {"hermes.settings.get", "hermes.shared.get"}) {
        SCOPED_TRACE(method);
        const Json answer = runTask(reads.read(QString::fromLatin1(method), Json::object(), QStringLiteral("n1")));
        const Json& fields = answer["fields"];
        EXPECT_FALSE(fields[0].contains("value"));
        EXPECT_EQ(fields[0]["configured"], true);
        EXPECT_FALSE(fields[1].contains("value"));
        EXPECT_EQ(fields[2]["value"], 90);
        // Only exactly true marks a credential.
        EXPECT_EQ(fields[3]["value"], "kept");
    }
    // Offline, the held answer is the stripped one, and so is the file.
    env.online = false;
    const Json held = runTask(reads.read("hermes.settings.get", Json::object(), QStringLiteral("n1")));
    EXPECT_FALSE(held["fields"][0].contains("value"));
    // The file is written after the delay, so it must pass before the contents are checked.
    clock.advance(CachedReads::kWriteDelayMs);
    EXPECT_EQ(env.storedViews().dump().find("sk-live-4471"), std::string::npos);
    // Finding an ordinary field proves that the file was written; without this, the check above
    // would also pass on an empty one.
    EXPECT_NE(env.storedViews().dump().find("agent.max_turns"), std::string::npos);

    // Other reads keep every value.
    env.online = true;
    // The reply is still the same, so the difference comes from the method name alone.
    const Json other = runTask(reads.read("learning.get", Json::object(), QStringLiteral("n1")));
    EXPECT_EQ(other["fields"][0]["value"], "sk-live-4471");
}
