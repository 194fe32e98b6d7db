// XmlPullReader against libxml2's xmlTextReader and pugixml on the corpus's largest
// word-processing body (word/document.xml) and largest worksheet, in memory. Each run walks the
// whole document and reads what a document reader reads: every element's local name and
// namespace, and the value of every text node.
//
// On a shared, loaded machine the two sides of a ratio can meet different loads when each runs its
// repetitions in one block; `--benchmark_repetitions=15 --benchmark_enable_random_interleaving=true`
// (pinned to one core with taskset) interleaves them, and the ratio of the fastest repetitions holds
// steady from run to run.

#include "bench/ratio_reporter.h"
#include "office_engine/xml/xml_pull_reader.h"
#include "tests/office_engine/support/corpus_zip.h"

#include <libxml/xmlreader.h>
#include <pugixml.hpp>
#include <zlib.h>

namespace {

// One chosen corpus part, held unpacked in memory so that no run times any file reading or
// inflating. The label comes from name, and all three parsers read the same bytes. The event count
// is taken once by our reader and becomes the item count for every side, so their items-per-second
// figures share one unit.
struct Document {
    std::string name;
    std::string bytes;
    int64_t events = 0;
};

// Returns the member's unpacked bytes, or an empty string when inflating fails. Stored members
// (method 0) are copied as they are, and any other method is treated as deflate.
std::string inflateMember(const kivo::testing::ZipMember& m) {
    std::string out(m.size, '\0');
    if (m.method == 0) return std::string(m.compressed.begin(), m.compressed.end());
    z_stream z{};
    // Negative window bits select raw deflate with a 32 KB window. ZIP members carry no zlib
    // header or trailer, so a positive value would make inflate reject the data.
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef*>(m.compressed.data());
    z.avail_in = uInt(m.compressed.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    // The output already has the declared size, so one Z_FINISH call must reach the end of the
    // stream. If the data needs more room than declared, the result is not Z_STREAM_END and the
    // member comes back empty.
    int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return rc == Z_STREAM_END ? out : std::string();
}

int64_t countEvents(std::string_view bytes) {
    auto r = kivo::XmlPullReader::fromUtf8(bytes);
    int64_t n = 0;
    while (r.next()) ++n;
    return n;
}

// The largest member whose name passes `wanted` and that the reader reads to the end.
Document largest(bool (*wanted)(std::string_view)) {
    Document best;
    for (const auto& path : kivo::testing::corpusPackages())
        for (const auto& m : kivo::testing::zipMembers(kivo::testing::readFile(path))) {
            // The declared size is compared before inflating, so smaller members cost no
            // unpacking. Of two equal sizes the first one found stays, and a member of size 0 is
            // never taken.
            if (!wanted(m.name) || m.size <= best.bytes.size()) continue;
            std::string bytes = inflateMember(m);
            try {
                // The full pass both proves that our reader gets to the end and yields the event
                // count. It comes before the move of bytes, and if it throws, best keeps its
                // earlier value.
                int64_t events = countEvents(bytes);
                best = {path.filename().string() + " " + m.name, std::move(bytes), events};
            } catch (const std::exception&) {
            }
        }
    return best;
}

// The static runs the corpus search on the first call only; later repetitions get the same object,
// which lives until the process ends.
const Document& wordDocument() {
    static const Document d = largest([](std::string_view n) { return n == "word/document.xml"; });
    return d;
}

const Document& worksheet() {
    static const Document d =
        largest([](std::string_view n) { return n.rfind("xl/worksheets/", 0) == 0 && n.ends_with(".xml"); });
    return d;
}

void ours(benchmark::State& state, const Document& doc) {
    // An empty document means the search found nothing usable, so the benchmark is skipped before
    // its timed loop starts.
    if (doc.bytes.empty()) return state.SkipWithError("no corpus");
    for (auto _ : state) {
        // The reader is built inside the timed loop, so its setup counts, as it does for the other
        // two parsers.
        auto r = kivo::XmlPullReader::fromUtf8(doc.bytes);
        while (r.next()) {
            switch (r.eventType()) {
            case kivo::XmlEventType::startElement:
            case kivo::XmlEventType::endElement:
                // DoNotOptimize makes the compiler treat the value as used; otherwise it could
                // drop the lookups whose results nobody reads.
                benchmark::DoNotOptimize(r.localName().data());
                benchmark::DoNotOptimize(r.namespaceUri().data());
                break;
            case kivo::XmlEventType::characters:
                benchmark::DoNotOptimize(r.text());
                break;
            default:
                break;
            }
        }
    }
    // For example, 10 iterations over 50,000 events report 500,000 items.
    state.SetItemsProcessed(state.iterations() * doc.events);
    // The shift divides by 1024 and rounds down, so 1,500,000 bytes show as 1464 KB.
    state.SetLabel(doc.name + ", " + std::to_string(doc.bytes.size() >> 10) + " KB");
}

void libxml2(benchmark::State& state, const Document& doc) {
    if (doc.bytes.empty()) return state.SkipWithError("no corpus");
    for (auto _ : state) {
        // XML_PARSE_NONET forbids network access, and XML_PARSE_HUGE lifts the parser's built-in
        // size limits, which a large part could hit.
        xmlTextReaderPtr r = xmlReaderForMemory(doc.bytes.data(), int(doc.bytes.size()), nullptr, nullptr,
                                                XML_PARSE_NONET | XML_PARSE_HUGE);
        // A result of 1 means a node was read; 0 at the end and -1 on an error both stop the loop.
        while (xmlTextReaderRead(r) == 1) {
            switch (xmlTextReaderNodeType(r)) {
            case XML_READER_TYPE_ELEMENT:
            case XML_READER_TYPE_END_ELEMENT:
                benchmark::DoNotOptimize(xmlTextReaderConstLocalName(r));
                // The Const calls return strings owned by the reader, so nothing is freed here.
                benchmark::DoNotOptimize(xmlTextReaderConstNamespaceUri(r));
                break;
            case XML_READER_TYPE_TEXT:
            // libxml2 reports whitespace-only text under its own node type, so this case is needed
            // for such text to be read too.
            case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
                benchmark::DoNotOptimize(xmlTextReaderConstValue(r));
                break;
            default:
                break;
            }
        }
        xmlFreeTextReader(r);
    }
    state.SetItemsProcessed(state.iterations() * doc.events);
}

// Visits the tree depth first, recursing once per element level. pugixml does not resolve
// namespaces, so name() gives the name with its prefix and no URI is read.
void walk(const pugi::xml_node& node) {
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element) {
            benchmark::DoNotOptimize(child.name());
            walk(child);
        } else {
            benchmark::DoNotOptimize(child.value());
        }
    }
}

