#include "app/data/node_data.h"
#include "app/features/home/sidebar_model.h"
#include "bench/ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <string>

// The home sidebar is read afresh whenever a conversation's summary changes, so its cost with a
// large computer decides whether the list stalls. The rebuild of the sidebar model (visible
// conversations, rows, previews with their Markdown clean-up) is timed with 200 and 2,000
// conversations, against the plain reading that searches the bot list for every conversation.
// Printed: 2,000 against 200 (about 10 when the rebuild is linear), and ours against the plain
// reading at 2,000 (below 1: faster).

using vudozor::Json;
using vudozor::NodeData;

namespace {

// A node with `count` direct conversations, each with its bot and a latest message in Markdown;
// every tenth bot archived and every seventh conversation waiting for the user.
Json snapshot(int count) {
    Json bots = Json::array(), conversations = Json::array(), latest = Json::array(), flows = Json::array();
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        bots.push_back(Json{{"botId", "b" + n}, {"displayName", "Bot " + n}, {"role", "Helper\nfor " + n},
                            {"avatar", Json{{"shape", "bear"}, {"color", "#336699"}}}, {"archived", i % 10 == 9}});
        conversations.push_back(Json{{"conversationId", "c" + n}, {"kind", "dm"}, {"botId", "b" + n}});
        latest.push_back(Json{{"messageId", "m" + n}, {"conversationId", "c" + n}, {"kind", "text"}, {"status", "done"},
                              {"createdAt", "2026-01-05T09:00:00Z"}, {"seq", i + 1},
                              {"author", Json{{"type", "bot"}, {"id", "b" + n}}},
                              {"content", Json{{"text", "The **report** for `" + n + "` is\n\n> ready to read"}}}});
        if (i % 7 == 0)
            flows.push_back(Json{{"flowId", "f" + n}, {"conversationId", "c" + n}, {"state", "waiting"}, {"seq", 1},
                                 {"queuedBotIds", Json::array()}, {"steps", Json::array()}});
    }
    return Json{{"bots", bots}, {"groups", Json::array()}, {"conversations", conversations},
                {"latest", latest}, {"headSeq", count}, {"flows", flows}};
}

void BM_SidebarRebuild(benchmark::State& state) {
    NodeData node;
    node.snapshot(snapshot(int(state.range(0))));
    for (auto _ : state) {
        const vudozor::SidebarModel model(node);
        const auto sections = model.sections([](const QString&) { return false; }, true);
        benchmark::DoNotOptimize(sections.bots.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SidebarRebuild)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);

// The plain reading: each conversation's bot found by a search through the bot list.
void BM_SidebarPlainLookup(benchmark::State& state) {
    NodeData node;
    node.snapshot(snapshot(int(state.range(0))));
    for (auto _ : state) {
        size_t visible = 0;
        for (const vudozor::ConversationRecord& record : node.conversations()) {
            const Json& conversation = record.json();
            for (const vudozor::BotRecord& held : node.bots())
                if (const Json& bot = held.json(); bot["botId"] == conversation["botId"]) {
                    if (!(bot["archived"].is_boolean() && bot["archived"].get<bool>())) ++visible;
                    break;
                }
        }
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SidebarPlainLookup)->Arg(2000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return bench::runWithRatios(argc, argv,
                                {{"rebuild 2,000 / 200 conversations", {"BM_SidebarRebuild/2000", "BM_SidebarRebuild/200"}},
                                 {"our rebuild / plain bot search at 2,000",
                                  {"BM_SidebarRebuild/2000", "BM_SidebarPlainLookup/2000"}}});
}
