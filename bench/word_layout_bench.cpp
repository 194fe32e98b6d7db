// The Word layout against LibreOffice on the same files, in one run: generated documents of about 10,
// 100 and 1,000 pages (headings, numbered lists, justified paragraphs with footnotes and endnotes,
// tables running across pages with rows that may not split and vertically merged cells, a table of
// contents, headers and footers with PAGE and NUMPAGES, a section break every ten units) and the
// corpus's largest word-processing package.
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
// After the timings, the peak memory that reading and laying out each generated size adds is
// measured in a fresh process (`--memory UNITS`) and shown per page.
//
// `word_layout_bench --pages FILE...` prints, for each file, our page count, the first word of
// each page and counts of the kinds of content that explain a different page count, one
// tab-separated line per file; bench/word_layout_compare.py compares them with LibreOffice's.
// `--pages-measured FILE...` does the same with a measuring callback of real font advances
// (bench/font_advances.h), as the editor lays documents out, instead of the fixed estimate.
// `--dump FILE` lists what each page holds.
//
// bench/word_layout_bench.sh installs the peer (bench/install_libreoffice.sh), builds and runs.

#include "bench/font_advances.h"
#include "bench/libreoffice_peer.h"
#include "bench/ratio_reporter.h"
#include "bench/word_bench_package.h"
#include "office_engine/base/text_trim.h"
#include "office_engine/base/utf8_text.h"
#include "office_engine/opc/office_repair.h"
#include "office_engine/word/layout/word_layout_engine.h"
#include "office_engine/word/word_deserializer.h"
#include "tests/office_engine/support/corpus_zip.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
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

// A unit of content: a heading, a numbered list, three justified paragraphs (the first citing a
// footnote, every tenth unit's second an endnote) and a table of eight rows whose first column
// merges pairs of rows vertically and whose every fourth row may not split. Units flow without page
// breaks, so tables run across pages; a section break (next page) follows every ten units. A table
// of contents field lists every heading, and each page has a header with PAGE and a footer with
// "Page {PAGE} of {NUMPAGES}".
std::string unitXml(int unit) {
    std::string body = "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr>" + run("Chapter " + std::to_string(unit + 1)) +
                       "</w:p>";
    for (int item = 0; item < 3; ++item)
        body += "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr>" +
                run(words(12, unit + item)) + "</w:p>";
    for (int p = 0; p < 3; ++p) {
        body += "<w:p><w:pPr><w:spacing w:after=\"160\" w:line=\"276\" w:lineRule=\"auto\"/><w:jc "
                "w:val=\"both\"/></w:pPr>" + run(words(40, unit * 5 + p)) +
                "<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\"> " + words(10, p) + "</w:t></w:r>";
        if (p == 0) body += "<w:r><w:footnoteReference w:id=\"" + std::to_string(unit + 1) + "\"/></w:r>";
        if (p == 1 && unit % 10 == 0)
            body += "<w:r><w:endnoteReference w:id=\"" + std::to_string(unit / 10 + 1) + "\"/></w:r>";
        body += "</w:p>";
    }
    body += "<w:tbl><w:tblPr><w:tblBorders><w:top w:val=\"single\"/><w:bottom w:val=\"single\"/>"
            "</w:tblBorders></w:tblPr><w:tblGrid><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"3680\"/>"
            "<w:gridCol w:w=\"3680\"/></w:tblGrid>";
    for (int r = 0; r < 8; ++r) {
        body += "<w:tr>";
        if (r % 4 == 3) body += "<w:trPr><w:cantSplit/></w:trPr>";
        body += std::string("<w:tc><w:tcPr><w:vMerge") + (r % 2 == 0 ? " w:val=\"restart\"" : "") + "/></w:tcPr><w:p>" +
                (r % 2 == 0 ? run("Item " + std::to_string(r / 2 + 1)) : "") + "</w:p></w:tc>";
        for (int c = 0; c < 2; ++c) body += "<w:tc><w:p>" + run(words(8, unit + r + c)) + "</w:p></w:tc>";
        body += "</w:tr>";
    }
    body += "</w:tbl>";
    return body;
}

