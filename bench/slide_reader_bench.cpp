#include "bench/ratio_reporter.h"
#include "office_engine/base/engine_exception.h"
#include "office_engine/io/memory_byte_source.h"
#include "office_engine/io/zip_reader.h"
#include "office_engine/io/zip_writer.h"
#include "office_engine/opc/opc_package.h"
#include "office_engine/slide/serial/slide_deserializer.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

// Reading presentations into the model against LibreOffice's headless conversion of the same file
// to PDF. LibreOffice's start-up (a one-slide deck converted in the same run) is subtracted; it also
// lays out, renders and writes the PDF, so the ratio is an upper bound of ours against its reading.
// Decks of 10, 100 and 500 slides are made here by repeating the slides of a corpus deck, to show
// that the time per slide stays flat. Install the peer with bench/install_libreoffice.sh.

namespace {

namespace fs = std::filesystem;

fs::path workDir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / "vudozor_slide_reader_bench";
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

std::shared_ptr<kivo::ByteBuffer> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::make_shared<kivo::ByteBuffer>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string memberText(const kivo::ZipReader& zip, const std::string& name) {
    if (!zip.contains(name)) return {};
    auto bytes = zip.read(name);
    return std::string(bytes.begin(), bytes.end());
}

// The corpus deck whose slides are repeated.
fs::path repeatedDeck() {
    return fs::path(VUDOZOR_CORPUS_DIR) / "pptx/openxml-sdk/TestDataStorage/v2FxTestFiles/ForTestCase/typical.pptx";
}

// A deck of `count` slides: the corpus deck's own members, its slides repeated in turn as new
// parts with copies of their relationships, and a slide list naming them all.
fs::path repeatedSlides(int count) {
    fs::path path = workDir() / ("repeated_" + std::to_string(count) + ".pptx");
    if (fs::exists(path)) return path;
    auto source = readBytes(repeatedDeck());
    auto zip = kivo::ZipReader::tryOpen(kivo::MemoryByteSource(*source));
    if (!zip) return {};
    std::vector<std::string> slides;
    for (int n = 1;; ++n) {
        const std::string name = "ppt/slides/slide" + std::to_string(n) + ".xml";
        if (memberText(*zip, name).empty()) break;
        slides.push_back(name);
    }
    if (slides.empty()) return {};
    std::string presentation = memberText(*zip, "ppt/presentation.xml");
    std::string presentationRels = memberText(*zip, "ppt/_rels/presentation.xml.rels");
    std::string contentTypes = memberText(*zip, "[Content_Types].xml");
    const size_t listStart = presentation.find("<p:sldIdLst>");
    const size_t listEnd = presentation.find("</p:sldIdLst>");
    if (listStart == std::string::npos || listEnd == std::string::npos) return {};
    std::string list = "<p:sldIdLst>";
    std::string relationships, overrides;
    kivo::ZipWriter writer;
    auto add = [&](const std::string& name, const std::string& text) {
        writer.addEntry(name, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    };
    for (int i = 1; i <= count; ++i) {
        const std::string& original = slides[size_t(i - 1) % slides.size()];
        const std::string name = "bench" + std::to_string(i) + ".xml";
        add("ppt/slides/" + name, memberText(*zip, original));
        const std::string rels = memberText(*zip, "ppt/slides/_rels/" + original.substr(11) + ".rels");
        if (!rels.empty()) add("ppt/slides/_rels/" + name + ".rels", rels);
        list += "<p:sldId id=\"" + std::to_string(100000 + i) + "\" r:id=\"rIdBench" + std::to_string(i) + "\"/>";
        relationships += "<Relationship Id=\"rIdBench" + std::to_string(i) +
                         "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide\" "
                         "Target=\"slides/" + name + "\"/>";
        overrides += "<Override PartName=\"/ppt/slides/" + name +
                     "\" ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.slide+xml\"/>";
    }
    presentation.replace(listStart, listEnd - listStart, list);
    presentationRels.insert(presentationRels.rfind("</Relationships>"), relationships);
    contentTypes.insert(contentTypes.rfind("</Types>"), overrides);
    for (const auto& entry : zip->entries()) {
        if (entry.name == "ppt/presentation.xml") add(entry.name, presentation);
        else if (entry.name == "ppt/_rels/presentation.xml.rels") add(entry.name, presentationRels);
        else if (entry.name == "[Content_Types].xml") add(entry.name, contentTypes);
        else if (!entry.name.ends_with("/")) {
            auto bytes = zip->read(entry.name);
            writer.addEntry(entry.name, std::span(bytes.data(), bytes.size()));
        }
    }
    auto bytes = writer.close();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// The largest decks of the corpus that open without a password.
std::vector<fs::path> largestCorpusDecks() {
    std::vector<std::pair<uintmax_t, fs::path>> decks;
    const fs::path dir = fs::path(VUDOZOR_CORPUS_DIR) / "pptx";
    if (!fs::is_directory(dir)) return {};
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.path().extension() == ".pptx") decks.push_back({e.file_size(), e.path()});
    std::sort(decks.rbegin(), decks.rend());
    std::vector<fs::path> result;
    for (const auto& [size, path] : decks) {
        try {
            auto package = kivo::OpcPackage::openBytes(readBytes(path));
            result.push_back(path);
        } catch (const kivo::EngineException&) {
        }
        if (result.size() == 3) break;
    }
    return result;
}

// 0..2 the largest corpus decks, 3..5 the repeated decks of 10, 100 and 500 slides, 6 one slide.
fs::path inputFor(int which) {
    static const std::vector<fs::path> largest = largestCorpusDecks();
    if (which < 3) return size_t(which) < largest.size() ? largest[size_t(which)] : fs::path();
    if (which == 3) return repeatedSlides(10);
    if (which == 4) return repeatedSlides(100);
    if (which == 5) return repeatedSlides(500);
    return repeatedSlides(1);
}

size_t slideCount(const fs::path& path) {
    auto package = kivo::OpcPackage::openBytes(readBytes(path));
    return kivo::slide::SlideDeserializer::read(*package)->slides.size();
}

// Peak resident memory in kilobytes of a fresh process (this program started again) that loads and
// reads the deck, less that of one that does nothing, as LibreOffice's figure is its whole peak. The
// child reports its own high-water mark: a forked child's rusage would keep this process's.
double peakReadKilobytes(const fs::path& path) {
    const fs::path self = fs::read_symlink("/proc/self/exe");
    auto childPeak = [&](const std::string& mode) -> double {
        const std::string command = "'" + self.string() + "' '" + mode + path.string() + "'";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return 0;
        double kilobytes = 0;
        if (std::fscanf(pipe, "%lf", &kilobytes) != 1) kilobytes = 0;
        pclose(pipe);
        return kilobytes;
    };
    return childPeak("--peak-read=") - childPeak("--peak-none=");
}

// The child's side of peakReadKilobytes: loads and reads the deck, or does nothing, then prints its
// peak resident memory in kilobytes.
int peakChild(const std::string& argument) {
    if (argument.starts_with("--peak-read=")) {
        auto bytes = readBytes(argument.substr(argument.find('=') + 1));
        auto package = kivo::OpcPackage::openBytes(bytes);
        auto presentation = kivo::slide::SlideDeserializer::read(*package);
        benchmark::DoNotOptimize(presentation);
    }
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) std::printf("%s\n", line.substr(6).c_str());
    return 0;
}

void BM_OurRead(benchmark::State& state) {
    const fs::path path = inputFor(int(state.range(0)));
    if (path.empty()) return state.SkipWithError("no corpus");
    auto bytes = readBytes(path);
    size_t slides = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto package = kivo::OpcPackage::openBytes(bytes);
        auto presentation = kivo::slide::SlideDeserializer::read(*package);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        slides = presentation->slides.size();
        benchmark::DoNotOptimize(presentation);
    }
    state.counters["slides"] = double(slides);
    state.counters["ms_per_slide"] =
        seconds * 1000 / double(std::max<size_t>(slides, 1)) / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["peak_kb_per_slide"] = peakReadKilobytes(path) / double(std::max<size_t>(slides, 1));
    state.SetLabel(path.filename().string());
}

