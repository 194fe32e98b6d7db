/*
 * Writes generated workbooks to a temporary folder, then times the engine and LibreOffice on the
 * same files. The engine's full runs start from bytes already in memory and go through package,
 * workbook and recalculation, while the edit benchmarks prepare a calculated workbook first and
 * time only what follows an edit. KeptGraph holds the state that the two incremental benchmarks
 * edit repeatedly. The entry point pairs benchmark names into ratios, so a name or iteration count
 * changed at a registration has to be changed there too.
 */
#include "bench/formula_workbook.h"
#include "bench/libreoffice_peer.h"
#include "bench/ratio_reporter.h"
#include "office_engine/base/utf8_text.h"
#include "office_engine/io/zip_writer.h"
#include "office_engine/opc/opc_package.h"
#include "office_engine/sheet/formula/formula_dep_graph.h"
#include "office_engine/sheet/formula/formula_evaluator.h"
#include "office_engine/sheet/serial/sheet_deserializer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// Opening and fully recalculating a generated workbook of 100,000 formulas without cached values
// (arithmetic, a reference chain, another sheet, a defined name), and one edit with the
// recalculation after it, against LibreOffice converting the same file to CSV, which has to
// calculate every formula. A second workbook of 100,000 function calls (sliding SUM windows,
// 10,000 running totals, SUMIF and VLOOKUP over a 10,000-row table, DATE and its parts, TEXT)
// is compared the same way. LibreOffice's start-up (a one-cell workbook in the same run) is
// subtracted. Install the peer with bench/install_libreoffice.sh.

