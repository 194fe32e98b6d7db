/*
 * Lets tests of page controllers decide how and when each service answers, without any connection.
 * FakeRelayCalls and FakeSession record what the controller asks for and can keep a request open
 * until the test ends it, so that states in between can be examined. The delivery environment
 * reports the relay as not ready, which keeps the real queue from emptying. PageServiceFakes joins
 * them over one registry, one preference store and the test's clock; changes to the fake session's
 * fields are not announced unless the test raises the matching counter.
 */
#pragma once

#include "app/data/client_preferences.h"
#include "app/data/delivery_queue.h"
#include "app/data/draft_store.h"
#include "app/data/error_sink.h"
#include "app/data/errors.h"
#include "app/data/local_content.h"
#include "app/data/node_data.h"
#include "app/data/node_registry.h"
#include "app/data/one_shot.h"
#include "app/data/preferences_store.h"
#include "app/data/read_positions.h"
#include "app/data/relay_calls.h"
#include "app/data/session_info.h"
#include "app/data/value_counter.h"
#include "tests/support/async_test.h"
#include "tests/support/virtual_clock.h"

#include <QTemporaryDir>

#include <functional>
#include <map>
#include <memory>
#include <vector>

// Small stand-ins for the services the shell hands the page controllers: no loopback service, no
// client, virtual time.
namespace vudozor::test {

// Relay calls recorded in order. A method with an answer in `answers` is answered at once;
// any other call waits until the test completes or fails its `answer`. A call that names no
// computer is refused as the client refuses it, and recorded all the same so that a test sees it.
class FakeRelayCalls final : public RelayCalls {
public:
    struct Call {
        QString method;
        Json params;
        QString nodeId;
        OneShot<Json> answer;
        // Made through the delivery queue (continueAction) rather than directly.
        bool deferred = false;
    };
    struct Load {
        QString conversationId;
        std::optional<QString> around;
        std::optional<int64_t> before;
        QString nodeId;
    };

    bool online() const override { return isOnline; }
    QCoro::Task<Json> rpc(QString method, Json params, QString nodeId) override {
        return record(std::move(method), std::move(params), std::move(nodeId));
    }
    QCoro::Task<Json> continueAction(QString method, Json params, QString nodeId) override {
        return record(std::move(method), std::move(params), std::move(nodeId), true);
    }
    // Recorded under a fixed method name, so a test finds it through of() with "operations.get".
    QCoro::Task<Json> awaitOperation(Json params, QString nodeId) override {
        return record(QStringLiteral("operations.get"), std::move(params), std::move(nodeId));
    }
    QCoro::Task<void> loadMessages(QString conversationId, std::optional<QString> around, std::optional<int64_t> before,
                                   QString nodeId) override {
        // Recorded and reported before the check for an empty node id, so a refused load is
        // visible to the test as well.
        loads.push_back({conversationId, around, before, nodeId});
        // The callback gets a reference into loads, which is valid only until the next load is
        // added.
        if (onLoad) onLoad(loads.back());
        if (nodeId.isEmpty()) throw RelayError(ClientCode::noComputer, nullptr);
        co_return;
    }

    // The calls of one method, in order.
    std::vector<std::shared_ptr<Call>> of(const QString& method) const {
        std::vector<std::shared_ptr<Call>> out;
        for (const auto& call : calls)
            if (call->method == method) out.push_back(call);
        return out;
    }

