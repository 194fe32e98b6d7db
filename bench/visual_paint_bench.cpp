// The visual painter on a full-HD frame, offscreen: 20 charts and diagrams and 4 decoded photos
// from the corpus decks in a 6 × 4 grid, at zoom 1 and 2 (the same screen area, the content drawn
// at twice the scale). The peer draws the same frame with bare QPainter calls (the panels, one
// rectangle per point, the photos scaled into place): the floor any painter pays on this raster.
// A 60 fps frame leaves 16.7 ms.
//
// The memory case paints every picture of the largest corpus decks through one image cache and
// reports the cache's peak bytes against its budget and the process's peak resident size.
#include "bench/ratio_reporter.h"
#include "office_editor/visual/paint_office_visual.h"
#include "office_editor/visual/visual_image_cache.h"
#include "tests/office_editor/support/corpus_visuals.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

using namespace kivo;
using namespace kivo::test;

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kColumns = 6, kRows = 4;

void settle(VisualImageCache& cache) {
    cache.waitForDecodes();
    QCoreApplication::sendPostedEvents();
}

// The pictures of the largest corpus decks, largest decks first.
std::vector<std::shared_ptr<OfficeVisual>> deckPictures(size_t decks) {
    std::vector<std::pair<uintmax_t, fs::path>> sized;
    for (const fs::path& path : corpusFiles("slide")) sized.emplace_back(fs::file_size(path), path);
    std::sort(sized.rbegin(), sized.rend());
    std::vector<std::shared_ptr<OfficeVisual>> out;
    for (size_t i = 0; i < std::min(decks, sized.size()); ++i) {
        try {
            for (const auto& visual : corpusVisualsOf(sized[i].second, "slide").visuals)
                if (visual->kind == OfficeVisualKind::picture && visual->imageBytes && !visual->imageBytes->empty()) out.push_back(visual);
        } catch (...) {
        }
    }
    return out;
}

struct Frame {
    std::vector<std::shared_ptr<OfficeVisual>> items; // 24: charts and diagrams, photos at 5, 11, 17, 23
    VisualImageCache cache;

