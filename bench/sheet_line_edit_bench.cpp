#include "office_engine/sheet/edit/sheet_line_edit.h"

#include "bench/ratio_reporter.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// One row inserted in the middle of a workbook of 100,000 formulas: every formula's references
// are rewritten to follow the edit (those below it move, the totals spanning it grow). The goal
// is under 100 ms an insertion. The undo that puts the workbook back between iterations is timed
// apart. The peer is LibreOffice doing the same insertion on the same workbook through its
// headless scripting: a Basic macro, placed in a private profile, builds the workbook, switches
// automatic recalculation off, and times Rows.insertByIndex itself (best of five, each undone by
// a deletion), so neither start-up nor building the workbook is counted. Install LibreOffice
// with bench/install_libreoffice.sh; without it the peer is skipped and our figure stands alone.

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


// The macro that builds the same 100,000 formulas in LibreOffice and times one row insertion
// in the middle; it writes the best time in milliseconds to @RESULT@.
const char* const kLibreOfficeMacro = R"MACRO(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE script:module PUBLIC "-//OpenOffice.org//DTD OfficeDocument 1.0//EN" "module.dtd">
<script:module xmlns:script="http://openoffice.org/2000/script" script:name="Module1" script:language="StarBasic">
Sub Main
  Dim args(0) As New com.sun.star.beans.PropertyValue
  args(0).Name = &quot;Hidden&quot;
  args(0).Value = True
  Dim doc As Object
  doc = StarDesktop.loadComponentFromURL(&quot;private:factory/scalc&quot;, &quot;_blank&quot;, 0, args())
  Dim sheet As Object
  sheet = doc.Sheets.getByIndex(0)
  doc.enableAutomaticCalculation(False)
  Dim n As Long
  n = 50000
  Dim data()
  ReDim data(n - 1)
  Dim r As Long
  For r = 0 To n - 1
    If r = 0 Then
      data(r) = Array(CStr(r), &quot;=A1*2+$A$1&quot;, &quot;=B1&quot;)
    Else
      data(r) = Array(CStr(r), &quot;=A&quot; &amp; (r + 1) &amp; &quot;*2+$A$1&quot;, &quot;=SUM($B$1:B&quot; &amp; (r + 1) &amp; &quot;)-C&quot; &amp; r &amp; &quot;/2&quot;)
    End If
  Next r
  sheet.getCellRangeByPosition(0, 0, 2, n - 1).setFormulaArray(data)
  Dim t0 As Double, t1 As Double
  Dim best As Double
  best = 1e9
  Dim k As Integer
  For k = 1 To 5
    t0 = GetSystemTicks()
    sheet.Rows.insertByIndex(25000, 1)
    t1 = GetSystemTicks()
    If t1 - t0 &lt; best Then best = t1 - t0
    sheet.Rows.removeByIndex(25000, 1)
  Next k
  Dim f As Integer
  f = FreeFile
  Open &quot;@RESULT@&quot; For Output As #f
  Print #f, best
  Close #f
  doc.close(True)
  StarDesktop.terminate()
End Sub
</script:module>
)MACRO";

void BM_LibreOfficeRowInsertion100kFormulas(benchmark::State& state) {
    if (std::system("command -v soffice >/dev/null 2>&1") != 0)
        return state.SkipWithError("soffice missing: run bench/install_libreoffice.sh");
    namespace fs = std::filesystem;
    const fs::path work = fs::temp_directory_path() / ("kivo_line_edit_bench_" + std::to_string(::getpid()));
    fs::create_directories(work);
    const std::string profile = "-env:UserInstallation=file://" + (work / "profile").string();
    // The first start creates the profile whose Basic library then receives the macro.
    std::system(("soffice " + profile + " --headless --terminate_after_init >/dev/null 2>&1").c_str());
    const fs::path module = work / "profile/user/basic/Standard/Module1.xba";
    const fs::path result = work / "insert_ms.txt";
    if (!fs::exists(module.parent_path())) return state.SkipWithError("no Basic library in the LibreOffice profile");
    std::string text = kLibreOfficeMacro;
    text.replace(text.find("@RESULT@"), 8, result.string());
    std::ofstream(module) << text;
    for (auto _ : state) {
        fs::remove(result);
        std::system(("soffice " + profile + " --headless 'macro:///Standard.Module1.Main' >/dev/null 2>&1").c_str());
        double ms = -1;
        std::ifstream(result) >> ms;
        if (ms < 0) return state.SkipWithError("the macro gave no time");
        state.SetIterationTime(std::max(ms, 0.5) / 1000.0);
    }
    fs::remove_all(work);
}
// Building the workbook inside LibreOffice takes minutes on a busy machine: one run.
BENCHMARK(BM_LibreOfficeRowInsertion100kFormulas)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.01);

} // namespace

int main(int argc, char** argv) {
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios({{"row insertion, 100,000 formulas",
                           {"BM_OurRowInsertion100kFormulas", "BM_LibreOfficeRowInsertion100kFormulas"}}});
    std::printf("goal: one row insertion in a 100,000-formula workbook under 100 ms\n");
    benchmark::Shutdown();
    return 0;
}