std::shared_ptr<kivo::ByteBuffer> generatedDocument(int units) {
    const std::string sectPr = "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH\"/><w:footerReference "
                               "w:type=\"default\" r:id=\"rIdF\"/><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar "
                               "w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" "
                               "w:footer=\"720\"/></w:sectPr>";
    auto field = [](const std::string& instruction, const std::string& result) {
        return "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> " +
               instruction + " </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + run(result) +
               "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
    };
    // The contents: the field's start, one TOC1 paragraph per heading, the field's end.
    std::string body = "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText "
                       "xml:space=\"preserve\"> TOC \\o \"1-3\" </w:instrText></w:r><w:r><w:fldChar "
                       "w:fldCharType=\"separate\"/></w:r></w:p>";
    for (int unit = 0; unit < units; ++unit)
        body += "<w:p><w:pPr><w:pStyle w:val=\"TOC1\"/></w:pPr>" + run("Chapter " + std::to_string(unit + 1)) +
                "<w:r><w:tab/></w:r>" + run(std::to_string(unit + 2)) + "</w:p>";
    body += "<w:p><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>";
    for (int unit = 0; unit < units; ++unit) {
        body += unitXml(unit);
        if (unit % 10 == 9 && unit + 1 < units) body += "<w:p><w:pPr>" + sectPr + "</w:pPr></w:p>";
    }
    body += sectPr;
    const std::string decl = std::string(kivo::testing::kDeclaration);
    const std::string& ns = bench::word::kNamespaces;
    std::string footnotes = decl + "<w:footnotes" + ns + "><w:footnote w:type=\"separator\" w:id=\"-1\"><w:p/></w:footnote>"
                                   "<w:footnote w:type=\"continuationSeparator\" w:id=\"0\"><w:p/></w:footnote>";
    for (int unit = 0; unit < units; ++unit)
        footnotes += "<w:footnote w:id=\"" + std::to_string(unit + 1) + "\"><w:p>" + run(words(14, unit)) + "</w:p></w:footnote>";
    footnotes += "</w:footnotes>";
    std::string endnotes = decl + "<w:endnotes" + ns + "><w:endnote w:type=\"separator\" w:id=\"-1\"><w:p/></w:endnote>"
                                  "<w:endnote w:type=\"continuationSeparator\" w:id=\"0\"><w:p/></w:endnote>";
    for (int unit = 0; unit < units; unit += 10)
        endnotes += "<w:endnote w:id=\"" + std::to_string(unit / 10 + 1) + "\"><w:p>" + run(words(20, unit)) +
                    "</w:p></w:endnote>";
    endnotes += "</w:endnotes>";
    return bench::word::package(
        body,
        {bench::word::part(
             "word/styles.xml", "styles", "rIdS",
             decl + "<w:styles" + ns + "><w:style w:type=\"paragraph\" w:styleId=\"Normal\"><w:name "
                    "w:val=\"Normal\"/><w:rPr><w:rFonts w:ascii=\"Calibri\"/></w:rPr></w:style><w:style "
                    "w:type=\"paragraph\" w:styleId=\"Heading1\"><w:basedOn w:val=\"Normal\"/><w:pPr><w:spacing "
                    "w:before=\"240\"/><w:outlineLvl w:val=\"0\"/></w:pPr><w:rPr><w:b/><w:sz w:val=\"32\"/><w:color "
                    "w:val=\"2F5496\"/></w:rPr></w:style><w:style w:type=\"paragraph\" w:styleId=\"TOC1\"><w:name "
                    "w:val=\"toc 1\"/><w:basedOn w:val=\"Normal\"/><w:pPr><w:spacing w:after=\"100\"/></w:pPr></w:style>"
                    "</w:styles>"),
         bench::word::part(
             "word/numbering.xml", "numbering", "rIdN",
             decl + "<w:numbering" + ns + "><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start "
                    "w:val=\"1\"/><w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/><w:pPr><w:ind "
                    "w:left=\"720\" w:hanging=\"360\"/></w:pPr></w:lvl></w:abstractNum><w:num w:numId=\"1\">"
                    "<w:abstractNumId w:val=\"0\"/></w:num></w:numbering>"),
         bench::word::part("word/header1.xml", "header", "rIdH",
                           decl + "<w:hdr" + ns + "><w:p><w:pPr><w:jc w:val=\"right\"/></w:pPr>" + field("PAGE", "1") +
                               "</w:p></w:hdr>"),
         bench::word::part("word/footer1.xml", "footer", "rIdF",
                           decl + "<w:ftr" + ns + "><w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr>" + run("Page ") +
                               field("PAGE", "1") + run(" of ") + field("NUMPAGES", "1") + "</w:p></w:ftr>"),
         bench::word::part("word/footnotes.xml", "footnotes", "rIdFn", footnotes),
         bench::word::part("word/endnotes.xml", "endnotes", "rIdEn", endnotes)});
}

