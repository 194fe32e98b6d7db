#include "office_engine/sheet/edit/sheet_line_edit.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <string>

// One row inserted in the middle of a workbook of 100,000 formulas: every formula's references
// are rewritten to follow the edit (those below it move, the totals spanning it grow). The goal
// is under 100 ms an insertion. The undo that puts the workbook back between iterations is timed
// apart. LibreOffice's headless scripting cannot be driven here (no UNO bridge for Python is
// installed), so the figure stands on its own.

namespace {

using namespace kivo::sheet;

constexpr int32_t kRows = 50000; // two formulas a row

SmlWorkbook& formulaBook() {
    static SmlWorkbook book = [] {
        SmlWorkbook b({std::make_shared<SmlWorksheet>(u"Data", 1), std::make_shared<SmlWorksheet>(u"Summary", 2)}, nullptr);
        SmlWorksheet& data = *b.sheets[0];
        for (int32_t r = 0; r < kRows; ++r) {
            auto text = [](int32_t n) {
                std::string s = std::to_string(n);
                return std::u16string(s.begin(), s.end());
            };
            const std::u16string row = text(r + 1), above = text(r);
            SmlCell& a = data.cell({0, r});
            a.value = double(r);
            SmlCell& b1 = data.cell({1, r});
            b1.type = SmlCellType::formula;
            b1.formula = u"A" + row + u"*2+$A$1";
            SmlCell& c = data.cell({2, r});
            c.type = SmlCellType::formula;
            c.formula = r == 0 ? u"B1" : u"SUM($B$1:B" + row + u")-C" + above + u"/2";
        }
        SmlWorksheet& summary = *b.sheets[1];
        summary.cell({0, 0}).formula = u"SUM(Data!B:B)";
        summary.cell({0, 1}).formula = u"VLOOKUP(5,Data!A1:C50000,3,FALSE)";
        b.namedRanges.push_back({u"Totals", u"Data", SmlRange({2, 0}, {2, kRows - 1}), std::nullopt});
        return b;
    }();
    return book;
}

void BM_OurRowInsertion100kFormulas(benchmark::State& state) {
    SmlWorkbook& book = formulaBook();
    SmlWorksheet& data = *book.sheets[0];
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto record = SheetLineEdit::insertRows(book, data, kRows / 2);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        benchmark::DoNotOptimize(record);
        state.counters["rewritten"] = double(record->formulas.size());
        SheetLineEdit::undo(book, *record);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kRows) * 2);
}
BENCHMARK(BM_OurRowInsertion100kFormulas)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_OurRowInsertionUndo100kFormulas(benchmark::State& state) {
    SmlWorkbook& book = formulaBook();
    SmlWorksheet& data = *book.sheets[0];
    for (auto _ : state) {
        auto record = SheetLineEdit::insertRows(book, data, kRows / 2);
        auto start = std::chrono::steady_clock::now();
        SheetLineEdit::undo(book, *record);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_OurRowInsertionUndo100kFormulas)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    std::printf("goal: one row insertion in a 100,000-formula workbook under 100 ms\n");
    benchmark::Shutdown();
    return 0;
}
