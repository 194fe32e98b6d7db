// The Word reader against python-docx on the same files, in one run: the corpus's largest
// word-processing package and generated documents of 10, 100 and 1,000 pages (headings, numbered
// and bulleted lists, tracked changes, a styled table of five rows on every page, so 5,000 rows in
// the largest, comments with replies, a header with a page field and a footer, a section break
// every ten pages), so that every step of the read has work.
//
// Ours: open the package from bytes in memory and read it into the document model. The peer:
// `docx.Document(path)` and the text of every body and header paragraph, timed inside one Python
// process per benchmark so that interpreter start-up and imports are not counted. Pages per
// second are shown for each size: a flat rate means the read time per page does not grow.
//
// The peer comes from the Debian package python3-docx (bench/word_deserializer_bench.sh installs
// it); $VUDOZOR_PYTHON names the interpreter, /usr/bin/python3 by default.

#include "bench/ratio_reporter.h"
#include "bench/word_bench_package.h"
#include "office_engine/word/word_deserializer.h"
#include "tests/office_engine/support/corpus_zip.h"
#include "tests/office_engine/support/package_builder.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Measures two readers of word-processing packages on the same inputs and reports them in pairs.
// The input list is built once, on first use, and each generated package is kept both as bytes and
// as a file in a temporary folder. Benchmarks hold only an index into that list, so its order and
// length must not change after registration. One side parses the bytes in process; the other runs
// a Python child that times itself and prints the seconds, which are then fed back as manual
// iteration times. The files must last until the run ends, so the folder is removed afterwards.
struct Input {
    // Becomes the tail of both benchmark names, so it has to be unique in the list.
    std::string name;
    // The peer opens this file while our reader takes the bytes below, so both must hold the same
    // package.
    std::filesystem::path path;
    std::shared_ptr<kivo::ByteBuffer> bytes;
    int pages = 0; // 0: not counted
};

using bench::word::run;
using bench::word::words;

// Eight digits and the terminating null fill the nine bytes exactly; 26 gives "0000001A".
std::string hex8(int value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", unsigned(value));
    return text;
}

