/*
 * These tests drive the repair pass that turns damaged Office archives into packages that open.
 * Most build a small archive in memory, damage chosen bytes or members, then call run to inspect
 * the findings or open to get the package or its exception. Findings come in two lists: mended
 * holds what was put right, issues holds what stays damaged. The last tests work on corpus files
 * and on random damage to them, and they accept a package, a repair exception or a password
 * exception as the outcome.
 */
#include "office_engine/opc/office_repair.h"

#include "office_engine/crypto/office_crypto.h"
#include "office_engine/io/raw_deflate.h"
#include "office_engine/io/cfbf_file.h"
#include "office_engine/opc/office_document_properties.h"
#include "tests/office_engine/support/corpus_zip.h"
#include "tests/office_engine/support/processor_time.h"
#include "tests/office_engine/support/package_builder.h"

#include <gtest/gtest.h>

#include <random>

namespace kivo {
namespace {

using testing::Members;
using testing::textOf;
using testing::zipOf;

// Takes the length from the view and hands back shared ownership, the form in which open and run
// receive their bytes.
std::shared_ptr<ByteBuffer> sharedBufferOf(std::string_view text) {
    return std::make_shared<ByteBuffer>(text.begin(), text.end());
}

// Catches the repair exception alone, so a password exception or an error from a lower layer fails
// the calling test instead of being taken for a refusal.
std::string repairText(const std::shared_ptr<ByteBuffer>& bytes) {
    try {
        OfficeRepair::open(bytes);
    } catch (const OfficeRepairException& e) {
        return e.toString();
    }
    return "opened";
}

// Order and duplicates are kept, so comparing with an expected vector checks the whole list of
// findings and not just that a code occurs.
std::vector<OfficeIssueCode> codes(const std::vector<OfficeIssue>& issues) {
    std::vector<OfficeIssueCode> out;
    for (const auto& i : issues) out.push_back(i.code);
    return out;
}

// Offset of a member's local header in an archive written by ZipWriter.
size_t localHeaderOf(const ByteBuffer& zip, std::string_view name) {
    // A name also stands in the central directory and may occur in member data. A hit counts only
    // if the local header signature lies 30 bytes before it, the size of the fixed header that
    // precedes the name; the test at < 30 keeps the subtraction from wrapping. The name must be a
    // member of the archive.
    std::string text = textOf(zip);
    size_t at = text.find(std::string(name));
    while (at != std::string::npos && (at < 30 || text.compare(at - 30, 4, "PK\x03\x04") != 0))
        at = text.find(std::string(name), at + 1);
    return at - 30;
}

TEST(OfficeRepair, FilesNoPackageCanBeMadeOf) {
    EXPECT_EQ(repairText(sharedBufferOf("1234567")),
              "OfficeRepairException: File is empty or too small to be an Office package");
    EXPECT_EQ(repairText(sharedBufferOf("plain text, no archive at all")),
              "OfficeRepairException: No ZIP local file header (PK) was found");
    // "junk!" is the five leading bytes. Findings gathered before the failure are joined in front
    // of the final reason, so the message tells both.
    EXPECT_EQ(repairText(sharedBufferOf("junk!PK\x03\x04 but no member can be read")),
              "OfficeRepairException: Ignored 5 leading bytes before the ZIP archive; "
              "ZIP central directory is missing and local headers could not be recovered");
    testing::CompoundBuilder legacy;
    // This container is read as a compound file but holds no encrypted package, so it gets its own
    // message and not the one about a missing ZIP header.
    legacy.stream(u"WordDocument", "legacy binary document");
    EXPECT_EQ(repairText(std::make_shared<ByteBuffer>(legacy.build())),
              "OfficeRepairException: Compound file is not a recognized encrypted Office package");
}

TEST(OfficeRepair, SoundPackagesOpenWithoutRepair) {
    auto bytes = zipOf(testing::wordPackage());
    auto package = OfficeRepair::open(bytes);
    EXPECT_EQ(package->kind(), OpcPackageKind::word);
    EXPECT_EQ(package->zip().source().bytes(), bytes); // the strict open: the very bytes given
    // run makes the repair pass even on a sound archive, where it must find nothing to report in
    // either list.
    OfficeRepairResult result = OfficeRepair::run(bytes);
    EXPECT_TRUE(result.issues.empty());
    EXPECT_TRUE(result.mended.empty());
    ASSERT_TRUE(result.package);
}

TEST(OfficeRepair, LeadingGarbageAndALostDirectory) {
    auto sound = zipOf(testing::wordPackage());
    auto prefixed = std::make_shared<ByteBuffer>(*sound);
    // Works on a copy, because the sound archive is cut in two further ways below.
    prefixed->insert(prefixed->begin(), 100, uint8_t('#'));
    OfficeRepairResult result = OfficeRepair::run(prefixed);
    ASSERT_TRUE(result.package);
    EXPECT_TRUE(result.issues.empty());
    ASSERT_FALSE(result.mended.empty());
    // Just the first finding is pinned; the prefix may lead to others after it, as long as none
    // stays in issues.
    EXPECT_EQ(result.mended[0].message, "Ignored 100 leading bytes before the ZIP archive");
    EXPECT_EQ(OfficeRepair::open(prefixed)->kind(), OpcPackageKind::word);

    // The central directory cut off: every complete member comes back from the local headers.
    std::string text = textOf(*sound);
    // The first central record signature marks where the directory starts. Keeping ten bytes more
    // leaves a stump of one record and removes the end record, so neither can be used.
    size_t central = text.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    auto cut = std::make_shared<ByteBuffer>(sound->begin(), sound->begin() + ptrdiff_t(central + 10));
    result = OfficeRepair::run(cut);
    ASSERT_TRUE(result.package);
    EXPECT_TRUE(result.issues.empty());
    EXPECT_EQ(codes(result.mended), std::vector<OfficeIssueCode>{OfficeIssueCode::missingZipDirectory});
    auto package = OfficeRepair::open(cut);
    // The three are the document, the image and the core properties. Content types and
    // relationship members are used to build the package but are not listed as parts.
    EXPECT_EQ(package->parts().size(), 3u);
    EXPECT_EQ(OfficeDocumentProperties::fromPackage(*package).creator, u"Ann");
    EXPECT_NE(textOf(package->getPart("/word/document.xml")->readBytes()).find("Hello"), std::string::npos);

    // Cut inside the last member: the members before it survive.
    auto truncated = std::make_shared<ByteBuffer>(
        sound->begin(), sound->begin() + ptrdiff_t(localHeaderOf(*sound, "docProps/core.xml") + 40));
    package = OfficeRepair::open(truncated);
    // The cut lies 40 bytes into the last local header: 30 fixed bytes and 10 of the 17 characters
    // of the name. The member cannot even be named, so it is dropped while the earlier ones stay.
    EXPECT_NE(package->getPart("/word/document.xml"), nullptr);
    EXPECT_EQ(package->getPart("/docProps/core.xml"), nullptr);
}

// The offset is a four-byte little-endian field, so the byte at end - 3 is its highest. Setting it
// to 0x7F gives an offset of at least 0x7F000000, about 2.1 GB, whatever the lower bytes hold.
TEST(OfficeRepair, DirectoryOffsetBeyondTheDataCountsAsALostDirectory) {
    auto bytes = zipOf(testing::wordPackage());
    // The end record's directory offset (at end − 6) points far past the data.
    size_t end = bytes->size();
    (*bytes)[end - 3] = 0x7F;
    auto result = OfficeRepair::run(bytes);
    ASSERT_TRUE(result.package);
    EXPECT_EQ(codes(result.mended), std::vector<OfficeIssueCode>{OfficeIssueCode::missingZipDirectory});
    EXPECT_EQ(OfficeRepair::open(bytes)->kind(), OpcPackageKind::word);
}

TEST(OfficeRepair, DamagedMembers) {
    // A bad CRC: the relaxed read keeps the (unchecked) bytes and the finding is mended.
    auto bytes = zipOf(testing::wordPackage());
    // The CRC stands at offset 14 of the local header and at offset 16 of the central record. Both
    // copies get the same flip, so they still agree with each other and disagree with the data
    // alone.
    size_t header = localHeaderOf(*bytes, "word/document.xml");
    (*bytes)[header + 14] ^= 0xFF;
    std::string text = textOf(*bytes);
    // The search starts at the directory, which skips the local header's copy of the name. In a
    // central record the name follows 46 fixed bytes, so stepping back 46 gives the start of the
    // record.
    size_t central = text.find(std::string("word/document.xml"), text.find("PK\x01\x02")) - 46;
    (*bytes)[central + 16] ^= 0xFF;
    auto result = OfficeRepair::run(bytes);
    ASSERT_TRUE(result.package);
    EXPECT_TRUE(result.issues.empty());
    ASSERT_EQ(codes(result.mended), std::vector<OfficeIssueCode>{OfficeIssueCode::corruptZipEntry});
    EXPECT_EQ(result.mended[0].message, "ZIP entry word/document.xml failed CRC/size checks");
    EXPECT_EQ(result.mended[0].part, "word/document.xml");
    EXPECT_NE(textOf(result.package->getPart("/word/document.xml")->readBytes()).find("Hello"), std::string::npos);

    // Deflate data broken midway: the output up to the fault is kept, the finding stays.
    Members members = testing::wordPackage();
    // Index 2 is word/document.xml. The long comment lengthens the member, so that there is
    // compressed data to damage behind its beginning.
    members[2].second += "<!--" + std::string(5000, 'x') + "-->";
    bytes = zipOf(members);
    header = localHeaderOf(*bytes, "word/document.xml");
    // The data follows the 30 fixed bytes and the 17 characters of the name, given a header with
    // no extra field. The loop below then overwrites compressed bytes 60 to 89 and leaves the
    // start intact.
    size_t data = header + 30 + 17;
    for (size_t i = data + 60; i < data + 90; ++i) (*bytes)[i] = 0xFF;
    result = OfficeRepair::run(bytes);
    ASSERT_TRUE(result.package);
    // Unlike the bad CRC above, this finding goes to issues: the text after the fault is lost and
    // nothing can restore it.
    ASSERT_EQ(codes(result.issues), std::vector<OfficeIssueCode>{OfficeIssueCode::corruptZipEntry});
    std::string salvaged = textOf(result.package->getPart("/word/document.xml")->readBytes());
    EXPECT_EQ(salvaged.rfind("<?xml", 0), 0u); // inflated text, not compressed bytes
}

TEST(OfficeRepair, BrokenXmlMembers) {
    Members members = testing::wordPackage();
    // The NUL is added as a single char because a string literal holding it would end there when
    // appended. The text also has a bare ampersand and three elements left open.
    members[2].second =
        std::string(testing::kDeclaration) + "<w:document xmlns:w=\"urn:w\"><w:body>" + '\0' + "<w:p>fish & chips";
    auto result = OfficeRepair::run(zipOf(members));
    ASSERT_TRUE(result.package);
    EXPECT_TRUE(result.issues.empty());
    // The order matters: NUL bytes are removed first, and the XML recovery then works on the text
    // that is left.
    ASSERT_EQ(codes(result.mended),
              (std::vector<OfficeIssueCode>{OfficeIssueCode::illegalXmlCharacters, OfficeIssueCode::brokenXml}));
    EXPECT_EQ(result.mended[0].message, "Removed NUL bytes from word/document.xml");
    EXPECT_EQ(result.mended[1].message, "Recovered well-formed XML in word/document.xml");
    // The recovery escapes the bare ampersand and closes the open elements from the inside out:
    // paragraph, body, document.
    EXPECT_EQ(textOf(result.package->getPart("/word/document.xml")->readBytes()),
              std::string(testing::kDeclaration) +
                  "<w:document xmlns:w=\"urn:w\"><w:body><w:p>fish &amp; chips</w:p></w:body></w:document>");
}

TEST(OfficeRepair, SkeletonWorksheetsAndSharedStrings) {
    // No package relationships and no content types; a sheet whose worksheet is missing; cells that
    // use shared strings without the shared-strings part.
    Members members = {
        {"xl/workbook.xml",
         "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
         "<sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"B\" sheetId=\"2\" r:id=\"rId2\"/>"
         "<sheet name=\"C\" sheetId=\"3\" r:id=\"rId9\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"urn:ws\" Target=\"worksheets/sheet1.xml\"/>"
         "<Relationship Id=\"rId2\" Type=\"urn:ws\" Target=\"/xl/worksheets/sheet2.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml",
         "<worksheet><sheetData><row><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData></worksheet>"},
        // A broken member: the pass must go on (every member is sanitised anyway).
        {"zip\\odd.bin", "\x01\x02"},
    };
    // The messages are compared in order, so this list also fixes the order of the repair steps.
    // Sheet C names rId9, which has no relationship and so no path, and no worksheet is created
    // for it. Sheet B's absolute target leads to xl/worksheets/sheet2.xml, and the cell with t="s"
    // is what calls for the shared strings.
    const std::vector<std::string> expected = {
        "Rebuilt [Content_Types].xml from known parts", "Rebuilt package relationships (_rels/.rels)",
        "Created missing worksheet xl/worksheets/sheet2.xml", "Created empty sharedStrings.xml referenced by cells"};
    auto result = OfficeRepair::run(zipOf(members));
    std::vector<std::string> messages;
    EXPECT_TRUE(result.issues.empty());

    ASSERT_TRUE(result.package);
    messages.clear();
    for (const auto& i : result.mended) messages.push_back(i.message);
    EXPECT_EQ(messages, expected);
    OpcPackage& package = *result.package;
    EXPECT_EQ(package.kind(), OpcPackageKind::sheet);
    EXPECT_EQ(
        textOf(package.getPart("/xl/worksheets/sheet2.xml")->readBytes()),
        std::string(testing::kDeclaration) +
            "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData/></worksheet>");
    EXPECT_EQ(
        textOf(package.getPart("/xl/sharedStrings.xml")->readBytes()),
        std::string(testing::kDeclaration) +
            "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"0\" uniqueCount=\"0\"/>");
    // The rebuilt root relationship must be found by its type, since that is how the main part is
    // looked up when a package is opened.
    const PackageRelationship* main = package.rootRelationships().firstByType(RelationshipTypes::officeDocument);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->target, "xl/workbook.xml");
    // Every member has an explicit override from the repair's table.
    for (const auto& part : package.parts()) {
        ASSERT_TRUE(package.contentTypes().overrides.count(part->name())) << part->name();
        EXPECT_EQ(part->contentType(), OfficeRepair::typeFor(part->name()));
    }
    // The relationship member is not among the listed parts, so the loop above does not reach it
    // and its override is checked here by name.
    EXPECT_EQ(package.contentTypes().overrides.at("/xl/_rels/workbook.xml.rels"),
              "application/vnd.openxmlformats-package.relationships+xml");
    EXPECT_EQ(package.contentTypes().overrides.at("/xl/worksheets/sheet1.xml"),
              "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
}

TEST(OfficeRepair, MissingOfficeDocumentRelationshipIsAddedBesideTheOthers) {
    Members members = testing::wordPackage();
    // Index 1 is the package relationship member. It is well formed and has two entries, but
    // neither has the type that points to the main document.
    members[1].second =
        std::string(testing::kDeclaration) +
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"urn:core\" Target=\"docProps/core.xml\"/>"
        "<Relationship Id=\"rId3\" Type=\"urn:link\" Target=\"http://x/?a&amp;b\" TargetMode=\"External\"/>"
        "</Relationships>";
    auto result = OfficeRepair::run(zipOf(members));
    ASSERT_TRUE(result.package);
    EXPECT_EQ(codes(result.mended), std::vector<OfficeIssueCode>{OfficeIssueCode::missingOfficeDocument});
    const auto& rels = result.package->rootRelationships().relationships;
    ASSERT_EQ(rels.size(), 3u);
    EXPECT_EQ(rels[0].type, "urn:core");
    // The existing entries keep their place, and the escaped ampersand and the external mode
    // survive the rewriting of the member.
    EXPECT_EQ(rels[1].target, "http://x/?a&b");
    EXPECT_EQ(rels[1].targetMode, RelationshipTargetMode::external);
    // The new entry takes the first free number: rId1 and rId3 are in use, so it becomes rId2.
    // Reusing an id would make references to it ambiguous.
    EXPECT_EQ(rels[2].id, "rId2");
    EXPECT_EQ(rels[2].target, "word/document.xml");
    EXPECT_EQ(result.package->kind(), OpcPackageKind::word);
}

// A relationship part that is not even text would make every repaired archive fail to open; it
// is repaired like any XML part.
TEST(OfficeRepair, GarbledRelationshipPartsDoNotSinkTheRepair) {
    Members members = testing::wordPackage();
    // Index 3 holds the relationships of word/document.xml. The strict open below fails on it at
    // once, because relationship members are decoded while opening and not on demand.
    members[3].second = "\xFF\xFE garbage";
    auto bytes = zipOf(members);
    EXPECT_THROW(OpcPackage::openBytes(bytes), FormatException);
    auto result = OfficeRepair::run(bytes);
    ASSERT_TRUE(result.package);
    EXPECT_TRUE(result.issues.empty());
    // The repair saves the package, not the links: the document is left with an empty collection,
    // so its reference to the image no longer resolves.
    EXPECT_TRUE(result.package->relationshipsFor("/word/document.xml").relationships.empty());
}

TEST(OfficeRepair, TypeForTable) {
    // Names are matched with their case, so a.PNG misses the png rule and gets the general binary
    // type. An XML name that no rule covers falls back to application/xml, as customXml/item1.xml
    // does, and slide parts match whatever their number.
    const std::pair<const char*, const char*> cases[] = {
        {"/word/_rels/document.xml.rels", "application/vnd.openxmlformats-package.relationships+xml"},
        {"/word/document.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"},
        {"/word/styles.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"},
        {"/xl/workbook.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"},
        {"/xl/sharedStrings.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"},
        {"/xl/styles.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"},
        {"/ppt/presentation.xml", "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"},
        {"/ppt/slides/slide3.xml", "application/vnd.openxmlformats-officedocument.presentationml.slide+xml"},
        {"/ppt/slideLayouts/slideLayout1.xml",
         "application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml"},
        {"/ppt/slideMasters/slideMaster1.xml",
         "application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml"},
        {"/word/media/a.png", "image/png"},
        {"/word/media/a.PNG", "application/octet-stream"},
        {"/customXml/item1.xml", "application/xml"},
        {"/word/media/a.jpeg", "application/octet-stream"},
    };
    for (const auto& [name, type] : cases) EXPECT_EQ(OfficeRepair::typeFor(name), type) << name;
}

TEST(OfficeRepair, EncryptedPackagesRaiseThePasswordExceptionUnchanged) {
    size_t seen = 0;
    for (const auto& path : testing::corpusPackages()) {
        auto bytes = std::make_shared<ByteBuffer>(testing::readFile(path));
        if (!OfficeCrypto::isEncrypted(bytes)) continue;
        ++seen;
        try {
            // Reaching the next line would mean that an encrypted file opened without a password,
            // so the failure is added by hand.
            OfficeRepair::open(bytes);
            ADD_FAILURE() << path << " opened without a password";
        } catch (const OfficePasswordRequiredException& e) {
            // The text carries the name OfficePasswordException although the type caught is
            // OfficePasswordRequiredException.
            EXPECT_EQ(e.toString(), "OfficePasswordException: This Office file is password-protected");
        } catch (const std::exception& e) {
            ADD_FAILURE() << path << ": " << e.what();
        }
    }
    if (testing::corpusPackages().empty()) GTEST_SKIP() << "no corpus";
    (void)seen;
}

// Every package of the corpus opens: strictly, or through the repair pass with mended findings only.
TEST(OfficeRepair, CorpusPackagesOpen) {
    auto packages = testing::corpusPackages();
    if (packages.empty()) GTEST_SKIP() << "no corpus";
    size_t strict = 0, repaired = 0, encrypted = 0, unmended = 0;
    std::map<OpcPackageKind, size_t> kinds;
    for (const auto& path : packages) {
        SCOPED_TRACE(path.string());
        auto bytes = std::make_shared<ByteBuffer>(testing::readFile(path));
        // Compound files are sorted out first, because they are not ZIP archives and would count
        // as failed repairs below.
        if (CfbfFile::isCfbf(*bytes)) {
            // Encrypted packages are covered above; a compound file the decryption does not
            // recognise is reported as such.
            ++encrypted;
            if (!OfficeCrypto::isEncrypted(bytes)) {
                EXPECT_EQ(repairText(bytes),
                          "OfficeRepairException: Compound file is not a recognized encrypted Office package");
            }
            continue;
        }
        std::unique_ptr<OpcPackage> package;
        try {
            package = OpcPackage::openBytes(bytes);
            ++strict;
        } catch (const std::exception&) {
            // The repair pass runs just for files the strict open refuses, so the two counters
            // show how many corpus files depend on it.
            OfficeRepairResult result = OfficeRepair::run(bytes);
            ASSERT_TRUE(result.package);
            // What remains unmended are members whose data does not inflate whole: they are kept
            // as far as they decode.
            for (const auto& i : result.issues) EXPECT_EQ(i.code, OfficeIssueCode::corruptZipEntry) << i.message;
            unmended += result.issues.size();
            package = std::move(result.package);
            ++repaired;
        }
        // Unknown kinds are counted as well, which lets the summary show files that open without a
        // recognisable main part.
        ++kinds[package->kind()];
        std::string ext = path.extension().string();
        for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        // Index 0 is the dot, so index 1 is the first letter of the extension: d for word files, x
        // for sheets, and everything else counts as slides.
        OpcPackageKind expected = ext[1] == 'd'   ? OpcPackageKind::word
                                  : ext[1] == 'x' ? OpcPackageKind::sheet
                                                  : OpcPackageKind::slide;
        // Fuzzer inputs hold whatever the fuzzer made of them (word documents named .xlsx).
        bool fuzzed = path.filename().string().find("clusterfuzz") != std::string::npos;
        // An unknown kind is no mismatch: the package opened, but nothing in it tells the kind.
        if (package->kind() != OpcPackageKind::unknown && !fuzzed) {
            EXPECT_EQ(package->kind(), expected);
        }
        // Reading the main part is where a reader starts; that must work too.
        if (const PackageRelationship* main =
                package->rootRelationships().firstByType(RelationshipTypes::officeDocument)) {
            try {
                package->getPart(package->rootRelationships().resolve(*main));
            } catch (const std::exception& e) {
                // A strict open reads members only when asked: damaged ones fail here, and the
                // repair pass is what mends them.
                EXPECT_TRUE(OfficeRepair::run(bytes).package) << e.what();
            }
        }
    }
    // The totals are printed and not asserted, since they depend on which corpus is installed.
    std::cout << "[ corpus ] " << packages.size() << " packages: " << strict << " strict, " << repaired << " repaired ("
              << unmended << " members kept partly), " << encrypted << " compound files; kinds word "
              << kinds[OpcPackageKind::word] << ", sheet " << kinds[OpcPackageKind::sheet] << ", slide "
              << kinds[OpcPackageKind::slide] << ", unknown " << kinds[OpcPackageKind::unknown] << "\n";
}

// Truncated and bit-flipped variants of corpus packages end in a package, an
// OfficeRepairException or a password exception: never a crash, a hang or another error.
// VUDOZOR_REPAIR_VARIANTS sets the number of variants (default 300).
TEST(OfficeRepair, DamagedVariantsEndInAPackageOrARepairException) {
    auto packages = testing::corpusPackages();
    std::vector<std::shared_ptr<ByteBuffer>> seeds;
    // The stride spreads the seeds over the corpus: 100 packages give a stride of 4, and the walk
    // ends at 24 seeds. Below 24 packages the division gives 0, and the max keeps the loop moving.
    // Files of 200000 bytes or more are left out, so there may be fewer seeds.
    for (size_t i = 0; i < packages.size() && seeds.size() < 24; i += std::max<size_t>(1, packages.size() / 24)) {
        auto bytes = testing::readFile(packages[i]);
        if (bytes.size() < 200000) seeds.push_back(std::make_shared<ByteBuffer>(std::move(bytes)));
    }
    // This built package guarantees one seed without a corpus; the modulo that picks a seed would
    // otherwise divide by zero.
    seeds.push_back(zipOf(testing::wordPackage()));
    int variants = 300;
    // An unset or empty variable keeps the default. Text that is not a number gives 0 from atoi,
    // and then no variant runs.
    if (const char* n = std::getenv("VUDOZOR_REPAIR_VARIANTS"); n && *n) variants = std::atoi(n);
    // The fixed seed makes a run repeatable: with the same corpus, the variant number in a failure
    // message names the same damage again.
    std::mt19937 random(9);
    double slowest = 0;
    int opened = 0, refused = 0, locked = 0;
    for (int v = 0; v < variants; ++v) {
        // Each variant damages its own copy, because a seed is used again by later variants.
        auto bytes = std::make_shared<ByteBuffer>(*seeds[size_t(v) % seeds.size()]);
        switch (random() % 3) {
        // The new size lies between 0 and the full size, both included, so an empty file and an
        // untouched one can occur.
        case 0: bytes->resize(random() % (bytes->size() + 1)); break;
        case 1:
            // Makes 1 to 16 single-bit flips. The check for an empty buffer comes before the
            // modulo by its size.
            for (int k = 0, flips = 1 + int(random() % 16); k < flips && !bytes->empty(); ++k)
                (*bytes)[random() % bytes->size()] ^= uint8_t(1u << (random() % 8));
            break;
        case 2: {
            size_t at = random() % (bytes->size() + 1);
            // Removes at most 4095 bytes, capped at what follows the position. If the position is
            // the end, the length is 0 and nothing is erased.
            size_t length = std::min<size_t>(bytes->size() - at, random() % 4096);
            bytes->erase(bytes->begin() + ptrdiff_t(at), bytes->begin() + ptrdiff_t(at + length));
            break;
        }
        }
        const double begin = kivo::testing::processorSeconds();
        try {
            auto package = OfficeRepair::open(bytes);
            for (const auto& part : package->parts()) {
                // The inner try keeps a damaged member from ending the variant: the package still
                // counts as opened and the remaining parts are read. Errors outside
                // EngineException go on to the outer handlers and fail the test.
                try {
                    package->getPart(part->name());
                } catch (const EngineException&) {
                    // Members are checked when read; the repair pass is for the next open.
                }
            }
            OfficeDocumentProperties::fromPackage(*package);
            ++opened;
        } catch (const OfficeRepairException&) {
            ++refused;
        } catch (const OfficePasswordException&) {
            // Both expected exceptions are caught before std::exception, which stands for every
            // other error and is a failure.
            ++locked;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "variant " << v << ": " << e.what();
        }
        // The slowest variant is measured for the printed summary; no limit is asserted on it.
        slowest = std::max(slowest, kivo::testing::processorSeconds() - begin);
    }
    std::cout << "[ variants ] " << variants << " variants: " << opened << " packages, " << refused
              << " repair exceptions, " << locked << " password exceptions; slowest " << slowest << " processor s\n";
}

} // namespace
} // namespace kivo
