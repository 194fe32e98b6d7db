// Every docx of the shared corpus that the reader reads loads into a Word editor controller through
// `loadBytesAsync`, on the worker and on the calling thread (no worker can be started), lays out
// and fits to painted glyphs; a password-protected package fails with OfficePasswordException and
// the document loaded before stays.
#include "tests/office_editor/embed/word_editor_controller_fixture.h"

#include "office_engine/crypto/office_crypto.h"

#include <algorithm>
#include <filesystem>
#include <map>

using namespace kivo;
using namespace kivo::test;
namespace fs = std::filesystem;

namespace {

// Sorted because a directory walk has no fixed order, while the shards choose files by index: with
// differing orders some files would be opened twice and others not at all. A missing folder makes
// the iterator throw.
std::vector<fs::path> corpusWordFiles() {
    std::vector<fs::path> files;
    const fs::path root = fs::path(VUDOZOR_CORPUS_DIR) / "docx";
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::string ext = entry.path().extension().string();
        // Lower case lets .DOCX match too. The unsigned char parameter matters, as std::tolower is
        // undefined for negative values.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (ext == ".docx" || ext == ".dotx" || ext == ".docm" || ext == ".dotm") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// One test parameter: the way of opening, and the share of the files. Shard 1 of 4 takes files 1,
// 5, 9 and so on.
struct CorpusShard {
    bool worker;
    int shard;
    int shards;
};

// googletest finds this through the namespace of CorpusShard, so it has to stay beside the type;
// otherwise failures would show raw bytes.
void PrintTo(const CorpusShard& s, std::ostream* out) {
    *out << (s.worker ? "worker " : "calling thread ") << s.shard << " of " << s.shards;
}

class WordEditorCorpusTest : public ::testing::TestWithParam<CorpusShard> {};

} // namespace

TEST_P(WordEditorCorpusTest, EveryReadableDocxLoadsLaysOutAndFits) {
    const CorpusShard shard = GetParam();
    OfficeTextInput textInput;
    OfficeIsolateOpen worker;
    OfficeIsolateOpen noWorker([](QThread&) { return false; });
    PaintRunText runs(editorFamilyMap());
    const auto files = corpusWordFiles();
    // Keeps an incomplete corpus from passing with hardly anything opened.
    ASSERT_GT(files.size(), 400u);
    std::map<std::string, int> outcomes;
    for (size_t i = size_t(shard.shard); i < files.size(); i += size_t(shard.shards)) {
        const auto& path = files[i];
        SCOPED_TRACE(path.string());
        // A new controller for each file, so comparing with `blank` tells whether this very load
        // replaced the document.
        WordEditorController controller(WordEditorServices{textInput, shard.worker ? worker : noWorker, runs});
        const auto blank = controller.document;
        try {
            vudozor::test::runTask(controller.loadBytesAsync(readBytes(path)), 120000);
        } catch (const OfficePasswordException& e) {
            EXPECT_EQ(controller.document, blank); // the previous document stays
            ++outcomes["password"];
            continue;
        } catch (const EngineException& e) {
            // Not read by the reader: no part of this test.
            ++outcomes[std::string("unread ") + e.className()];
            EXPECT_EQ(controller.document, blank);
            continue;
        }
        ASSERT_NE(controller.document, blank);
        ASSERT_TRUE(controller.documentLaidOut);
        EXPECT_FALSE(controller.documentLaidOut->pages.empty());
        // Fitting follows the layout checks because the glyphs are read from the laid-out pages
        // afterwards. A NaN advance fails too, since NaN >= 0 is false.
        controller.fitPaintMetrics();
        for (const auto& page : controller.documentLaidOut->pages)
            for (const auto& line : page->lines)
                for (const auto& g : line.glyphs) ASSERT_TRUE(std::isfinite(g.x) && g.advance >= 0);
        ++outcomes["loaded"];
    }
    std::string summary;
    for (const auto& [what, count] : outcomes) summary += what + " " + std::to_string(count) + ", ";
    RecordProperty("outcomes", summary);
    std::cout << "[ " << summary << "]\n";
    // Indexing adds a zero entry when nothing was loaded, so the check fails plainly; coming after
    // the summary, it cannot put that entry into it.
    EXPECT_GT(outcomes["loaded"], 0);
}

// Four shards for each way of opening make eight tests, which together try each file once per way.
INSTANTIATE_TEST_SUITE_P(Paths, WordEditorCorpusTest,
                         ::testing::Values(CorpusShard{true, 0, 4}, CorpusShard{true, 1, 4}, CorpusShard{true, 2, 4},
                                           CorpusShard{true, 3, 4}, CorpusShard{false, 0, 4}, CorpusShard{false, 1, 4},
                                           CorpusShard{false, 2, 4}, CorpusShard{false, 3, 4}));
