#include "bench/ratio_reporter.h"
#include "office_engine/base/engine_exception.h"
#include "office_engine/opc/opc_package.h"
#include "office_engine/slide/anim/pml_morph.h"
#include "office_engine/slide/anim/pml_motion_io.h"
#include "office_engine/slide/anim/pml_slide_show.h"
#include "office_engine/slide/serial/pml_part_text.h"
#include "office_engine/slide/serial/slide_deserializer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// The slide show's work on every frame: sampling every shape of a busy slide, computing a morph
// frame, and playing the largest corpus deck frame by frame, against the budget of a 60 fps frame
// (16.7 ms). These steps run in-process on our own model and no other program computes them, so
// no peer runs them; reading the motion is set against the bare pull-reader pass over the same
// slide parts, the floor any reader built on it has (the package reader's own peer is in
// slide_reader_bench).

namespace {

namespace fs = std::filesystem;
using namespace kivo::slide;

constexpr double kFrameBudgetMs = 1000.0 / 60.0;

// A slide of `shapes` shapes carrying `perShape` animations each (or, with `total`, that many
// animations spread over the shapes), in click groups of ten, every group fired and playing.
std::unique_ptr<PmlSlideShow> busyShow(size_t shapes, size_t animations) {
    static const PmlAnimPreset mix[] = {PmlAnimPreset::fade,     PmlAnimPreset::flyIn, PmlAnimPreset::spin,
                                        PmlAnimPreset::pulse,    PmlAnimPreset::wipe,  PmlAnimPreset::pathArc,
                                        PmlAnimPreset::growTurn, PmlAnimPreset::fadeOut};
    auto slide = std::make_shared<PmlSlide>();
    for (size_t i = 0; i < shapes; ++i) slide->shapes.push_back(std::make_shared<PmlShape>(int64_t(i + 1), u""));
    for (size_t i = 0; i < animations; ++i) {
        PmlShapeAnimation a;
        a.shapeId = int64_t(i % shapes + 1);
        a.preset = mix[i % std::size(mix)];
        a.trigger = i % 10 == 0 ? PmlAnimTrigger::onClick : PmlAnimTrigger::withPrevious;
        a.durationMs = 2000 + int64_t(i % 7) * 100;
        a.delayMs = int64_t(i % 5) * 40;
        a.order = int64_t(i);
        slide->animations.push_back(a);
    }
    auto show = std::make_unique<PmlSlideShow>(
        std::make_shared<PmlPresentation>(std::vector<std::shared_ptr<PmlSlide>>{slide}));
    show->start(0, false);
    while (show->firedGroups() < int64_t(show->groups().size())) show->next();
    return show;
}

// One frame: the clock advances and every shape of the slide is sampled.
void frameOfSamples(benchmark::State& state, size_t shapes, size_t animations) {
    auto show = busyShow(shapes, animations);
    double checksum = 0;
    int frame = 0;
    for (auto _ : state) {
        // Keep the animations mid-flight: a show whose groups had all finished samples faster.
        if (++frame % 100 == 0) {
            state.PauseTiming();
            show = busyShow(shapes, animations);
            state.ResumeTiming();
        }
        show->elapse(16);
        for (const auto& shape : show->currentSlide()->shapes) checksum += show->sample(shape->id).opacity;
    }
    benchmark::DoNotOptimize(checksum);
    state.counters["shapes"] = double(shapes);
    state.counters["animations"] = double(animations);
}

void BM_Sample200ShapesWith50AnimationsEach(benchmark::State& state) { frameOfSamples(state, 200, 200 * 50); }
BENCHMARK(BM_Sample200ShapesWith50AnimationsEach)->Unit(benchmark::kMicrosecond)->Repetitions(3);

void BM_Sample200ShapesWith50Animations(benchmark::State& state) { frameOfSamples(state, 200, 50); }
BENCHMARK(BM_Sample200ShapesWith50Animations)->Unit(benchmark::kMicrosecond)->Repetitions(3);

// Two slides of 500 shapes: a third pair by name, a third by id, a third by preset and text, and
// one in fifty leaves and another enters.
std::pair<PmlSlide, PmlSlide> morphSlides(size_t count) {
    PmlSlide from, to;
    for (size_t i = 0; i < count; ++i) {
        const std::u16string n = u"Shape " + std::u16string(1, char16_t(u'A' + i % 26)) +
                                 std::u16string(1, char16_t(u'a' + (i / 26) % 26));
        auto a = std::make_shared<PmlShape>(int64_t(i + 1), i % 3 == 0 ? n : u"");
        auto b = std::make_shared<PmlShape>(int64_t(i % 3 == 1 ? i + 1 : 100000 + i), i % 3 == 0 ? n : u"");
        a->text = b->text = i % 3 == 2 ? u"Point " + std::u16string(1, char16_t(u'0' + i % 10)) + n : u"";
        if (i % 50 == 47) b->text = u"Only on the incoming slide";
        a->transform = PmlTransform{int64_t(i) * 1000, int64_t(i) * 500, 914400, 457200, int64_t(i % 360) * 60000};
        b->transform = PmlTransform{int64_t(i) * 900, int64_t(i) * 700, 457200, 914400, int64_t((i * 7) % 360) * 60000};
        a->fillColor = u"FF8000";
        b->fillColor = i % 5 == 0 ? u"" : u"0080FF";
        from.shapes.push_back(a);
        to.shapes.push_back(b);
    }
    return {std::move(from), std::move(to)};
}

void BM_MorphFrames500Pairs(benchmark::State& state) {
    const auto [from, to] = morphSlides(500);
    double t = 0;
    size_t frames = 0;
    for (auto _ : state) {
        t = t >= 1 ? 0 : t + 1.0 / 60;
        auto result = PmlMorph::frames(from, to, t);
        frames = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["frames"] = double(frames);
    state.counters["kept"] = double(PmlMorph::keepIds(PmlMorph::pair(from, to), true).size());
}
BENCHMARK(BM_MorphFrames500Pairs)->Unit(benchmark::kMicrosecond)->Repetitions(3);

std::shared_ptr<kivo::ByteBuffer> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::make_shared<kivo::ByteBuffer>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The corpus decks that read, largest file first.
std::vector<fs::path> readableDecksBySize() {
    std::vector<std::pair<uintmax_t, fs::path>> decks;
    const fs::path dir = fs::path(VUDOZOR_CORPUS_DIR) / "pptx";
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return {};
    for (const auto& e : fs::recursive_directory_iterator(dir, ec))
        if (e.is_regular_file()) decks.emplace_back(e.file_size(), e.path());
    std::sort(decks.begin(), decks.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<fs::path> result;
    for (const auto& [size, path] : decks) result.push_back(path);
    return result;
}

struct CorpusDeck {
    std::string name;
    std::shared_ptr<PmlPresentation> presentation;
};

// The largest deck of the corpus by file size, and the one with the most animations.
const std::vector<CorpusDeck>& playedDecks() {
    static const std::vector<CorpusDeck> decks = [] {
        std::vector<CorpusDeck> result;
        CorpusDeck mostAnimated;
        size_t most = 0;
        for (const auto& path : readableDecksBySize()) {
            try {
                auto package = kivo::OpcPackage::openBytes(readBytes(path));
                auto presentation = SlideDeserializer::read(*package);
                if (result.empty()) result.push_back({path.filename().string(), presentation});
                size_t animations = 0;
                for (const auto& slide : presentation->slides) animations += slide->animations.size();
                if (animations > most) {
                    most = animations;
                    mostAnimated = {path.filename().string(), presentation};
                }
            } catch (const kivo::EngineException&) {
            }
        }
        if (mostAnimated.presentation) result.push_back(mostAnimated);
        return result;
    }();
    return decks;
}

// The presenter's loop at 60 fps: a frame advances the show 16 ms and samples every shape of the
// current slide; next is pressed every 50 frames, until the show ends.
void BM_PlayCorpusDeck(benchmark::State& state) {
    const auto& decks = playedDecks();
    if (size_t(state.range(0)) >= decks.size()) {
        state.SkipWithError("no corpus");
        return;
    }
    const auto& [name, presentation] = decks[size_t(state.range(0))];
    size_t animations = 0;
    for (const auto& slide : presentation->slides) animations += slide->animations.size();
    size_t frames = 0, samples = 0;
    for (auto _ : state) {
        frames = samples = 0;
        PmlSlideShow show(presentation);
        show.start(0, false);
        while (!show.ended() && frames < 1000000) {
            show.elapse(16);
            for (const auto& shape : show.currentSlide()->shapes) {
                benchmark::DoNotOptimize(show.sample(shape->id));
                ++samples;
            }
            if (++frames % 50 == 0) show.next();
        }
    }
    state.counters["slides"] = double(presentation->slides.size());
    state.counters["animations"] = double(animations);
    state.counters["frames"] = double(frames);
    state.counters["samples"] = double(samples);
    state.counters["per_frame"] =
        benchmark::Counter(double(frames), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
                           benchmark::Counter::kIs1000);
    state.SetLabel(name);
}
// 0: the largest deck, 1: the most animated one.
BENCHMARK(BM_PlayCorpusDeck)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(3);

// Every slide part of the corpus as the package reader hands it to the motion reader.
const std::vector<kivo::ByteView>& corpusSlideParts() {
    static const std::vector<kivo::ByteView> parts = [] {
        std::vector<kivo::ByteView> result;
        for (const auto& path : readableDecksBySize()) {
            try {
                auto package = kivo::OpcPackage::openBytes(readBytes(path));
                std::vector<std::string> names;
                for (const auto& part : package->parts()) {
                    const std::string partName = part->name();
                    if (partName.starts_with("/ppt/slides/slide") && partName.ends_with(".xml")) names.push_back(partName);
                }
                for (const auto& partName : names)
                    if (kivo::PackagePart* part = package->getPart(partName)) result.push_back(PmlPartText::utf8Xml(*part));
            } catch (const kivo::EngineException&) {
            }
        }
        return result;
    }();
    return parts;
}

void BM_ReadMotionOfCorpusSlides(benchmark::State& state) {
    const auto& parts = corpusSlideParts();
    size_t animations = 0;
    for (auto _ : state) {
        animations = 0;
        for (const auto& bytes : parts) {
            PmlSlide slide;
            kivo::XmlPullReader reader = kivo::XmlPullReader::fromUtf8(bytes);
            parseSlideMotion(reader, slide);
            animations += slide.animations.size();
        }
    }
    state.counters["parts"] = double(parts.size());
    state.counters["animations"] = double(animations);
}
BENCHMARK(BM_ReadMotionOfCorpusSlides)->Unit(benchmark::kMillisecond)->Repetitions(3);

void BM_PullReaderPassOfCorpusSlides(benchmark::State& state) {
    const auto& parts = corpusSlideParts();
    for (auto _ : state) {
        size_t events = 0;
        for (const auto& bytes : parts) {
            kivo::XmlPullReader reader = kivo::XmlPullReader::fromUtf8(bytes);
            while (reader.next()) ++events;
        }
        benchmark::DoNotOptimize(events);
    }
}
BENCHMARK(BM_PullReaderPassOfCorpusSlides)->Unit(benchmark::kMillisecond)->Repetitions(3);

} // namespace

int main(int argc, char** argv) {
    const int result = bench::runWithRatios(
        argc, argv,
        {{"motion reading / bare pull-reader pass", {"BM_ReadMotionOfCorpusSlides", "BM_PullReaderPassOfCorpusSlides"}}});
    std::printf("a 60 fps frame lasts %.1f ms: compare the per-frame times above with it\n", kFrameBudgetMs);
    return result;
}
