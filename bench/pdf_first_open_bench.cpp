// A user's first open of a PDF file, measured from outside as a whole process (start, read, every
// page's display list and text, exit) on the corpus's 30 largest PDFs that we and mutool open:
// our driver (tools/office_open_driver/pdf_open_driver) against `mutool draw -F stext -o /dev/null`
// and `qpdf --check` on the same file in the same run, each the best of three runs, with each
// file's ratio and the totals. Nothing is subtracted: each program's start-up is part of what a
// user waits for. Also timed: the same work repeated inside this process (the files' bytes already
// read), which the first open must not make worse.
//
// Run through bench/pdf_first_open_bench.sh, which installs the peers when they are missing.

#include "bench/pdf_bench_files.h"
#include "bench/ratio_reporter.h"
#include "office_engine/pdf/io/pdf_open_payload.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace kivo;
using pdf_bench::BenchFile;

constexpr size_t kFiles = 30;
constexpr int kRuns = 3;

// Runs the program with its arguments, output discarded; the wall time in seconds and whether it
// exited 0 (qpdf --check exits 3 for warnings: also a finished check).
struct Spawned {
    double seconds = 0;
    int status = -1;
};

Spawned spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Spawned out;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    return out;
}

std::vector<std::string> oursArgs(const BenchFile& f) {
    std::vector<std::string> args{PDF_OPEN_DRIVER};
    if (f.password) args.insert(args.end(), {"--password", *f.password});
    args.push_back(f.path.string());
    return args;
}
std::vector<std::string> mutoolArgs(const BenchFile& f) {
    std::vector<std::string> args{"mutool", "draw", "-F", "stext", "-o", "/dev/null"};
    if (f.password) args.insert(args.end(), {"-p", *f.password});
    args.push_back(f.path.string());
    return args;
}
std::vector<std::string> qpdfArgs(const BenchFile& f) {
    std::vector<std::string> args{"qpdf", "--check"};
    if (f.password) args.push_back("--password=" + *f.password);
    args.push_back(f.path.string());
    return args;
}

const std::vector<BenchFile>& files() {
    static const std::vector<BenchFile> out = pdf_bench::largestCorpusFiles(kFiles, [](const BenchFile& f) {
        return spawn(oursArgs(f)).status == 0 && spawn(mutoolArgs(f)).status == 0;
    });
    return out;
}

// The fastest of each file's runs, by program.
std::map<std::string, std::vector<double>>& best() {
    static std::map<std::string, std::vector<double>> table;
    return table;
}

void wholeProcess(benchmark::State& state, const char* program, std::vector<std::string> (*command)(const BenchFile&)) {
    const auto& list = files();
    if (list.empty()) return state.SkipWithError("no files");
    auto& fastest = best()[program];
    fastest.assign(list.size(), 1e9);
    for (auto _ : state) {
        double total = 0;
        for (size_t i = 0; i < list.size(); ++i) {
            const double s = spawn(command(list[i])).seconds;
            fastest[i] = std::min(fastest[i], s);
            total += s;
        }
        state.SetIterationTime(total);
    }
}

void BM_WholeProcessOurs(benchmark::State& state) { wholeProcess(state, "ours", oursArgs); }
void BM_WholeProcessMutool(benchmark::State& state) { wholeProcess(state, "mutool", mutoolArgs); }
void BM_WholeProcessQpdf(benchmark::State& state) { wholeProcess(state, "qpdf", qpdfArgs); }

// The same work in this process, the files already read: after the first iteration, a repeat.
void BM_InProcessOurs(benchmark::State& state) {
    const auto& list = files();
    if (list.empty()) return state.SkipWithError("no files");
    size_t chars = 0;
    for (auto _ : state)
        for (const auto& f : list) {
            pdf::PdfOpenPayload payload = pdf::PdfOpenPayload::open(ByteView(f.bytes), f.password);
            for (size_t i = 0; i < payload.pageCount(); ++i)
                for (const auto& run : payload.displayList(int(i)).textRuns) chars += run.text.size();
        }
    benchmark::DoNotOptimize(chars);
}

BENCHMARK(BM_WholeProcessOurs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRuns);
BENCHMARK(BM_WholeProcessMutool)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRuns);
BENCHMARK(BM_WholeProcessQpdf)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRuns);
BENCHMARK(BM_InProcessOurs)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRuns + 1);

// Each file's best times and our speed against each peer (peer time / our time: above 1, faster
// than the peer), then the totals of the best times.
void printTable() {
    const auto& list = files();
    auto& table = best();
    if (list.empty() || !table.count("ours") || !table.count("mutool") || !table.count("qpdf")) return;
    std::printf("\nWhole process, best of %d (speed = peer's time / our time: 1.00 or more is as fast as the peer)\n",
                kRuns);
    std::printf("%-48s %9s %9s %9s %8s %8s\n", "file", "ours ms", "mutool", "qpdf", "vs mutool", "vs qpdf");
    double ours = 0, mutool = 0, qpdf = 0, lowest = 1e9;
    for (size_t i = 0; i < list.size(); ++i) {
        const double o = table["ours"][i], m = table["mutool"][i], q = table["qpdf"][i];
        ours += o, mutool += m, qpdf += q;
        lowest = std::min(lowest, m / o);
        std::printf("%-48s %9.1f %9.1f %9.1f %7.2fx %7.2fx\n", list[i].path.filename().string().c_str(), o * 1e3, m * 1e3,
                    q * 1e3, m / o, q / o);
    }
    std::printf("%-48s %9.1f %9.1f %9.1f %7.2fx %7.2fx\n", "total", ours * 1e3, mutool * 1e3, qpdf * 1e3, mutool / ours,
                qpdf / ours);
    std::printf("slowest file against mutool: %.2fx\n", lowest);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios({{"whole process: ours / mutool", {"BM_WholeProcessOurs/iterations:3/manual_time", "BM_WholeProcessMutool/iterations:3/manual_time"}},
                          {"whole process: ours / qpdf --check", {"BM_WholeProcessOurs/iterations:3/manual_time", "BM_WholeProcessQpdf/iterations:3/manual_time"}}});
    printTable();
    benchmark::Shutdown();
    return 0;
}