// Seconds for one conversion to PDF with a private profile; negative when it failed.
double libreOfficePdfSeconds(const fs::path& input) {
    const fs::path out = workDir() / "pdf";
    // LibreOffice exits with 0 also when it cannot load the file: only a written PDF counts.
    const fs::path pdf = out / input.filename().replace_extension(".pdf");
    std::error_code ec;
    fs::remove(pdf, ec);
    const std::string command = "soffice -env:UserInstallation=file://" + (workDir() / "profile").string() +
                                " --headless --convert-to pdf --outdir '" + out.string() + "' '" + input.string() +
                                "' >/dev/null 2>&1";
    const auto start = std::chrono::steady_clock::now();
    const int rc = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return rc == 0 && fs::exists(pdf) ? seconds : -1;
}

void BM_LibreOfficeToPdf(benchmark::State& state) {
    const fs::path path = inputFor(int(state.range(0)));
    if (path.empty()) return state.SkipWithError("no corpus");
    if (std::system("command -v soffice >/dev/null 2>&1") != 0)
        return state.SkipWithError("soffice missing: run bench/install_libreoffice.sh");
    const fs::path tiny = inputFor(6);
    libreOfficePdfSeconds(tiny); // the profile is made on the first start
    for (auto _ : state) {
        const double startup = libreOfficePdfSeconds(tiny);
        const double total = libreOfficePdfSeconds(path);
        if (startup < 0 || total < 0) return state.SkipWithError("conversion failed");
        state.SetIterationTime(std::max(total - startup, 1e-6));
    }
    const size_t slides = slideCount(path);
    struct rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    state.counters["slides"] = double(slides);
    // The largest child so far: LibreOffice's own peak, start-up included.
    state.counters["peak_kb_per_slide"] = double(usage.ru_maxrss) / double(std::max<size_t>(slides, 1));
    state.SetLabel(path.filename().string() + " (start-up subtracted)");
}

} // namespace

BENCHMARK(BM_OurRead)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(2);
BENCHMARK(BM_LibreOfficeToPdf)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]).starts_with("--peak-")) return peakChild(argv[1]);
    std::vector<std::pair<std::string, std::pair<std::string, std::string>>> pairs;
    const char* names[] = {"largest corpus deck", "second largest corpus deck", "third largest corpus deck",
                           "10 repeated slides",  "100 repeated slides",        "500 repeated slides"};
    for (int i = 0; i < 6; ++i)
        pairs.push_back({std::string(names[i]) + " (ours / LibreOffice to PDF)",
                         {"BM_OurRead/" + std::to_string(i) + "/iterations:5",
                          "BM_LibreOfficeToPdf/" + std::to_string(i) + "/iterations:1/manual_time"}});
    return bench::runWithRatios(argc, argv, pairs);
}
