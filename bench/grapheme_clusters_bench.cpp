// Grapheme cluster segmentation of 10 MB of mixed text: GraphemeClusters against ICU's character
// break iterator.
#include "office_engine/text/grapheme_clusters.h"

#include "ratio_reporter.h"
#include "text_samples.h"

#include <unicode/ubrk.h>

namespace {

// Built on the first call and shared, so both benchmarks segment the same text. The callers fetch
// it before their loops, which keeps its generation out of the time.
const std::u16string& sample() {
    static const std::u16string text = bench::clusterSample(5 * 1024 * 1024); // 10 MB of UTF-16
    return text;
}

void BM_GraphemeClusters(benchmark::State& state) {
    const auto& text = sample();
    size_t clusters = kivo::GraphemeClusters::segment(text).size(); // warm-up, not timed
    for (auto _ : state) {
        auto out = kivo::GraphemeClusters::segment(text);
        clusters = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["clusters"] = double(clusters);
    // Each UTF-16 unit is two bytes, hence the factor.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size() * 2));
}
BENCHMARK(BM_GraphemeClusters)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5);

void BM_IcuCharacterBreaks(benchmark::State& state) {
    const auto& text = sample();
    UErrorCode err = U_ZERO_ERROR;
    // Opened once without text, outside the timed loop; the text is attached in each iteration.
    UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "en", nullptr, 0, &err);
    size_t clusters = 0;
    for (auto _ : state) {
        // Setting the text again also returns the iterator to the start, without which a second
        // pass would find no boundaries.
        ubrk_setText(it, reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()), &err);
        clusters = 0;
        // The boundary at 0 is not returned by ubrk_next, so the count equals the clusters: "ab"
        // yields 1 and 2.
        for (int32_t b = ubrk_next(it); b != UBRK_DONE; b = ubrk_next(it)) ++clusters;
        benchmark::DoNotOptimize(clusters);
    }
    // ICU calls leave an earlier failure in `err`, so one check after the loop covers opening and
    // setting the text.
    if (U_FAILURE(err)) state.SkipWithError(u_errorName(err));
    ubrk_close(it);
    state.counters["clusters"] = double(clusters);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size() * 2));
}
BENCHMARK(BM_IcuCharacterBreaks)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5);

} // namespace

int main(int argc, char** argv) {
    return bench::runWithRatios(argc, argv,
                                {{"grapheme clusters, 10 MB, ours / ICU", {"BM_GraphemeClusters", "BM_IcuCharacterBreaks"}}});
}
