/*
 * Checks CfbfFile, the reader of compound files, against files that CfbBuilder makes in memory. A
 * typical test builds a file, uses the returned Layout to overwrite chosen header, FAT or
 * directory fields, and compares the exact error text or the bytes read. Another test lets
 * Python's olefile list the same files, plus the corpus if present, and compares sizes and hashes.
 * The last one feeds in many mutated files and accepts no exception but the engine's own.
 */
#include "office_engine/io/cfbf_file.h"

#include "office_engine/base/utf8_text.h"
#include "tests/office_engine/support/cfb_builder.h"
#include "tests/office_engine/support/corpus_zip.h"
#include "tests/office_engine/support/mutations.h"
#include "tests/office_engine/support/python_tool.h"
#include "tests/office_engine/support/test_bytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>

using kivo::ByteBuffer;
using kivo::CfbfException;
using kivo::CfbfFile;
using kivo::CfbfObjectType;
using namespace kivo::testing;

namespace {

// The same size and seed give the same bytes on each call, so tests can rebuild the expected
// content instead of keeping it.
ByteBuffer randomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    ByteBuffer out(n);
    for (auto& b : out) b = uint8_t(rng());
    return out;
}

// Streams around the mini-stream cut-off, a storage with streams inside, and an empty stream.
struct Sample {
    CfbBuilder builder;
    // Names and contents to expect when reading back; the storage is left out because it has no
    // bytes of its own.
    std::vector<std::pair<std::u16string, ByteBuffer>> streams;
    size_t large = 0, mini = 0; // entry indexes

    explicit Sample(int version) : builder(version) {
        auto add = [&](std::u16string name, size_t size, size_t parent = 0) {
            // The seed follows the number of streams added so far, so contents differ between
            // streams and a mix-up of two streams shows. Inserting a stream changes the contents
            // of those after it.
            ByteBuffer data = randomBytes(size, uint32_t(streams.size() + 1));
            streams.emplace_back(name, data);
            return builder.addStream(name, data, parent);
        };
        add(u"EncryptionInfo", 200);
        // 4095 bytes is the largest size kept in the mini stream; 4096, the next stream, already
        // uses ordinary sectors.
        mini = add(u"Mini4095", 4095);
        add(u"Exactly4096", 4096);
        large = add(u"Large", 100000);
        add(u"Empty", 0);
        size_t sub = builder.addStorage(u"Sub");
        add(u"Inner", 300, sub);
        // The literal is split because a hex escape takes as many hex digits as follow:
        // "\x01CompObj" would start with the character 0x1C and lose its C.
        add(u"\x01"
            u"CompObj",
            100, sub);
        add(u"Ünïcødé", 10);
    }
};

// Overwrites four bytes in place, low byte first as the format stores numbers: 5000 (0x1388)
// becomes 88 13 00 00. There is no bounds check, so at + 4 must not pass the end of the buffer.
void put32(ByteBuffer& bytes, size_t at, uint32_t v) {
    for (int b = 0; b < 4; ++b) bytes[at + b] = uint8_t(v >> (8 * b));
}

// The parameter is the format's major version: 3 has sectors of 512 bytes, 4 has sectors of 4096.
class CfbfVersionTest : public ::testing::TestWithParam<int> {};