// Units of generated content that fill about one page; the page counts shown are the layout's own.
constexpr double kUnitsPerPage = 0.75;
constexpr int kPageTargets[] = {10, 100, 1000};
int unitsFor(int pages) { return std::max(1, int(std::lround(pages * kUnitsPerPage))); }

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
        for (int pages : kPageTargets) list.push_back(generated("pages_" + std::to_string(pages), unitsFor(pages)));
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
int printPages(int argc, char** argv, bool measured) {
    bench::word::FontAdvances fonts;
    if (measured && !fonts.available()) {
        std::fprintf(stderr, "no Liberation fonts: the measured page counts need fonts-liberation2\n");
        return 1;
    }
    kivo::WordLayoutEngine engine(0.5, measured ? fonts.callback() : nullptr);
    for (int i = 2; i < argc; ++i) {
        std::string path = argv[i];
        try {
            auto bytes = std::make_shared<kivo::ByteBuffer>(kivo::testing::readFile(path));
            auto document = read(bytes);
            auto laidOut = engine.layout(document);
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
            int tables = 0, visuals = 0, floating = 0, frames = 0, tocs = 0, equations = 0, notes = 0, columns = 1;
            int breaksAfterText = 0;
            kivo::WmlBlockCursor cursor(*document);
            while (auto block = cursor.next()) {
                switch (block->blockKind) {
                case kivo::WmlBlockKind::table: ++tables; break;
                case kivo::WmlBlockKind::visual: {
                    ++visuals;
                    const auto& visual = static_cast<const kivo::WmlVisual&>(*block).visual;
                    if (visual && visual->picture.wrap != kivo::PictureWrap::inline_) ++floating;
                    break;
                }
                case kivo::WmlBlockKind::frame: ++frames; break;
                case kivo::WmlBlockKind::toc: ++tocs; break;
                case kivo::WmlBlockKind::equation: ++equations; break;
                case kivo::WmlBlockKind::paragraph: {
                    const auto& paragraph = static_cast<const kivo::WmlParagraph&>(*block);
                    if (paragraph.properties->noteId) ++notes;
                    // A page break after text moves its whole paragraph to the next page.
                    bool text = false;
                    for (const auto& item : paragraph.inlines) {
                        if (auto r = kivo::wmlAs<kivo::WmlRun>(item)) {
                            if (!kivo::trimView16(r->text).empty()) text = true;
                        } else if (auto b = kivo::wmlAs<kivo::WmlBreak>(item)) {
                            if (b->type == kivo::WmlBreakType::page && text) {
                                ++breaksAfterText;
                                break;
                            }
                        }
                    }
                    break;
                }
                }
            }
            int endnotes = 0; // endnotes the layout shows: a positive id and some text
            for (const auto& note : document->endnotes)
                if (note && note->id > 0 && !kivo::trimView16(note->text()).empty()) ++endnotes;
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
                      << " visuals=" << visuals << " floating=" << floating << " frames=" << frames << " tocs=" << tocs
                      << " equations=" << equations << " notes=" << notes << " sections=" << document->sections.size()
                      << " columns=" << columns << " headerVisuals=" << headerVisuals
                      << " blankSections=" << blankSections << " breaksAfterText=" << breaksAfterText
                      << " endnotes=" << endnotes << "\n";
        } catch (const std::exception& e) {
            std::string what = e.what();
            for (auto& c : what)
                if (c == '\t' || c == '\n') c = ' ';
            std::cout << path << "\tunread\t0\t\t" << what << "\n";
        }
    }
    return 0;
}

