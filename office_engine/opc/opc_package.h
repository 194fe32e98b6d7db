#pragma once

#include "office_engine/io/byte_view.h"
#include "office_engine/io/memory_byte_source.h"
#include "office_engine/io/zip_reader.h"
#include "office_engine/opc/content_types.h"
#include "office_engine/opc/relationship_collection.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kivo {

// Declaration order is the index order.
enum class OpcPackageKind { word, sheet, slide, unknown };

// "OpcPackageKind.word" and so on.
std::string toString(OpcPackageKind kind);

// The result of opening a package embedded in an OLE object: it only tells that one was found.
struct IsolatedEmbeddedPackage {};

class OpcPackage;

// One part of a package. Its bytes are read from the archive the first time the package hands it
// out through `getPart`.
class PackagePart {
public:
    PackagePart(OpcPackage& package, std::string name, std::string contentType, std::string zipName)
        : package_(&package),
          name_(std::move(name)),
          contentType_(std::move(contentType)),
          zipName_(std::move(zipName)) {}

    OpcPackage& package() const noexcept { return *package_; }
    // The normal part name ("/word/document.xml").
    const std::string& name() const noexcept { return name_; }
    const std::string& contentType() const noexcept { return contentType_; }
    // The archive member the part is read from, exactly as the archive names it.
    const std::string& zipName() const noexcept { return zipName_; }
    bool loaded() const noexcept { return loaded_; }

    // A copy of the bytes (empty until loaded).
    ByteBuffer readBytes() const;
    // The bytes without a copy; the view keeps them alive, also across a later `writeBytes`.
    ByteView bytes() const { return bytes_ ? ByteView(bytes_) : ByteView(); }
    // The bytes decoded as UTF-8, strictly: malformed text raises FormatException.
    std::u16string readText() const;
    // Replaces the bytes in memory (never in the file) and stores the part in its package.
    void writeBytes(ByteBuffer bytes);

private:
    friend class OpcPackage;

    OpcPackage* package_;
    std::string name_;
    std::string contentType_;
    std::string zipName_;
    std::shared_ptr<const ByteBuffer> bytes_;
    bool loaded_ = false;
};

// An Office Open XML package: a ZIP archive whose members are parts, typed by the content-types
// document and linked by relationship parts. Opening reads the directory, the content types and
// every relationship part; a part's bytes are read only when a reader asks for it. Nothing is
// ever written back.
//
// Parts point back to their package, so a package stays where it was created (it is handed out
// by pointer) and belongs to the one job that opened it.
class OpcPackage {
public:
    // Opens the bytes, decrypting an encrypted compound file first. Every error of the layers
    // below passes through unchanged (ZipException, ZipDeflateException, XmlParseException, range
    // and format errors, OfficePasswordException): package repair decides what to do with them.
    static std::unique_ptr<OpcPackage> open(MemoryByteSource source,
                                            std::optional<std::u16string_view> password = std::nullopt);
    // `open` over the array itself, without a copy.
    static std::unique_ptr<OpcPackage> openBytes(std::shared_ptr<ByteBuffer> bytes,
                                                 std::optional<std::u16string_view> password = std::nullopt);

    OpcPackage(const OpcPackage&) = delete;
    OpcPackage& operator=(const OpcPackage&) = delete;

    const ContentTypes& contentTypes() const noexcept { return contentTypes_; }
    const RelationshipCollection& rootRelationships() const noexcept { return rootRelationships_; }
    const ZipReader& zip() const noexcept { return zip_; }

    // Every part in archive order, loaded or not.
    const std::vector<std::shared_ptr<PackagePart>>& parts() const noexcept { return parts_; }
    // The part of that name after normalisation, its bytes loaded; null when there is none. The
    // errors of reading the member (CRC, size, DEFLATE) pass through.
    PackagePart* getPart(std::string_view name);
    // The relationships whose source is that part; an empty collection, kept, when it has none.
    // The package relationships are `rootRelationships`, not "/" here.
    RelationshipCollection& relationshipsFor(std::string_view name);

    OpcPackageKind kind() const;

    // Stores the part under its name: in place of a part of that name, else at the end.
    void markDirty(PackagePart& part);

private:
    explicit OpcPackage(ZipReader zip) : zip_(std::move(zip)) {}

    void materialize(PackagePart& part);
    void storePart(std::shared_ptr<PackagePart> part);

    ContentTypes contentTypes_;
    RelationshipCollection rootRelationships_;
    ZipReader zip_;
    std::vector<std::shared_ptr<PackagePart>> parts_;
    std::unordered_map<std::string, size_t> partIndex_;
    std::unordered_map<std::string, RelationshipCollection> relationships_;
};

} // namespace kivo
