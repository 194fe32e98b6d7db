#pragma once

// What the content cache benchmarks share: a flood of 100,000 message events spread over 1,000 open
// conversations of one computer, delivered through the relay of the in-process stand-in to a
// signed-in client, with the cache's flushes in virtual time.

#include "app/data/local_content.h"
#include "app/data/preferences_store.h"
#include "app/data/secret_store.h"
#include "app/data/vudozor_client.h"
#include "tests/support/async_test.h"
#include "tests/support/virtual_clock.h"
#include "tools/fake_service/fake_service.h"
#include "tools/fake_service/simulated_node.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

namespace bench {

class ContentFlood {
public:
    static constexpr int kConversations = 1'000;
    static constexpr int kEvents = 100'000;
    // Events sent between two steps of virtual time; five steps make one flush period.
    static constexpr int kChunk = 1'000;
    static constexpr int64_t kStepMs = vudozor::ContentStore::kSaveDelayMs / 5;
    static constexpr int64_t kFlushPeriods = kEvents / kChunk / 5;

    // The stand-in with its computer "n1" and a client signed in to it on `clientClock` (timers
    // that fire as `clock` advances), its content cache in `contentFolder` (none: the cache is
    // off), every conversation open and the first flush done.
    ContentFlood(vudozor::test::VirtualClock& clock, vudozor::Clock& clientClock, vudozor::PreferencesStore& preferences,
                 const QString& contentFolder)
        : clock_(clock), cached_(!contentFolder.isEmpty()), node_(startService(service_)) {
        using namespace vudozor;
        test::runTask(secrets_.write(AccountSession::kTokenKey, QStringLiteral("t1")));
        client_.emplace(ClientServices{service_.origin(), preferences, secrets_, clientClock, nullptr, contentFolder});
        test::runTask(client_->initialize());
        if (!test::waitFor([&] { return client_->restored().value() >= 1 && (!cached_ || client_->content()); }))
            std::abort();
        for (int i = 0; i < kConversations; ++i)
            client_->nodeRegistry().node().retainMessages(QStringLiteral("c%1").arg(i));
        clock_.advance(ContentStore::kSaveDelayMs);
        if (cached_) test::runTask(client_->content()->settled());
    }

    vudozor::VudozorClient& client() { return *client_; }

    // Sends the events in chunks, each delivered in full before virtual time steps on, then lets
    // one more flush period pass. Reordered, neighbouring events are swapped now and then, as a
    // relay that reorders them does (every swap opens a gap that a catch-up closes). `standIn` is
    // told when the stand-in starts (true) and ends (false) making and sending a chunk: that work
    // runs on the client's thread here, but is not the client's.
    void send(bool reordered, const std::function<void(bool)>& standIn = {}) {
        using namespace vudozor;
        uint32_t random = 12345;
        for (int sent = 0; sent < kEvents; sent += kChunk) {
            if (standIn) standIn(true);
            std::vector<Json> events;
            events.reserve(kChunk);
            for (int i = 0; i < kChunk; ++i) {
                random = random * 1103515245u + 12345u;
                const int conversation = int((random >> 8) % kConversations);
                events.push_back(node_.say(QStringLiteral("c%1").arg(conversation), QStringLiteral("event %1").arg(sent + i),
                                           QStringLiteral("bot"), fake::SimulatedNode::Emit::Later));
            }
            if (reordered)
                for (size_t i = 0; i + 1 < events.size(); i += 97) std::swap(events[i], events[i + 1]);
            // The logged payloads are sent as they are: looking each one up again in the stand-in's
            // log would cost the window's thread more, the longer the flood runs, than the client does.
            for (const Json& event : events) node_.emitForged(event);
            if (standIn) standIn(false);
            if (!test::waitFor([&] {
                    return client_->nodeRegistry().node().headSeq() == node_.headSeq() &&
                           !client_->synchronizer().syncing(QStringLiteral("n1"));
                }))
                std::abort();
            clock_.advance(kStepMs);
        }
        clock_.advance(ContentStore::kSaveDelayMs);
    }

    // Writes what the cache still holds and waits for the disk.
    void flush() {
        if (!cached_) return;
        vudozor::test::runTask(client_->flushContent());
        vudozor::test::runTask(client_->content()->settled());
    }

private:
    static vudozor::fake::SimulatedNode& startService(vudozor::fake::FakeService& service) {
        using namespace vudozor;
        if (!service.listen()) std::abort();
        service.addAccount(QStringLiteral("a@x"), QStringLiteral("pw"), QStringLiteral("t1"), QStringLiteral("u1"));
        fake::SimulatedNode& node = fake::SimulatedNode::add(service, QStringLiteral("n1"), QStringLiteral("Desk"));
        for (int i = 0; i < kConversations; ++i)
            node.upsertConversation(Json{{"conversationId", QStringLiteral("c%1").arg(i).toStdString()}, {"title", ""}});
        return node;
    }

    vudozor::test::VirtualClock& clock_;
    bool cached_;
    vudozor::fake::FakeService service_;
    vudozor::fake::SimulatedNode& node_;
    vudozor::MemorySecretStore secrets_;
    std::optional<vudozor::VudozorClient> client_;
};

} // namespace bench