// `--dump FILE`: what each page holds, for looking into a page count that differs from LibreOffice's.
int printDump(const char* path) {
    auto document = read(std::make_shared<kivo::ByteBuffer>(kivo::testing::readFile(path)));
    auto laidOut = layOut(document);
    for (const auto& page : laidOut->pages) {
        std::printf("page %d section %d: %zu lines, %zu boxes, %zu note lines\n", page->index, page->sectionIndex,
                    page->lines.size(), page->boxes.size(), page->noteLines.size());
        for (const auto& line : page->lines) {
            std::u16string text;
            for (const auto& g : line.glyphs)
                if (text.size() < 40) text += char16_t(g.glyph.codePoint < 0x10000 ? g.glyph.codePoint : 0xFFFD);
            std::printf("  line p%d x%.1f y%.1f h%.1f w%.1f %s\n", line.paragraphIndex, line.x, line.y, line.height,
                        line.width, kivo::utf16ToUtf8(text).c_str());
        }
        for (const auto& box : page->boxes)
            std::printf("  box kind%d x%.1f y%.1f w%.1f h%.1f\n", int(box.kind), box.x, box.y, box.width, box.height);
    }
    return 0;
}

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// `--memory UNITS`: in a process of its own, the peak resident memory that reading and laying out
// the generated document of that many units adds to what holding its bytes took; prints the page
// count and the kilobytes.
int printMemory(int units) {
    auto bytes = generatedDocument(units);
    const long before = peakKilobytes();
    auto document = read(bytes);
    auto laidOut = layOut(document);
    const long after = peakKilobytes();
    std::printf("%zu %ld\n", laidOut->pages.size(), after - before);
    return 0;
}

// The peak memory per page of each generated size, each measured in a fresh process.
void reportMemory(const char* self) {
    std::printf("\nPeak memory of read + layout (fresh process each):\n");
    for (int pages : kPageTargets) {
        std::string command = std::string("'") + self + "' --memory " + std::to_string(unitsFor(pages));
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) continue;
        size_t count = 0;
        long kilobytes = 0;
        if (std::fscanf(pipe, "%zu %ld", &count, &kilobytes) == 2 && count > 0)
            std::printf("  pages_%d: %zu pages, %.1f MB peak, %.1f kB per page\n", pages, count, kilobytes / 1024.0,
                        double(kilobytes) / double(count));
        pclose(pipe);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "--pages") return printPages(argc, argv, false);
    if (argc >= 2 && std::string(argv[1]) == "--pages-measured") return printPages(argc, argv, true);
    if (argc >= 3 && std::string(argv[1]) == "--memory") return printMemory(std::atoi(argv[2]));
    if (argc >= 3 && std::string(argv[1]) == "--dump") return printDump(argv[2]);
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
    pairs.push_back({"relayout of the last of 75 sections / full layout",
                     {"layout_last_section_reused/pages_1000", "layout_full/pages_1000"}});
    int result = bench::runWithRatios(argc, argv, pairs);
    reportMemory(argv[0]);
    std::error_code ec;
    std::filesystem::remove_all(folder(), ec);
    return result;
}
