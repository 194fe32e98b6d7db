// Bare CFF programs written by fontTools (and the CID-keyed program of a Noto CJK font), wrapped
// here and read back by fontTools as ttx reads them.
#include "office_engine/fonts/pdf_cff_host.h"

#include "tests/office_engine/support/corpus_sample.h"
#include "tests/office_engine/support/corpus_zip.h"
#include "tests/office_engine/support/python_tool.h"
#include "tests/office_engine/support/sfnt_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

using namespace kivo::testing;

namespace {

// Splits tab-separated text into rows of cells. Empty cells in the middle are kept but a trailing
// one is lost: "a\t\tb" gives three cells and "a\t" gives one. Callers therefore check the size of
// a row before they index it.
std::vector<std::vector<std::string>> tsvRows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        std::vector<std::string> cells;
        std::istringstream fields(line);
        for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
        rows.push_back(cells);
    }
    return rows;
}

} // namespace

// A Python script generates the bare programs, `forPainting` wraps them, and a second script reads
// the results with fontTools, so the check does not depend on the engine's own reader.
TEST(PdfCffHostFontTools, WrappedProgramsReadBackWithTheirNineTables) {
    const std::string python = pythonWith({"fontTools.fontBuilder", "fontTools.ttx"});
    if (python.empty()) GTEST_SKIP() << "no python3 with fontTools (Debian python3-fonttools)";
    TempFolder dir("cff_wrap");
    const CommandResult made =
        runCommand(shellQuote(python) + " " + shellQuote(sourcePath("tests/data/fonts/make_cff_programs.py").string()) +
                   " " + shellQuote(dir.path().string()));
    ASSERT_EQ(made.status, 0);

    std::ifstream manifest(dir / "manifest.tsv");
    const auto programs = tsvRows(std::string(std::istreambuf_iterator<char>(manifest), {}));
    // A manifest that is missing or empty yields no rows, so this check keeps the loop from
    // passing without testing anything.
    ASSERT_GE(programs.size(), 2u);
    std::string wrapped;
    // Keyed by the path of the wrapped file, because the checking script names each font by that
    // path in its first column.
    std::map<std::string, std::string> expectedForA;
    for (const auto& row : programs) {
        ASSERT_EQ(row.size(), 3u);
        SCOPED_TRACE(row[0]);
        const std::vector<uint8_t> cff = readFile(dir / row[0]);
        const kivo::ByteBuffer font = kivo::PdfCffHost::forPainting(cff, row[1] == "1", "Fallback", nullptr);
        // A result equal to the input means the program was passed through, which the later checks
        // would report less clearly.
        ASSERT_NE(font, cff) << "not wrapped";
        ASSERT_EQ(sfntDirectoryProblem(font), "");
        const std::string path = (dir / (row[0] + ".otf")).string();
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the checker reads it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(font.data()), std::streamsize(font.size()));
        // The paths are gathered into one command line, so a single interpreter run checks all the
        // fonts.
        wrapped += " " + shellQuote(path);
        expectedForA[path] = row[2];
    }

    const CommandResult read =
        runCommand(shellQuote(python) + " " +
                   shellQuote(sourcePath("tests/data/fonts/check_wrapped_fonts.py").string()) + wrapped);
    ASSERT_EQ(read.status, 0);
    const auto fonts = tsvRows(read.output);
    // Without the count, a font left out of the checker's output would go unnoticed.
    ASSERT_EQ(fonts.size(), programs.size());
    for (const auto& row : fonts) {
        ASSERT_EQ(row.size(), 3u);
        SCOPED_TRACE(row[0]);
        // The tags are in byte order, capitals before small letters, and "CFF " keeps the space
        // that fills it to four characters.
        EXPECT_EQ(row[1], "CFF ,OS/2,cmap,head,hhea,hmtx,maxp,name,post");
        EXPECT_EQ(row[2], expectedForA[row[0]]);
    }
}

