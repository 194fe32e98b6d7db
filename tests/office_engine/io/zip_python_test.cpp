// The ZIP reader and writer against Python's zipfile: archives that zipfile writes read exactly as
// zipfile reads them, and archives that ZipWriter writes pass zipfile's and unzip's tests.

#include "office_engine/io/zip_reader.h"
#include "office_engine/io/zip_writer.h"
#include "tests/office_engine/support/corpus_zip.h"
#include "tests/office_engine/support/python_tool.h"
#include "tests/office_engine/support/test_bytes.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>

using kivo::ByteBuffer;
using kivo::MemoryByteSource;
using kivo::ZipEntry;
using kivo::ZipReader;
using kivo::ZipWriter;
using namespace kivo::testing;

namespace {

// The values one manifest line gives for one member, kept as the numbers the reader is later
// compared with.
struct ManifestRecord {
    std::string archive;
    // Undecoded bytes, carried as hex in the manifest, so that expectedName can choose the
    // decoding from the flags.
    ByteBuffer rawName;
    uint32_t flags = 0;
    uint32_t method = 0;
    uint32_t crc = 0;
    int64_t size = 0;
    int64_t compressedSize = 0;
    std::string sha256;
};

// A file that cannot be opened gives an empty list, not an error, because the first getline fails;
// the caller has to check that it got something.
std::vector<ManifestRecord> readManifest(const std::filesystem::path& path) {
    std::vector<ManifestRecord> records;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::istringstream fields(line);
        ManifestRecord r;
        std::string name;
        // The first two fields are split at tabs, so a space or an empty value cannot shift the
        // rest. The extraction after them skips the tabs as white space and reads the numbers as
        // decimal.
        std::getline(fields, r.archive, '\t');
        std::getline(fields, name, '\t');
        fields >> r.flags >> r.method >> r.crc >> r.size >> r.compressedSize >> r.sha256;
        r.rawName = fromHex(name);
        records.push_back(r);
    }
    return records;
}

// The name as the reader must give it: UTF-8 when flagged, else each byte as the character of the
// same number (zipfile itself reads such names as CP437).
std::string expectedName(const ManifestRecord& r) {
    // Bit 11 of the flags marks a UTF-8 name, whose bytes are taken over unchanged.
    if (r.flags & 0x0800) return std::string(r.rawName.begin(), r.rawName.end());
    std::string out;
    for (uint8_t b : r.rawName) {
        if (b < 0x80) {
            out += char(b);
        } else {
            // Characters 80 to FF take two bytes in UTF-8: the top two bits go into the lead byte,
            // the low six into the next. E9 gives C0|03 = C3 and 80|29 = A9.
            out += char(0xC0 | (b >> 6));
            out += char(0x80 | (b & 0x3F));
        }
    }
    return out;
}

TEST(ZipPythonTest, ReadsArchivesWrittenByZipfileAsZipfileDoes) {
    std::string python = pythonWith({"zipfile", "hashlib"});
    if (python.empty()) GTEST_SKIP() << "no python3";
    TempFolder dir("zip_cases");
    // The script has to finish before the manifest is read, since it fills the folder with both
    // the archives and their manifest.
    CommandResult made =
        runCommand(shellQuote(python) + " " + shellQuote(sourcePath("tests/data/zip/make_zip_cases.py")) + " " +
                   shellQuote(dir.path().string()));
    ASSERT_EQ(made.status, 0);

    // Appending keeps the manifest's order within each archive, which the folding and the
    // comparison by index below depend on.
    std::map<std::string, std::vector<ManifestRecord>> byArchive;
    for (const ManifestRecord& r : readManifest(dir / "manifest.tsv")) byArchive[r.archive].push_back(r);
    // Without a minimum, an empty or cut-off manifest would let the loop run over nothing and the
    // test pass.
    ASSERT_GE(byArchive.size(), 9u);
    for (const auto& [archive, records] : byArchive) {
        SCOPED_TRACE(archive);
        ZipReader zip = ZipReader::open(MemoryByteSource(readFile(dir / archive)));
        // Records of one name fold into the first one's place, with the last one's values.
        std::vector<const ManifestRecord*> expected;
        // Maps a decoded name to its index in the expected list. Records a, b, a give two places:
        // the third record in place 0 and b in place 1.
        std::map<std::string, size_t> position;
        for (const ManifestRecord& r : records) {
            // The size is taken before the push, so it is the index the new record will get. For a
            // repeated name try_emplace leaves the stored index alone, and that place is
            // overwritten.
            auto [it, inserted] = position.try_emplace(expectedName(r), expected.size());
            if (inserted)
                expected.push_back(&r);
            else
                expected[it->second] = &r;
        }
        ASSERT_EQ(zip.entries().size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            const ZipEntry& entry = zip.entries()[i];
            const ManifestRecord& r = *expected[i];
            SCOPED_TRACE(entry.name);
            EXPECT_EQ(entry.name, expectedName(r));
            EXPECT_EQ(entry.method, r.method);
            EXPECT_EQ(entry.crc32, r.crc);
            EXPECT_EQ(entry.uncompressedSize, r.size);
            EXPECT_EQ(entry.compressedSize, r.compressedSize);
            // Lookup is by name, so for a repeated name this also shows that the data comes from
            // the last record. Both ways of reading must agree on sound members.
            EXPECT_EQ(sha256Hex(zip.read(entry.name)), r.sha256);
            EXPECT_EQ(sha256Hex(zip.readRelaxed(entry.name)), r.sha256);
        }
    }
    // The CP437 case shows the one difference: é written as CP437 byte 82 reads as U+0082.
    ASSERT_TRUE(byArchive.count("cp437.zip"));
    // The assertion above matters here: indexing a missing key would create an empty list, and its
    // element 0 would not exist.
    EXPECT_EQ(expectedName(byArchive["cp437.zip"][0]), "caf\xC2\x82.txt");
}

