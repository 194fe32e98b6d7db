/*
 * Each benchmark takes an input number and turns it into a workbook path through inputFor, which
 * either searches the corpus or writes a synthetic package into a temporary directory. Our side
 * loads the file into memory and repeatedly opens the package and deserializes it; the peer side
 * hands the path, together with a one-cell workbook for the start-up measurement, to a shared
 * LibreOffice helper. Generated files stay on disk and are used again by later runs. The ratios in
 * main are looked up by benchmark name.
 */
#include "bench/libreoffice_peer.h"
#include "bench/ratio_reporter.h"
#include "office_engine/io/memory_byte_source.h"
#include "office_engine/io/zip_reader.h"
#include "office_engine/io/zip_writer.h"
#include "office_engine/opc/opc_package.h"
#include "office_engine/sheet/serial/sheet_deserializer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// Reading workbooks into the model against LibreOffice's headless conversion of the same file to
// CSV. LibreOffice's start-up (measured on a one-cell workbook in the same run) is subtracted, so
// the ratio compares reading. Install the peer with bench/install_libreoffice.sh.

namespace {

namespace fs = std::filesystem;

// The directory is created on the first call and is not removed at the end, which is what lets
// generated workbooks be reused between runs.
fs::path workDir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / "vudozor_sheet_reader_bench";
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// Rows count from 1, as cell references do, while columns count from 0.
std::string worksheetXml(int rows, int cols) {
    std::string xml = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    // A rough 40 bytes a cell, to spare the string repeated growth; a wrong guess costs only time
    // or memory.
    xml.reserve(size_t(rows) * size_t(cols) * 40);
    for (int r = 1; r <= rows; ++r) {
        xml += "<row r=\"" + std::to_string(r) + "\">";
        for (int c = 0; c < cols; ++c) {
            std::string ref = std::string(1, char('A' + c % 26));
            // Columns past Z get a second letter: c = 27 gives B from 27 % 26 = 1 and A from 27 /
            // 26 - 1 = 0, so AB. Two letters reach ZZ, so cols must not exceed 702.
            if (c >= 26) ref = std::string(1, char('A' + c / 26 - 1)) + ref;
            ref += std::to_string(r);
            // A shared string cell holds an index, not text: D1 (r = 1, c = 3) holds 4. The
            // modulus keeps it inside the 1,000 strings that generatedWorkbook writes, so the two
            // numbers must change together.
            if (c % 4 == 3) xml += "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string((r + c) % 1000) + "</v></c>";
            else xml += "<c r=\"" + ref + "\"><v>" + std::to_string(r * 0.25 + c) + "</v></c>";
        }
        xml += "</row>";
    }
    return xml + "</sheetData></worksheet>";
}

// A workbook of rows × cols cells: numbers, and every fourth column a shared string.
fs::path generatedWorkbook(const std::string& name, int rows, int cols) {
    fs::path path = workDir() / name;
    // The name alone decides reuse. After a change to the size or the generated XML, an old file
    // would still be returned, so change the name or delete the file.
    if (fs::exists(path)) return path;
    std::string strings = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    for (int i = 0; i < 1000; ++i) strings += "<si><t>text " + std::to_string(i) + "</t></si>";
    strings += "</sst>";
    // The parts needed to reach the data: the root relationship leads to the workbook, whose rId1
    // leads to the sheet and rId2 to the shared strings. The ids and targets must agree across
    // these members.
    const std::pair<std::string, std::string> members[] = {
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
         "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
         "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
         "</Types>"},
        {"_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                            "<sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                       "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                                       "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
        {"xl/sharedStrings.xml", strings},
        {"xl/worksheets/sheet1.xml", worksheetXml(rows, cols)},
    };
    kivo::ZipWriter writer;
    // The spans point into the strings of members, which outlive the call to close.
    for (const auto& [member, text] : members)
        writer.addEntry(member, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    auto bytes = writer.close();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// The corpus workbook with the most worksheet text (not the largest file, which may be mostly
// embedded objects).
fs::path largestCorpusWorkbook() {
    fs::path best;
    int64_t bestSize = 0;
    fs::path dir = fs::path(VUDOZOR_CORPUS_DIR) / "xlsx";
    // Without a corpus the path stays empty, and the benchmarks take that as the sign to skip.
    if (!fs::is_directory(dir)) return best;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file() || e.path().extension() != ".xlsx") continue;
        std::ifstream in(e.path(), std::ios::binary);
        kivo::ByteBuffer bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int64_t size = 0;
        try {
            auto zip = kivo::ZipReader::tryOpen(kivo::MemoryByteSource(std::move(bytes)));
            if (!zip) continue;
            // Adds up the unpacked sizes recorded for the entries, so no sheet has to be
            // decompressed to compare workbooks. The rfind call with position 0 tests for a
            // prefix.
            for (const auto& entry : zip->entries())
                if (entry.name.rfind("xl/worksheets/sheet", 0) == 0) size += entry.uncompressedSize;
        } catch (const kivo::EngineException&) {
            continue; // damaged archives are not candidates
        }
        // On a tie the workbook met first stays, and one without worksheet text is not chosen,
        // since bestSize starts at 0.
        if (size > bestSize) bestSize = size, best = e.path();
    }
    return best;
}

// 0 is the corpus workbook, 1 the generated one of 10,000 × 100 = 1,000,000 cells, and any other
// number the one-cell workbook. The corpus search runs once, on the first call, whichever number
// is asked for.
fs::path inputFor(int which) {
    static const fs::path largest = largestCorpusWorkbook();
    if (which == 0) return largest;
    if (which == 1) return generatedWorkbook("million.xlsx", 10000, 100);
    return generatedWorkbook("one_cell.xlsx", 1, 1);
}

void BM_OurRead(benchmark::State& state) {
    fs::path path = inputFor(int(state.range(0)));
    if (path.empty()) return state.SkipWithError("no corpus");
    std::ifstream in(path, std::ios::binary);
    // The file is read before the loop, so disk access is not timed, and the shared buffer serves
    // each iteration.
    auto bytes = std::make_shared<kivo::ByteBuffer>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (auto _ : state) {
        // Package and model are made anew in each iteration, and their destruction at its end is
        // timed as well.
        auto package = kivo::OpcPackage::openBytes(bytes);
        auto book = kivo::sheet::SheetDeserializer::read(*package);
        benchmark::DoNotOptimize(book);
    }
    state.SetLabel(path.filename().string());
}

void BM_LibreOfficeToCsv(benchmark::State& state) {
    fs::path path = inputFor(int(state.range(0)));
    if (path.empty()) return state.SkipWithError("no corpus");
    bench::timeLibreOfficeCsv(state, workDir(), path, inputFor(2));
    state.SetLabel(path.filename().string() + " (start-up subtracted)");
}

} // namespace

BENCHMARK(BM_OurRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(2);
// With manual time, the figure is the one reported to the state rather than the loop's own clock,
// which allows start-up to be taken off.
BENCHMARK(BM_LibreOfficeToCsv)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(2);

// The names repeat the argument and iteration count of the registrations and must follow them.
// Three iterations against one still compare, because times are reported per iteration.
int main(int argc, char** argv) {
    return bench::runWithRatios(argc, argv,
                                {{"largest corpus workbook (ours / LibreOffice)", {"BM_OurRead/0/iterations:3", "BM_LibreOfficeToCsv/0/iterations:1"}},
                                 {"1,000,000 cells (ours / LibreOffice)", {"BM_OurRead/1/iterations:3", "BM_LibreOfficeToCsv/1/iterations:1"}}});
}