// About ten paragraphs and 400 words a page.
std::shared_ptr<kivo::ByteBuffer> generatedDocument(int pages) {
    // Spliced directly after an element name, as in "<w:hdr" + ns, so the string has to begin with
    // a space.
    const std::string& ns = bench::word::kNamespaces;
    // Every section uses this same text. Its rIdH and rIdF must match the relationship ids given
    // to the header and footer parts at the end.
    const std::string sectPr = "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH\"/>"
                               "<w:footerReference w:type=\"default\" r:id=\"rIdF\"/><w:pgSz w:w=\"12240\" "
                               "w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" "
                               "w:left=\"1440\" w:header=\"720\" w:footer=\"720\"/></w:sectPr>";
    // The comment parts grow in the same loop as the body, so that the ids in all three come from
    // the same page and paragraph numbers.
    std::string body, comments, extended;
    for (int page = 0; page < pages; ++page) {
        body += "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr>" + run("Chapter " + std::to_string(page + 1)) +
                "</w:p>";
        // The items take levels 0, 1, 0, which numbering.xml defines as decimal and bullet, so
        // each page switches between both list kinds.
        for (int item = 0; item < 3; ++item)
            body += "<w:p><w:pPr><w:pStyle w:val=\"ListParagraph\"/><w:numPr><w:ilvl w:val=\"" +
                    std::to_string(item % 2) + "\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr>" +
                    run(words(12, page + item)) + "</w:p>";
        // No cell carries shading of its own; it is set only in the Banded style, for the first
        // row and for a horizontal band.
        body += "<w:tbl><w:tblPr><w:tblStyle w:val=\"Banded\"/><w:tblLook w:val=\"04A0\"/></w:tblPr><w:tblGrid>"
                "<w:gridCol w:w=\"3000\"/><w:gridCol w:w=\"3000\"/><w:gridCol w:w=\"3000\"/></w:tblGrid>";
        for (int row = 0; row < 5; ++row) {
            body += "<w:tr>";
            for (int column = 0; column < 3; ++column)
                body += "<w:tc><w:tcPr><w:tcW w:w=\"3000\" w:type=\"dxa\"/></w:tcPr><w:p>" +
                        run(words(3, page + row + column)) + "</w:p></w:tc>";
            body += "</w:tr>";
        }
        body += "</w:tbl>";
        for (int p = 0; p < 5; ++p) {
            body += "<w:p><w:pPr><w:spacing w:after=\"160\" w:line=\"276\" w:lineRule=\"auto\"/><w:jc "
                    "w:val=\"both\"/></w:pPr><w:r><w:rPr><w:rFonts w:ascii=\"Calibri\"/><w:sz w:val=\"22\"/></w:rPr>"
                    "<w:t xml:space=\"preserve\">" + words(40, page * 5 + p) + " </w:t></w:r>";
            // Paragraphs 0, 2 and 4 get an insertion, 1 and 3 a deletion. Both kinds share one id
            // series, page * 10 + p, which cannot collide because p stays below 10: page 3 uses 30
            // to 34.
            if (p % 2 == 0)
                body += "<w:ins w:id=\"" + std::to_string(page * 10 + p) +
                        "\" w:author=\"Ann\" w:date=\"2024-01-01T00:00:00Z\">" + run(words(8, p)) + "</w:ins>";
            else
                body += "<w:del w:id=\"" + std::to_string(page * 10 + p) +
                        "\" w:author=\"Bob\"><w:r><w:delText>" + words(6, p) + "</w:delText></w:r></w:del>";
            // One id ties together the range start, the range end, the reference mark and the
            // entry in comments.xml; the four must stay equal or the comment loses its anchor.
            std::string id = std::to_string(page * 5 + p);
            body += "<w:commentRangeStart w:id=\"" + id + "\"/><w:r><w:rPr><w:b/><w:i w:val=\"0\"/></w:rPr><w:t "
                    "xml:space=\"preserve\"> " + words(10, p + 1) + "</w:t></w:r><w:commentRangeEnd w:id=\"" + id +
                    "\"/><w:r><w:commentReference w:id=\"" + id + "\"/></w:r></w:p>";
            // The paragraph id is the comment id plus one, so it starts at 1 rather than 0.
            // commentsExtended.xml refers to comments by this paragraph id, not by the comment id.
            comments += "<w:comment w:id=\"" + id + "\" w:author=\"Ann\" w:initials=\"A\"><w:p w14:paraId=\"" +
                        hex8(page * 5 + p + 1) + "\">" + run(words(9, p)) + "</w:p></w:comment>";
            // The first comment of a page opens a thread and the other four reply to it. On page 2
            // the paragraph ids run from 0000000B to 0000000F, and the last four name 0000000B as
            // parent. Only the last one is marked done.
            extended += "<w15:commentEx w15:paraId=\"" + hex8(page * 5 + p + 1) + "\"" +
                        (p > 0 ? " w15:paraIdParent=\"" + hex8(page * 5 + 1) + "\"" : std::string()) +
                        " w15:done=\"" + (p == 4 ? "1" : "0") + "\"/>";
        }
        // The last section is described by the sectPr at the end of the body, so a break on the
        // final page is left out. With 10 pages there is no break and one section; with 100 pages,
        // breaks after pages 10 to 90 make ten sections.
        bool sectionEnd = page % 10 == 9 && page + 1 < pages;
        // A sectPr inside paragraph properties ends the section with that paragraph, so it goes on
        // the last paragraph of the page.
        body += "<w:p>" + (sectionEnd ? "<w:pPr>" + sectPr + "</w:pPr>" : std::string()) +
                "<w:r><w:br w:type=\"page\"/></w:r></w:p>";
    }
    body += sectPr;
    std::string decl = std::string(kivo::testing::kDeclaration);
    using bench::word::part;
    // The style ids, the numId and the relationship ids used in the body must be defined by these
    // parts. The w14 prefix is declared on the comments root for the paragraph ids, and the
    // commentsExtended entry spells out its full relationship type, which the part() calls do not
    // pass.
    return bench::word::package(
        body,
        {part("word/header1.xml", "header", "rIdH",
              decl + "<w:hdr" + ns + "><w:p>" + run("Annual report, page ") +
                  "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> PAGE </w:instrText>"
                  "</w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + run("1") +
                  "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p></w:hdr>"),
         part("word/footer1.xml", "footer", "rIdF", decl + "<w:ftr" + ns + "><w:p>" + run("Confidential") + "</w:p></w:ftr>"),
         part("word/styles.xml", "styles", "rIdS",
              decl + "<w:styles" + ns + "><w:style w:type=\"paragraph\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
                     "<w:rPr><w:rFonts w:ascii=\"Calibri\"/></w:rPr></w:style><w:style w:type=\"paragraph\" "
                     "w:styleId=\"Heading1\"><w:basedOn w:val=\"Normal\"/><w:pPr><w:spacing w:before=\"240\"/>"
                     "<w:outlineLvl w:val=\"0\"/></w:pPr><w:rPr><w:b/><w:sz w:val=\"32\"/><w:color w:val=\"2F5496\"/>"
                     "</w:rPr></w:style><w:style w:type=\"paragraph\" w:styleId=\"ListParagraph\"><w:basedOn "
                     "w:val=\"Normal\"/><w:pPr><w:ind w:left=\"720\"/></w:pPr></w:style><w:style w:type=\"table\" "
                     "w:styleId=\"Banded\"><w:tblPr><w:tblBorders><w:top w:val=\"single\" w:sz=\"4\" "
                     "w:color=\"4472C4\"/></w:tblBorders></w:tblPr><w:tblStylePr w:type=\"firstRow\"><w:tcPr><w:shd "
                     "w:fill=\"4472C4\"/></w:tcPr></w:tblStylePr><w:tblStylePr w:type=\"band1Horz\"><w:tcPr><w:shd "
                     "w:fill=\"D9E2F3\"/></w:tcPr></w:tblStylePr></w:style></w:styles>"),
         part("word/numbering.xml", "numbering", "rIdN",
              decl + "<w:numbering" + ns + "><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start "
                     "w:val=\"1\"/><w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/><w:pPr><w:ind w:left=\"720\" "
                     "w:hanging=\"360\"/></w:pPr></w:lvl><w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"bullet\"/><w:lvlText "
                     "w:val=\"o\"/></w:lvl></w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
                     "</w:numbering>"),
         part("word/comments.xml", "comments", "rIdC",
              decl + "<w:comments" + ns + " xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\">" +
                  comments + "</w:comments>"),
         {"word/commentsExtended.xml", "commentsExtended", "rIdX",
          "http://schemas.microsoft.com/office/2011/relationships/commentsExtended",
          decl + "<w15:commentsEx xmlns:w15=\"http://schemas.microsoft.com/office/word/2012/wordml\">" + extended +
              "</w15:commentsEx>"}});
}

