// The Word layout against LibreOffice on the same files, in one run: generated documents of 10, 100
// and 1,000 pages (a heading, a numbered list and five justified paragraphs a page, a section break
// every ten pages, so 100 sections in the largest) and the corpus's largest word-processing package.
//
// Ours: open the package from bytes in memory, read it and lay it out as the document-opening
// service does (advance factor 0.5, no measuring callback, fields updated). The time per page is
// shown for each size: flat from 10 to 1,000 pages means the layout stays linear. The peer:
// `soffice --headless --convert-to pdf`, timed from outside with its start-up (a one-page document
// converted in the same run) subtracted; it also renders, so as a layout time it is an upper bound.
//
// Relayout: the 1,000-page document laid out again from its last section with the earlier pages
// reused, as the editor does after a local edit, against a full layout of the same document.
//
// `word_layout_bench --pages FILE...` prints, for each file, our page count, the first word of
// each page and the kinds of content the layout does not place yet, one tab-separated line per
// file; bench/word_layout_compare.py compares them with LibreOffice's.
//
// bench/word_layout_bench.sh installs the peer (bench/install_libreoffice.sh), builds and runs.

#include "bench/libreoffice_peer.h"
#include "bench/ratio_reporter.h"
#include "bench/word_bench_package.h"
#include "office_engine/base/trim16.h"
#include "office_engine/base/utf8_text.h"
#include "office_engine/opc/office_repair.h"
#include "office_engine/word/layout/word_layout_engine.h"
#include "office_engine/word/word_deserializer.h"
#include "tests/office_engine/support/corpus_zip.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct Input {
    std::string name;
    std::filesystem::path path;
    std::shared_ptr<kivo::ByteBuffer> bytes;
    int pages = 0; // our layout's page count, found once before timing
};

using bench::word::run;
using bench::word::words;

// One page of content per unit, each unit but a section's last ending in a page break; a section
// break (next page) after every ten units.
std::shared_ptr<kivo::ByteBuffer> generatedDocument(int units) {
    const std::string sectPr = "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" "
                               "w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" "
                               "w:footer=\"720\"/></w:sectPr>";
    std::string body;
    for (int unit = 0; unit < units; ++unit) {
        body += "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr>" + run("Chapter " + std::to_string(unit + 1)) +
                "</w:p>";
        for (int item = 0; item < 3; ++item)
            body += "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr>" +
                    run(words(12, unit + item)) + "</w:p>";
        for (int p = 0; p < 5; ++p)
            body += "<w:p><w:pPr><w:spacing w:after=\"160\" w:line=\"276\" w:lineRule=\"auto\"/><w:jc "
                    "w:val=\"both\"/></w:pPr>" + run(words(40, unit * 5 + p)) +
                    "<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\"> " + words(10, p) + "</w:t></w:r></w:p>";
        bool sectionEnd = unit % 10 == 9 && unit + 1 < units;
        if (sectionEnd) body += "<w:p><w:pPr>" + sectPr + "</w:pPr></w:p>";
        else if (unit + 1 < units) body += "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
    }
    body += sectPr;
    const std::string decl = std::string(kivo::testing::kDeclaration);
    const std::string& ns = bench::word::kNamespaces;
    return bench::word::package(
        body,
        {bench::word::part(
             "word/styles.xml", "styles", "rIdS",
             decl + "<w:styles" + ns + "><w:style w:type=\"paragraph\" w:styleId=\"Normal\"><w:name "
                    "w:val=\"Normal\"/><w:rPr><w:rFonts w:ascii=\"Calibri\"/></w:rPr></w:style><w:style "
                    "w:type=\"paragraph\" w:styleId=\"Heading1\"><w:basedOn w:val=\"Normal\"/><w:pPr><w:spacing "
                    "w:before=\"240\"/><w:outlineLvl w:val=\"0\"/></w:pPr><w:rPr><w:b/><w:sz w:val=\"32\"/><w:color "
                    "w:val=\"2F5496\"/></w:rPr></w:style></w:styles>"),
         bench::word::part(
             "word/numbering.xml", "numbering", "rIdN",
             decl + "<w:numbering" + ns + "><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start "
                    "w:val=\"1\"/><w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/><w:pPr><w:ind "
                    "w:left=\"720\" w:hanging=\"360\"/></w:pPr></w:lvl></w:abstractNum><w:num w:numId=\"1\">"
                    "<w:abstractNumId w:val=\"0\"/></w:num></w:numbering>")});
}

