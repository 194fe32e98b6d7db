// The PDF files of the shared corpus: each opens with its password or fails with one of the
// reader's named errors, every object fetches and every stream decodes without a crash or a hang
// (hostile files under time and memory limits); page counts and decoded streams agree with qpdf;
// truncated and bit-flipped variants end the same way.

#include "office_engine/pdf/file/model/pdf_file.h"
#include "tests/office_engine/support/corpus_manifest.h"
#include "tests/office_engine/support/corpus_sample.h"
#include "tests/office_engine/support/limited_run.h"
#include "tests/office_engine/support/mutations.h"
#include "tests/office_engine/support/pdf_builder.h"
#include "tests/office_engine/support/python_tool.h"
#include "tests/office_engine/support/test_bytes.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <sstream>

using namespace kivo;
using namespace kivo::pdf;
using namespace kivo::testing;

namespace {

// Runs corpus PDFs through the reader and compares the outcome with qpdf's. The manifest gives
// paths and passwords; each file is opened and all its objects are fetched in a run with limits,
// which reports in lines of text that are parsed back into page count, stream hashes and faults. A
// script around qpdf supplies the same facts under the same path and object keys. Differences pass
// only if a table here names the file or the kind of failure. Two more tests check rebuilt tables
// and damaged copies of small files, the latter through the same limited run.
struct CorpusPdf {
    std::string path; // relative to the corpus
    std::optional<std::string> password;
    bool hostile = false;
};

// The password to open a file with: the manifest's, else the user password qpdf's test files
// spell in their names ("U=view,"). Two files whose manifest row lacks the password that qpdf's
// own tests use get it here.
std::optional<std::string> passwordFor(const std::string& path, const std::string& manifest) {
    // Keyed by the path relative to the corpus, exactly as the manifest spells it. The table is
    // consulted only when the manifest has no password, and before the file name is tried.
    static const std::map<std::string, std::string> known = {
        {"pdf/qpdf/qtest/nontrivial-crypt-filter.pdf", "asdfqwer"},
        {"pdf/qpdf/qtest/unfilterable-with-crypt.pdf", "attachment"},
    };
    if (!manifest.empty()) return manifest;
    if (auto it = known.find(path); it != known.end()) return it->second;
    const size_t u = path.find("U=");
    if (u != std::string::npos) {
        // For "U=view," the search starts at the U and finds the comma, so the length is that
        // distance less 2, giving "view". With no comma or point the length is huge and substr
        // cuts it at the end of the path.
        const size_t end = path.find_first_of(",.", u);
        return path.substr(u + 2, end - u - 2);
    }
    // No password at all, which the reader is told apart from an empty one.
    return std::nullopt;
}

// Any text in the manifest's hostile column marks the file as hostile.
std::vector<CorpusPdf> corpusPdfs() {
    std::vector<CorpusPdf> out;
    for (const auto& row : manifestRows("pdf"))
        out.push_back({row[kFile], passwordFor(row[kFile], row[kPassword]), !row[kHostile].empty()});
    return out;
}

// The failures the reader's documents name; anything else escaping is a fault.
bool isNamedFailure(const std::exception& e) {
    // Casting pointers gives null for another type, where casting references would throw.
    if (dynamic_cast<const PdfOpenException*>(&e) || dynamic_cast<const PdfFilterUnsupported*>(&e)) return true;
    const auto* engine = dynamic_cast<const EngineException*>(&e);
    // EngineException is too broad to accept as a whole, so just these two messages pass. They are
    // compared in full: rewording either one where it is thrown turns those files into faults.
    return engine && (engine->message() == "AES-CBC ciphertext is not block-aligned" ||
                      engine->message() == "AES key must be 16, 24, or 32 bytes");
}

// The "OTHER " mark is how a fault travels through the text output; sweepLimited looks for exactly
// this word.
std::string describeFailure(const std::exception& e) {
    const auto* engine = dynamic_cast<const EngineException*>(&e);
    return (isNamedFailure(e) ? "" : "OTHER ") + (engine ? engine->toString() : std::string(e.what()));
}

// Opens the bytes, fetches every object in use and decodes every stream. Lines: "open <pages>" or
// "fail <error>", then "S <num> <gen> <sha256> [<sha256 without a final end-of-line>]" per decoded
// stream and "E <num> <error>" per object that failed.
std::string sweep(const ByteView& bytes, const std::optional<std::string>& password) {
    // The result is plain text because it has to come back as the output of the limited run.
    std::ostringstream out;
    std::unique_ptr<PdfFile> file;
    try {
        file = PdfFile::open(bytes, password);
    } catch (const std::exception& e) {
        out << "fail " << describeFailure(e) << "\n";
        // A file that does not open yields this single line and no object is tried.
        return out.str();
    }
    out << "open " << file->pages().size() << "\n";
    PdfCosStore& store = file->store();
    for (const auto& entry : store.xref().entries()) {
        if (!entry.inUse) continue;
        // Each object has its own try block, so one that fails is noted and the sweep goes on to
        // the next.
        try {
            PdfCosPtr value = store.get(entry.num, entry.gen);
            const auto* stream = pdfAs<PdfCosStream>(value);
            // Objects that are not streams were still fetched above, so their parsing is exercised
            // even though they write no line.
            if (!stream) continue;
            auto decoded = store.streamBytes(value);
            // A stream the store gives no bytes for is neither hashed nor counted as a failure.
            if (!decoded) continue;
            out << "S " << entry.num << " " << entry.gen << " " << sha256Hex(*decoded);
            // A body measured to endstream keeps the end-of-line before the keyword.
            std::span<const uint8_t> trimmed = *decoded;
            // Limited to unfiltered streams whose length is a reference. With a filter the decoded
            // bytes are not the body itself, so a final line end there would be data.
            if (!stream->dict->get("Filter") && pdfAs<PdfCosRef>(stream->dict->get("Length"))) {
                // The line feed goes first and then the carriage return, so "abc\r\n", "abc\n" and
                // "abc\r" all become "abc". At most one line end is removed.
                if (!trimmed.empty() && trimmed.back() == '\n') trimmed = trimmed.first(trimmed.size() - 1);
                if (!trimmed.empty() && trimmed.back() == '\r') trimmed = trimmed.first(trimmed.size() - 1);
                // A second hash is written only if something was trimmed, so a stream has one hash
                // or two and either may match qpdf's.
                if (trimmed.size() != decoded->size()) out << " " << sha256Hex(trimmed);
            }
            out << "\n";
        } catch (const std::exception& e) {
            out << "E " << entry.num << " " << describeFailure(e) << "\n";
        }
    }
    return out.str();
}

struct SweepResult {
    std::string outcome; // "open N", "fail …", "crashed", "timed out"
    // Keyed by object and generation number; the values are the one or two hashes from the
    // stream's line.
    std::map<std::pair<int64_t, int64_t>, std::vector<std::string>> streams;
    std::vector<std::string> faults; // errors outside the named ones
};

SweepResult sweepLimited(const std::vector<uint8_t>& bytes, const std::optional<std::string>& password,
                         unsigned seconds) {
    // Made before the limited run starts, so the work inside it reads bytes that already exist.
    const ByteView view = shareBytes(bytes);
    LimitedRun run = runLimited([&] { return sweep(view, password); }, seconds);
    SweepResult result;
    // After a crash or a timeout the output may be cut short, so none of it is parsed. The
    // description serves as the outcome and also as a fault, which makes the calling test fail.
    if (run.end != LimitedRun::End::finished) {
        result.outcome = run.describe();
        result.faults.push_back(run.describe());
        return result;
    }
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        // Tested before the kind of line is looked at, since the mark can stand in a "fail" line
        // as well as in an "E" line.
        if (line.find("OTHER ") != std::string::npos) result.faults.push_back(line);
        if (line.rfind("S ", 0) == 0) {
            std::istringstream fields(line.substr(2));
            int64_t num = 0, gen = 0;
            fields >> num >> gen;
            std::string hash;
            while (fields >> hash) result.streams[{num, gen}].push_back(hash);
        } else if (line.rfind("E ", 0) != 0 && result.outcome.empty()) {
            // The first line that describes neither a stream nor an object is the outcome: "open"
            // with the page count, or "fail" with the error.
            result.outcome = line;
        }
    }
    return result;
}

