// Every docx, xlsx, pptx and pdf of the shared corpus (their template and macro variants too),
// hostile ones included, opens through the worker or fails with a clear engine failure: never a
// crash, a hang or a failure of another kind. Each file runs in a child process under a processor-
// time limit (a hang guard only, with a wide margin) and, outside sanitizer builds, a memory limit.
#include "office_editor/core/office_isolate_open.h"

#include "tests/office_engine/support/corpus_sample.h"
#include "tests/office_editor/support/qt_limited_run.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

using namespace kivo;
namespace fs = std::filesystem;

namespace {

std::string kindOf(const fs::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == ".docx" || ext == ".dotx" || ext == ".docm" || ext == ".dotm") return "word";
    if (ext == ".xlsx" || ext == ".xltx" || ext == ".xlsm" || ext == ".xltm") return "sheet";
    if (ext == ".pptx" || ext == ".potx" || ext == ".pptm" || ext == ".potm") return "slide";
    if (ext == ".pdf") return "pdf";
    return "";
}

// Opens one file through the worker in this process and says how it ended: "ok", "failed <Class>"
// for an engine failure, "unclear <what>" for anything else.
std::string openThroughWorker(const fs::path& path, const std::string& kind) {
    std::ifstream in(path, std::ios::binary);
    auto bytes = std::make_shared<ByteBuffer>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    OfficeIsolateOpen service;
    QObject receiver;
    QEventLoop loop;
    std::string outcome;
    bool done = false;
    [](OfficeIsolateOpen& s, QObject& r, std::shared_ptr<ByteBuffer> b, std::string k, std::string& out, bool& d,
       QEventLoop& l) -> QCoro::Task<void> {
        try {
            co_await s.open(&r, std::move(b), std::move(k));
            out = "ok";
        } catch (const EngineException& e) {
            out = std::string("failed ") + e.className();
        } catch (const std::exception& e) {
            out = std::string("unclear ") + e.what();
        } catch (...) {
            out = "unclear";
        }
        d = true;
        l.quit();
    }(service, receiver, std::move(bytes), kind, outcome, done, loop);
    if (!done) loop.exec();
    return outcome;
}

} // namespace

// One kind's files, or every `shards`-th of them from `shard` on, so that each test stays well
// within the test runner's time limit under the sanitizers.
struct CorpusShard {
    const char* kind;
    int shard;
    int shards;
};

// Named in test listings as "sheet 2 of 5".
void PrintTo(const CorpusShard& shard, std::ostream* out) {
    *out << shard.kind << ' ' << shard.shard << " of " << shard.shards;
}

class OfficeIsolateOpenCorpusTest : public ::testing::TestWithParam<CorpusShard> {};

TEST_P(OfficeIsolateOpenCorpusTest, EveryCorpusFileOfTheKindOpensOrFailsClearlyThroughTheWorker) {
    const fs::path root(VUDOZOR_CORPUS_DIR);
    if (!fs::exists(root)) GTEST_SKIP() << "corpus missing";
    std::vector<std::pair<fs::path, std::string>> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const std::string kind = kindOf(entry.path());
        if (kind == GetParam().kind) files.emplace_back(entry.path(), kind);
    }
    std::sort(files.begin(), files.end());
    ASSERT_GT(files.size(), 250u);
    files = kivo::testing::corpusSample(std::move(files));
    std::vector<std::pair<fs::path, std::string>> shard;
    for (size_t i = size_t(GetParam().shard); i < files.size(); i += size_t(GetParam().shards)) shard.push_back(files[i]);
    files = std::move(shard);

#if defined(__SANITIZE_ADDRESS__)
    constexpr unsigned kCpuSeconds = 300;
#else
    constexpr unsigned kCpuSeconds = 120;
#endif
    std::map<std::string, std::map<std::string, int>> tally; // kind → outcome → files
    std::vector<std::string> faults;
    for (const auto& [path, kind] : files) {
        const auto run = kivo::testing::runLimitedWithQt([&] { return openThroughWorker(path, kind); }, kCpuSeconds);
        const std::string relative = fs::relative(path, root).string();
        if (run.end != kivo::testing::LimitedRun::End::finished) {
            faults.push_back(relative + ": " + run.describe());
            continue;
        }
        if (run.output != "ok" && run.output.rfind("failed ", 0) != 0) faults.push_back(relative + ": " + run.output);
        ++tally[kind][run.output];
    }
    for (const auto& [kind, outcomes] : tally) {
        std::string line = kind + ":";
        for (const auto& [outcome, count] : outcomes) line += " " + outcome + " " + std::to_string(count) + ",";
        std::printf("[ %s ]\n", line.c_str());
    }
    for (const auto& fault : faults) ADD_FAILURE() << fault;
}

INSTANTIATE_TEST_SUITE_P(Kinds, OfficeIsolateOpenCorpusTest,
                         ::testing::Values(CorpusShard{"word", 0, 2}, CorpusShard{"word", 1, 2}, CorpusShard{"sheet", 0, 5},
                                           CorpusShard{"sheet", 1, 5}, CorpusShard{"sheet", 2, 5}, CorpusShard{"sheet", 3, 5},
                                           CorpusShard{"sheet", 4, 5}, CorpusShard{"slide", 0, 1}, CorpusShard{"pdf", 0, 2},
                                           CorpusShard{"pdf", 1, 2}),
                         [](const ::testing::TestParamInfo<CorpusShard>& info) {
                             return std::string(info.param.kind) + std::to_string(info.param.shard);
                         });