// Members the writer tests use: text, noise, empties, a directory, non-ASCII names.
std::vector<std::pair<std::string, ByteBuffer>> sampleMembers() {
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    ByteBuffer noise(50000);
    for (auto& b : noise) b = uint8_t(rng());
    std::string xml;
    // Repetitive markup that deflates well, in contrast to the noise, which hardly shrinks at all.
    for (int i = 0; i < 3000; ++i) xml += "<w:p><w:r><w:t>paragraph " + std::to_string(i) + "</w:t></w:r></w:p>";
    return {{"[Content_Types].xml", bytesOf("<Types xmlns=\"x\"/>")},
            {"word/document.xml", bytesOf(xml)},
            {"word/media/noise.bin", noise},
            {"empty.txt", {}},
            {"folder/", {}},
            {"文档/中文名.xml", bytesOf("<中文/>")}};
}

TEST(ZipPythonTest, WriterOutputPassesZipfileAndUnzip) {
    ZipWriter writer;
    auto members = sampleMembers();
    for (const auto& [name, bytes] : members) writer.addEntry(name, bytes);
    ByteBuffer archive = writer.close();

    ZipReader zip = ZipReader::open(MemoryByteSource(archive));
    // Equal counts need distinct sample names, as the reader folds repeated ones into a single
    // entry.
    ASSERT_EQ(zip.entries().size(), members.size());
    for (const auto& [name, bytes] : members) EXPECT_EQ(zip.read(name), bytes) << name;

    TempFolder dir("zip_writer");
    std::filesystem::path file = dir / "written.zip";
    writeFile(file, archive);
    // A missing unzip counts as a failure but does not end the test, so the Python check below
    // still runs.
    if (runCommand("command -v unzip >/dev/null 2>&1").status == 0)
        EXPECT_EQ(runCommand("unzip -tqq " + shellQuote(file.string()) + " >/dev/null 2>&1").status, 0);
    else
        ADD_FAILURE() << "unzip is not installed (scripts/setup.sh installs it)";

    std::string python = pythonWith({"zipfile", "hashlib"});
    if (python.empty()) GTEST_SKIP() << "no python3";
    // testzip returns the first bad member or None, so a damaged one trips the assertion and shows
    // up as a non-zero exit status. The listing follows directory order, which must equal the
    // order of the addEntry calls.
    const char* check =
        "import sys, zipfile, hashlib\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "for i in z.infolist(): print(i.filename, hashlib.sha256(z.read(i)).hexdigest(), sep='\\t')\n";
    CommandResult listed =
        runCommand(shellQuote(python) + " -c " + shellQuote(check) + " " + shellQuote(file.string()));
    ASSERT_EQ(listed.status, 0);
    std::string expected;
    for (const auto& [name, bytes] : members) expected += name + "\t" + sha256Hex(bytes) + "\n";
    EXPECT_EQ(listed.output, expected);
}

// 65535 is FFFF, the value that marks a 16-bit count as held in the ZIP64 record, so it is the
// smallest count that needs one.
TEST(ZipPythonTest, Members65535WriteZip64EndRecordsThatZipfileReads) {
    ZipWriter writer;
    ByteBuffer one = bytesOf("1");
    // Multiples of 100 hold "1" and the rest are empty, which keeps the archive small while 65500,
    // read back below, has content.
    for (int i = 0; i < 65535; ++i) writer.addEntry("m/" + std::to_string(i), i % 100 ? ByteBuffer() : one);
    ByteBuffer archive = writer.close();

    // End record marked, preceded by the locator and the ZIP64 end record.
    size_t end = archive.size() - 22;
    EXPECT_EQ(hexOf(std::span(archive).subspan(end, 4)), "504b0506");
    // The twelve bytes are both 16-bit member counts, then the directory's 32-bit size and offset,
    // all set to the marker value.
    EXPECT_EQ(hexOf(std::span(archive).subspan(end + 8, 12)), "ffffffffffffffffffffffff");
    EXPECT_EQ(hexOf(std::span(archive).subspan(end - 20, 4)), "504b0607");
    // 76 is the 20-byte locator plus the 56-byte ZIP64 end record in front of it.
    EXPECT_EQ(hexOf(std::span(archive).subspan(end - 76, 4)), "504b0606");
    ZipReader zip = ZipReader::open(MemoryByteSource(archive));
    ASSERT_EQ(zip.entries().size(), 65535u);
    EXPECT_EQ(zip.read("m/65500"), one);

    std::string python = pythonWith({"zipfile"});
    if (python.empty()) GTEST_SKIP() << "no python3";
    TempFolder folder("zip_many");
    std::filesystem::path file = folder / "many.zip";
    writeFile(file, archive);
    const char* check =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "names = z.namelist()\n"
        "print(len(names), names[-1], z.read('m/65500').decode())\n";
    CommandResult listed =
        runCommand(shellQuote(python) + " -c " + shellQuote(check) + " " + shellQuote(file.string()));
    ASSERT_EQ(listed.status, 0);
    // The last name shows that the order held up to the final member, not just that the count is
    // right.
    EXPECT_EQ(listed.output, "65535 m/65534 1\n");
}

} // namespace