// Both maps are empty when qpdf is not installed. Paths are relative to the corpus, so they match
// CorpusPdf::path.
struct QpdfReference {
    std::map<std::string, std::string> pages; // path → count, "-" when qpdf cannot open it
    std::map<std::string, std::map<std::pair<int64_t, int64_t>, std::string>> streams;
};

QpdfReference qpdfReference(const std::vector<CorpusPdf>& files) {
    QpdfReference ref;
    // Without qpdf the corpus test still checks for faults and only leaves out the comparison.
    if (runCommand("qpdf --version >/dev/null 2>&1 && echo ok").output.find("ok") == std::string::npos) return ref;
    const auto jobs = std::filesystem::temp_directory_path() / "kivo_pdf_corpus_jobs.tsv";
    {
        // The enclosing block closes the stream, which writes out its buffer before the script
        // reads the file.
        std::ofstream out(jobs);
        // One job per line: full path, password or nothing, and for hostile files a third field
        // "pages".
        for (const auto& f : files)
            out << (corpusDir() / f.path).string() << "\t" << f.password.value_or("") << (f.hostile ? "\tpages" : "")
                << "\n";
    }
    const std::string script = std::string(VUDOZOR_SOURCE_DIR) + "/tests/office_engine/pdf/qpdf_reference.py";
    CommandResult result = runCommand("python3 " + shellQuote(script) + " < " + shellQuote(jobs.string()));
    std::filesystem::remove(jobs);
    std::istringstream lines(result.output);
    std::string line;
    const std::string prefix = corpusDir().string() + "/";
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, '\t')) fields.push_back(cell);
        // Anything that is not exactly three tab-separated fields is passed over, so fields[2]
        // exists below.
        if (fields.size() != 3) continue;
        // The script was given full paths. Cutting off the corpus directory makes the key equal to
        // the path used in this program.
        const std::string path = fields[1].substr(prefix.size());
        if (fields[0] == "P") {
            ref.pages[path] = fields[2];
        } else if (fields[0] == "S") {
            std::istringstream s(fields[2]);
            int64_t num = 0, gen = 0;
            std::string hash;
            s >> num >> gen >> hash;
            ref.streams[path][{num, gen}] = hash;
        }
    }
    return ref;
}

