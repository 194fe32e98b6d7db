// Every page of every docx of the shared corpus that the reader reads paints on the Word canvas
// into a raster image at zoom 0.5, 1 and 2, scrolled to each page in turn: fitted once, framed,
// and finished without a failure. The time per page at each zoom is printed.
#include "office_editor/core/office_text_input.h"
#include "office_editor/editor_word/render_word_canvas.h"
#include "office_engine/base/engine_exception.h"
#include "tests/office_editor/editor_word/editor_fonts_fixture.h"
#include "tests/office_editor/support/word_canvas_binding.h"
#include "tests/office_editor/support/corpus_visuals.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>

using namespace kivo;
using namespace kivo::test;
namespace fs = std::filesystem;

namespace {

class WordCanvasCorpusTest : public ::testing::TestWithParam<int> {};
constexpr int kShards = 4;

} // namespace

TEST_P(WordCanvasCorpusTest, EveryPageOfEveryReadableDocxPaintsAtThreeZooms) {
    OfficeTextInput textInput;
    OfficeIsolateOpen opener;
    PaintRunText runs(editorFamilyMap());
    const auto files = corpusFiles("word");
    ASSERT_GT(files.size(), 400u);
    int documents = 0;
    constexpr double kZooms[] = {0.5, 1.0, 2.0};
    int64_t pagesPainted[3] = {};
    double seconds[3] = {};
    for (size_t i = size_t(GetParam()); i < files.size(); i += kShards) {
        SCOPED_TRACE(files[i].string());
        WordEditorController controller(WordEditorServices{textInput, opener, runs});
        try {
            vudozor::test::runTask(controller.loadBytesAsync(readBytes(files[i])), 120000);
        } catch (const EngineException&) {
            continue; // not read by the reader (damaged beyond repair, password-protected)
        }
        auto config = std::make_shared<OfficeSurfaceConfig>();
        config->mode = OfficeInteractionMode::editing;
        controller.syncConfig(config);
        ++documents;
        RenderWordCanvas canvas(runs, [] {});
        for (int z = 0; z < 3; ++z) {
            controller.viewport().setScale(kZooms[z]);
            canvas.update(wordCanvasProps(controller, true));
            // Tall and wide enough for the largest page, so each paint shows one page whole.
            const QSizeF natural = canvas.naturalSize();
            double tallest = 0;
            for (const auto& page : controller.documentLaidOut()->pages) tallest = std::max(tallest, page->height);
            const QSize size(int(std::min(natural.width() + 64, 4000.0)),
                             int(std::min(tallest * canvas.pageScale() + 48, 4000.0)));
            canvas.layout(QSizeF(size));
            QImage image(size, QImage::Format_ARGB32_Premultiplied);
            const auto tops = canvas.pageTops();
            for (size_t p = 0; p < tops.size(); ++p) {
                controller.viewport().offset = QPointF(0, tops[p] - 24);
                canvas.clampViewport();
                const auto start = std::chrono::steady_clock::now();
                {
                    QPainter painter(&image);
                    canvas.paint(painter);
                }
                seconds[z] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                ++pagesPainted[z];
                ASSERT_TRUE(canvas.isFitted(controller.documentLaidOut()->pages[p].get())) << "page " << p;
            }
        }
    }
    // The time per page at each zoom: a larger zoom paints more pixels and larger glyphs.
    std::cout << "[ " << documents << " documents;";
    for (int z = 0; z < 3; ++z) {
        const double perPage = pagesPainted[z] ? seconds[z] / double(pagesPainted[z]) * 1000 : 0;
        std::cout << " zoom " << kZooms[z] << ": " << pagesPainted[z] << " pages, " << perPage << " ms per page;";
        RecordProperty("msPerPageAtZoom" + std::to_string(z), std::to_string(perPage));
    }
    std::cout << " ]\n";
    EXPECT_GT(documents, 0);
}

INSTANTIATE_TEST_SUITE_P(Shards, WordCanvasCorpusTest, ::testing::Range(0, kShards));