void pugixml(benchmark::State& state, const Document& doc) {
    if (doc.bytes.empty()) return state.SkipWithError("no corpus");
    for (auto _ : state) {
        // A new document per iteration puts both building and destroying the tree inside the
        // measured time.
        pugi::xml_document d;
        // load_buffer parses a private copy, which leaves doc.bytes unchanged for the next
        // iteration. The extra flags keep comments, processing instructions and the declaration,
        // which parse_default drops.
        d.load_buffer(doc.bytes.data(), doc.bytes.size(),
                      pugi::parse_default | pugi::parse_comments | pugi::parse_pi | pugi::parse_declaration,
                      pugi::encoding_utf8);
        walk(d);
    }
    state.SetItemsProcessed(state.iterations() * doc.events);
}

// The capture name joins function and case, here "ours/document", and main refers to the
// benchmarks by these names.
BENCHMARK_CAPTURE(ours, document, wordDocument())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(libxml2, document, wordDocument())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(pugixml, document, wordDocument())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, sheet, worksheet())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(libxml2, sheet, worksheet())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(pugixml, sheet, worksheet())->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Sets up libxml2's global state before any benchmark, so the first timed reader doesn't pay
    // for it.
    xmlInitParser();
    return bench::runWithRatios(argc, argv,
                                        {{"document.xml, ours / libxml2 xmlTextReader", {"ours/document", "libxml2/document"}},
                                         {"document.xml, ours / pugixml", {"ours/document", "pugixml/document"}},
                                         {"worksheet, ours / libxml2 xmlTextReader", {"ours/sheet", "libxml2/sheet"}},
                                         {"worksheet, ours / pugixml", {"ours/sheet", "pugixml/sheet"}}});
}