// Files whose page count differs from qpdf's, each explained by how this reader is specified.
const std::map<std::string, std::string>& knownPageDifferences() {
    // The test looks only at the paths; the texts are the reasons, kept for the reader. A file
    // listed here may differ by any number of pages.
    static const std::map<std::string, std::string> known = {
        {"pdf/qpdf/qtest/many-nulls.pdf", "pages are found by walking /Kids, not by /Count"},
        {"pdf/qpdf/qtest/pages-is-page.pdf", "a /Pages root that is itself a /Page is a page"},
        {"pdf/qpdf/qtest/bad34.pdf", "a damaged table is rebuilt from object headers only"},
        {"pdf/qpdf/fuzz-extra/15983.fuzz.pdf", "a damaged table is rebuilt from object headers only"},
        {"pdf/qpdf/fuzz-extra/69977e.fuzz.pdf", "a damaged table is rebuilt from object headers only"},
    };
    return known;
}

// Why this reader refuses a file that qpdf opens, by the failure: every such file must have one.
std::optional<std::string> refusalReason(const std::string& outcome) {
    // These are beginnings of outcomes, so "Unexpected byte" covers every byte value and offset. A
    // badXref message that is not listed, such as "Unclosed array", has no reason and fails the
    // test when qpdf opens the file.
    static const std::pair<const char*, const char*> reasons[] = {
        {"fail PdfOpenException.PdfOpenError.badHeader",
         "no \"%PDF-\" in the first 1,024 bytes: not taken for a PDF file"},
        {"fail PdfOpenException.PdfOpenError.badXref: Unexpected byte",
         "an object the document needs does not parse and the repair finds no other"},
        {"fail PdfOpenException.PdfOpenError.badXref: Dictionary key is not a name",
         "an object the document needs does not parse"},
        {"fail PdfOpenException.PdfOpenError.badXref: Missing catalog", "no catalog by /Root or by scan"},
        {"fail PdfOpenException.PdfOpenError.encrypted", "an encryption dictionary no empty password opens"},
        {"fail PdfOpenException.PdfOpenError.limit", "a page tree past the depth or page limit"},
    };
    for (const auto& [prefix, reason] : reasons)
        if (outcome.rfind(prefix, 0) == 0) return reason;
    return std::nullopt;
}

