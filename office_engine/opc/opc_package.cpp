/*
 * Turns archive bytes, decrypted first when they come as a compound file, into parts that are
 * found by normal name. `open` settles the content types before it lists the members, because each
 * part's type is looked up as the part is stored. Relationship parts are parsed at once, while
 * other parts keep only their member name until `getPart` has `materialize` read them.
 * `partIndex_` holds positions in `parts_`, so additions go through `storePart`, which keeps the
 * two in step, and nothing is removed.
 */
#include "office_engine/opc/opc_package.h"

#include "office_engine/crypto/office_crypto.h"
#include "office_engine/io/cfbf_file.h"
#include "office_engine/opc/opc_uris.h"
#include "office_engine/base/utf8_text.h"

namespace kivo {

namespace {

// The view borrows the buffer: over a temporary from `zip.read` it lasts only to the end of the
// full expression, so parsing has to finish there.
std::string_view asText(const ByteBuffer& bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The entry of exactly that name; failing that, the first whose normal name is the same, so that
// an archive written with backslashes or leading slashes keeps its content types and relationships.
const ZipEntry* findEntry(const ZipReader& zip, std::string_view exact) {
    if (const ZipEntry* entry = zip[exact]) return entry;
    std::string normal = OpcUris::normalize(exact);
    for (const ZipEntry& entry : zip.entries())
        if (!entry.isDirectory() && OpcUris::normalize(entry.name) == normal) return &entry;
    return nullptr;
}

// Expects a normalised name and compares case exactly. "/word/_rels/document.xml.rels" qualifies;
// "/word/_rels/notes.xml" does not and is stored as an ordinary part.
bool isRelationshipPart(std::string_view normal) {
    constexpr std::string_view suffix = ".rels";
    return normal == "/_rels/.rels" ||
           (normal.find("/_rels/") != std::string_view::npos && normal.size() >= suffix.size() &&
            normal.substr(normal.size() - suffix.size()) == suffix);
}

} // namespace

// The array follows the declaration order of the enum, so a new kind needs its name at the same
// position.
std::string toString(OpcPackageKind kind) {
    static constexpr const char* names[] = {"word", "sheet", "slide", "unknown"};
    return std::string("OpcPackageKind.") + names[static_cast<int>(kind)];
}

ByteBuffer PackagePart::readBytes() const {
    return bytes_ ? *bytes_ : ByteBuffer();
}

// A part that is not loaded yet, such as one taken from `parts()`, gives an empty string rather
// than an error.
std::u16string PackagePart::readText() const {
    if (!bytes_) return {};
    std::string_view text = asText(*bytes_);
    size_t bad = findInvalidUtf8(text);
    if (bad != std::string_view::npos) throw FormatException("Invalid UTF-8 at byte " + std::to_string(bad));
    return utf8ToUtf16(text);
}

// The bytes go into a new buffer, so views of the old one stay intact. Both fields are set before
// `markDirty`, which may copy the part and must copy the new state.
void PackagePart::writeBytes(ByteBuffer bytes) {
    bytes_ = std::make_shared<const ByteBuffer>(std::move(bytes));
    loaded_ = true;
    package_->markDirty(*this);
}

std::unique_ptr<OpcPackage> OpcPackage::openBytes(std::shared_ptr<ByteBuffer> bytes,
                                                  std::optional<std::u16string_view> password) {
    return open(MemoryByteSource(std::move(bytes)), password);
}

std::unique_ptr<OpcPackage> OpcPackage::open(MemoryByteSource source, std::optional<std::u16string_view> password) {
    const auto& bytes = source.bytes();
    // The signature test reads eight bytes, so shorter input skips it and goes straight to the ZIP
    // reader.
    if (bytes->size() >= 8 && CfbfFile::isCfbf(std::span(bytes->data(), 8))) {
        // A compound file may hold an encrypted package; unlocking gives the bytes back unchanged
        // when it does not, and the archive step then fails.
        source = MemoryByteSource(OfficeCrypto::unlock(bytes, password));
    }
    // The package gets its final address before any part is made, because each part stores a
    // pointer to it.
    std::unique_ptr<OpcPackage> package(new OpcPackage(ZipReader::open(std::move(source))));
    const ZipReader& zip = package->zip_;

    if (const ZipEntry* entry = findEntry(zip, "[Content_Types].xml"))
        package->contentTypes_ = ContentTypes::parseUtf8(asText(zip.read(entry->name)));
    else
        package->contentTypes_ = ContentTypes::standard();

    if (const ZipEntry* entry = findEntry(zip, "_rels/.rels"))
        package->rootRelationships_ = RelationshipCollection::parseUtf8(asText(zip.read(entry->name)), "/");
    else
        package->rootRelationships_ = RelationshipCollection("/");

    for (const ZipEntry& entry : zip.entries()) {
        if (entry.isDirectory()) continue;
        std::string normal = OpcUris::normalize(entry.name);
        // The content types and the relationship parts are consumed here and do not appear in
        // `parts()`.
        if (normal == "/[Content_Types].xml") continue;
        if (isRelationshipPart(normal)) {
            std::optional<std::string> source = OpcUris::sourcePartForRelationships(normal);
            // The package relationships were read above and live in `rootRelationships_`.
            if (!source || *source == "/") continue;
            package->relationships_.insert_or_assign(
                *source, RelationshipCollection::parseUtf8(asText(zip.read(entry.name)), *source));
            continue;
        }
        // Looked up before the next statement moves `normal` away.
        std::string type = package->contentTypes_.contentTypeFor(normal);
        package->storePart(std::make_shared<PackagePart>(*package, std::move(normal), std::move(type), entry.name));
    }
    return package;
}

// When two names normalise alike, as "word/a.xml" and "word\a.xml" do, the later part takes the
// earlier one's position, and the order of the others is unchanged.
void OpcPackage::storePart(std::shared_ptr<PackagePart> part) {
    auto [it, inserted] = partIndex_.try_emplace(part->name(), parts_.size());
    if (inserted)
        parts_.push_back(std::move(part));
    else
        parts_[it->second] = std::move(part);
}

// If reading the member throws, the part stays listed and unloaded, so a later call tries the
// archive again.
PackagePart* OpcPackage::getPart(std::string_view name) {
    auto it = partIndex_.find(OpcUris::normalize(name));
    if (it == partIndex_.end()) return nullptr;
    PackagePart& part = *parts_[it->second];
    materialize(part);
    return &part;
}

void OpcPackage::materialize(PackagePart& part) {
    // Bytes set through `writeBytes` count as loaded too, which keeps the archive's content from
    // overwriting them.
    if (part.loaded_) return;
    // Read by the member's own name: a part listed under its normal name may be stored as
    // "word\document.xml" or "/word/document.xml".
    part.writeBytes(zip_.read(part.zipName_));
}

// Later insertions do not invalidate the returned reference, since an unordered_map keeps its
// elements in place when it rehashes.
RelationshipCollection& OpcPackage::relationshipsFor(std::string_view name) {
    std::string normal = OpcUris::normalize(name);
    auto it = relationships_.find(normal);
    if (it == relationships_.end()) it = relationships_.emplace(normal, RelationshipCollection(normal)).first;
    return it->second;
}

OpcPackageKind OpcPackage::kind() const {
    const PackageRelationship* main = rootRelationships_.firstByType(RelationshipTypes::officeDocument);
    if (!main) return OpcPackageKind::unknown;
    // Resolving against "/" adds the leading slash the folder tests rely on: "xl/workbook.xml"
    // becomes "/xl/workbook.xml" and contains "/xl/".
    std::string target = asciiLower(rootRelationships_.resolve(*main));
    if (target.find("/word/") != std::string::npos) return OpcPackageKind::word;
    if (target.find("/xl/") != std::string::npos) return OpcPackageKind::sheet;
    if (target.find("/ppt/") != std::string::npos) return OpcPackageKind::slide;
    // Decides for a main part outside those three folders, such as "/document.xml".
    std::string type = contentTypes_.contentTypeFor(target);
    if (type.find("wordprocessingml") != std::string::npos) return OpcPackageKind::word;
    if (type.find("spreadsheetml") != std::string::npos) return OpcPackageKind::sheet;
    if (type.find("presentationml") != std::string::npos) return OpcPackageKind::slide;
    return OpcPackageKind::unknown;
}

// The test is on identity, not name alone. A part already in its slot needs nothing more, which is
// also how the `writeBytes` call in `materialize` ends.
void OpcPackage::markDirty(PackagePart& part) {
    auto it = partIndex_.find(part.name());
    if (it != partIndex_.end() && parts_[it->second].get() == &part) return;
    // A part not (or no longer) held by the package: keep a handle that shares nothing with the
    // caller's object but its contents.
    auto copy = std::make_shared<PackagePart>(part);
    storePart(std::move(copy));
}

} // namespace kivo
