// Every workbook of the shared corpus opens (or fails with one of the engine's own errors), and
// every value the reader stores equals the value the file caches for that cell, read here by an
// independent pass over the worksheet parts.
#include "office_engine/base/engine_exception.h"
#include "office_engine/base/number_text.h"
#include "office_engine/base/utf8_text.h"
#include "office_engine/io/memory_byte_source.h"
#include "office_engine/opc/opc_package.h"
#include "office_engine/sheet/serial/sheet_deserializer.h"
#include "office_engine/sheet/shared_strings/shared_string_table.h"
#include "office_engine/xml/xml_pull_reader.h"
#include "tests/office_engine/support/corpus_zip.h"
#include "tests/office_engine/support/processor_time.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

using namespace kivo;
using namespace kivo::sheet;

namespace {

// What the manifest says about one workbook. A hostile one must still open or be refused properly,
// but its values are not compared.
struct Note {
    std::string password;
    bool hostile = false;
};

// Reads a tab-separated table keyed by the path relative to the corpus folder. The first line is
// the header and is thrown away. If the file can't be opened the map stays empty, and the
// workbooks are then tried without passwords.
std::map<std::string, Note> manifest() {
    std::map<std::string, Note> notes;
    std::ifstream in(kivo::testing::corpusDir() / "MANIFEST.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, '\t')) f.push_back(cell);
        // Field 0 is the path, 7 the password, and any text in 12 marks the file hostile. Rows
        // with fewer than 13 fields are ignored.
        if (f.size() > 12) notes[f[0]] = {f[7], !f[12].empty()};
    }
    return notes;
}

// The cached value of every cell of one worksheet part, later cells of one reference winning.
std::map<std::pair<int32_t, int32_t>, SmlValue> cachedValues(PackagePart& part, const SharedStringTable& strings) {
    // `at` is set only while inside a cell with a readable reference, and `inValue` only inside
    // its "v". Together they keep other character data out of `text`.
    std::map<std::pair<int32_t, int32_t>, SmlValue> values;
    XmlPullReader reader = XmlPullReader::fromUtf8(part.bytes());
    std::optional<std::pair<int32_t, int32_t>> at;
    std::u16string type;
    bool inValue = false;
    bool hasFormula = false;
    std::u16string text;
    while (reader.next()) {
        auto event = reader.eventType();
        if (event == XmlEventType::startElement) {
            if (reader.localName() == "c") {
                // A cell without a reference counts as A1. One whose reference doesn't parse
                // clears `at`, so its value is skipped instead of being filed under the previous
                // cell.
                try {
                    SmlCellRef ref = SmlCellRef::parse(reader.getAttribute("r").value_or(u"A1"));
                    at = {ref.col, ref.row};
                } catch (const FormatException&) {
                    at.reset();
                }
                type = reader.getAttribute("t").value_or(u"");
                // Reset for each cell. The formula element precedes the value in a cell, so the
                // flag is settled by the time the value ends.
                hasFormula = false;
            } else if (reader.localName() == "f") {
                hasFormula = true;
            } else if (reader.localName() == "v" && at) {
                inValue = true;
                text.clear();
            }
        } else if (event == XmlEventType::characters && inValue) {
            text += reader.text();
        } else if (event == XmlEventType::endElement && reader.localName() == "v" && inValue) {
            inValue = false;
            SmlValue v;
            // The number is parsed up front but used only if the type allows it. With a formula,
            // type "str" and content 12 stay the text "12"; without a formula the same content
            // becomes the number 12. An "s" cell whose content is no integer falls through to the
            // later branches.
            auto number = parseDoubleText(text);
            if (type == u"inlineStr") continue; // its value is the inline string, not this
            if (type == u"s" && parseIntegerText(text))
                v = strings[*parseIntegerText(text)];
            else if (type == u"b")
                v = text == u"1" || text == u"true" || text == u"TRUE";
            else if (hasFormula && type == u"e")
                v = text;
            else if (number && !(hasFormula && (type == u"str" || type == u"e")))
                v = *number;
            else
                v = text;
            values[*at] = v;
        } else if (event == XmlEventType::endElement && reader.localName() == "c") {
            at.reset();
        }
    }
    return values;
}

// NaN is unequal to itself, so two of them are matched by hand. Otherwise the variants are
// compared, which also requires the same alternative: an integer 5 and a double 5.0 count as
// different.
bool sameValue(const SmlValue& a, const SmlValue& b) {
    auto* x = std::get_if<double>(&a);
    auto* y = std::get_if<double>(&b);
    if (x && y && std::isnan(*x) && std::isnan(*y)) return true;
    return a == b;
}

} // namespace