// Files with streams that decode differently from qpdf, each explained by how this reader is
// specified.
const std::map<std::string, std::string>& knownStreamDifferences() {
    // An entry excuses all streams of its file, not one object.
    static const std::map<std::string, std::string> known = {
        {"pdf/qpdf/qtest/issue-449.pdf", "/Filter is read only as a direct value"},
        {"pdf/qpdf/qtest/png-filters-1-column.pdf", "rows with an unknown PNG filter type are copied"},
    };
    return known;
}

TEST(PdfCorpusTest, EveryFileOpensOrFailsByNameAndAgreesWithQpdf) {
    const auto files = corpusSample(corpusPdfs());
    if (files.empty()) GTEST_SKIP() << "no corpus at " << corpusDir();
    // Run once for the whole sample, before the loop, so each file below only needs a lookup.
    const QpdfReference reference = qpdfReference(files);
    size_t opened = 0, failed = 0, pagesCompared = 0, streamsCompared = 0;
    std::map<std::string, size_t> failures;
    std::vector<std::string> pageDifferences, qpdfOnly, streamDifferences;
    for (const auto& file : files) {
        SCOPED_TRACE(file.path);
        const auto bytes = readFile(corpusDir() / file.path);
        // Seconds allowed for the whole sweep of one file. Hostile files get less.
        SweepResult result = sweepLimited(bytes, file.password, file.hostile ? 30 : 120);
        // The message is evaluated only if the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(result.faults.empty()) << result.faults.front();
        const bool isOpen = result.outcome.rfind("open ", 0) == 0;
        if (isOpen)
            ++opened;
        else
            ++failures[result.outcome], ++failed;

        auto qpdfPages = reference.pages.find(file.path);
        // No comparison if qpdf gave no count for the file or could not open it; the fault check
        // above has already been made.
        if (qpdfPages == reference.pages.end() || qpdfPages->second == "-") continue;
        if (!isOpen) {
            qpdfOnly.push_back(file.path + " (" + result.outcome + ")");
            // Refusing a file that qpdf opens is allowed only for a failure with a stated reason.
            EXPECT_TRUE(refusalReason(result.outcome))
                << "qpdf opens it; refused without a stated reason: " << result.outcome;
            continue;
        }
        ++pagesCompared;
        // Cuts off "open " and compares the counts as text.
        if (result.outcome.substr(5) != qpdfPages->second) {
            pageDifferences.push_back(file.path + ": " + result.outcome.substr(5) + " vs qpdf " + qpdfPages->second);
            EXPECT_TRUE(knownPageDifferences().count(file.path))
                << "pages " << result.outcome << ", qpdf " << qpdfPages->second;
        }
        auto qpdfStreams = reference.streams.find(file.path);
        if (qpdfStreams == reference.streams.end()) continue;
        for (const auto& [key, hash] : qpdfStreams->second) {
            auto ours = result.streams.find(key);
            if (ours == result.streams.end()) continue; // not reachable here: compared where both decode
            ++streamsCompared;
            const auto& hashes = ours->second;
            // Either hash will do, since qpdf may count the line end before the keyword as part of
            // the body or not.
            if (std::find(hashes.begin(), hashes.end(), hash) == hashes.end() &&
                !knownStreamDifferences().count(file.path))
                streamDifferences.push_back(file.path + " object " + std::to_string(key.first) + " " +
                                            std::to_string(key.second));
        }
    }
    // Stream differences are gathered over all files and reported here together, each as its own
    // failure.
    for (const auto& line : streamDifferences) ADD_FAILURE() << "stream differs from qpdf: " << line;
    std::ostringstream summary;
    summary << opened << " open, " << failed << " fail; pages compared with qpdf: " << pagesCompared
            << ", streams compared: " << streamsCompared << "\n";
    for (const auto& [outcome, count] : failures) summary << "  " << count << " × " << outcome << "\n";
    for (const auto& line : pageDifferences) summary << "  pages differ: " << line << "\n";
    for (const auto& line : qpdfOnly) summary << "  qpdf opens, this reader fails: " << line << "\n";
    // Printed on success as well, so the number of comparisons shows how much was really checked.
    std::cout << summary.str();
}