std::shared_ptr<kivo::WmlDocument> read(const std::shared_ptr<kivo::ByteBuffer>& bytes) {
    auto package = kivo::OfficeRepair::open(bytes);
    kivo::WordDeserializer reader;
    return reader.read(*package);
}

std::shared_ptr<kivo::LaidOutDocument> layOut(const std::shared_ptr<kivo::WmlDocument>& document) {
    kivo::WordLayoutEngine engine(0.5);
    return engine.layout(document);
}

std::filesystem::path& folder() {
    static std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("kivo_word_layout_bench_" + std::to_string(getpid()));
    return path;
}

Input inputFrom(std::string name, std::filesystem::path path, std::shared_ptr<kivo::ByteBuffer> bytes) {
    Input input{std::move(name), std::move(path), std::move(bytes), 0};
    input.pages = int(layOut(read(input.bytes))->pages.size());
    return input;
}

Input generated(const std::string& name, int units) {
    auto bytes = generatedDocument(units);
    std::filesystem::path path = folder() / (name + ".docx");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
    return inputFrom(name, path, bytes);
}

std::vector<Input>& inputs() {
    static std::vector<Input> all = [] {
        std::filesystem::create_directories(folder());
        std::vector<Input> list;
        for (int pages : {10, 100, 1000}) list.push_back(generated("pages_" + std::to_string(pages), pages));
        std::filesystem::path largest;
        uintmax_t largestSize = 0;
        for (const auto& path : kivo::testing::corpusPackages()) {
            if (path.extension().string() != ".docx") continue;
            std::error_code ec;
            uintmax_t size = std::filesystem::file_size(path, ec);
            if (!ec && size > largestSize) {
                largestSize = size;
                largest = path;
            }
        }
        if (!largest.empty())
            list.push_back(inputFrom("largest_corpus", largest,
                                     std::make_shared<kivo::ByteBuffer>(kivo::testing::readFile(largest))));
        return list;
    }();
    return all;
}

const Input& onePage() {
    static Input input = generated("one_page", 1);
    return input;
}