// The static is filled on the first call, which main makes before any benchmark runs, so
// generating and writing the packages is never timed.
std::vector<Input>& inputs() {
    static std::vector<Input> all = [] {
        std::vector<Input> list;
        std::filesystem::path largest;
        uintmax_t largestSize = 0;
        for (const auto& path : kivo::testing::corpusPackages()) {
            std::string ext = path.extension().string();
            if (ext != ".docx") continue;
            std::error_code ec;
            uintmax_t size = std::filesystem::file_size(path, ec);
            // On failure file_size returns the largest uintmax_t, so without the error check an
            // unreadable file would win. Among equal sizes the first one found stays.
            if (!ec && size > largestSize) {
                largestSize = size;
                largest = path;
            }
        }
        // With no .docx in the corpus this entry is left out and only the generated documents are
        // measured.
        if (!largest.empty())
            list.push_back({"largest_corpus", largest,
                            std::make_shared<kivo::ByteBuffer>(kivo::testing::readFile(largest)), 0});
        // The process id keeps runs that overlap in time from sharing a folder.
        std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("kivo_word_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        for (int pages : {10, 100, 1000}) {
            auto bytes = generatedDocument(pages);
            std::filesystem::path path = folder / ("pages" + std::to_string(pages) + ".docx");
            // The temporary stream closes at the end of the statement, so the file is flushed
            // before a Python process opens it.
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                                        std::streamsize(bytes->size()));
            list.push_back({"pages_" + std::to_string(pages), path, bytes, pages});
        }
        return list;
    }();
    return all;
}

