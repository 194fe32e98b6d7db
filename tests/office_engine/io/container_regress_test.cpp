// Replays the inputs that once crashed the ZIP and compound-file fuzz entries
// (tests/data/regress/zip and tests/data/regress/cfb), through the entries' own checks.

#include "tests/office_engine/support/container_checks.h"
#include "tests/office_engine/support/corpus_zip.h"

#include <gtest/gtest.h>

namespace {

TEST(ContainerRegressTest, FormerCrashInputsFailCleanly) {
    std::filesystem::path root = std::filesystem::path(VUDOZOR_SOURCE_DIR) / "tests/data/regress";
    size_t replayed = 0;
    for (const char* kind : {"zip", "cfb"}) {
        if (!std::filesystem::is_directory(root / kind)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(root / kind)) {
            SCOPED_TRACE(entry.path().string());
            std::vector<uint8_t> bytes = kivo::testing::readFile(entry.path());
            if (std::string(kind) == "zip") kivo::testing::exerciseZipReader(bytes.data(), bytes.size());
            else kivo::testing::exerciseCfbReader(bytes.data(), bytes.size());
            ++replayed;
        }
    }
    EXPECT_GE(replayed, 1u);
}

} // namespace
