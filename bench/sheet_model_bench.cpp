/*
 * Two groups of benchmarks share this program. The format group picks a code by its index and runs
 * the same seeded values through applyNumberFormat and through an ICU formatter. The row group
 * builds seeded height overrides and seeded query rows, then asks a worksheet, or a plain loop,
 * for offsets. Both sides of a comparison draw from the same generators with fixed seeds, so they
 * answer the same questions. Finally main joins the results by benchmark name, which ties its
 * strings to the registrations above it.
 */
#include "bench/ratio_reporter.h"
#include "office_engine/sheet/model/sml_worksheet.h"
#include "office_engine/sheet/styles/number_format.h"

#include <benchmark/benchmark.h>
#include <unicode/decimfmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <random>
#include <vector>

// The number-format renderer against ICU's formatters on the same million values through the five
// codes workbooks use most, and row offsets over 100,000 height overrides against the single pass
// over the overrides that a plain implementation makes.

namespace {

constexpr size_t kValues = 1000000;

// Built on the first call and then shared by the format benchmarks. The fixed seed makes both
// renderers see identical numbers in the same order.
const std::vector<double>& values() {
    static const std::vector<double> v = [] {
        std::mt19937_64 rng(7);
        std::uniform_real_distribution<double> dist(0, 100000);
        std::vector<double> out(kValues);
        for (auto& x : out) x = dist(rng);
        return out;
    }();
    return v;
}

struct Code {
    const char16_t* ours;
    const char* icu;
    bool date;
};
// The position here is the benchmark argument, and main repeats the same order in its labels, so a
// new code needs a matching entry there and a wider DenseRange. ICU reads lower-case mm as
// minutes, hence MM in its date pattern.
const Code kCodes[] = {
    {u"General", "0.###############", false},
    {u"0.00", "0.00", false},
    {u"#,##0.00", "#,##0.00", false},
    {u"0%", "0%", false},
    {u"mm-dd-yy", "MM-dd-yy", true},
};

void BM_OurNumberFormats(benchmark::State& state) {
    const Code& code = kCodes[state.range(0)];
    for (auto _ : state)
        for (double x : values()) benchmark::DoNotOptimize(kivo::sheet::applyNumberFormat(x, code.ours));
    state.SetItemsProcessed(state.iterations() * int64_t(kValues));
    state.SetLabel(std::string(code.icu));
}

void BM_IcuNumberFormats(benchmark::State& state) {
    const Code& code = kCodes[state.range(0)];
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString pattern(code.icu);
    // The formatter takes ownership of the symbols object, so it is not deleted here.
    icu::DecimalFormat number(pattern, new icu::DecimalFormatSymbols(icu::Locale::getUS(), status), status);
    icu::SimpleDateFormat date(pattern, icu::Locale::getUS(), status);
    // Serial dates carry no time zone; a local one could move a value near midnight to the
    // neighbouring day.
    date.setTimeZone(*icu::TimeZone::getGMT());
    // ICU rounds halves to the even digit unless told otherwise.
    number.setRoundingMode(icu::DecimalFormat::kRoundHalfUp);
    // ICU calls do nothing once status holds a failure, so one check covers the constructors
    // above.
    if (U_FAILURE(status)) {
        state.SkipWithError("ICU formatter");
        return;
    }
    for (auto _ : state) {
        for (double x : values()) {
            // ICU appends to the string it is given, so each value needs an empty one.
            icu::UnicodeString out;
            // Turns a day serial into milliseconds since 1970: 25569 gives 0, and 25570 gives
            // 86400000, which is 2 January 1970.
            if (code.date) date.format((x - 25569) * 86400000.0, out);
            else number.format(x, out);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kValues));
    state.SetLabel(std::string(code.icu));
}

constexpr int kOverrides = 100000;
constexpr int kQueries = 100000;

std::vector<std::pair<int32_t, double>> overrides() {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int32_t> row(0, kivo::sheet::kMaxRow);
    std::uniform_int_distribution<int> height(0, 80);
    std::vector<std::pair<int32_t, double>> out;
    for (int i = 0; i < kOverrides; ++i) out.emplace_back(row(rng), double(height(rng)));
    return out;
}

std::vector<int32_t> queryRows() {
    std::mt19937 rng(13);
    std::uniform_int_distribution<int32_t> row(0, kivo::sheet::kMaxRow);
    std::vector<int32_t> out(kQueries);
    for (auto& r : out) r = row(rng);
    return out;
}

void BM_OurRowTop(benchmark::State& state) {
    kivo::sheet::SmlWorksheet sheet(u"S", 1);
    for (auto [row, h] : overrides()) sheet.rowHeights.set(row, h);
    auto rows = queryRows();
    sheet.rowTop(0); // the sums are built once after the overrides change
    for (auto _ : state)
        for (int32_t r : rows) benchmark::DoNotOptimize(sheet.rowTop(r));
    state.SetItemsProcessed(state.iterations() * kQueries);
}

// One pass over the overrides per question.
void BM_PlainRowTop(benchmark::State& state) {
    auto list = overrides();
    auto rows = queryRows();
    for (auto _ : state) {
        for (int32_t r : rows) {
            // Starts as if each row above were 20 high, then adds each override's difference: for
            // row 10 with row 3 set to 50, 200 + 30 = 230.
            double top = double(r) * 20;
            for (const auto& [row, h] : list)
                if (row >= 0 && row < r) top += h - 20;
            benchmark::DoNotOptimize(top);
        }
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
}

void BM_OurRowAt(benchmark::State& state) {
    kivo::sheet::SmlWorksheet sheet(u"S", 1);
    for (auto [row, h] : overrides()) sheet.rowHeights.set(row, h);
    auto rows = queryRows();
    for (auto _ : state)
        for (int32_t r : rows) benchmark::DoNotOptimize(sheet.rowAt(double(r) * 20));
    state.SetItemsProcessed(state.iterations() * kQueries);
}

} // namespace

BENCHMARK(BM_OurNumberFormats)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_IcuNumberFormats)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_OurRowTop)->Unit(benchmark::kMillisecond);
// A single iteration already makes 100,000 × 100,000 override checks.
BENCHMARK(BM_PlainRowTop)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OurRowAt)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    std::vector<std::pair<std::string, std::pair<std::string, std::string>>> pairs;
    const char* names[] = {"General", "0.00", "#,##0.00", "0%", "mm-dd-yy"};
    // The index becomes the argument part of the name, and iterations:1 repeats the registration,
    // so changing Iterations above means changing these strings too.
    for (int i = 0; i < 5; ++i)
        pairs.push_back({std::string("1M values, ") + names[i] + " (ours / ICU)",
                         {"BM_OurNumberFormats/" + std::to_string(i) + "/iterations:1",
                          "BM_IcuNumberFormats/" + std::to_string(i) + "/iterations:1"}});
    pairs.push_back({"rowTop, 100k overrides (ours / one pass)", {"BM_OurRowTop", "BM_PlainRowTop/iterations:1"}});
    return bench::runWithRatios(argc, argv, pairs);
}