TEST_P(CfbfVersionTest, ReadsEveryStream) {
    Sample sample(GetParam());
    CfbfFile file = CfbfFile::fromBytes(sample.builder.build());
    EXPECT_EQ(file.header().sectorSize(), GetParam() == 4 ? 4096 : 512);
    for (const auto& [name, data] : sample.streams) {
        SCOPED_TRACE(kivo::utf16ToUtf8(name));
        auto read = file.readStream(name);
        // An empty stream must still give a value; nullopt is kept for names that are no stream.
        // The ASSERT also stops before an empty optional is dereferenced.
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, data);
    }
    EXPECT_EQ(file.root().name, u"Root Entry");
    EXPECT_EQ(file.root().type, CfbfObjectType::root);
    // Names match ignoring case, in full: "ß" would upper-case to "SS", so lengths are compared first.
    ASSERT_NE(file.entryByName(u"encryptioninfo"), nullptr);
    // The lookup ignores case, but the entry keeps the spelling stored in the file.
    EXPECT_EQ(file.entryByName(u"encryptioninfo")->name, u"EncryptionInfo");
    EXPECT_NE(file.entryByName(u"ÜNÏCØDÉ"), nullptr);
    EXPECT_EQ(file.entryByName(u"EncryptionInf"), nullptr);
    // Storages and the root are entries, but not streams.
    EXPECT_EQ(file.entryByName(u"sub")->type, CfbfObjectType::storage);
    EXPECT_EQ(file.readStream(u"Sub"), std::nullopt);
    EXPECT_EQ(file.readStream(u"Root Entry"), std::nullopt);
    EXPECT_EQ(file.readStream(u"Missing"), std::nullopt);
}

TEST_P(CfbfVersionTest, SmallStreamsComeFromTheMiniStream) {
    Sample sample(GetParam());
    CfbBuilder::Layout layout;
    ByteBuffer bytes = sample.builder.build(&layout);
    // Without a mini stream, every stream below the cut-off fails and the others still read.
    put32(bytes, layout.directoryEntryOffset(0) + 120, 0);
    CfbfFile file = CfbfFile::fromBytes(bytes);
    // The root's size field, at offset 120 of its record, gives the length of the mini stream.
    // With 0 there, the first mini sector already lies outside it.
    EXPECT_EQ(failure([&] { file.readStream(u"Mini4095"); }), "CfbfException: Mini stream exceeds container");
    EXPECT_EQ(file.readStream(u"Exactly4096")->size(), 4096u);
    EXPECT_EQ(file.readStream(u"Large")->size(), 100000u);
    EXPECT_TRUE(file.readStream(u"Empty")->empty());
}

INSTANTIATE_TEST_SUITE_P(Versions, CfbfVersionTest, ::testing::Values(3, 4));