// Every font program embedded in the corpus's PDF files (taken out with qpdf) goes through the
// preparation: it comes back unchanged or as a font whose directory checks out, and the bare CFF
// programs among them wrap into fonts that fontTools reads with the nine tables.
TEST(PdfCffHostFontTools, PreparesEveryFontProgramOfTheCorpus) {
    const std::string python = pythonWith({"fontTools.ttx", "json", "csv"});
    if (python.empty()) GTEST_SKIP() << "no python3 with fontTools (Debian python3-fonttools)";
    // Only the exit status matters here, so the version text is discarded.
    if (runCommand("qpdf --version >/dev/null 2>&1").status != 0) GTEST_SKIP() << "no qpdf";
    if (!std::filesystem::exists(corpusDir() / "MANIFEST.tsv")) GTEST_SKIP() << "no corpus";
    TempFolder dir("corpus_fonts");
    const CommandResult extracted = runCommand(
        shellQuote(python) + " " + shellQuote(sourcePath("tests/data/fonts/extract_corpus_fonts.py").string()) + " " +
        shellQuote(corpusDir().string()) + " " + shellQuote(dir.path().string()) + " " +
        std::to_string(corpusSweepStep()));
    ASSERT_EQ(extracted.status, 0);
    std::ifstream manifest(dir / "manifest.tsv");
    const auto programs = tsvRows(std::string(std::istreambuf_iterator<char>(manifest), {}));
    ASSERT_FALSE(programs.empty());

    // Counts programs by kind and result for the summary line. The counts themselves are not
    // asserted.
    std::map<std::string, int> outcomes;
    std::string wrapped;
    for (const auto& row : programs) {
        ASSERT_EQ(row.size(), 4u);
        SCOPED_TRACE(row[0] + " from " + row[1] + " (" + row[2] + ")");
        const std::vector<uint8_t> program = readFile(dir / row[0]);
        const kivo::ByteBuffer font = kivo::PdfCffHost::forPainting(program, row[3] == "1", "", nullptr);
        // Unchanged bytes are a valid result here, unlike in the test above, so the directory is
        // checked only when the program was altered.
        const bool unchanged = font == program;
        if (!unchanged) {
            ASSERT_EQ(sfntDirectoryProblem(font), "");
        }
        const bool bareCff = kivo::PdfCffHost::isRawCff(program);
        // The equality works in both directions: a bare CFF program must come back altered, and an
        // altered program that was no sfnt must have been bare CFF. An sfnt that is altered gives
        // false on both sides and passes.
        EXPECT_EQ(bareCff, !unchanged && !kivo::PdfCffHost::isSfnt(program)) << "a bare CFF program was not wrapped";
        // The order of the conditions matters: what is neither unchanged nor bare CFF can only be
        // an sfnt that was altered, given the check above.
        ++outcomes[row[2] + (unchanged ? " unchanged" : bareCff ? " wrapped" : " given a cmap")];
        if (bareCff) {
            const std::string path = (dir / (row[0] + ".otf")).string();
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(font.data()), std::streamsize(font.size()));
            wrapped += " " + shellQuote(path);
        }
    }
    std::cout << "[corpus] " << programs.size() << " distinct embedded font programs:";
    for (const auto& [outcome, count] : outcomes) std::cout << " " << count << " " << outcome << ";";
    std::cout << "\n";
    // With no bare CFF program among those extracted, the checker would have no font to read, so
    // the test ends here.
    if (wrapped.empty()) return;
    const CommandResult read =
        runCommand(shellQuote(python) + " " +
                   shellQuote(sourcePath("tests/data/fonts/check_wrapped_fonts.py").string()) + wrapped);
    ASSERT_EQ(read.status, 0);
    // Only the table list is compared, since the extracted programs come without an expected value
    // for a glyph.
    for (const auto& row : tsvRows(read.output)) {
        ASSERT_EQ(row.size(), 3u);
        EXPECT_EQ(row[1], "CFF ,OS/2,cmap,head,hhea,hmtx,maxp,name,post") << row[0];
    }
}
