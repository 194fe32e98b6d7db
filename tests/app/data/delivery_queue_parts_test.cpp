// The delivery queue on its own, over a small fake of what it needs of the client.
#include "app/data/delivery_queue.h"

#include "app/data/errors.h"
#include "app/data/local_content.h"
#include "app/data/node_data.h"
#include "tests/support/async_test.h"
#include "tests/support/virtual_clock.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <deque>
#include <map>

using namespace vudozor;
using namespace vudozor::test;

namespace {

// Answers calls from a script, records what the queue asked, and holds one node "A".
class FakeDeliveryEnvironment final : public DeliveryEnvironment {
public:
    // Storage is opened to completion here, so a queue built on this fake finds its folder ready.
    // The members used in the body have their initializers run first, whatever their place in the
    // class.
    explicit FakeDeliveryEnvironment(Clock& clock) : clock_(clock) {
        node->setOnline(true);
        content = runTask(LocalContent::open(dir.path(), "https://service.example", "u1"));
    }

    Clock& clock() const override { return clock_; }
    std::shared_ptr<LocalContent> contentHandle() const override { return content; }
    bool relayReady() const override { return ready; }
    std::optional<QString> sessionToken() const override { return QStringLiteral("t1"); }
    // Knows node "A" alone; another id gives null.
    std::shared_ptr<NodeData> findNode(const QString& nodeId) const override {
        return nodeId == QLatin1String("A") ? node : nullptr;
    }
    // A plain function, not a coroutine: the call is recorded at the moment it is made, even if
    // the task it returns ends in a failure.
    QCoro::Task<Json> call(QString method, Json params, QString nodeId) override {
        // One string per call, as in "messages.send@A {...}", so a test compares method, node and
        // parameters at once.
        calls.push_back(method + QLatin1Char('@') + nodeId + QLatin1Char(' ') +
                        QString::fromStdString(json::dump(params)));
        return answer(method);
    }
    // Takes its failures from the script named "operations.get", whatever operation is asked for,
    // and adds nothing to calls.
    QCoro::Task<Json> awaitOperation(Json, QString) override { return answer(QStringLiteral("operations.get")); }
    QCoro::Task<int> putBytes(QString, std::vector<std::pair<QString, QString>>, QByteArray, std::optional<QString>,
                              int64_t) override {
        co_return 200;
    }
    // Recorded node first, so conversation c1 of node A reads "A:c1".
    QCoro::Task<void> reloadConversation(QString conversationId, QString nodeId) override {
        reloads.push_back(nodeId + QLatin1Char(':') + conversationId);
        co_return;
    }
    // Gives the code's name instead of words, so expectations do not depend on a language.
    QString describe(ClientCode code, int status) const override { return clientCodeName(code, status); }
    void reportError(QString text) override { errors.push_back(std::move(text)); }

    // The next answers of a method, in turn; a method without a script answers {}.
    std::map<QString, std::deque<std::exception_ptr>> failures;

    // Waits for the queued writes before reading, so the answer is what reached the disk. A file
    // that cannot be opened gives null. Some tests call it for the wait alone and drop the result.
    Json stored() {
        runTask(content->settled());
        QFile file(content->folder() + "/deliveries.json");
        return file.open(QIODevice::ReadOnly) ? Json::parse(file.readAll().toStdString()) : Json();
    }

    // Declared before content and so destroyed after it: the directory is still there when this
    // fake lets go of the storage that writes into it.
    QTemporaryDir dir;
    std::shared_ptr<LocalContent> content;
    std::shared_ptr<NodeData> node = std::make_shared<NodeData>();
    // Changing this tells nobody; a test that sets it back to true has to call startDrain itself.
    bool ready = true;
    QStringList calls;
    QStringList reloads;
    QStringList errors;

private:
    // Uses up one scripted failure per call. The throw happens inside a coroutine, so it is kept
    // in the task and reaches whoever awaits it, not the caller of call().
    QCoro::Task<Json> answer(QString method) {
        auto& script = failures[method];
        if (!script.empty()) {
            // Copied before pop_front, which destroys the element that front() refers to.
            const std::exception_ptr failure = script.front();
            script.pop_front();
            std::rethrow_exception(failure);
        }
        co_return Json::object();
    }

    Clock& clock_;
};

// The order of these assignments matters: objects keep insertion order, and a test compares the
// dumped text of the parameters.
Json messageJson(const char* text, const char* id) {
    Json params = Json::object();
    params["conversationId"] = "c1";
    params["text"] = text;
    params["clientMsgId"] = id;
    return params;
}

// An item without a state shows as an empty string instead of failing the test with an exception.
std::vector<std::string> states(const DeliveryQueue& queue) {
    std::vector<std::string> out;
    for (const auto& item : queue.items()) out.push_back(item->value("state", ""));
    return out;
}

} // namespace