TEST(CfbfFileTest, HeaderErrors) {
    // A file without streams is enough here, since these checks concern the header alone.
    ByteBuffer good = CfbBuilder(3).build();
    struct Case {
        const char* what;
        std::function<void(ByteBuffer&)> damage;
        std::string expected;
    } cases[] = {
        {"511 bytes", [](ByteBuffer& b) { b.resize(511); }, "CfbfException: CFBF header is shorter than 512 bytes"},
        {"signature", [](ByteBuffer& b) { b[7] = 0xE0; }, "CfbfException: Invalid CFBF signature"},
        {"byte order FF FE", [](ByteBuffer& b) { b[28] = 0xFF, b[29] = 0xFE; },
         "CfbfException: Unsupported CFBF byte order 0xfeff"},
        {"sector shift 10", [](ByteBuffer& b) { b[30] = 10; }, "CfbfException: Unsupported sector shift 10"},
        {"mini sector shift 7", [](ByteBuffer& b) { b[32] = 7; }, "CfbfException: Unsupported mini sector shift 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Damage goes into a fresh copy, so one case cannot cause the error expected of another.
        ByteBuffer bytes = good;
        c.damage(bytes);
        EXPECT_EQ(failure([&] { CfbfFile::fromBytes(bytes); }), c.expected);
    }
    // FE FF as stored bytes is the byte order 0xFFFE read little-endian.
    EXPECT_EQ(good[28], 0xFE);
    // The undamaged file must open, or the failures above would prove nothing about the damage.
    EXPECT_NO_THROW(CfbfFile::fromBytes(good));
    EXPECT_TRUE(CfbfFile::isCfbf(good));
    // Seven correct signature bytes are not enough: the signature is eight bytes long.
    EXPECT_FALSE(CfbfFile::isCfbf(ByteBuffer(good.begin(), good.begin() + 7)));
}

TEST(CfbfFileTest, ChainErrors) {
    Sample sample(3);
    CfbBuilder::Layout layout;
    // The damage below overwrites bytes without moving them, so the offsets in layout hold for the
    // copies too.
    const ByteBuffer good = sample.builder.build(&layout);
    const uint32_t large = layout.startSectors[sample.large];
    // For a stream below the cut-off the start is a mini sector number, which indexes the mini FAT
    // and not the FAT.
    const uint32_t mini = layout.startSectors[sample.mini];
    // Entries are four bytes wide. The sum is right while mini is below 128, the number of entries
    // in one 512-byte sector; beyond that, the chain of mini FAT sectors would have to be
    // followed.
    const size_t miniFatEntry = layout.sectorOffset(layout.firstMiniFatSector) + 4 * mini;
    struct Case {
        const char* what;
        std::function<void(ByteBuffer&)> damage;
        std::u16string stream; // empty: the error comes from opening
        std::string expected;
    } cases[] = {
        {"FAT cycle", [&](ByteBuffer& b) { put32(b, layout.fatEntryOffset(large + 5), large + 1); }, u"Large",
         "CfbfException: FAT cycle detected"},
        {"chain ends early", [&](ByteBuffer& b) { put32(b, layout.fatEntryOffset(large + 1), CfbBuilder::kEnd); },
         u"Large", "CfbfException: Truncated FAT stream: " + std::to_string(100000 - 2 * 512) + " bytes missing"},
        {"declared far beyond the file",
         [&](ByteBuffer& b) { put32(b, layout.directoryEntryOffset(sample.large) + 124, 0x100); }, u"Large",
         "CfbfException: Truncated FAT stream: " + std::to_string((uint64_t(0x100) << 32) + 100000 - 196 * 512) +
             " bytes missing"},
        {"size of 2^63 and more",
         [&](ByteBuffer& b) { put32(b, layout.directoryEntryOffset(sample.large) + 124, 0x80000000); }, u"Large",
         "CfbfException: Invalid stream size 9223372036854875808"},
        {"directory cycle",
         [&](ByteBuffer& b) {
             // The directory's first sector names itself as its successor. The directory is read
             // on opening, so the error comes before any stream is asked for.
             put32(b, layout.fatEntryOffset(layout.firstDirectorySector), layout.firstDirectorySector);
         },
         u"", "CfbfException: Sector chain cycle detected"},
        {"directory past the FAT",
         [&](ByteBuffer& b) { put32(b, layout.fatEntryOffset(layout.firstDirectorySector), 5000); }, u"",
         "CfbfException: Sector 5000 missing from FAT"},
        {"DIFAT cycle",
         [&](ByteBuffer& b) {
             // Offset 68 of the header holds the first DIFAT sector, and the last four bytes of a
             // DIFAT sector hold the next one. A data sector of Large is pressed into that role
             // and made to point at itself.
             put32(b, 68, large);
             put32(b, layout.sectorOffset(large) + 508, large);
         },
         u"", "CfbfException: DIFAT cycle detected"},
        {"mini FAT cycle", [&](ByteBuffer& b) { put32(b, miniFatEntry + 4, mini); }, u"Mini4095",
         "CfbfException: MiniFAT cycle detected"},
        {"mini chain ends early", [&](ByteBuffer& b) { put32(b, miniFatEntry, CfbBuilder::kEnd); }, u"Mini4095",
         "CfbfException: Truncated MiniFAT stream: 4031 bytes missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ByteBuffer bytes = good;
        c.damage(bytes);
        // Opening and reading share one lambda, so an error from either is caught. In the cases
        // with a stream name the damage must go unnoticed until the read; if opening failed first,
        // the text would differ.
        std::string got = failure([&] {
            CfbfFile file = CfbfFile::fromBytes(bytes);
            if (!c.stream.empty()) file.readStream(c.stream);
        });
        EXPECT_EQ(got, c.expected);
    }
}

TEST(CfbfFileTest, IndexesBeyondTheTables) {
    // A chain that reaches a sector inside the file but beyond what the FAT describes.
    CfbBuilder builder(3);
    builder.addStream(u"Big", randomBytes(5000, 9));
    CfbBuilder::Layout layout;
    ByteBuffer bytes = builder.build(&layout);
    // The padding makes sector 150 exist in the file, while the single FAT sector describes just
    // 512 / 4 = 128 sectors. The error must therefore come from the FAT lookup, not from reading
    // past the file.
    bytes.resize(bytes.size() + 200 * 512, 0);
    // Index 0 is the root entry, so the first stream added has index 1.
    uint32_t big = layout.startSectors[1];
    put32(bytes, layout.fatEntryOffset(big + 2), 150);
    EXPECT_EQ(failure([&] { CfbfFile::fromBytes(bytes).readStream(u"Big"); }),
              "CfbfException: FAT index 150 out of range (128)");

    // A stream that points outside the file fails with the byte source's range error.
    ByteBuffer outside = builder.build(&layout);
    // Offset 116 of a directory record is the start sector. Sector 90000 would lie some 46 MB into
    // a file of a few kilobytes.
    put32(outside, layout.directoryEntryOffset(1) + 116, 90000);
    EXPECT_EQ(failure([&] {
                  CfbfFile::fromBytes(outside).readStream(u"Big");
              }).rfind("RangeError: ByteSource read out of range: offset=", 0),
              0u);
}

TEST(CfbfFileTest, DirectoryEntries) {
    CfbBuilder builder(3);
    builder.addStream(u"Named", randomBytes(10, 1));
    builder.addStream(u"NoName", randomBytes(10, 2));
    CfbBuilder::Layout layout;
    ByteBuffer bytes = builder.build(&layout);
    bytes[layout.directoryEntryOffset(2) + 64] = 0; // name length 0
    CfbfFile file = CfbfFile::fromBytes(bytes);
    // Records are 128 bytes, so a 512-byte sector holds four: the root, the two streams and an
    // unused one. Unused records stay in the list, which keeps positions equal to entry indexes.
    ASSERT_EQ(file.directory().size(), 4u); // one sector: four records, the last one empty
    EXPECT_EQ(file.directory()[2].name, u"");
    EXPECT_EQ(file.directory()[2].type, CfbfObjectType::stream);
    EXPECT_EQ(file.directory()[3].type, CfbfObjectType::empty);
    EXPECT_EQ(toString(CfbfObjectType::stream), "CfbfObjectType.stream");
    EXPECT_EQ(toString(CfbfObjectType::empty), "CfbfObjectType.empty");

    // Without a root entry, small streams cannot be read; large ones still can.
    CfbBuilder two(3);
    two.addStream(u"Small", randomBytes(10, 3));
    two.addStream(u"Large", randomBytes(5000, 4));
    ByteBuffer noRoot = two.build(&layout);
    // Offset 66 is the object type; 1 marks a storage, so no record is a root any more. Small
    // needs the root to find the mini stream, while Large, at 5000 bytes, is reached through the
    // FAT alone.
    noRoot[layout.directoryEntryOffset(0) + 66] = 1;
    CfbfFile rootless = CfbfFile::fromBytes(noRoot);
    EXPECT_EQ(failure([&] { rootless.readStream(u"Small"); }), "CfbfException: No root entry");
    EXPECT_EQ(rootless.readStream(u"Large"), randomBytes(5000, 4));
}

TEST(CfbfFileTest, ManyFatSectorsThroughTheDifat) {
    // More than 109 FAT sectors: the rest are listed in DIFAT sectors.
    CfbBuilder builder(3);
    // 7,500,000 bytes fill 14,649 sectors of 512 bytes. At 128 entries per FAT sector that takes
    // at least 115 FAT sectors, more than the 109 the header can list.
    ByteBuffer big = randomBytes(7'500'000, 5);
    builder.addStream(u"Huge", big);
    builder.addStream(u"Small", randomBytes(100, 6));
    CfbBuilder::Layout layout;
    ByteBuffer bytes = builder.build(&layout);
    // These guard the test itself: if the builder's output changed so that no DIFAT sector was
    // needed, the reads below would pass without testing it.
    ASSERT_GT(layout.fatSectors.size(), 109u);
    ASSERT_FALSE(layout.difatSectors.empty());
    CfbfFile file = CfbfFile::fromBytes(bytes);
    EXPECT_EQ(file.readStream(u"Huge"), big);
    EXPECT_EQ(file.readStream(u"Small"), randomBytes(100, 6));
}

TEST(CfbfFileTest, ARepeatedFatSectorCannotMultiplyTheFile) {
    // The DIFAT names the one FAT sector 109 times: the FAT stops where the file ends.
    Sample sample(3);
    CfbBuilder::Layout layout;
    ByteBuffer bytes = sample.builder.build(&layout);
    // The header's list of FAT sectors starts at offset 76 and fills the rest of its 512 bytes: 76
    // + 4 * 109 = 512.
    for (int k = 0; k < 109; ++k) put32(bytes, 76 + 4 * k, layout.fatSectors[0]);
    CfbfFile file = CfbfFile::fromBytes(bytes);
    // Taken at face value, 109 repeats would give 109 * 128 = 13,952 entries. The bound is one
    // entry per 512 bytes of file, plus one FAT sector's worth for rounding up.
    EXPECT_LE(file.fat().size(), bytes.size() / 512 + 128);
    EXPECT_EQ(file.readStream(u"Inner")->size(), 300u);
}

// Each stream as olefile reads it: path, declared size, bytes read, SHA-256.
struct OleStream {
    std::string name;
    int64_t declared = 0;
    int64_t read = 0;
    std::string sha256;
};

// Runs one Python process for the whole list and groups its output lines by path. The keys are the
// strings written to the list, so callers must look up path.string(). A file for which nothing was
// printed has no key.
std::map<std::string, std::vector<OleStream>> olefileStreams(const std::string& python,
                                                             const std::vector<std::filesystem::path>& files) {
    TempFolder folder("cfb_list");
    std::filesystem::path list = folder / "files.txt";
    {
        // The inner block closes the file, and so flushes it, before Python opens it.
        std::ofstream out(list);
        for (const auto& f : files) out << f.string() << "\n";
    }
    // Only the last part of a stream's path is printed, because entryByName takes a bare name
    // without its storage.
    const char* script =
        "import sys, hashlib, olefile\n"
        "for path in open(sys.argv[1]).read().splitlines():\n"
        "    ole = olefile.OleFileIO(path)\n"
        "    for entry in ole.listdir(streams=True, storages=False):\n"
        "        data = ole.openstream(entry).read()\n"
        "        print(path, entry[-1], ole.get_size(entry), len(data),\n"
        "              hashlib.sha256(data).hexdigest(), sep='\\t')\n";
    CommandResult result =
        runCommand(shellQuote(python) + " -c " + shellQuote(script) + " " + shellQuote(list.string()));
    // ASSERT cannot be used in a function that returns a value. After a failed run the lines that
    // did arrive are still parsed, and files without lines then fail in expectSameAsOlefile.
    EXPECT_EQ(result.status, 0);
    std::map<std::string, std::vector<OleStream>> byFile;
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string path;
        OleStream s;
        // Path and name are split at tabs because they may contain spaces; the two numbers and the
        // hash cannot, so >> can read them.
        std::getline(fields, path, '\t');
        std::getline(fields, s.name, '\t');
        fields >> s.declared >> s.read >> s.sha256;
        byFile[path].push_back(s);
    }
    return byFile;
}

void expectSameAsOlefile(const std::filesystem::path& path, const std::vector<OleStream>& streams) {
    SCOPED_TRACE(path.string());
    // An empty list means that olefile reported nothing for this file; without this check the loop
    // would pass having compared nothing. A failed ASSERT leaves just this function, so the caller
    // goes on with the next file.
    ASSERT_FALSE(streams.empty());
    CfbfFile file = CfbfFile::fromBytes(readFile(path));
    for (const OleStream& s : streams) {
        SCOPED_TRACE(s.name);
        const auto* entry = file.entryByName(kivo::utf8ToUtf16(s.name));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->size, s.declared);
        if (s.read < s.declared) {
            // olefile hands out what a damaged file still holds; this reader refuses it.
            EXPECT_EQ(failure([&] { file.readEntry(*entry); }),
                      "CfbfException: Truncated FAT stream: " + std::to_string(s.declared - s.read) + " bytes missing");
            continue;
        }
        EXPECT_EQ(sha256Hex(file.readEntry(*entry)), s.sha256);
    }
}