    Frame() {
        const OfficeVisualKind kinds[] = {OfficeVisualKind::chartColumn, OfficeVisualKind::chartBar, OfficeVisualKind::chartPie,
                                          OfficeVisualKind::chartLine, OfficeVisualKind::diagramProcess, OfficeVisualKind::diagramCycle,
                                          OfficeVisualKind::diagramHierarchy};
        const char16_t* colours[] = {u"4472C4", u"ED7D31", u"A5A5A5", u"FFC000", u"5B9BD5", u"70AD47"};
        // The four largest decodable photos of the corpus decks.
        std::vector<std::shared_ptr<OfficeVisual>> photos = deckPictures(6);
        std::sort(photos.begin(), photos.end(), [](const auto& a, const auto& b) { return a->imageBytes->size() > b->imageBytes->size(); });
        std::vector<std::shared_ptr<OfficeVisual>> decoded;
        for (const auto& photo : photos) {
            if (decoded.size() == 4) break;
            if (!VisualImageCache::decode(*photo->imageBytes, VisualImageCache::kPixelBudget).isNull()) decoded.push_back(photo);
        }
        int chart = 0;
        for (int i = 0; i < kColumns * kRows; ++i) {
            if (i % 6 == 5 && !decoded.empty()) {
                items.push_back(decoded[size_t(i / 6) % decoded.size()]);
                continue;
            }
            auto visual = std::make_shared<OfficeVisual>(kinds[chart % 7]);
            visual->title = u"Quarterly figures " + std::u16string(1, char16_t(u'A' + chart));
            visual->chart.showValues = chart % 2 == 0;
            for (int p = 0; p < 6; ++p)
                visual->points.push_back({u"Item " + std::u16string(1, char16_t(u'1' + p)), double((p * 7 + chart * 3) % 11 + 1), colours[p]});
            items.push_back(visual);
            ++chart;
        }
        QImage warm(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        paint(warm, 1);
        settle(cache);
    }

    QRectF cell(int i) const {
        const double w = double(kWidth) / kColumns, h = double(kHeight) / kRows;
        return QRectF((i % kColumns) * w, (i / kColumns) * h, w, h).adjusted(6, 6, -6, -6);
    }

    void paint(QImage& target, double zoom) {
        target.fill(Qt::white);
        QPainter painter(&target);
        for (size_t i = 0; i < items.size(); ++i) {
            const QRectF at = cell(int(i));
            painter.save();
            painter.translate(at.topLeft());
            painter.scale(zoom, zoom);
            PaintOfficeVisual::paint(painter, QRectF(0, 0, at.width() / zoom, at.height() / zoom), *items[i],
                                     QStringLiteral("Noto Naskh Arabic"), cache, [] {});
            painter.restore();
        }
    }

    // The same frame with bare calls: panels, one rectangle per point, photos scaled into place.
    void paintPeer(QImage& target, double zoom) {
        target.fill(Qt::white);
        QPainter painter(&target);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (size_t i = 0; i < items.size(); ++i) {
            const QRectF at = cell(int(i));
            painter.save();
            painter.translate(at.topLeft());
            painter.scale(zoom, zoom);
            const QRectF r(0, 0, at.width() / zoom, at.height() / zoom);
            const OfficeVisual& v = *items[i];
            if (v.kind == OfficeVisualKind::picture) {
                const QImage image = cache.get(v.imageBytes);
                painter.drawImage(r, image);
            } else {
                painter.fillRect(r, Qt::white);
                const double w = r.width() / double(v.points.size() + 1);
                for (size_t p = 0; p < v.points.size(); ++p)
                    painter.fillRect(QRectF(w * (double(p) + 0.5), r.bottom() - v.points[p].value * 10, w * 0.8, v.points[p].value * 10),
                                     QColor::fromRgba(PaintOfficeVisual::_hex(v.points[p].color)));
            }
            painter.restore();
        }
    }
};

Frame& frame() {
    static Frame f;
    return f;
}

void BM_FrameOurs(benchmark::State& state) {
    const double zoom = double(state.range(0));
    QImage target(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        frame().paint(target, zoom);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FramePeer(benchmark::State& state) {
    const double zoom = double(state.range(0));
    QImage target(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        frame().paintPeer(target, zoom);
        benchmark::DoNotOptimize(target.constBits());
    }
}

// Every picture of the twenty largest decks through one cache, painted twice (decode, then draw);
// the cache's peak against its budget (the default, and one small enough to make it evict), and
// the process's peak resident size.
void BM_DeckPicturesThroughOneCache(benchmark::State& state) {
    const auto pictures = deckPictures(20);
    int64_t peak = 0, budget = 0;
    size_t decoded = 0;
    for (auto _ : state) {
        VisualImageCache cache(int64_t(state.range(0)) << 20);
        QImage target(1280, 720, QImage::Format_ARGB32_Premultiplied);
        for (int pass = 0; pass < 2; ++pass) {
            QPainter painter(&target);
            for (const auto& picture : pictures)
                PaintOfficeVisual::paint(painter, QRectF(0, 0, 1280, 720), *picture, QStringLiteral("Noto Naskh Arabic"), cache, [] {});
            painter.end();
            settle(cache);
        }
        peak = cache.peakBytesHeld();
        budget = cache.byteBudget();
        decoded = cache.imagesHeld();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["pictures"] = double(pictures.size());
    state.counters["held"] = double(decoded);
    state.counters["peak_MiB"] = double(peak) / (1 << 20);
    state.counters["budget_MiB"] = double(budget) / (1 << 20);
    state.counters["max_rss_MiB"] = double(usage.ru_maxrss) / 1024;
    if (peak > budget) state.SkipWithError("the cache went over its budget");
}

BENCHMARK(BM_FrameOurs)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_FramePeer)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_DeckPicturesThroughOneCache)->Arg(256)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return bench::runWithRatios(argc, argv,
                                {{"frame zoom 1 (24 visuals, 1920 x 1080)", {"BM_FrameOurs/1", "BM_FramePeer/1"}},
                                 {"frame zoom 2 (24 visuals, 1920 x 1080)", {"BM_FrameOurs/2", "BM_FramePeer/2"}}});
}