void ours(benchmark::State& state, size_t index) {
    const Input& input = inputs().at(index);
    // One untimed run first: the heap is kept from here on, so no repetition pays for growing it.
    benchmark::DoNotOptimize(layOut(read(input.bytes)).get());
    for (auto _ : state) {
        auto laidOut = layOut(read(input.bytes));
        benchmark::DoNotOptimize(laidOut.get());
    }
    state.counters["pages"] = input.pages;
    // Seconds per page (shown with an SI prefix: "123u" is 123 µs).
    state.counters["time_per_page"] = benchmark::Counter(
        input.pages, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void libreOffice(benchmark::State& state, size_t index) {
    const Input& input = inputs().at(index);
    bench::timeLibreOfficePdf(state, folder() / "lo", input.path, onePage().path);
    state.counters["pages"] = input.pages;
}

// Layout alone, without the read: all sections, or only the last with the others' pages reused.
void relayout(benchmark::State& state, bool fromLastSection) {
    const Input& input = inputs().at(2);
    auto document = read(input.bytes);
    kivo::WordLayoutEngine engine(0.5);
    auto earlier = engine.layout(document);
    benchmark::DoNotOptimize(engine.layout(document).get()); // grows the heap once, untimed
    kivo::WordLayoutEngine::Options options;
    options.updateFields = false;
    if (fromLastSection) {
        options.fromSectionIndex = int(document->sections.size()) - 1;
        options.reuse = earlier.get();
    }
    for (auto _ : state) {
        auto laidOut = engine.layout(document, options);
        benchmark::DoNotOptimize(laidOut.get());
    }
    state.counters["sections"] = double(document->sections.size());
}

// One line per file: path, "ok" or the failure, page count, the first word of each page ("" for a
// page without lines) joined by U+001F, and counts of content kinds laid out elsewhere.
int printPages(int argc, char** argv) {
    for (int i = 2; i < argc; ++i) {
        std::string path = argv[i];
        try {
            auto bytes = std::make_shared<kivo::ByteBuffer>(kivo::testing::readFile(path));
            auto document = read(bytes);
            auto laidOut = layOut(document);
            std::string starts;
            for (size_t p = 0; p < laidOut->pages.size(); ++p) {
                if (p) starts += '\x1f';
                const auto& lines = laidOut->pages[p]->lines;
                std::u16string first;
                if (!lines.empty())
                    for (const auto& g : lines[0].glyphs) {
                        if (g.glyph.isSpace) break;
                        first += char16_t(g.glyph.codePoint < 0x10000 ? g.glyph.codePoint : 0xFFFD);
                    }
                starts += kivo::utf16ToUtf8(first);
            }
            int tables = 0, visuals = 0, frames = 0, tocs = 0, equations = 0, notes = 0, columns = 1;
            kivo::WmlBlockCursor cursor(*document);
            while (auto block = cursor.next()) {
                switch (block->blockKind) {
                case kivo::WmlBlockKind::table: ++tables; break;
                case kivo::WmlBlockKind::visual: ++visuals; break;
                case kivo::WmlBlockKind::frame: ++frames; break;
                case kivo::WmlBlockKind::toc: ++tocs; break;
                case kivo::WmlBlockKind::equation: ++equations; break;
                case kivo::WmlBlockKind::paragraph:
                    if (static_cast<const kivo::WmlParagraph&>(*block).properties->noteId) ++notes;
                    break;
                }
            }
            bool headerVisuals = false;
            int blankSections = 0; // sections of blank paragraphs only, which make no page of their own
            for (const auto& section : document->sections) {
                columns = std::max(columns, section->columns);
                headerVisuals = headerVisuals || kivo::WordLayoutEngine::headerLogoHeight(*section) > 0;
                bool blank = true;
                for (const auto& block : section->blocks) {
                    auto paragraph = kivo::wmlAs<kivo::WmlParagraph>(block);
                    if (!paragraph || !kivo::trimView16(paragraph->text()).empty()) blank = false;
                }
                blankSections += blank;
            }
            std::cout << path << "\tok\t" << laidOut->pages.size() << "\t" << starts << "\ttables=" << tables
                      << " visuals=" << visuals << " frames=" << frames << " tocs=" << tocs
                      << " equations=" << equations << " notes=" << notes << " sections=" << document->sections.size()
                      << " columns=" << columns << " headerVisuals=" << headerVisuals
                      << " blankSections=" << blankSections << "\n";
        } catch (const std::exception& e) {
            std::string what = e.what();
            for (auto& c : what)
                if (c == '\t' || c == '\n') c = ' ';
            std::cout << path << "\tunread\t0\t\t" << what << "\n";
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "--pages") return printPages(argc, argv);
    std::vector<std::pair<std::string, std::pair<std::string, std::string>>> pairs;
    for (size_t i = 0; i < inputs().size(); ++i) {
        const std::string& name = inputs()[i].name;
        benchmark::RegisterBenchmark(("ours/" + name).c_str(), ours, i)->Unit(benchmark::kMillisecond)->Repetitions(3);
        benchmark::RegisterBenchmark(("libreoffice_pdf/" + name).c_str(), libreOffice, i)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(3);
        pairs.push_back({"ours / LibreOffice PDF, " + name, {"ours/" + name, "libreoffice_pdf/" + name + "/iterations:1"}});
    }
    benchmark::RegisterBenchmark("layout_full/pages_1000", relayout, false)->Unit(benchmark::kMillisecond)->Repetitions(3);
    benchmark::RegisterBenchmark("layout_last_section_reused/pages_1000", relayout, true)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3);
    pairs.push_back({"relayout of the last of 100 sections / full layout",
                     {"layout_last_section_reused/pages_1000", "layout_full/pages_1000"}});
    int result = bench::runWithRatios(argc, argv, pairs);
    std::error_code ec;
    std::filesystem::remove_all(folder(), ec);
    return result;
}
