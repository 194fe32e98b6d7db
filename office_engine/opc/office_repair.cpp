/*
 * Rebuilds a damaged Office file into a package that can be opened and reports what was wrong.
 * Opening tries the plain reader first and starts a repair pass only when that fails for a reason
 * other than the password. The pass decrypts if needed, collects the readable archive members in a
 * map, mends their XML, adds the parts a package cannot do without, and writes a new archive from
 * the map. Findings go to one list and the mended ones to a second as well; comparing the two by
 * value at the end separates mended from open issues.
 */
#include "office_engine/opc/office_repair.h"

#include "office_engine/crypto/office_crypto.h"
#include "office_engine/io/zip_writer.h"
#include "office_engine/io/cfbf_file.h"
#include "office_engine/opc/content_types.h"
#include "office_engine/opc/opc_uris.h"
#include "office_engine/opc/xml_repair.h"
#include "office_engine/opc/zip_recovery.h"
#include "office_engine/base/utf8_text.h"
#include "office_engine/xml/xml_pull_reader.h"
#include "office_engine/xml/xml_writer.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace kivo {

namespace {

constexpr std::u16string_view kDeclaration = u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
constexpr std::string_view kSpreadsheetNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kOfficeRelationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::u16string_view kPackageRelationshipsNamespace =
    u"http://schemas.openxmlformats.org/package/2006/relationships";

ByteBuffer utf8Bytes(std::u16string_view text) {
    std::string utf8 = utf16ToUtf8(text);
    return ByteBuffer(utf8.begin(), utf8.end());
}

std::string_view asText(const ByteBuffer& bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The archive's members by their names as stored, in archive order; members added later go to
// the end, and replacing a member's bytes keeps its place.
class PartsMap {
public:
    // try_emplace inserts only a new name, with the index its entry is about to get. With two
    // entries stored, a third name gets index 2, while a known name keeps its index and has its
    // bytes replaced.
    void set(const std::string& name, ByteBuffer bytes) {
        auto [it, inserted] = index_.try_emplace(name, entries_.size());
        if (inserted)
            entries_.emplace_back(name, std::move(bytes));
        else
            entries_[it->second].second = std::move(bytes);
    }
    // The pointer goes into the vector, so adding a new name may leave it dangling. Finish with it
    // before calling set().
    const ByteBuffer* get(const std::string& name) const {
        auto it = index_.find(name);
        return it == index_.end() ? nullptr : &entries_[it->second].second;
    }
    bool contains(const std::string& name) const { return index_.count(name) != 0; }
    // Callers may change the bytes in place, but must not rename, remove or reorder entries,
    // because the index would not follow.
    std::vector<std::pair<std::string, ByteBuffer>>& entries() { return entries_; }

private:
    std::vector<std::pair<std::string, ByteBuffer>> entries_;
    std::unordered_map<std::string, size_t> index_;
};

// Findings are repairable by default; the fatal ones that end a pass or leave it without a package
// say false.
OfficeIssue issue(OfficeIssueCode code, OfficeIssueSeverity severity, std::string message,
                  std::optional<std::string> part = std::nullopt, bool repairable = true) {
    return OfficeIssue{code, severity, std::move(message), std::move(part), repairable};
}

// Holds the state of one repair. The lists and the map are not reset, so each run needs a new
// object.
class RepairPass {
public:
    // An unusable input ends early through stop(), with its reason recorded first. Exceptions
    // other than those caught here pass to the caller, for example a decryption failure that is
    // not about the password.
    OfficeRepairResult run(std::shared_ptr<ByteBuffer> input, std::optional<std::u16string_view> password) {
        if (input->size() < 8) {
            record(issue(OfficeIssueCode::emptyFile, OfficeIssueSeverity::fatal,
                         "File is empty or too small to be an Office package", std::nullopt, false));
            return stop();
        }
        // Must come before the compound-file test: an encrypted Office package is itself a
        // compound file and would otherwise be reported as an unknown format.
        if (OfficeCrypto::isEncrypted(input)) {
            // An empty password counts as none, so the finding asks for a password instead of
            // calling it incorrect.
            if (!password || password->empty()) {
                record(issue(OfficeIssueCode::passwordRequired, OfficeIssueSeverity::fatal,
                             "File is encrypted and a password is required", std::nullopt, false));
                return stop();
            }
            try {
                // From here on the decrypted bytes take the place of the input, and the ZIP steps
                // work on them.
                input = std::make_shared<ByteBuffer>(OfficeCrypto::decrypt(input, *password));
            } catch (const OfficePasswordException& e) {
                record(issue(OfficeIssueCode::passwordIncorrect, OfficeIssueSeverity::fatal, e.message(), std::nullopt,
                             false));
                return stop();
            }
        } else if (CfbfFile::isCfbf(*input)) {
            record(issue(OfficeIssueCode::unknownFormat, OfficeIssueSeverity::fatal,
                         "Compound file is not a recognized encrypted Office package", std::nullopt, false));
            return stop();
        }

        int64_t start = ZipRecovery::firstLocalHeader(*input);
        if (start < 0) {
            record(issue(OfficeIssueCode::unknownFormat, OfficeIssueSeverity::fatal,
                         "No ZIP local file header (PK) was found", std::nullopt, false));
            return stop();
        }
        ByteView bytes(input);
        // An archive starting at offset 3 has three bytes of junk before it, which are cut off
        // before the archive is opened.
        if (start > 0) {
            mend(issue(OfficeIssueCode::leadingJunk, OfficeIssueSeverity::error,
                       "Ignored " + std::to_string(start) + " leading bytes before the ZIP archive"));
            bytes = ZipRecovery::stripLeadingJunk(bytes);
        }

        std::vector<std::string> incomplete; // members the local-header scan could not inflate whole
        std::optional<ZipReader> zip = ZipRecovery::tryOpen(bytes);
        if (!zip) {
            OfficeIssue lost = issue(OfficeIssueCode::missingZipDirectory, OfficeIssueSeverity::error,
                                     "ZIP central directory is missing or unreadable");
            // Recorded before the scan, but not yet as mended: that depends on whether members
            // turn up.
            record(lost);
            std::vector<ZipRecovery::Member> members = ZipRecovery::scanLocalMembers(bytes.span());
            if (members.empty()) {
                // The provisional finding is withdrawn so that only the fatal one below reports
                // the lost directory.
                found_.erase(std::remove(found_.begin(), found_.end(), lost), found_.end());
                record(issue(OfficeIssueCode::missingZipDirectory, OfficeIssueSeverity::fatal,
                             "ZIP central directory is missing and local headers could not be recovered", std::nullopt,
                             false));
                return stop();
            }
            // The scanned members are written to a new archive, which gives both paths a ZipReader
            // to go on with.
            ZipWriter writer;
            for (const auto& member : members) {
                writer.addEntry(member.name, member.data);
                // Whether a member was cut short is known only from the scan, so its name is kept
                // for the report further down.
                if (!member.complete) incomplete.push_back(member.name);
            }
            zip = ZipRecovery::tryOpen(ByteView(std::make_shared<const ByteBuffer>(writer.close())));
            if (!zip) return stop();
            // Uses the same value that was recorded above; the final sorting finds mended issues
            // by equality.
            repaired_.push_back(lost);
        }

        for (const ZipEntry& entry : zip->entries()) {
            if (entry.isDirectory()) continue;
            try {
                parts_.set(entry.name, zip->read(entry.name));
                // A member that reads cleanly is done here; a failed read falls through to the
                // salvage attempt.
                continue;
            } catch (const std::exception&) {}
            OfficeIssue corrupt = issue(OfficeIssueCode::corruptZipEntry, OfficeIssueSeverity::warning,
                                        "ZIP entry " + entry.name + " failed CRC/size checks", entry.name);
            record(corrupt);
            try {
                ZipRecovery::Member member = ZipRecovery::readSalvaged(*zip, entry.name);
                parts_.set(entry.name, std::move(member.data));
                // Data that did not inflate whole is kept as far as it goes, but the finding stays.
                if (member.complete) repaired_.push_back(corrupt);
            } catch (const std::exception&) {
                // Left out of the package.
                tolerated_.recordCurrent(ToleratedFailureCode::zipMemberUnreadable, entry.name);
            }
        }
        // These findings are recorded without being marked as mended, since part of the member's
        // data is lost.
        for (const std::string& name : incomplete)
            record(issue(OfficeIssueCode::corruptZipEntry, OfficeIssueSeverity::warning,
                         "ZIP entry " + name + " failed CRC/size checks", name));

        // The order matters. XML is mended before the later steps parse relationships and the
        // workbook, and the content types are written last so that they cover the parts added on
        // the way.
        repairXmlParts();
        OpcPackageKind kind = inferKind();
        ensurePackageSkeleton(kind);
        ensureWorkbookSheets();
        parts_.set("[Content_Types].xml", contentTypesXml());

        ZipWriter writer;
        for (const auto& [name, data] : parts_.entries()) writer.addEntry(name, data);
        auto rebuilt = std::make_shared<ByteBuffer>(writer.close());

        OfficeRepairResult result;
        try {
            // A rebuilt archive that still does not open leaves the package empty, and the result
            // then carries a fatal finding instead of an exception.
            result.package = OpcPackage::openBytes(rebuilt);
        } catch (const std::exception&) {
            record(issue(OfficeIssueCode::unknownFormat, OfficeIssueSeverity::fatal,
                         "Repaired archive still cannot be opened as an OPC package", std::nullopt, false));
        }
        // Sorts findings by value, keeping their order within each list. A finding whose equal
        // copy is in repaired_ goes to mended, the others to issues.
        std::unordered_set<OfficeIssue, OfficeIssueHash> mended(repaired_.begin(), repaired_.end());
        for (const OfficeIssue& finding : found_)
            (mended.count(finding) ? result.mended : result.issues).push_back(finding);
        result.tolerated = tolerated_;
        return result;
    }

private:
    void record(OfficeIssue finding) { found_.push_back(std::move(finding)); }
    void mend(const OfficeIssue& finding) {
        found_.push_back(finding);
        repaired_.push_back(finding);
    }
    // Ends a pass early with the findings so far and no package.
    OfficeRepairResult stop() {
        OfficeRepairResult result;
        result.issues = found_;
        result.mended = repaired_;
        result.tolerated = tolerated_;
        return result;
    }

    void repairXmlParts() {
        for (auto& [name, data] : parts_.entries()) {
            // Relationship parts are repaired even when they do not look like XML: the package
            // parses every one of them when it opens, so a damaged one would sink the whole repair.
            if (!XmlRepair::looksLikeXml(data) && !endsWith(name, ".rels")) continue;
            std::u16string text = XmlRepair::decode(data);
            if (std::find(data.begin(), data.end(), uint8_t(0)) != data.end())
                mend(issue(OfficeIssueCode::illegalXmlCharacters, OfficeIssueSeverity::warning,
                           "Removed NUL bytes from " + name, name));
            // Holds a value only when the text had to be changed; otherwise the decoded text is
            // kept and nothing is reported.
            if (std::optional<std::u16string> repaired = XmlRepair::sanitizeIfNeeded(text)) {
                mend(issue(OfficeIssueCode::brokenXml, OfficeIssueSeverity::error,
                           "Recovered well-formed XML in " + name, name));
                text = std::move(*repaired);
            }
            // Stored even when nothing was mended, so each part handled here is UTF-8 afterwards.
            // The byte search for shared-string cells relies on that.
            data = utf8Bytes(text);
        }
    }

    // The first main part found decides: an archive with both word/document.xml and
    // xl/workbook.xml counts as word. Names are compared exactly as stored.
    OpcPackageKind inferKind() const {
        if (parts_.contains("word/document.xml")) return OpcPackageKind::word;
        if (parts_.contains("xl/workbook.xml")) return OpcPackageKind::sheet;
        if (parts_.contains("ppt/presentation.xml")) return OpcPackageKind::slide;
        return OpcPackageKind::unknown;
    }

    // An unknown kind gets the word path.
    static std::string mainTarget(OpcPackageKind kind) {
        switch (kind) {
        case OpcPackageKind::sheet: return "xl/workbook.xml";
        case OpcPackageKind::slide: return "ppt/presentation.xml";
        default: return "word/document.xml";
        }
    }

    // Sanitizes before parsing, and may still throw; both callers catch that and go on with an
    // empty collection.
    static RelationshipCollection parseRelationships(const ByteBuffer& bytes, std::string_view source) {
        return RelationshipCollection::parse(XmlRepair::sanitize(XmlRepair::decode(bytes)), source);
    }

    static std::u16string relationshipsXml(const std::vector<PackageRelationship>& relationships) {
        XmlWriter writer;
        writer.writeStartDocument();
        writer.writeStartElement(u"Relationships", kPackageRelationshipsNamespace);
        for (const auto& r : relationships) {
            writer.writeStartElement(u"Relationship");
            writer.writeAttribute(u"Id", utf8ToUtf16(r.id));
            writer.writeAttribute(u"Type", utf8ToUtf16(r.type));
            writer.writeAttribute(u"Target", utf8ToUtf16(r.target));
            // Internal is the default mode of the package format, so only external targets are
            // marked.
            if (r.targetMode == RelationshipTargetMode::external) writer.writeAttribute(u"TargetMode", u"External");
            writer.writeEndElement();
        }
        return writer.toXml();
    }

    void ensurePackageSkeleton(OpcPackageKind kind) {
        if (!parts_.contains("[Content_Types].xml")) {
            mend(issue(OfficeIssueCode::missingContentTypes, OfficeIssueSeverity::error,
                       "Rebuilt [Content_Types].xml from known parts"));
            // With no part to read, this starts from the standard defaults. run() writes the part
            // again once the remaining parts have been added.
            parts_.set("[Content_Types].xml", contentTypesXml());
        }
        // Id rId1 holds when the relationships part is missing altogether; otherwise the loop
        // below picks the Id.
        PackageRelationship main{"rId1", std::string(RelationshipTypes::officeDocument), mainTarget(kind),
                                 RelationshipTargetMode::internal};
        if (const ByteBuffer* rels = parts_.get("_rels/.rels")) {
            RelationshipCollection existing;
            bool parsed = false;
            try {
                existing = parseRelationships(*rels, "/");
                parsed = true;
            } catch (const std::exception&) {
                // Rebuilt below like missing ones.
                tolerated_.recordCurrent(ToleratedFailureCode::relationshipsUnreadable, "_rels/.rels");
            }
            // A readable part that already names an office document is left as it is.
            if (parsed && existing.firstByType(RelationshipTypes::officeDocument)) return;
            mend(issue(OfficeIssueCode::missingOfficeDocument, OfficeIssueSeverity::error,
                       "Added missing officeDocument relationship"));
            // The other relationships (core properties, thumbnails, custom parts) stay; the new
            // one takes the first Id not in use.
            for (int n = 1;; ++n) {
                main.id = "rId" + std::to_string(n);
                if (!existing.byId(main.id)) break;
            }
            existing.relationships.push_back(main);
            parts_.set("_rels/.rels", utf8Bytes(relationshipsXml(existing.relationships)));
        } else {
            mend(issue(OfficeIssueCode::missingPackageRels, OfficeIssueSeverity::error,
                       "Rebuilt package relationships (_rels/.rels)"));
            parts_.set("_rels/.rels", utf8Bytes(relationshipsXml({main})));
        }
    }

    // Adds an empty worksheet for each sheet whose part is absent, then an empty shared-string
    // table if cells refer to one. Does nothing without a workbook part.
    void ensureWorkbookSheets() {
        const ByteBuffer* workbook = parts_.get("xl/workbook.xml");
        if (!workbook) return;
        // Stays empty if the relationships part is absent or does not parse.
        RelationshipCollection rels("/xl/workbook.xml");
        if (const ByteBuffer* bytes = parts_.get("xl/_rels/workbook.xml.rels")) {
            try {
                rels = parseRelationships(*bytes, "/xl/workbook.xml");
            } catch (const std::exception&) {
                // Sheets then resolve to the first worksheet's usual name.
                tolerated_.recordCurrent(ToleratedFailureCode::relationshipsUnreadable, "xl/_rels/workbook.xml.rels");
            }
        }
        std::vector<std::string> missing;
        try {
            XmlPullReader reader(XmlRepair::sanitize(XmlRepair::decode(*workbook)));
            while (reader.next()) {
                if (reader.eventType() != XmlEventType::startElement || reader.localName() != "sheet") continue;
                // The relationship Id normally sits in the relationships namespace; a plain id
                // attribute is accepted as a fallback. A sheet with neither is passed over.
                auto id = reader.getAttribute("id", kOfficeRelationshipsNamespace);
                if (!id) id = reader.getAttribute("id");
                if (!id) continue;
                const PackageRelationship* r = rels.byId(utf16ToUtf8(*id));
                std::string target = r ? r->target : "worksheets/sheet1.xml";
                // Targets are relative to the workbook: worksheets/sheet2.xml means
                // /xl/worksheets/sheet2.xml. The result is turned into an archive name because the
                // map is keyed by those.
                std::string name = OpcUris::toZipName(OpcUris::resolve("/xl/workbook.xml", target));
                // Several sheets may lead to one name, for instance when their relationships are
                // lost, so each name is collected once.
                if (parts_.contains(name) || std::find(missing.begin(), missing.end(), name) != missing.end()) continue;
                missing.push_back(name);
            }
        } catch (const std::exception&) {
            // The findings made so far stay.
            tolerated_.recordCurrent(ToleratedFailureCode::partUnreadable, "xl/workbook.xml");
        }
        // Parts are added only after the workbook has been read, since adding to the map may move
        // the bytes the workbook pointer refers to.
        for (const std::string& name : missing) {
            mend(issue(OfficeIssueCode::missingWorksheet, OfficeIssueSeverity::error,
                       "Created missing worksheet " + name, name));
            std::u16string xml(kDeclaration);
            xml += u"<worksheet xmlns=\"" + utf8ToUtf16(kSpreadsheetNamespace) + u"\"><sheetData/></worksheet>";
            parts_.set(name, utf8Bytes(xml));
        }
        if (parts_.contains("xl/sharedStrings.xml")) return;
        for (const auto& [name, data] : parts_.entries()) {
            // In a worksheet, t="s" marks a cell whose value is an index into the shared strings.
            // This is a plain text search, and one hit is enough.
            if (!XmlRepair::looksLikeXml(data) || asText(data).find("t=\"s\"") == std::string_view::npos) continue;
            mend(issue(OfficeIssueCode::missingSharedStrings, OfficeIssueSeverity::warning,
                       "Created empty sharedStrings.xml referenced by cells", std::string("xl/sharedStrings.xml")));
            std::u16string xml(kDeclaration);
            xml += u"<sst xmlns=\"" + utf8ToUtf16(kSpreadsheetNamespace) + u"\" count=\"0\" uniqueCount=\"0\"/>";
            parts_.set("xl/sharedStrings.xml", utf8Bytes(xml));
            // Must leave the loop here: adding an entry may reallocate the vector being iterated.
            return;
        }
    }

    // Keeps the defaults of the existing part, or takes the standard ones when it is missing or
    // unreadable, and then sets an override for each other member of the map.
    ByteBuffer contentTypesXml() {
        ContentTypes types = ContentTypes::standard();
        if (const ByteBuffer* existing = parts_.get("[Content_Types].xml")) {
            try {
                types = ContentTypes::parse(XmlRepair::decode(*existing));
            } catch (const std::exception&) {
                types = ContentTypes::standard();
                tolerated_.recordCurrent(ToleratedFailureCode::contentTypesUnreadable, "[Content_Types].xml");
            }
        }
        for (const auto& entry : parts_.entries()) {
            // The content-types document describes the parts and is not listed as one itself.
            if (entry.first == "[Content_Types].xml") continue;
            std::string normal = OpcUris::normalize(entry.first);
            // Replaces an override already declared for the part. Overrides for names not in the
            // map are kept.
            types.overrides[normal] = OfficeRepair::typeFor(normal);
        }
        return utf8Bytes(types.toXml());
    }

    PartsMap parts_;
    ToleratedFailures tolerated_;
    // Every finding of the pass, in the order recorded, apart from the withdrawn one.
    std::vector<OfficeIssue> found_;
    // Equal copies of the findings in found_ that were mended.
    std::vector<OfficeIssue> repaired_;
};

// Two messages "a" and "b" give "a; b"; an empty list gives an empty text.
std::string joinMessages(const std::vector<OfficeIssue>& issues) {
    std::string text;
    for (size_t i = 0; i < issues.size(); ++i) {
        if (i) text += "; ";
        text += issues[i].message;
    }
    return text;
}

} // namespace

// The base class is initialized first, so the messages are joined before the list is moved into
// the member.
OfficeRepairException::OfficeRepairException(std::vector<OfficeIssue> issues)
    : EngineException(joinMessages(issues)), issues_(std::move(issues)) {}

std::unique_ptr<OpcPackage> OfficeRepair::open(std::shared_ptr<ByteBuffer> bytes,
                                               std::optional<std::u16string_view> password) {
    try {
        // Passes a copy of the shared pointer, because the repair pass below needs the same bytes
        // again.
        return OpcPackage::openBytes(bytes, password);
    } catch (const OfficePasswordException&) {
        // A password problem is not damage, so it reaches the caller unchanged.
        throw;
    } catch (const std::exception&) {
        // Anything else is worth a repair pass.
    }
    OfficeRepairResult result = run(std::move(bytes), password);
    // The move is needed because a member of a local object is not moved implicitly on return.
    if (result.package) return std::move(result.package);
    throw OfficeRepairException(std::move(result.issues));
}

OfficeRepairResult OfficeRepair::run(std::shared_ptr<ByteBuffer> bytes, std::optional<std::u16string_view> password) {
    return RepairPass().run(std::move(bytes), password);
}

// Expects a normalized part name with its leading slash. The tests run from specific to general,
// and the first match wins.
std::string OfficeRepair::typeFor(std::string_view name) {
    const std::string_view prefix = "application/vnd.openxmlformats-officedocument.";
    auto office = [&](std::string_view rest) { return std::string(prefix) + std::string(rest); };
    // Comes first because /xl/worksheets/_rels/sheet1.xml.rels would otherwise match the worksheet
    // test below.
    if (endsWith(name, ".rels")) return "application/vnd.openxmlformats-package.relationships+xml";
    if (name == "/word/document.xml") return office("wordprocessingml.document.main+xml");
    if (name == "/word/styles.xml") return office("wordprocessingml.styles+xml");
    if (name == "/xl/workbook.xml") return office("spreadsheetml.sheet.main+xml");
    if (name.find("/xl/worksheets/") != std::string_view::npos) return office("spreadsheetml.worksheet+xml");
    if (name == "/xl/sharedStrings.xml") return office("spreadsheetml.sharedStrings+xml");
    if (name == "/xl/styles.xml") return office("spreadsheetml.styles+xml");
    if (name == "/ppt/presentation.xml") return office("presentationml.presentation.main+xml");
    // Matches by name prefix, so /ppt/slides/slide3.xml is a slide whatever its number.
    if (name.find("/ppt/slides/slide") != std::string_view::npos) return office("presentationml.slide+xml");
    if (name.find("/ppt/slideLayouts/") != std::string_view::npos) return office("presentationml.slideLayout+xml");
    if (name.find("/ppt/slideMasters/") != std::string_view::npos) return office("presentationml.slideMaster+xml");
    if (endsWith(name, ".png")) return "image/png";
    // Must follow the tests for known XML parts, which it would otherwise swallow.
    if (endsWith(name, ".xml")) return "application/xml";
    return "application/octet-stream";
}

} // namespace kivo
