// Every picture, chart and diagram and every equation that the readers give for the corpus's
// Word, spreadsheet and presentation files paints, pictures decoded through one cache per file
// within its budgets, and the equations answer hit tests. Each file runs in a child process under
// a processor-time limit (a hang guard only, with a wide margin) and, outside sanitizer builds, a
// memory limit; the open test covers failing opens, so a file that does not open is only counted.
#include "office_editor/editor_word/paint_equation.h"
#include "office_editor/visual/paint_office_visual.h"
#include "office_editor/visual/visual_image_cache.h"
#include "office_engine/base/engine_exception.h"
#include "office_engine/word/omml_layout.h"
#include "tests/office_editor/support/corpus_visuals.h"
#include "tests/office_editor/support/visual_fixtures.h"
#include "tests/office_engine/support/corpus_sample.h"
#include "tests/office_editor/support/qt_limited_run.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

using namespace kivo;
using namespace kivo::test;

namespace {

// Totals of one shard, added up in the parent from the line each child returns. A file that ends
// in a fault still counts in files, so files minus opened covers both unopened and faulty ones.
struct Counts {
    long files = 0, opened = 0, visuals = 0, pictures = 0, decoded = 0, equations = 0;
};

// Paints everything of one file; "ok <visuals> <pictures> <decoded> <equations>" or "unopened".
std::string paintFile(const fs::path& path, const std::string& kind) {
    CorpusVisuals found;
    try {
        found = corpusVisualsOf(path, kind);
    } catch (...) {
        // The test compares this exact word and moves on, so the file adds to files only and is
        // never a fault.
        return "unopened";
    }
    QImage canvas(480, 320, QImage::Format_ARGB32_Premultiplied);
    VisualImageCache cache;
    const QRectF rect(20, 20, 440, 280);
    const auto paintAll = [&](bool cropPreview) {
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        for (const auto& visual : found.visuals)
            PaintOfficeVisual::paint(painter, rect, *visual, QStringLiteral("Noto Naskh Arabic"), cache, [] {}, cropPreview);
    };
    // Three passes: the first meets an empty cache, the second runs once the decodes have arrived,
    // the third takes the crop preview path. Nothing here calls load itself, so the pictures
    // counted as decoded below were requested by the painter.
    paintAll(false);
    settleDecodes(cache);
    paintAll(false);
    paintAll(true);
    long pictures = 0, decoded = 0;
    for (const auto& visual : found.visuals) {
        if (visual->kind != OfficeVisualKind::picture || !visual->imageBytes || visual->imageBytes->empty()) continue;
        ++pictures;
        // A null image is no fault: the picture may be undecodable or already evicted, so decoded
        // may stay below pictures and is only reported.
        if (!cache.get(visual->imageBytes).isNull()) ++decoded;
    }
    // Text that does not parse as the ok line becomes a fault in the parent: "over" is read as the
    // status word and "budget" then fails as a number.
    if (cache.bytesHeld() > cache.byteBudget()) return "over budget";

    for (const auto& equation : found.equations) {
        const LaidOutOmml layout = OmmlLayout::layout(*equation, 11);
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        const QRectF box(10, 10, layout.width, layout.height);
        // The point is the middle of the layout in its own coordinates, without the offset of 10
        // that box adds on the canvas. Without a slot there is nothing to ask a caret for, so the
        // caret stays 0.
        const std::optional<int> slot = PaintEquation::hitSlot(layout, QPointF(layout.width / 2, layout.height / 2), &equation->root);
        const int caret = slot ? PaintEquation::hitCaret(layout, QPointF(layout.width / 2, layout.height / 2), &equation->root, *slot) : 0;
        PaintEquation::paint(painter, box, layout, caret, true, slot, &equation->root, true);
        PaintEquation::paint(painter, box, layout, 0, false, std::nullopt, &equation->root, false);
    }
    std::ostringstream out;
    // The order of the fields must match the extraction in the test, which reads them by position.
    out << "ok " << found.visuals.size() << ' ' << pictures << ' ' << decoded << ' ' << found.equations.size();
    return out.str();
}

// One slice of a kind's files: shard 1 of 4 takes the indexes 1, 5, 9 and so on. shards must be
// above zero, since it is the loop's step.
struct CorpusShard {
    const char* kind;
    int shard;
    int shards;
};

// GoogleTest finds this by argument lookup and names a failing parameter "sheet 1 of 4" instead of
// dumping its bytes.
void PrintTo(const CorpusShard& shard, std::ostream* out) { *out << shard.kind << ' ' << shard.shard << " of " << shard.shards; }

} // namespace

class VisualCorpusPaintTest : public ::testing::TestWithParam<CorpusShard> {};

TEST_P(VisualCorpusPaintTest, EveryVisualAndEquationOfTheKindPaints) {
    const std::vector<fs::path> all = kivo::testing::corpusSample(corpusFiles(GetParam().kind));
    if (all.empty()) GTEST_SKIP() << "corpus missing";
#if defined(__SANITIZE_ADDRESS__)
    constexpr unsigned kCpuSeconds = 300;
#else
    constexpr unsigned kCpuSeconds = 120;
#endif
    Counts counts;
    std::vector<std::string> faults;
    for (size_t i = size_t(GetParam().shard); i < all.size(); i += size_t(GetParam().shards)) {
        const fs::path& path = all[i];
        // Only the returned string comes back from the run, so the counts travel as text.
        const auto run = kivo::testing::runLimitedWithQt([&] { return paintFile(path, GetParam().kind); }, kCpuSeconds);
        const std::string relative = fs::relative(path, fs::path(VUDOZOR_CORPUS_DIR)).string();
        ++counts.files;
        // A run stopped by a limit or a crash is noted and the loop goes on, so one bad file does
        // not hide the others.
        if (run.end != kivo::testing::LimitedRun::End::finished) {
            faults.push_back(relative + ": " + run.describe());
            continue;
        }
        if (run.output == "unopened") continue;
        std::istringstream in(run.output);
        std::string ok;
        long v = 0, p = 0, d = 0, e = 0;
        if (!(in >> ok >> v >> p >> d >> e) || ok != "ok") {
            faults.push_back(relative + ": " + run.output);
            continue;
        }
        ++counts.opened;
        counts.visuals += v, counts.pictures += p, counts.decoded += d, counts.equations += e;
    }
    std::printf("[ %s: %ld files, %ld opened, %ld visuals, %ld pictures (%ld decoded), %ld equations ]\n", GetParam().kind,
                counts.files, counts.opened, counts.visuals, counts.pictures, counts.decoded, counts.equations);
    // Reported after the summary line, one failure per file.
    for (const auto& fault : faults) ADD_FAILURE() << fault;
}

// The shards of a kind must cover 0 to shards - 1, or some files would never be painted. The
// names, such as sheet3, must be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Kinds, VisualCorpusPaintTest,
                         ::testing::Values(CorpusShard{"word", 0, 2}, CorpusShard{"word", 1, 2}, CorpusShard{"sheet", 0, 4},
                                           CorpusShard{"sheet", 1, 4}, CorpusShard{"sheet", 2, 4}, CorpusShard{"sheet", 3, 4},
                                           CorpusShard{"slide", 0, 1}),
                         [](const ::testing::TestParamInfo<CorpusShard>& info) {
                             return std::string(info.param.kind) + std::to_string(info.param.shard);
                         });