void ours(benchmark::State& state, size_t index) {
    const Input& input = inputs().at(index);
    for (auto _ : state) {
        // Package, reader and document are all local to the iteration, so freeing them counts
        // towards the time as well.
        auto package = kivo::OpcPackage::openBytes(input.bytes);
        kivo::WordDeserializer reader;
        auto document = reader.read(*package);
        benchmark::DoNotOptimize(document.get());
    }
    // The counter is multiplied by the iterations and divided by the measured time: 100 pages read
    // 20 times in 2 s give 1,000 pages per second. The corpus file has no page count and so gets
    // no rate.
    if (input.pages > 0)
        state.counters["pages_per_s"] = benchmark::Counter(input.pages, benchmark::Counter::kIsIterationInvariantRate);
}

std::string python() {
    const char* env = std::getenv("VUDOZOR_PYTHON");
    // A variable that is set but empty counts as unset.
    return env && *env ? env : "/usr/bin/python3";
}

// Times of `count` reads inside one Python process; empty when python-docx is missing.
std::vector<double> peerTimes(const std::filesystem::path& path, int count) {
    // The script is passed to the shell inside double quotes, so it must not contain double
    // quotes, dollar signs or backquotes. It prints one number of seconds per read and nothing
    // else, because every output line is parsed as a time. If the import fails, nothing reaches
    // standard output and the result stays empty.
    std::string script =
        "import sys, time, docx\n"
        "for _ in range(int(sys.argv[2])):\n"
        "    t = time.perf_counter()\n"
        "    d = docx.Document(sys.argv[1])\n"
        "    texts = [p.text for p in d.paragraphs]\n"
        "    texts += [p.text for s in d.sections for p in s.header.paragraphs]\n"
        "    print(time.perf_counter() - t)\n";
    std::string command = "'" + python() + "' -c \"" + script + "\" '" + path.string() + "' " + std::to_string(count);
    std::vector<double> times;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return times;
    char line[128];
    while (std::fgets(line, sizeof line, pipe)) times.push_back(std::atof(line));
    pclose(pipe);
    return times;
}

void pythonDocx(benchmark::State& state, size_t index) {
    const Input& input = inputs().at(index);
    std::vector<double> times;
    size_t next = 0;
    for (auto _ : state) {
        // Both start at zero, so the first iteration fetches a batch. Five times match the five
        // iterations set in main, so one process normally serves a whole repetition.
        if (next == times.size()) {
            times = peerTimes(input.path, 5);
            next = 0;
            if (times.empty()) {
                // SkipWithError does not leave the loop by itself, so the break is needed before
                // times is indexed.
                state.SkipWithError("python-docx is not installed");
                break;
            }
        }
        // The seconds come from inside Python; the time spent here waiting for the process is not
        // used, because main registers this benchmark with manual time.
        state.SetIterationTime(times[next++]);
    }
    if (input.pages > 0)
        state.counters["pages_per_s"] = benchmark::Counter(input.pages, benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::pair<std::string, std::pair<std::string, std::string>>> pairs;
    for (size_t i = 0; i < inputs().size(); ++i) {
        const std::string& name = inputs()[i].name;
        benchmark::RegisterBenchmark(("ours/" + name).c_str(), ours, i)->Unit(benchmark::kMillisecond)->Repetitions(3);
        benchmark::RegisterBenchmark(("python_docx/" + name).c_str(), pythonDocx, i)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(5)
            ->Repetitions(3);
        pairs.push_back({"ours / python-docx, " + name, {"ours/" + name, "python_docx/" + name + "/iterations:5"}});
    }
    // The result is kept so that the exit code survives the clean-up below.
    int result = bench::runWithRatios(argc, argv, pairs);
    std::error_code ec;
    // Only generated inputs are cleaned up: the parent folder of the corpus entry is the corpus
    // itself, and removing it would delete the test files. The generated files share one folder,
    // so the first removal takes them all and later ones find nothing, which is not an error.
    for (const auto& input : inputs())
        if (input.pages > 0) std::filesystem::remove_all(input.path.parent_path(), ec);
    return result;
}