TEST(SheetDeserializerCorpus, EveryWorkbookReadsItsCachedValues) {
    const auto dir = kivo::testing::corpusDir() / "xlsx";
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus";
    auto notes = manifest();
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        std::string ext = e.path().extension().string();
        for (auto& c : ext) c = char(std::tolower(c));
        if (e.is_regular_file() && (ext == ".xlsx" || ext == ".xlsm" || ext == ".xltx")) files.push_back(e.path());
    }
    // Directory iteration has no defined order; sorting makes the order of messages repeatable.
    std::sort(files.begin(), files.end());
    size_t read = 0, failed = 0, cellsChecked = 0;
    std::map<std::string, size_t> failures;
    for (const auto& path : files) {
        const std::string relative = std::filesystem::relative(path, kivo::testing::corpusDir()).generic_string();
        SCOPED_TRACE(relative);
        // operator[] gives files the manifest doesn't list a default note, with no password and
        // not hostile.
        const Note note = notes[relative];
        const double started = kivo::testing::processorSeconds();
        try {
            auto bytes = std::make_shared<ByteBuffer>(kivo::testing::readFile(path));
            // Widens byte by byte, which is correct for ASCII passwords only.
            std::u16string password(note.password.begin(), note.password.end());
            auto package =
                note.password.empty() ? OpcPackage::openBytes(bytes) : OpcPackage::openBytes(bytes, password);
            std::vector<OfficeIssue> issues;
            SmlWorkbook book = SheetDeserializer::read(*package, &issues);
            ++read;
            // Placed after the count, so a hostile workbook that opens still adds to `read`.
            if (note.hostile) continue;
            SharedStringTable strings;
            if (PackagePart* p = package->getPart("/xl/sharedStrings.xml")) {
                ByteView b = p->bytes();
                strings = SharedStringTable::parse(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
            }
            // The sheets in workbook order, each with the part it was read from.
            const RelationshipCollection& rels = package->relationshipsFor("/xl/workbook.xml");
            PackagePart* workbook = package->getPart("/xl/workbook.xml");
            if (!workbook) continue;
            XmlPullReader reader = XmlPullReader::fromUtf8(workbook->bytes());
            size_t index = 0;
            while (reader.next()) {
                if (reader.eventType() != XmlEventType::startElement || reader.localName() != "sheet") continue;
                // `index` advances with each "sheet" element, before any of the skips below, so
                // that elements and sheets stay paired. Should the book hold fewer sheets, at()
                // throws and the handler for std::exception reports it.
                const SmlWorksheet& sheet = *book.sheets.at(index++);
                std::optional<std::u16string> id;
                // The attribute is recognised by its local name and the end of its namespace, not
                // by the usual "r:" prefix. The transitional and strict forms of the format use
                // different namespaces, but both end in "/relationships".
                for (const auto& a : reader.attributes())
                    if (a.local(reader.source()) == "id" && reader.namespaceUriOf(a).ends_with("/relationships"))
                        id = a.decodedValue(reader.source());
                const PackageRelationship* rel = id ? rels.byId(utf16ToUtf8(*id)) : nullptr;
                PackagePart* part = rel ? package->getPart(rels.resolve(*rel)) : nullptr;
                if (!part) continue;
                // At most three mismatches are printed for a sheet, which already fails the test
                // without flooding the log.
                size_t mismatched = 0;
                for (const auto& [at, value] : cachedValues(*part, strings)) {
                    const SmlCell* c = sheet.findCell({at.first, at.second});
                    if (c && sameValue(c->value, value))
                        ++cellsChecked;
                    else if (++mismatched <= 3)
                        ADD_FAILURE() << part->name() << " " << SmlCellRef(at.first, at.second).a1() << ": stored "
                                      << (c ? utf16ToUtf8(valueText(c->value)) : "no cell") << ", cached "
                                      << utf16ToUtf8(valueText(value));
                }
            }
        } catch (const EngineException& e) {
            // Refusing a damaged or unsupported file with an engine error is an accepted outcome
            // and is tallied by class. Other standard exceptions fail the test.
            ++failed;
            ++failures[e.className()];
        } catch (const std::exception& e) {
            ADD_FAILURE() << relative << ": " << e.what();
        }
        // Only a hang guard, in processor time, so a busy machine cannot trip it.
        EXPECT_LT(kivo::testing::processorSeconds() - started, kivo::testing::hangGuardSeconds())
            << "processor seconds";
    }
    // On Linux ru_maxrss is in kilobytes, so the limit is 4 GB. It is the high-water mark of the
    // whole process and includes whatever ran before this test.
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    EXPECT_LT(usage.ru_maxrss, 4L * 1024 * 1024) << "kilobytes of peak memory";
    std::printf("%zu workbooks read, %zu refused;", read, failed);
    for (const auto& [kind, n] : failures) std::printf(" %s: %zu;", kind.c_str(), n);
    std::printf(" %zu cached values compared\n", cellsChecked);
    // Refusals are tolerated only up to a point: of 100 files at least 91 must open. An empty list
    // fails too, as 0 is not greater than 0.
    EXPECT_GT(read, files.size() * 9 / 10);
    // Guards against a pass in which the independent reader found hardly anything to compare.
    EXPECT_GT(cellsChecked, 100000u);
}