TEST(CfbfFileTest, StreamsEqualWhatOlefileReads) {
    std::string python = pythonWith({"olefile", "hashlib"});
    if (python.empty()) GTEST_SKIP() << "python3-olefile is not installed";
    TempFolder dir("cfb_olefile");
    std::vector<std::filesystem::path> files;
    for (int version : {3, 4}) {
        Sample sample(version);
        files.push_back(dir / ("v" + std::to_string(version) + ".cfb"));
        writeFile(files.back(), sample.builder.build());
    }
    // 7,300,000 bytes need at least 112 FAT sectors, so this file also goes through DIFAT sectors.
    CfbBuilder difat(3);
    difat.addStream(u"Huge", randomBytes(7'300'000, 11));
    difat.addStream(u"Tiny", randomBytes(33, 12));
    files.push_back(dir / "difat.cfb");
    writeFile(files.back(), difat.build());
    // And every compound file of the corpus (encrypted packages written by office programs), when
    // the corpus is beside the checkout.
    const bool haveCorpus = std::filesystem::is_directory(corpusDir());
    // A default-constructed iterator is already at its end, so without a corpus the loop body
    // never runs; iterating over a missing folder would throw instead.
    for (const auto& entry : haveCorpus ? std::filesystem::recursive_directory_iterator(corpusDir())
                                        : std::filesystem::recursive_directory_iterator()) {
        if (!entry.is_regular_file() || entry.path().extension() == ".pdf") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        char head[8] = {};
        // A file shorter than eight bytes leaves the rest of head at zero, which does not match
        // the signature.
        in.read(head, 8);
        if (CfbfFile::isCfbf(std::span(reinterpret_cast<const uint8_t*>(head), 8))) files.push_back(entry.path());
    }
    auto streams = olefileStreams(python, files);
    size_t compared = 0;
    for (const auto& path : files) {
        if (path.string().find("crash-") != std::string::npos) continue; // fuzzer-found: the fuzz tests
        // For a path olefile printed nothing for, operator[] adds an empty list, which
        // expectSameAsOlefile reports as a failure.
        expectSameAsOlefile(path, streams[path.string()]);
        ++compared;
    }
    // Three files are made above, so this holds even without the corpus.
    EXPECT_GE(compared, 3u);
}

} // namespace

