// The content cache under a flood of node events: 100,000 message events spread over 1,000 open
// conversations, delivered through the relay of the in-process stand-in, with the cache's
// 500 ms flushes in virtual time. What matters is what reaches the disk: the files written per
// flush and the bytes written in all (each file is replaced whole). Two deliveries: in order, and
// with neighbouring events swapped now and then, as a relay that reorders them does (every swap
// opens a gap that a catch-up closes).
#include "app/data/local_content.h"
#include "app/data/preferences_store.h"
#include "app/data/secret_store.h"
#include "app/data/vudozor_client.h"
#include "tests/support/async_test.h"
#include "tests/support/virtual_clock.h"
#include "tools/fake_service/fake_service.h"
#include "tools/fake_service/simulated_node.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

using namespace vudozor;
using vudozor::test::VirtualClock;

namespace {

constexpr int kConversations = 1'000;
constexpr int kEvents = 100'000;
// Events sent between two steps of virtual time; five steps make one flush period.
constexpr int kChunk = 1'000;
constexpr int64_t kStepMs = ContentStore::kSaveDelayMs / 5;

struct Figures {
    int64_t flushes = 0;
    int64_t conversationFiles = 0;
    int64_t files = 0;
    int64_t bytes = 0;
};

Figures flood(bool reordered) {
    VirtualClock clock;
    fake::FakeService service;
    if (!service.listen()) std::abort();
    service.addAccount(QStringLiteral("a@x"), QStringLiteral("pw"), QStringLiteral("t1"), QStringLiteral("u1"));
    fake::SimulatedNode& sim = fake::SimulatedNode::add(service, QStringLiteral("n1"), QStringLiteral("Desk"));
    for (int i = 0; i < kConversations; ++i)
        sim.upsertConversation(Json{{"conversationId", QStringLiteral("c%1").arg(i).toStdString()}, {"title", ""}});
    MemoryPreferencesStore preferences;
    MemorySecretStore secrets;
    test::runTask(secrets.write(AccountSession::kTokenKey, QStringLiteral("t1")));
    QTemporaryDir support;
    VudozorClient client(ClientServices{service.origin(), preferences, secrets, clock, nullptr, support.path()});
    test::runTask(client.initialize());
    if (!test::waitFor([&] { return client.restored().value() >= 1 && client.content(); })) std::abort();
    for (int i = 0; i < kConversations; ++i) client.node().retainMessages(QStringLiteral("c%1").arg(i));
    clock.advance(ContentStore::kSaveDelayMs);
    test::runTask(client.content()->settled());

    LocalContent& content = *client.content();
    const int64_t writes0 = content.totalWritesQueued();
    const int64_t bytes0 = content.totalBytesQueued();
    const int accounts0 = content.writesQueued(QStringLiteral("account"));
    const int views0 = content.writesQueued(QStringLiteral("views"));
    int64_t indexes0 = content.writesQueued(LocalContent::indexName(QStringLiteral("n1")));

    uint32_t random = 12345;
    for (int sent = 0; sent < kEvents; sent += kChunk) {
        std::vector<int64_t> seqs;
        for (int i = 0; i < kChunk; ++i) {
            random = random * 1103515245u + 12345u;
            const int conversation = int((random >> 8) % kConversations);
            const Json event = sim.say(QStringLiteral("c%1").arg(conversation), QStringLiteral("event %1").arg(sent + i),
                                       QStringLiteral("bot"), fake::SimulatedNode::Emit::Later);
            seqs.push_back(event["seq"].get<int64_t>());
        }
        if (reordered)
            for (size_t i = 0; i + 1 < seqs.size(); i += 97) std::swap(seqs[i], seqs[i + 1]);
        sim.emitEvents(seqs);
        if (!test::waitFor([&] {
                return client.node().headSeq() == sim.headSeq() && !client.synchronizer().syncing(QStringLiteral("n1"));
            }))
            std::abort();
        clock.advance(kStepMs);
    }
    clock.advance(ContentStore::kSaveDelayMs);
    test::runTask(client.flushContent());
    test::runTask(content.settled());

    Figures figures;
    figures.flushes = content.writesQueued(QStringLiteral("account")) - accounts0;
    figures.files = content.totalWritesQueued() - writes0;
    figures.conversationFiles = figures.files - figures.flushes - (content.writesQueued(QStringLiteral("views")) - views0) -
                                (content.writesQueued(LocalContent::indexName(QStringLiteral("n1"))) - indexes0);
    figures.bytes = content.totalBytesQueued() - bytes0;
    return figures;
}

void report(benchmark::State& state, const Figures& figures) {
    state.counters["flushes"] = double(figures.flushes);
    state.counters["conv_files"] = double(figures.conversationFiles);
    state.counters["files_per_flush"] = figures.flushes ? double(figures.files) / double(figures.flushes) : 0.0;
    state.counters["MiB_written"] = double(figures.bytes) / (1024.0 * 1024.0);
}

void BM_FloodInOrder(benchmark::State& state) {
    Figures figures;
    for (auto _ : state) figures = flood(false);
    report(state, figures);
}

void BM_FloodReordered(benchmark::State& state) {
    Figures figures;
    for (auto _ : state) figures = flood(true);
    report(state, figures);
}

BENCHMARK(BM_FloodInOrder)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodReordered)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
