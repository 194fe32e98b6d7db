// Replays the inputs kept for the Word editing fuzz entry (tests/data/regress_client/word_editing)
// with the editor tests as well, so that they also run in the editor's sanitizer build, which
// leaves out the client's programs. The entry aborts on a broken invariant (a lone surrogate, a
// caret outside its paragraph, an undo that does not give the original texts back).
#include "fuzz/client_entries/client_fuzz_entries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

TEST(WordEditingReplayTest, EveryKeptInputPasses) {
    const std::filesystem::path folder = std::filesystem::path(VUDOZOR_SOURCE_DIR) / "tests/data/regress_client/word_editing";
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    std::vector<std::filesystem::path> inputs;
    for (const auto& file : std::filesystem::directory_iterator(folder))
        if (file.is_regular_file()) inputs.push_back(file.path());
    std::sort(inputs.begin(), inputs.end());
    ASSERT_FALSE(inputs.empty());
    for (const auto& path : inputs) {
        SCOPED_TRACE(path.string());
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        vudozor::fuzz::wordEditing(bytes.data(), bytes.size());
    }
}
