/*
 * Measures how fast a large flow is laid out and animated, and how much memory a folder upload
 * adds. One generated flow feeds both layout cases and the pulse case, and is parsed before their
 * timed loops start; one kind of temporary folder feeds both upload cases, which compare the
 * process's peak memory before and after. The panel and the controller run on fakes and a virtual
 * clock, so no network or real timer takes part. The entry point prepares an offscreen application
 * first, since the panel is a widget, and then hands the paired cases to the ratio reporter.
 */
#include "app/features/automation/extension_install_controller.h"
#include "app/features/automation/flow_layout.h"
#include "app/features/automation/flowchart_panel.h"
#include "app/ui/app_theme.h"
#include "app/ui/platform_look.h"
#include "bench/ratio_reporter.h"
#include "tests/app/features/automation/automation_fakes.h"
#include "tests/app/features/page_service_fakes.h"

#include <QApplication>
#include <QFile>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>
#include <benchmark/benchmark.h>

#include <sys/resource.h>

// The flowchart and the extension upload under load:
//   - layout: one change of a 2,000-step flow (plans three deep, tool steps in lanes), from the
//     snapshot to rows, indents and edges; a frame is 16 ms. Peer: the same tree put into a
//     QStandardItemModel, the toolkit's own tree of rows.
//   - pulse: one frame of the pulse clock over the panel open on that flow (offscreen, 340 ×
//     900); the counter "rows" is how many rows repainted (only the pulsing ones should).
//   - upload: a 200 MB folder (40 files of 5 MB) sent through the install controller; the
//     counter "peak_MB" is the growth of the process's peak memory. Peer: reading each file
//     whole before cutting it, as a whole-file upload does.

using vudozor::Json;

