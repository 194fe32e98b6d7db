// The Word layout over every word-processing package of the shared corpus that the reader reads:
// each lays out into pages whose lines name real paragraphs, sit on their own page and hold finite
// positions, and a relayout from any section with the pages reused gives the same pages.

#include "office_engine/crypto/office_crypto.h"
#include "office_engine/opc/office_repair.h"
#include "office_engine/word/layout/word_layout_engine.h"
#include "office_engine/word/word_deserializer.h"
#include "office_engine/word/word_style_registry.h"
#include "office_engine/word/word_styles.h"
#include "tests/office_engine/support/corpus_zip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kivo {
namespace {

std::string summary(const LaidOutDocument& laidOut) {
    std::string out;
    for (const auto& page : laidOut.pages) {
        out += "page " + std::to_string(page->index) + " s" + std::to_string(page->sectionIndex) + ":";
        for (const auto& line : page->lines)
            out += " " + std::to_string(line.paragraphIndex) + "@" + std::to_string(std::lround(line.y * 100)) + "/" +
                   std::to_string(line.glyphs.size());
        out += "\n";
    }
    return out;
}

TEST(WordLayoutCorpus, EveryReadablePackageLaysOut) {
    size_t laidOutCount = 0, pages = 0;
    std::vector<std::string> problems;
    for (const auto& path : testing::corpusPackages()) {
        std::string ext = path.extension().string();
        for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".docx" && ext != ".docm" && ext != ".dotx" && ext != ".dotm") continue;
        std::shared_ptr<WmlDocument> document;
        try {
            auto package = OfficeRepair::open(std::make_shared<ByteBuffer>(testing::readFile(path)));
            WordStyleRegistry styles;
            WordDeserializer reader(styles);
            document = reader.read(*package);
        } catch (const EngineException&) {
            continue; // encrypted or unreadable: the reader's own test covers these
        }
        SCOPED_TRACE(path.string());
        WordLayoutEngine engine;
        auto laidOut = engine.layout(document);
        ++laidOutCount;
        pages += laidOut->pages.size();
        const int paragraphs = int(document->paragraphs().toVector().size());
        ASSERT_FALSE(laidOut->pages.empty());
        for (size_t p = 0; p < laidOut->pages.size(); ++p) {
            const auto& page = *laidOut->pages[p];
            EXPECT_EQ(page.index, int(p));
            EXPECT_LT(page.sectionIndex, int(document->sections.size()));
            for (const auto& line : page.lines) {
                if (line.pageIndex != int(p) || line.paragraphIndex < 0 || line.paragraphIndex >= paragraphs ||
                    !std::isfinite(line.x) || !std::isfinite(line.y) || !std::isfinite(line.width)) {
                    problems.push_back(path.filename().string() + ": line of paragraph " +
                                       std::to_string(line.paragraphIndex) + " on page " + std::to_string(p));
                    break;
                }
            }
        }
        // Relayout from each section reusing the earlier pages gives the full layout's pages.
        WordLayoutEngine::Options full;
        full.updateFields = false;
        auto reference = engine.layout(document, full);
        std::string expected = summary(*reference);
        for (int k = 1; k < int(document->sections.size()); ++k) {
            WordLayoutEngine::Options options = full;
            options.fromSectionIndex = k;
            options.reuse = reference.get();
            if (summary(*engine.layout(document, options)) != expected) {
                problems.push_back(path.filename().string() + ": relayout from section " + std::to_string(k));
                break;
            }
        }
    }
    EXPECT_TRUE(problems.empty()) << problems.size() << " problems, first: " << (problems.empty() ? std::string() : problems.front());
    if (!testing::corpusPackages().empty()) {
        EXPECT_GT(laidOutCount, 0u);
    }
    std::printf("laid out %zu packages into %zu pages\n", laidOutCount, pages);
}

} // namespace
} // namespace kivo