TEST(PdfCorpusTest, DamagedTablesAreRebuilt) {
    // The expected page count shows that the rebuilt table reaches the whole document and that
    // opening did not merely succeed.
    const std::pair<const char*, size_t> cases[] = {
        {"bad-xref.pdf", 1},          {"bad-xref-entry.pdf", 1},      {"xref-with-short-size.pdf", 1},
        {"append-xref-loop.pdf", 30}, {"recover-xref-stream.pdf", 1}, {"zero-offset.pdf", 1},
    };
    const auto dir = corpusDir() / "pdf/qpdf/qtest";
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no corpus";
    for (const auto& [name, pages] : cases) {
        SCOPED_TRACE(name);
        // A file that cannot be repaired makes open throw, which ends the test at that name.
        EXPECT_EQ(PdfFile::open(shareBytes(readFile(dir / name)))->pages().size(), pages);
    }
}

TEST(PdfCorpusTest, MutatedFilesEndInAFileOrANamedError) {
    // Small files of every structure: tables and streams, object streams, RC4, AES-128 and AES-256.
    const std::pair<const char*, const char*> samples[] = {
        {"11-pages.pdf", nullptr},
        {"minimal-1.pdf", nullptr},
        {"xref-compressed-in-compressed.pdf", nullptr},
        {"object-stream-self-ref.pdf", nullptr},
        {"encrypted-40-bit-R3.pdf", "623"},
        {"c-r4.pdf", "user2"},
        {"c-r6-in.pdf", "user4"},
        {"append-xref-loop.pdf", nullptr},
        {"bad-xref.pdf", nullptr},
        {"filter-abbreviation.pdf", nullptr},
        {"encrypted-with-images.pdf", nullptr},
    };
    const auto dir = corpusDir() / "pdf/qpdf/qtest";
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no corpus";
    size_t variants = 0;
    for (const auto& [name, password] : samples) {
        SCOPED_TRACE(name);
        const auto sound = readFile(dir / name);
        ASSERT_FALSE(sound.empty());
        // A null pointer has to become "no password" here, since a std::string must not be built
        // from null.
        std::optional<std::string> pw = password ? std::optional<std::string>(password) : std::nullopt;
        forEachMutation(sound, 24, 24, [&](const std::vector<uint8_t>& variant) {
            ++variants;
            // These files are small, so a variant that is still running after five seconds counts
            // as hanging.
            SweepResult result = sweepLimited(variant, pw, 5);
            // Whether a damaged file opens is left open: a page count and a named error both pass,
            // and only a crash, a timeout or some other error fails.
            EXPECT_TRUE(result.faults.empty())
                << "variant of " << variant.size() << " bytes: " << result.faults.front();
        });
    }
    // Guards against passing with hardly any variants, for instance if the mutations stopped
    // producing them.
    EXPECT_GT(variants, 400u);
}

} // namespace