namespace {

// Truncated and bit-flipped compound files fail with the engine's exceptions only.
TEST(CfbfFileTest, TruncatedAndBitFlippedFilesFailCleanly) {
    for (int version : {3, 4}) {
        CfbBuilder builder(version);
        builder.addStream(u"Mini", randomBytes(300, 1));
        builder.addStream(u"Fat", randomBytes(9000, 2));
        size_t storage = builder.addStorage(u"Storage");
        builder.addStream(u"Inner", randomBytes(100, 3), storage);
        ByteBuffer sound = builder.build();
        size_t opened = 0;
        // An exception that is not an EngineException leaves the callback uncaught and fails the
        // test.
        forEachMutation(sound, 1500, 1500, [&](const ByteBuffer& bytes) {
            try {
                CfbfFile file = CfbfFile::fromBytes(bytes);
                ++opened;
                // Storages, the root and unused records are read as well, since a flipped bit can
                // turn one kind into another.
                for (const auto& entry : file.directory()) {
                    try {
                        // However large a damaged size field claims to be, a read must not return
                        // more bytes than the file has. The inner catch lets the remaining entries
                        // be tried after one fails.
                        EXPECT_LE(file.readEntry(entry).size(), bytes.size());
                    } catch (const kivo::EngineException&) {}
                }
            } catch (const kivo::EngineException&) {}
        });
        // Proves that enough mutated files got past opening for the reads inside to be exercised;
        // if nearly all were refused at once, the loop over entries would test little.
        EXPECT_GT(opened, 100u);
    }
}

} // namespace