namespace {

// Builds the flow as the JSON that FlowSnapshot::fromJson reads. Each round of the loop adds nine
// steps: three nested plans, a thinking step, four tool steps and a read step. The count is
// checked only between rounds, so with the bot step first it goes from 1,999 to 2,008 and stops
// there.
Json bigFlow() {
    Json steps = Json::array();
    int n = 0;
    // Appends one step and counts it. An empty parent leaves parentStepId out, which makes the
    // step a root; only plans get a title, and only steps given a tool name carry one.
    const auto add = [&](const std::string& id, const char* kind, const char* state, Json after,
                         const std::string& parent, const char* tool = nullptr) {
        Json s = Json{{"stepId", id}, {"runId", "r1"}, {"sessionId", "s1"}, {"botId", "b1"}, {"kind", kind}, {"state", state}, {"after", std::move(after)}};
        if (!parent.empty()) s["parentStepId"] = parent;
        if (tool) s["tool"] = tool;
        if (std::string(kind) == "plan") s["title"] = "Plan " + id;
        steps.push_back(std::move(s));
        ++n;
    };
    add("bot", "bot", "running", Json::array(), "");
    int plan = 0;
    while (n < 2000) {
        const std::string p0 = "p" + std::to_string(plan++);
        add(p0, "plan", "running", Json::array(), "");
        const std::string p1 = p0 + "a";
        add(p1, "plan", "running", Json::array(), p0);
        const std::string p2 = p0 + "b";
        add(p2, "plan", "running", Json::array(), p1);
        const std::string think = p0 + "t";
        add(think, "thinking", "done", Json::array(), p2);
        // The four tool steps all come after the same thinking step, so they branch from it side
        // by side. The last one stays running: with its three plans that makes four running steps
        // a round, and 893 in the whole flow counting the bot.
        for (int t = 0; t < 4; ++t)
            add(p0 + "x" + std::to_string(t), "tool", t == 3 ? "running" : "done", Json::array({think}), p2, "web_search");
        // Waits for two of the four tool steps, so the layout also has to join branches and not
        // only split them.
        add(p0 + "r", "read", "done", Json::array({p0 + "x0", p0 + "x1"}), p2);
    }
    return Json{{"flowId", "f1"}, {"conversationId", "c1"}, {"state", "running"}, {"seq", 1}, {"queuedBotIds", Json::array()}, {"steps", steps}, {"reset", true}};
}

// Parsing stays outside the loop; an iteration covers building the layout and destroying it. The
// steps counter shows the size the snapshot really has.
void BM_FlowLayout2000(benchmark::State& state) {
    const vudozor::FlowSnapshot flow = vudozor::FlowSnapshot::fromJson(bigFlow());
    for (auto _ : state) {
        vudozor::FlowLayout layout = vudozor::FlowLayout::of(&flow, {});
        benchmark::DoNotOptimize(layout.edges.data());
    }
    state.counters["steps"] = double(flow.steps.size());
}
BENCHMARK(BM_FlowLayout2000)->Unit(benchmark::kMillisecond);

void BM_QtTreeModel2000(benchmark::State& state) {
    const vudozor::FlowSnapshot flow = vudozor::FlowSnapshot::fromJson(bigFlow());
    for (auto _ : state) {
        QStandardItemModel model;
        QHash<QString, QStandardItem*> items;
        for (const vudozor::FlowStep& step : flow.steps) {
            auto* item = new QStandardItem(step.title.value_or(step.kind));
            // A parent has to come before its children to be found here, and bigFlow adds them in
            // that order. A step with no parent, or with one not met yet, goes under the invisible
            // root.
            QStandardItem* parent = step.parentStepId ? items.value(*step.parentStepId) : model.invisibleRootItem();
            if (!parent) parent = model.invisibleRootItem();
            // The parent takes ownership of the item, so the model frees the whole tree at the end
            // of each iteration, and that time is part of the figure.
            parent->appendRow(item);
            items.insert(step.stepId, item);
        }
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_QtTreeModel2000)->Unit(benchmark::kMillisecond);

// Reads that finish at once and fetch nothing, so the panel has only the snapshot the benchmark
// put into the node beforehand.
class NoFlowReads final : public vudozor::FlowReads {
public:
    bool synchronizing() const override { return false; }
    QCoro::Task<void> loadFlow(QString) override { co_return; }
};

void BM_PulseFrame(benchmark::State& state) {
    vudozor::test::VirtualClock clock;
    vudozor::PlatformLook look;
    look.forceReducedMotion(false);
    vudozor::test::PageServiceFakes fakes{clock};
    // The key must be the conversation id the panel is opened with below, which is also the one
    // inside the flow.
    fakes.node()->flows().insertOrAssign(QStringLiteral("c1"), vudozor::FlowSnapshot::fromJson(bigFlow()));
    NoFlowReads reads;
    // The shared pointer gets a deleter that does nothing, because the reads live on this
    // function's stack. They are declared before the panel and so are destroyed after it.
    vudozor::FlowchartPanel panel(vudozor::FlowchartServices{fakes.relay, fakes.session, fakes.nodes,
                                                            std::shared_ptr<vudozor::FlowReads>(&reads, [](vudozor::FlowReads*) {}),
                                                            {clock, look}, {}},
                                  QStringLiteral("c1"), {}, nullptr, true);
    panel.resize(340, 900);
    panel.show();
    // Handles the events that showing the panel leaves pending, so the first timed frame does not
    // pay for them.
    QApplication::processEvents();
    int rows = 0;
    for (auto _ : state) {
        // Moves virtual time on by one frame of about 60 per second; the event loop then runs what
        // that tick has queued, repaints included.
        clock.advance(16);
        QApplication::processEvents();
        // Overwritten on every frame, so the counter reports the last frame and not a sum.
        rows = panel.list()->lastTickRows();
    }
    state.counters["rows"] = rows;
    state.counters["built"] = panel.list()->builtRows();
}
BENCHMARK(BM_PulseFrame)->Unit(benchmark::kMillisecond);

// On Linux ru_maxrss is in KiB. It is a high-water mark of the whole process and never falls, so a
// difference between two readings shows only growth beyond everything that ran earlier.
long peakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Writes 40 files of five 1 MiB blocks, 200 MiB in all, reusing one block so that making the
// folder needs little memory itself. The directory is deleted with this object, so it must outlive
// any upload that reads its paths.
struct Folder {
    QTemporaryDir dir;
    std::vector<vudozor::UploadFile> files;
    Folder() {
        const QByteArray block(1 << 20, 'x');
        for (int i = 0; i < 40; ++i) {
            const QString path = dir.filePath(QStringLiteral("f%1.bin").arg(i));
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            for (int m = 0; m < 5; ++m) file.write(block);
            files.push_back({QStringLiteral("f%1.bin").arg(i), path});
        }
    }
};

void BM_UploadFolderChunked(benchmark::State& state) {
    Folder folder;
    vudozor::test::VirtualClock clock;
    vudozor::test::PageServiceFakes fakes{clock};
    vudozor::test::FakeImportUploads uploads;
    // Taken once the folder and the fakes exist, so their memory is not counted as the upload's.
    const long before = peakKb();
    for (auto _ : state) {
        // The controller's request to create an import is answered from this table, and the answer
        // is set again for each iteration.
        fakes.relay.answers[QStringLiteral("imports.create")] = {Json{{"importId", "imp"}}};
        vudozor::ExtensionInstallController controller(fakes.relay, fakes.session, fakes.nodes,
                                                       std::shared_ptr<vudozor::ImportUploads>(&uploads, [](vudozor::ImportUploads*) {}), clock,
                                                       QStringLiteral("skills"), std::nullopt);
        vudozor::test::runTask(controller.upload(folder.files, QStringLiteral("folder")));
    }
    state.counters["peak_MB"] = double(peakKb() - before) / 1024.0;
    state.counters["chunks"] = double(uploads.puts.size());
}
BENCHMARK(BM_UploadFolderChunked)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_UploadFolderWholeFiles(benchmark::State& state) {
    Folder folder;
    const long before = peakKb();
    qint64 sent = 0;
    for (auto _ : state) {
        for (const vudozor::UploadFile& file : folder.files) {
            QFile source(file.path);
            source.open(QIODevice::ReadOnly);
            const QByteArray whole = source.readAll();
            // A file of 5,242,880 bytes is cut into 27 pieces, 26 full ones and a last one of
            // 131,072 bytes. Each piece is a copy made while the whole file is still in memory.
            for (qint64 at = 0; at < whole.size(); at += 196'608) sent += whole.mid(at, 196'608).size();
        }
    }
    benchmark::DoNotOptimize(sent);
    state.counters["peak_MB"] = double(peakKb() - before) / 1024.0;
}
BENCHMARK(BM_UploadFolderWholeFiles)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Qt reads this variable while the application object is constructed, so it has to be set
    // before that. A platform already chosen in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vudozor::setApplicationTheme(vudozor::appTheme(vudozor::Brightness::light));
    // Google Benchmark adds "/iterations:1" to the name of a case registered with a fixed
    // iteration count, so the upload pair must include that suffix while the layout pair must not.
    return bench::runWithRatios(argc, argv,
                                {{"flow layout / Qt tree model, 2,000 steps", {"BM_FlowLayout2000", "BM_QtTreeModel2000"}},
                                 {"chunked upload / whole files, 200 MB",
                                  {"BM_UploadFolderChunked/iterations:1", "BM_UploadFolderWholeFiles/iterations:1"}}});
}
