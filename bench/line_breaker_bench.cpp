// Line breaking of a paragraph of 10,000 and 100,000 words: LineBreaker (levels, shaping,
// measuring, optimal breaks, reordering) against ICU's line break iterator, which only finds the
// opportunities. The growth from 10,000 to 100,000 words shows that the break choice is linear.
#include "office_engine/text/line_breaker.h"

#include "ratio_reporter.h"
#include "text_samples.h"

#include <unicode/ubrk.h>

#include <map>

namespace {

const std::u16string& paragraph(size_t words) {
    static std::map<size_t, std::u16string> cache;
    auto it = cache.find(words);
    if (it == cache.end()) it = cache.emplace(words, bench::paragraphOfWords(words)).first;
    return it->second;
}

// Advances in points of an 11 pt proportional font, as the Word layout measures them.
double advanceOf(char32_t cp) {
    if (cp == 0x20) return 2.75;
    return 4.5 + double(cp % 5) * 0.5;
}
int glyphFor(char32_t cp) { return int(cp); }

void BM_LineBreaker(benchmark::State& state) {
    const auto& text = paragraph(size_t(state.range(0)));
    size_t lines = kivo::LineBreaker::breakLines(text, 0, glyphFor, advanceOf, 451.0).size(); // warm-up
    for (auto _ : state) {
        auto out = kivo::LineBreaker::breakLines(text, 0, glyphFor, advanceOf, 451.0);
        lines = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["lines"] = double(lines);
}
BENCHMARK(BM_LineBreaker)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5);

void BM_IcuLineBreaks(benchmark::State& state) {
    const auto& text = paragraph(size_t(state.range(0)));
    UErrorCode err = U_ZERO_ERROR;
    UBreakIterator* it = ubrk_open(UBRK_LINE, "en", nullptr, 0, &err);
    size_t breaks = 0;
    for (auto _ : state) {
        ubrk_setText(it, reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()), &err);
        breaks = 0;
        for (int32_t b = ubrk_next(it); b != UBRK_DONE; b = ubrk_next(it)) ++breaks;
        benchmark::DoNotOptimize(breaks);
    }
    if (U_FAILURE(err)) state.SkipWithError(u_errorName(err));
    ubrk_close(it);
    state.counters["opportunities"] = double(breaks);
}
BENCHMARK(BM_IcuLineBreaks)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5);

} // namespace

int main(int argc, char** argv) {
    return bench::runWithRatios(argc, argv,
                                {{"line breaking, 100,000 words, ours / ICU", {"BM_LineBreaker/100000", "BM_IcuLineBreaks/100000"}},
                                 {"line breaking, 10,000 words, ours / ICU", {"BM_LineBreaker/10000", "BM_IcuLineBreaks/10000"}},
                                 {"line breaking growth, 100,000 / 10,000 words", {"BM_LineBreaker/100000", "BM_LineBreaker/10000"}}});
}
