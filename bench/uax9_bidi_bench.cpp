// Bidirectional levels of 1 MB of mixed Arabic, Latin and digits: Uax9Bidi against ICU's ubidi.
#include "office_engine/text/uax9_bidi.h"

#include "ratio_reporter.h"
#include "text_samples.h"

#include <unicode/ubidi.h>

namespace {

// The text is built once, on the first call, and both benchmarks read the same string, so their
// times compare like with like. Both call it before their timed loop.
const std::u16string& sample() {
    static const std::u16string text = bench::mixedArabicLatin(512 * 1024); // 1 MB of UTF-16
    return text;
}

void BM_Uax9BidiLevels(benchmark::State& state) {
    const auto& text = sample();
    benchmark::DoNotOptimize(kivo::Uax9Bidi::reorder(text).levels.data()); // warm-up, not timed
    for (auto _ : state) {
        auto p = kivo::Uax9Bidi::reorder(text);
        benchmark::DoNotOptimize(p.levels.data());
    }
    // A UTF-16 code unit takes two bytes, hence the factor 2 in the throughput.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size() * 2));
}
BENCHMARK(BM_Uax9BidiLevels)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5);

void BM_IcuUbidiLevels(benchmark::State& state) {
    const auto& text = sample();
    UErrorCode openErr = U_ZERO_ERROR;
    // One UBiDi object, sized for the whole text, serves each iteration, so opening it is not
    // timed.
    UBiDi* bidi = ubidi_openSized(int32_t(text.size()), 0, &openErr);
    for (auto _ : state) {
        // ICU calls return at once when handed an error code that already holds a failure, so each
        // iteration starts from a fresh one.
        UErrorCode err = U_ZERO_ERROR;
        ubidi_setPara(bidi, reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()), UBIDI_DEFAULT_LTR,
                      nullptr, &err);
        // The levels belong to bidi and must be read before the next ubidi_setPara or ubidi_close.
        const UBiDiLevel* levels = ubidi_getLevels(bidi, &err);
        if (U_FAILURE(err)) state.SkipWithError(u_errorName(err));
        benchmark::DoNotOptimize(levels);
    }
    ubidi_close(bidi);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size() * 2));
}
BENCHMARK(BM_IcuUbidiLevels)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5);

} // namespace

int main(int argc, char** argv) {
    return bench::runWithRatios(argc, argv, {{"bidi levels, 1 MB, ours / ICU", {"BM_Uax9BidiLevels", "BM_IcuUbidiLevels"}}});
}