    bool isOnline = true;
    std::map<QString, std::vector<Json>> answers;
    // Shared pointers keep each call at its address while the vector grows and another coroutine
    // waits on its answer.
    std::vector<std::shared_ptr<Call>> calls;
    std::vector<Load> loads;
    std::function<void(const Load&)> onLoad;

private:
    QCoro::Task<Json> record(QString method, Json params, QString nodeId, bool deferred = false) {
        // method is copied and not moved because the lookup in answers below still needs it.
        auto call =
            std::make_shared<Call>(Call{method, std::move(params), std::move(nodeId), OneShot<Json>(), deferred});
        calls.push_back(call);
        // Thrown inside the coroutine, so the refusal reaches the caller when it awaits the task.
        if (call->nodeId.isEmpty()) throw RelayError(ClientCode::noComputer, nullptr);
        unanswered_.add(call->answer);
        // Answers are used up in order, except that the last one stays and is repeated. With two
        // answers a and b, the first call gets a and every later one b. An empty list counts as no
        // answer, and the call waits.
        if (auto it = answers.find(method); it != answers.end() && !it->second.empty()) {
            call->answer.complete(it->second.front());
            if (it->second.size() > 1) it->second.erase(it->second.begin());
        }
        co_return co_await call->answer;
    }

    UnansweredCalls<Json> unanswered_;
};

// The session as a table of facts; session steps are recorded, node selection goes to the
// registry.
class FakeSession final : public SessionInfo {
public:
    // Keeps a reference, so the registry must outlive the session.
    explicit FakeSession(NodeRegistry& nodes) : nodes_(nodes) {}

    // The getters are const yet return counters that can be raised, which works because a const
    // unique_ptr does not make what it points to const.
    ValueCounter& accountChanged() const override { return *account_; }
    ValueCounter& relayChanged() const override { return *relay_; }
    ValueCounter& onlineChanged() const override { return *online_; }
    ValueCounter& computersOnlineChanged() const override { return *computersOnline_; }
    ValueCounter& languageChanged() const override { return *language_; }
    ValueCounter& activeConversationChanged() const override { return *activeConversation_; }
    ValueCounter& noticesChanged() const override { return *notices_; }
    const std::optional<AccountRecord>& account() const override { return accountRecord; }
    bool tokenNotStored() const override { return notStored; }
    bool relayReady() const override { return ready; }
    bool relayAutoReconnect() const override { return autoReconnect; }
    bool zh() const override { return chinese; }
    const std::optional<QString>& activeConversationId() const override { return active; }
    // Only stores the id; activeConversationChanged is not raised here.
    void setActiveConversationId(std::optional<QString> conversationId) override { active = std::move(conversationId); }
    int64_t incomingSequence(const QString& conversationId) override {
        // Looked up with find, so that asking for an unknown conversation gives 0 without adding
        // an entry to the map the test fills.
        const auto it = incoming.find(conversationId);
        return it == incoming.end() ? 0 : it->second;
    }
    // The arguments are dropped; a test can only tell how often saving was requested.
    void saveContent(std::optional<QString>, std::optional<QString>) override { ++saves; }
    QCoro::Task<void> selectNode(QString nodeId) override {
        selected.push_back(nodeId);
        // Selected before any waiting, so the registry shows the new computer even while the
        // selection is held.
        nodes_.select(nodeId);
        if (!holdSelections) co_return;
        // The computer's synchronisation, which ends when the test says.
        const Signal synchronised;
        // The test ends the wait through this copy while the coroutine awaits the local one, so
        // this relies on copies of a Signal sharing their completion.
        selectionsHeld.push_back(synchronised);
        unansweredSelections_.add(synchronised);
        co_await synchronised;
    }
    QCoro::Task<void> bootstrap() override {
        ++bootstraps;
        co_return;
    }
    QCoro::Task<void> logout() override {
        ++logouts;
        co_return;
    }
    // Hands the notification out once: the exchange leaves the field empty, and a second call
    // returns nothing.
    std::optional<Json> takePendingNotification() override { return std::exchange(pending, std::nullopt); }