TEST(DeliveryQueueParts, AMessageIsStoredSentRemovedAndItsConversationReloaded) {
    VirtualClock clock;
    FakeDeliveryEnvironment env(clock);
    DeliveryQueue queue(env);
    runTask(queue.enqueue("messages.send", messageJson("hi", "m1"), "A", Json::array()));
    // Waits for both effects, as an empty queue alone does not show that the reload was asked for.
    ASSERT_TRUE(waitFor([&] { return queue.items().empty() && !env.reloads.isEmpty(); }));
    EXPECT_EQ(env.calls, (QStringList{R"(messages.send@A {"conversationId":"c1","text":"hi","clientMsgId":"m1"})"}));
    EXPECT_EQ(env.reloads, (QStringList{"A:c1"}));
    EXPECT_EQ(env.stored(), Json::parse(R"({"items":[]})"));
}

TEST(DeliveryQueueParts, HowAFailedSendLeavesTheItem) {
    struct Case {
        const char* label;
        std::exception_ptr failure;
        std::vector<std::string> states;
        bool retried;
        // The node never took a call it answered "offline" for: the user may cancel it again.
        bool submitted;
        QStringList errors;
    } cases[] = {
        {"node offline", std::make_exception_ptr(RelayError("offline", "node_offline")), {"queued"}, true, false, {}},
        {"unavailable", std::make_exception_ptr(RelayError("HTTP 503", "", 503)), {"queued"}, true, true, {}},
        {"refused", std::make_exception_ptr(RelayError("Forbidden", "forbidden", 403)), {"failed"}, false, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        VirtualClock clock;
        FakeDeliveryEnvironment env(clock);
        // One failure per case: a second attempt finds the script empty and gets {}, so a retried
        // item is delivered on its second call.
        env.failures["messages.send"].push_back(c.failure);
        DeliveryQueue queue(env);
        runTask(queue.enqueue("messages.send", messageJson("hi", "m1"), "A", Json::array()));
        // The recorded call shows only that sending began; the empty list of draining keys shows
        // that the attempt is over.
        ASSERT_TRUE(waitFor([&] { return env.calls.size() == 1 && queue.drainingKeys().isEmpty(); }));
        // Called for its wait: the new state is written out, then the flush runs what was posted,
        // before the item is looked at.
        env.stored();
        VirtualClock::flush();
        EXPECT_EQ(states(queue), c.states);
        EXPECT_EQ(queue.retryPending(), c.retried);
        EXPECT_EQ(env.errors, c.errors);
        EXPECT_EQ(json::isTrue(json::at(*queue.items().front(), "submitted")), c.submitted);
        // A refusal is final: the item stays with its error for the user to see, and there is no
        // second attempt to wait for.
        if (!c.retried) {
            EXPECT_EQ(DeliveryQueue::view(queue.items().front()).lastError(), "Forbidden");
            continue;
        }
        // Exactly the retry delay in virtual time, so the second attempt comes without a real
        // wait.
        clock.advance(DeliveryQueue::kRetryDelayMs);
        ASSERT_TRUE(waitFor([&] { return queue.items().empty(); }));
        EXPECT_EQ(env.calls.size(), 2);
    }
}

TEST(DeliveryQueueParts, ARefusedActionNobodyAwaitsIsReportedAndAnAwaitedOneFailsItsWait) {
    VirtualClock clock;
    FakeDeliveryEnvironment env(clock);
    // Two refusals, one for each queue below; both queues share this environment and its script.
    env.failures["runs.stop"].push_back(std::make_exception_ptr(RelayError("Not running", "not_found", 404)));
    env.failures["runs.stop"].push_back(std::make_exception_ptr(RelayError("Not running", "not_found", 404)));
    DeliveryQueue queue(env);
    const auto awaited = start(queue.action("runs.stop", Json::parse(R"({"runId":"r1"})"), "A"));
    ASSERT_TRUE(waitFor([&] { return awaited->done; }));
    EXPECT_EQ(errorText(awaited->error), "Not running");
    EXPECT_TRUE(env.errors.isEmpty());

    // Restored from the folder, an action has no waiter: its refusal is the client's error.
    DeliveryQueue restored(env);
    // Replaces the document under the restored queue, which reads nothing before restore() is
    // called.
    runTask(env.content->write(
        DeliveryQueue::kDocument,
        Json::parse(
            R"({"items":[{"id":"a2","nodeId":"A","method":"runs.stop","params":{"runId":"r2"},"state":"queued","action":true}]})")));
    runTask(restored.restore());
    // Restoring only loads the items; sending them has to be started.
    restored.startDrain();
    ASSERT_TRUE(waitFor([&] { return !env.errors.isEmpty(); }));
    EXPECT_EQ(env.errors, (QStringList{"Not running"}));
    EXPECT_EQ(states(restored), (std::vector<std::string>{"failed"}));
}

TEST(DeliveryQueueParts, NothingIsSentWhileTheRelayIsDown) {
    VirtualClock clock;
    FakeDeliveryEnvironment env(clock);
    env.ready = false;
    DeliveryQueue queue(env);
    runTask(queue.enqueue("messages.send", messageJson("hi", "m1"), "A", Json::array()));
    // Gives the queue its chance to send: without this wait and flush the empty call list would
    // prove little.
    env.stored();
    VirtualClock::flush();
    EXPECT_TRUE(env.calls.isEmpty());
    EXPECT_EQ(states(queue), (std::vector<std::string>{"queued"}));
    env.ready = true;
    queue.startDrain();
    ASSERT_TRUE(waitFor([&] { return queue.items().empty(); }));
}
