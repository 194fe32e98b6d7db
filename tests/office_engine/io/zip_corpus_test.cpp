// Every Office package of the shared corpus opens with ZipReader, lists the members that Python's
// zipfile lists, and reads every member; the damage the corpus manifest records shows up as it
// should (a bad CRC as a CRC mismatch of that member), and archives zipfile cannot read at all fail
// with an error instead of a crash.

#include "office_engine/io/zip_reader.h"
#include "tests/office_engine/support/corpus_zip.h"
#include "tests/office_engine/support/python_tool.h"
#include "tests/office_engine/support/test_bytes.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using kivo::ByteBuffer;
using kivo::MemoryByteSource;
using kivo::ZipReader;
using namespace kivo::testing;

namespace {

struct CorpusNote {
    std::string container; // "zip" or "cfb"
    std::string damage;
    std::string hostile; // fuzzer-found inputs and bombs: anything may fail, nothing may crash
};

// The corpus manifest's container and damage columns, by path relative to the corpus.
std::map<std::string, CorpusNote> corpusNotes() {
    std::map<std::string, CorpusNote> notes;
    std::ifstream in(corpusDir() / "MANIFEST.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, '\t')) fields.push_back(cell);
        if (fields.size() > 12) notes[fields[0]] = {fields[4], fields[10], fields[12]};
    }
    return notes;
}

std::string relativeToCorpus(const std::filesystem::path& path) {
    return std::filesystem::relative(path, corpusDir()).generic_string();
}

// Digest of the names in order, joined by NUL.
std::string namesDigest(const ZipReader& zip) {
    std::string joined;
    for (const auto& entry : zip.entries()) joined += entry.name + '\0';
    return sha256Hex(bytesOf(joined));
}

TEST(ZipCorpusTest, EveryPackageOpensAndReads) {
    auto packages = corpusPackages();
    if (packages.empty()) GTEST_SKIP() << "no corpus at " << corpusDir();
    auto notes = corpusNotes();
    std::map<std::string, std::string> opened; // relative path → names digest
    size_t members = 0;
    for (const auto& path : packages) {
        std::string relative = relativeToCorpus(path);
        SCOPED_TRACE(relative);
        const CorpusNote& note = notes[relative];
        if (note.container == "cfb") continue; // compound files: the compound-file tests
        bool unreadable = note.damage.find("zip unreadable") != std::string::npos || !note.hostile.empty();
        std::optional<ZipReader> zip;
        try {
            zip = ZipReader::open(MemoryByteSource(readFile(path)));
        } catch (const kivo::EngineException& e) {
            EXPECT_TRUE(unreadable) << e.toString();
            continue;
        }
        opened[relative] = namesDigest(*zip);
        for (const auto& entry : zip->entries()) {
            bool badCrc = note.damage.find("bad CRC in " + entry.name) != std::string::npos;
            try {
                zip->read(entry.name);
                EXPECT_FALSE(badCrc) << entry.name << " read without its CRC mismatch";
            } catch (const kivo::EngineException& e) {
                if (!unreadable && !badCrc) ADD_FAILURE() << entry.name << ": " << e.toString();
                if (badCrc) {
                    // Data that inflates past its declared size stops at that size.
                    std::string text = e.toString();
                    EXPECT_TRUE(text.find("CRC-32 mismatch for " + entry.name) != std::string::npos ||
                                text == "ZipDeflateException: DEFLATE output exceeds limit")
                        << text;
                    // The tolerant read never fails on a member whose local header is sound.
                    EXPECT_NO_THROW(zip->readRelaxed(entry.name));
                }
            }
            ++members;
        }
    }
    EXPECT_GT(opened.size(), packages.size() / 2);
    EXPECT_GT(members, opened.size() * 5);

    // The same names, in the same order, as zipfile lists them (read here as the reader must:
    // UTF-8 when flagged, else byte by byte).
    std::string python = pythonWith({"zipfile", "hashlib"});
    if (python.empty()) GTEST_SKIP() << "no python3 to compare the names with";
    TempFolder folder("zip_corpus");
    std::filesystem::path list = folder / "list.txt";
    {
        std::ofstream out(list);
        for (const auto& [relative, digest] : opened) out << (corpusDir() / relative).string() << "\n";
    }
    const char* script =
        "import sys, zipfile, hashlib\n"
        "for path in open(sys.argv[1]).read().splitlines():\n"
        "    names, seen = [], set()\n"
        "    try:\n"
        "        infos = zipfile.ZipFile(path).infolist()\n"
        "    except Exception:\n"
        "        print('unreadable', path, sep='\\t'); continue\n"
        "    for i in infos:\n"
        "        raw = i.orig_filename.encode('utf-8' if i.flag_bits & 0x800 else 'cp437')\n"
        "        name = raw.decode('utf-8' if i.flag_bits & 0x800 else 'latin-1')\n"
        "        if name not in seen: seen.add(name); names.append(name)\n"
        "    joined = ''.join(n + '\\0' for n in names)\n"
        "    print(hashlib.sha256(joined.encode('utf-8')).hexdigest(), path, sep='\\t')\n";
    CommandResult listed =
        runCommand(shellQuote(python) + " -c " + shellQuote(script) + " " + shellQuote(list.string()));
    ASSERT_EQ(listed.status, 0);
    std::istringstream lines(listed.output);
    std::string line;
    size_t compared = 0;
    while (std::getline(lines, line)) {
        auto tab = line.find('\t');
        std::string digest = line.substr(0, tab), relative = relativeToCorpus(line.substr(tab + 1));
        if (digest == "unreadable") continue; // zipfile is stricter about a few damaged archives
        EXPECT_EQ(opened[relative], digest) << relative;
        ++compared;
    }
    EXPECT_GT(compared, opened.size() * 9 / 10);
}

} // namespace