    std::optional<AccountRecord> accountRecord;
    bool notStored = false;
    bool ready = true;
    bool autoReconnect = true;
    bool chinese = false;
    std::optional<QString> active;
    std::map<QString, int64_t> incoming;
    std::optional<Json> pending;
    int saves = 0;
    int bootstraps = 0;
    int logouts = 0;
    std::vector<QString> selected;
    // With holdSelections, each selection waits (after selecting) until its signal completes.
    bool holdSelections = false;
    std::vector<Signal> selectionsHeld;

private:
    NodeRegistry& nodes_;
    UnansweredCalls<Done> unansweredSelections_;
    std::unique_ptr<ValueCounter> account_ = std::make_unique<ValueCounter>();
    std::unique_ptr<ValueCounter> relay_ = std::make_unique<ValueCounter>();
    std::unique_ptr<ValueCounter> online_ = std::make_unique<ValueCounter>();
    std::unique_ptr<ValueCounter> computersOnline_ = std::make_unique<ValueCounter>();
    std::unique_ptr<ValueCounter> language_ = std::make_unique<ValueCounter>();
    std::unique_ptr<ValueCounter> activeConversation_ = std::make_unique<ValueCounter>();
    std::unique_ptr<ValueCounter> notices_ = std::make_unique<ValueCounter>();
};

// The delivery queue's surroundings: a content folder of its own and no relay, so items stay in
// the queue where the test reads them.
class QuietDeliveryEnvironment final : public DeliveryEnvironment {
public:
    // runTask drives the opening to its end, so the content is there when the constructor returns.
    // It happens in the body, after dir_ has created the folder.
    explicit QuietDeliveryEnvironment(Clock& clock) : clock_(clock) {
        content_ =
            runTask(LocalContent::open(dir_.path(), QStringLiteral("https://service.example"), QStringLiteral("u1")));
    }
    Clock& clock() const override { return clock_; }
    std::shared_ptr<LocalContent> contentHandle() const override { return content_; }
    bool relayReady() const override { return false; }
    std::optional<QString> sessionToken() const override { return QStringLiteral("t1"); }
    std::shared_ptr<NodeData> findNode(const QString&) const override { return nullptr; }
    QCoro::Task<Json> call(QString, Json, QString) override { co_return Json::object(); }
    QCoro::Task<Json> awaitOperation(Json, QString) override { co_return Json::object(); }
    QCoro::Task<int> putBytes(QString, std::vector<std::pair<QString, QString>>, QByteArray, std::optional<QString>,
                              int64_t) override {
        co_return 200;
    }
    QCoro::Task<void> reloadConversation(QString, QString) override { co_return; }
    // Gives the name of the code instead of a sentence, so checks do not depend on wording.
    QString describe(ClientCode code, int) const override { return clientCodeName(code); }
    void reportError(QString) override {}

private:
    Clock& clock_;
    QTemporaryDir dir_;
    // Declared after dir_, so this handle is released before the temporary folder is removed.
    std::shared_ptr<LocalContent> content_;
};

// Every service a page controller takes, with node "n1" selected.
struct PageServiceFakes {
    explicit PageServiceFakes(Clock& clock)
        : clock(clock),
          preferences(preferenceStore),
          reads(preferenceStore),
          deliveryEnvironment(clock),
          deliveries(deliveryEnvironment),
          session(nodes) {
        // The node is selected before node() is called, whose result is dereferenced at once.
        nodes.select(QStringLiteral("n1"));
        node()->setOnline(true);
    }
    std::shared_ptr<NodeData> node() { return nodes.nodeData(QStringLiteral("n1")); }

    // Members are built in the order declared here, so each one follows what it takes by
    // reference: the store before preferences and reads, the environment before the queue, the
    // registry before the session. Keep that order when adding a member; destruction runs the
    // other way.
    Clock& clock;
    // One store serves both preferences and reads, so what either of them saves lands in the same
    // place.
    MemoryPreferencesStore preferenceStore;
    ClientPreferences preferences;
    ReadPositions reads;
    DraftStore drafts;
    NodeRegistry nodes;
    ErrorSink errors;
    QuietDeliveryEnvironment deliveryEnvironment;
    DeliveryQueue deliveries;
    FakeRelayCalls relay;
    FakeSession session;
};

} // namespace vudozor::test
