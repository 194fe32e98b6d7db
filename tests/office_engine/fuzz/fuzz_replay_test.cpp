// Replays every input kept in tests/data/regress/<folder>/ through the function its fuzz entry
// runs: inputs that once crashed an entry (and the fix that followed) and inputs that reach deep
// into its parser. An entry aborts on a broken invariant, so a regression fails this program.

#include "fuzz/entries/fuzz_entries.h"
#include "tests/office_engine/support/corpus_zip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using kivo::fuzz::FuzzEntry;

std::filesystem::path regressRoot() {
    return std::filesystem::path(VUDOZOR_SOURCE_DIR) / "tests/data/regress";
}

class FuzzReplayTest : public ::testing::TestWithParam<FuzzEntry> {};

TEST_P(FuzzReplayTest, EveryKeptInputPasses) {
    const FuzzEntry& entry = GetParam();
    const std::filesystem::path folder = regressRoot() / std::string(entry.folder);
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder << " is missing";
    std::vector<std::filesystem::path> inputs;
    for (const auto& file : std::filesystem::directory_iterator(folder))
        if (file.is_regular_file()) inputs.push_back(file.path());
    std::sort(inputs.begin(), inputs.end());
    ASSERT_FALSE(inputs.empty()) << folder << " keeps no input";
    for (const auto& path : inputs) {
        SCOPED_TRACE(path.string());
        const std::vector<uint8_t> bytes = kivo::testing::readFile(path);
        entry.run(bytes.data(), bytes.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Entries, FuzzReplayTest,
                         ::testing::ValuesIn(kivo::fuzz::fuzzEntries().begin(), kivo::fuzz::fuzzEntries().end()),
                         [](const ::testing::TestParamInfo<FuzzEntry>& info) {
                             return std::string(info.param.folder);
                         });

// A folder with no entry would keep inputs that nothing replays.
TEST(FuzzReplayFoldersTest, EveryFolderBelongsToAnEntry) {
    for (const auto& folder : std::filesystem::directory_iterator(regressRoot())) {
        if (!folder.is_directory()) continue;
        EXPECT_NE(kivo::fuzz::findFuzzEntry(folder.path().filename().string()), nullptr) << folder.path();
    }
}

} // namespace