namespace {

namespace fs = std::filesystem;
using bench::formulas::calcSheet;
using bench::formulas::dataSheet;

constexpr int kRows = 25000; // four formulas a row
constexpr int kFunctionRows = 10000; // ten formulas a row

// The initializer of the static runs once, on the first call; create_directories accepts a folder
// left by an earlier run.
fs::path workDir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / "vudozor_formula_recalc_bench";
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// Keys 1..rows in A and amounts in B from row 2 on; nine formula columns on every row, and SUMIF
// and VLOOKUP over the whole table on half of the rows each.
std::string functionSheet(int rows) {
    // Data starts in row 2, so the last row is rows + 1: 10,000 rows end at row 10001.
    const std::string last = std::to_string(rows + 1);
    std::string xml = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    for (int r = 2; r <= rows + 1; ++r) {
        // The sliding window covers ten rows and is cut at the end of the table: row 2 reads to
        // row 11, row 9995 would reach 10004 and stops at 10001.
        const std::string n = std::to_string(r), w = std::to_string(std::min(r + 9, rows + 1));
        auto f = [&](const char* col, const std::string& formula) {
            xml += std::string("<c r=\"") + col + n + "\"><f>" + formula + "</f></c>";
        };
        // The key is the row number less one, so the keys ascend without gaps. Row 2 gets key 1
        // and amount 74.25, row 30 gets 110.25 because 1110 wraps at 1000.
        xml += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + std::to_string(r - 1) + "</v></c><c r=\"B" + n +
               "\"><v>" + std::to_string((r * 37) % 1000) + ".25</v></c>";
        // The start is fixed and the end moves, so row n sums n - 1 cells; over 10,000 rows the
        // ranges add up to about 50 million cells.
        f("C", "SUM($B$2:B" + n + ")");
        f("D", "SUM(B" + n + ":B" + w + ")");
        // The remainders keep every part valid: years 2000 to 2029, months 1 to 12, and days 1 to
        // 28, which exist in every month. Key 1 gives DATE(2001,2,2).
        f("E", "DATE(2000+MOD(A" + n + ",30),MOD(A" + n + ",12)+1,MOD(A" + n + ",28)+1)");
        // Quotes inside a formula are written as entities because the formula is XML text.
        f("F", "TEXT(E" + n + ",&quot;yyyy-mm-dd&quot;)");
        f("G", "TEXT(B" + n + ",&quot;#,##0.00&quot;)");
        // Takes the date of column E apart and packs it into one number: 2001-02-02 becomes
        // 20010202.
        f("H", "YEAR(E" + n + ")*10000+MONTH(E" + n + ")*100+DAY(E" + n + ")");
        f("I", "ROUND(B" + n + "/3,2)");
        f("J", "MAX(B" + n + ":B" + w + ")-MIN(B" + n + ":B" + w + ")");
        f("K", "AVERAGE(B" + n + ":B" + w + ")");
        // Even rows sum the amounts of all smaller keys: L4 has key 3 and adds 74.25 and 111.25 to
        // 185.5. Odd rows look up a scattered key, which the remainder plus one keeps within 1 to
        // rows, so the exact match exists: row 3 asks for 23757 % 10000 + 1 = 3758.
        if (r % 2 == 0) f("L", "SUMIF($A$2:$A$" + last + ",&quot;&lt;&quot;&amp;A" + n + ",$B$2:$B$" + last + ")");
        else f("L", "VLOOKUP(" + std::to_string((r * 7919) % rows + 1) + ",$A$2:$B$" + last + ",2,FALSE)");
        xml += "</row>";
    }
    return xml + "</sheetData></worksheet>";
}

// The file name alone decides reuse: an existing file is returned whatever `rows` and `functions`
// say. Each shape therefore needs its own name, and a change to the generators shows only after
// the old file is deleted.
fs::path workbook(const std::string& name, int rows, bool functions = false) {
    fs::path path = workDir() / name;
    if (fs::exists(path)) return path;
    // The function sheet takes the place of Calc. Data is written along with it although none of
    // the function formulas read it.
    const auto bytes = bench::formulas::workbookPackage(functions ? functionSheet(rows) : calcSheet(rows), dataSheet(rows));
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

std::shared_ptr<kivo::ByteBuffer> bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::make_shared<kivo::ByteBuffer>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The file is read before the loop, so disk access is not timed. Each iteration starts from a
// newly read workbook without cached values; otherwise later iterations would begin with
// calculated cells.
void openAndRecalculate(benchmark::State& state, const fs::path& path) {
    kivo::SystemEngineEnvironment systemEnvironment;
    auto bytes = bytesOf(path);
    for (auto _ : state) {
        auto package = kivo::OpcPackage::openBytes(bytes);
        auto book = kivo::sheet::SheetDeserializer::read(*package);
        kivo::sheet::FormulaEvaluator::recalculate(book, systemEnvironment);
        benchmark::DoNotOptimize(book);
    }
}

void BM_OurOpenAndRecalculate(benchmark::State& state) { openAndRecalculate(state, workbook("formulas.xlsx", kRows)); }

void BM_OurOpenAndRecalculateFunctions(benchmark::State& state) {
    openAndRecalculate(state, workbook("functions.xlsx", kFunctionRows, true));
}

void BM_LibreOfficeRecalculateFunctionsToCsv(benchmark::State& state) {
    // Both workbooks are generated while the arguments are evaluated, before any conversion is
    // timed.
    bench::timeLibreOfficeCsv(state, workDir(), workbook("functions.xlsx", kFunctionRows, true),
                              workbook("one_row.xlsx", 1));
    state.SetLabel("start-up subtracted");
}

void BM_OurEditAndRecalculate(benchmark::State& state) {
    kivo::SystemEngineEnvironment systemEnvironment;
    auto package = kivo::OpcPackage::openBytes(bytesOf(workbook("formulas.xlsx", kRows)));
    auto book = kivo::sheet::SheetDeserializer::read(*package);
    // The first full calculation stays outside the loop, so an iteration pays only for one input
    // and the full recalculation after it.
    kivo::sheet::FormulaEvaluator::recalculate(book, systemEnvironment);
    kivo::sheet::SmlWorksheet& calc = *book.sheets[0];
    int edit = 0;
    for (auto _ : state) {
        // Types 40, 41 and so on up to 49 into Calc!A1, then starts over, so consecutive inputs
        // always differ.
        kivo::sheet::FormulaEvaluator::applyInput(
            book, calc, calc.cell({0, 0}), std::u16string(u"4") + char16_t(u'0' + edit++ % 10), systemEnvironment);
        kivo::sheet::FormulaEvaluator::recalculate(book, systemEnvironment);
    }
}

// The sheet editor keeps the dependency graph of its first full recalculation and recalculates
// only what an edit reaches: building that graph (the full recalculation that keeps it), an edit
// of a Data cell that two formulas read, and an edit of Calc!A1, which heads the 25,000-long
// running total of column C.
struct KeptGraph {
    kivo::SystemEngineEnvironment systemEnvironment;
    kivo::sheet::SmlWorkbook book;
    // Declared after the environment and the workbook it is built from, so it is destroyed before
    // them. The pointer lets it be created only once the workbook has been read.
    std::unique_ptr<kivo::sheet::FormulaDepGraph> graph;
    KeptGraph() {
        auto package = kivo::OpcPackage::openBytes(bytesOf(workbook("formulas.xlsx", kRows)));
        book = kivo::sheet::SheetDeserializer::read(*package);
        graph = std::make_unique<kivo::sheet::FormulaDepGraph>(book, systemEnvironment);
        graph->recalculate();
    }
    // Enters the value as typed text, then names the changed cell to the graph, in that order, so
    // that the recalculation sees the new input. Sheet 0 is Calc and sheet 1 is Data; the result
    // is the number of cells the graph reports.
    size_t edit(size_t sheet, kivo::sheet::SmlCellRef ref, int value) {
        kivo::sheet::SmlWorksheet& ws = *book.sheets[sheet];
        kivo::sheet::FormulaEvaluator::applyInput(book, ws, ws.cell(ref), kivo::utf8ToUtf16(std::to_string(value)),
                                                  systemEnvironment);
        const kivo::sheet::FormulaDepGraph::CellChange change{&ws, ref};
        return graph->recalculateChanged(std::span(&change, 1)).size();
    }
};

void BM_OurGraphFirstBuild(benchmark::State& state) {
    kivo::SystemEngineEnvironment systemEnvironment;
    auto package = kivo::OpcPackage::openBytes(bytesOf(workbook("formulas.xlsx", kRows)));
    for (auto _ : state) {
        // Reading a fresh workbook is left out of the time, so that every graph is built over
        // uncalculated formulas.
        state.PauseTiming();
        auto book = kivo::sheet::SheetDeserializer::read(*package);
        state.ResumeTiming();
        kivo::sheet::FormulaDepGraph graph(book, systemEnvironment);
        graph.recalculate();
        benchmark::DoNotOptimize(graph);
    }
}

void BM_OurIncrementalEditOfADataCell(benchmark::State& state) {
    KeptGraph kept;
    int value = 0;
    size_t written = 0;
    // The cell is Data!A12346, column first and counted from zero. D12346 reads it directly and
    // E12346 through D12346, which makes the two dependents.
    for (auto _ : state) written = kept.edit(1, {0, 12345}, ++value);
    state.counters["dependents"] = double(written);
}

void BM_OurIncrementalEditHeadingTheChain(benchmark::State& state) {
    KeptGraph kept;
    int value = 0;
    size_t written = 0;
    // Calc!A1 feeds B1 and E1, and B1 feeds C1 and with it all 25,000 cells of column C, so 25,002
    // formulas lie downstream.
    for (auto _ : state) written = kept.edit(0, {0, 0}, ++value);
    state.counters["dependents"] = double(written);
}

void BM_LibreOfficeRecalculateToCsv(benchmark::State& state) {
    bench::timeLibreOfficeCsv(state, workDir(), workbook("formulas.xlsx", kRows), workbook("one_row.xlsx", 1));
    state.SetLabel("start-up subtracted");
}

} // namespace

// The fixed count becomes part of the reported name, as in /iterations:3, and the ratio table
// below repeats it.
BENCHMARK(BM_OurOpenAndRecalculate)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(2);
BENCHMARK(BM_OurEditAndRecalculate)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(2);
BENCHMARK(BM_OurGraphFirstBuild)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(2);
BENCHMARK(BM_OurIncrementalEditOfADataCell)->Unit(benchmark::kMillisecond)->Iterations(50)->Repetitions(2);
BENCHMARK(BM_OurIncrementalEditHeadingTheChain)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(2);
// Manual time is needed because the peer reports its conversion time less the start-up. One
// iteration is enough work: a run starts LibreOffice four times, once for the profile, twice for
// the start-up and once for the workbook.
BENCHMARK(BM_LibreOfficeRecalculateToCsv)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(2);
BENCHMARK(BM_OurOpenAndRecalculateFunctions)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(2);
BENCHMARK(BM_LibreOfficeRecalculateFunctionsToCsv)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(2);

int main(int argc, char** argv) {
    // Each entry divides the first benchmark by the second. The last three compare the engine with
    // itself, so a value below 1 means the graph beats a full recalculation.
    return bench::runWithRatios(
        argc, argv,
        {{"open + recalculate 100,000 formulas (ours / LibreOffice)",
          {"BM_OurOpenAndRecalculate/iterations:3", "BM_LibreOfficeRecalculateToCsv/iterations:1"}},
         {"open + recalculate 100,000 function calls (ours / LibreOffice)",
          {"BM_OurOpenAndRecalculateFunctions/iterations:1", "BM_LibreOfficeRecalculateFunctionsToCsv/iterations:1"}},
         {"edit + recalculate (ours) / LibreOffice open + recalculate",
          {"BM_OurEditAndRecalculate/iterations:3", "BM_LibreOfficeRecalculateToCsv/iterations:1"}},
         {"incremental edit of a Data cell / full recalculation after an edit (ours)",
          {"BM_OurIncrementalEditOfADataCell/iterations:50", "BM_OurEditAndRecalculate/iterations:3"}},
         {"incremental edit heading the 25,000 chain / full recalculation after an edit (ours)",
          {"BM_OurIncrementalEditHeadingTheChain/iterations:10", "BM_OurEditAndRecalculate/iterations:3"}},
         {"graph first build / full recalculation after an edit (ours)",
          {"BM_OurGraphFirstBuild/iterations:3", "BM_OurEditAndRecalculate/iterations:3"}}});
}
