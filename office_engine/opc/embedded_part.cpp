/*
 * Digs the ZIP archive out of an embedded object and tests that it opens as a package. The search
 * tries the raw bytes first, then the streams of a compound file, and accepts a local-header
 * signature at the start of a candidate or further in. Unpacking runs that search, opens what it
 * found for the errors this may raise, and on success returns a default-constructed result.
 */
#include "office_engine/opc/embedded_part.h"

#include "office_engine/base/ascii_text.h"
#include "office_engine/io/cfbf_file.h"
#include "office_engine/opc/zip_recovery.h"

namespace kivo {

namespace {

bool startsWithLocalHeader(std::span<const uint8_t> b) {
    return b.size() >= 4 && b[0] == 0x50 && b[1] == 0x4B && b[2] == 3 && b[3] == 4;
}

// The bytes from the first local-header signature to the end.
std::optional<ByteBuffer> findZip(std::span<const uint8_t> bytes) {
    int64_t at = ZipRecovery::firstLocalHeader(bytes);
    if (at < 0) return std::nullopt;
    return ByteBuffer(bytes.begin() + at, bytes.end());
}

std::optional<ByteBuffer> packageIn(ByteBuffer stream) {
    if (startsWithLocalHeader(stream)) return stream;
    return findZip(stream);
}

bool isPresentationStream(std::u16string_view name) {
    std::u16string upper = asciiUpper(name);
    return upper.find(u"OLEPRES") != std::u16string::npos || upper.find(u"THUMBNAIL") != std::u16string::npos;
}

} // namespace

std::optional<ByteBuffer> EmbeddedPart::extractPackageBytes(std::span<const uint8_t> bytes) {
    if (startsWithLocalHeader(bytes)) return ByteBuffer(bytes.begin(), bytes.end());
    // Bytes that are not a compound file may still carry an archive behind a prefix.
    if (!CfbfFile::isCfbf(bytes)) return findZip(bytes);
    CfbfFile file = CfbfFile::fromBytes(ByteBuffer(bytes.begin(), bytes.end()));
    static constexpr std::u16string_view kPackageStreams[] = {u"Package",     u"CONTENTS",        u"Contents",
                                                              u"EmbeddedOdf", u"\x01Ole10Native", u"Ole10Native"};
    // The first stream that yields an archive ends the search, so these names win over the
    // directory scan below.
    for (std::u16string_view name : kPackageStreams) {
        if (std::optional<ByteBuffer> stream = file.readStream(name))
            if (auto found = packageIn(std::move(*stream))) return found;
    }
    for (const CfbfDirectoryEntry& entry : file.directory()) {
        if (entry.type != CfbfObjectType::stream) continue;
        if (auto found = packageIn(file.readEntry(entry))) return found;
    }
    return std::nullopt;
}

IsolatedEmbeddedPackage EmbeddedPart::unpack(std::span<const uint8_t> bytes) {
    std::optional<ByteBuffer> found = extractPackageBytes(bytes);
    if (!found) throw CfbfException("No nested OOXML package found in OLE embedding");
    // The opened package is dropped at once; the call is made for the exceptions it raises.
    OpcPackage::openBytes(std::make_shared<ByteBuffer>(std::move(*found)));
    if (CfbfFile::isCfbf(bytes)) {
        // The container's own streams are read as well: a container damaged there is reported
        // even when its package is sound.
        CfbfFile file = CfbfFile::fromBytes(ByteBuffer(bytes.begin(), bytes.end()));
        // The literal is split because C is a hexadecimal digit and would otherwise be read as
        // part of the \x01 escape.
        if (!file.readStream(u"\x01"
                             u"CompObj"))
            file.readStream(u"CompObj");
        for (const CfbfDirectoryEntry& entry : file.directory())
            if (entry.type == CfbfObjectType::stream && isPresentationStream(entry.name)) {
                // Read for its errors alone, and only for the first matching stream.
                file.readEntry(entry);
                break;
            }
    }
    return IsolatedEmbeddedPackage{};
}

} // namespace kivo
