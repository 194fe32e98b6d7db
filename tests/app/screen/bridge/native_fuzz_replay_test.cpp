// Replays every input kept in tests/data/regress_client/<folder>/ through the client fuzz entry
// that runs it: inputs that once broke a reader and inputs that reach deep into one. An entry
// aborts on a broken invariant, so a regression fails this program.

#include "fuzz/client_entries/client_fuzz_entries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using vudozor::fuzz::ClientFuzzEntry;

std::filesystem::path regressRoot() {
    return std::filesystem::path(VUDOZOR_SOURCE_DIR) / "tests/data/regress_client";
}

class ClientFuzzReplayTest : public ::testing::TestWithParam<ClientFuzzEntry> {};

TEST_P(ClientFuzzReplayTest, EveryKeptInputPasses) {
    const std::filesystem::path folder = regressRoot() / std::string(GetParam().folder);
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder << " is missing";
    std::vector<std::filesystem::path> inputs;
    for (const auto& file : std::filesystem::directory_iterator(folder))
        if (file.is_regular_file()) inputs.push_back(file.path());
    std::sort(inputs.begin(), inputs.end());
    ASSERT_FALSE(inputs.empty());
    for (const auto& path : inputs) {
        SCOPED_TRACE(path.string());
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        GetParam().run(bytes.data(), bytes.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Entries, ClientFuzzReplayTest,
                         ::testing::ValuesIn(vudozor::fuzz::clientFuzzEntries().begin(),
                                             vudozor::fuzz::clientFuzzEntries().end()),
                         [](const auto& info) { return std::string(info.param.folder); });

TEST(ClientFuzzReplayFoldersTest, EveryFolderBelongsToAnEntry) {
    for (const auto& folder : std::filesystem::directory_iterator(regressRoot()))
        if (folder.is_directory())
            EXPECT_NE(vudozor::fuzz::findClientFuzzEntry(folder.path().filename().string()), nullptr) << folder.path();
}

} // namespace
