#pragma once

#include "office_engine/base/engine_exception.h"
#include "office_engine/io/byte_view.h"
#include "office_engine/io/memory_byte_source.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// A malformed ZIP archive; printed "ZipException: <message>".
KIVO_DECLARE_EXCEPTION(ZipException, EngineException)

// One central-directory record.
struct ZipEntry {
    // UTF-8: decoded strictly when general-purpose flag bit 11 is set, else read as Latin-1 (one
    // character per byte) and re-encoded, so that every name compares as the text it stands for.
    std::string name;
    uint16_t method = 0;
    uint32_t crc32 = 0;            // 0: not recorded, no comparison
    int64_t compressedSize = 0;    // from the ZIP64 field when the 32-bit field is 0xFFFFFFFF
    int64_t uncompressedSize = 0;  // likewise; 0 disables the size comparison
    int64_t localHeaderOffset = 0; // likewise

    bool isDirectory() const noexcept { return !name.empty() && name.back() == '/'; }
};

// The members of a ZIP archive held in memory, listed from its central directory. Works on views
// of the source: the archive is never copied, only extracted members are new arrays. Stored (0)
// and deflated (8) members only; no encryption, no multi-disk archives.
//
// Extraction is bounded: `read` inflates at most a member's declared size, and everything one
// reader inflates, over all its reads, counts against its decompression budget, so that an
// archive of a few kilobytes cannot make it allocate gigabytes. One reader is used by one thread
// at a time.
class ZipReader {
public:
    // What one reader may inflate in total, over all reads, unless its opener says otherwise.
    static constexpr int64_t kDefaultInflateBudget = int64_t(1) << 30;

    // Reads the central directory. Archive-format faults raise ZipException, records outside the
    // data the byte source's RangeError, a name flagged UTF-8 that is not UTF-8 FormatException.
    static ZipReader open(MemoryByteSource source, int64_t inflateBudget = kDefaultInflateBudget);
    // `open`, giving none for a ZipException; every other failure passes through.
    static std::optional<ZipReader> tryOpen(MemoryByteSource source, int64_t inflateBudget = kDefaultInflateBudget);

    const MemoryByteSource& source() const noexcept { return source_; }
    // In central-directory order; a later record of the same name replaced the earlier one in place.
    std::span<const ZipEntry> entries() const noexcept { return entries_; }
    // The entry with exactly this name (case-sensitive, no normalisation), or null.
    const ZipEntry* operator[](std::string_view name) const;
    bool contains(std::string_view name) const { return (*this)[name] != nullptr; }

    // The member's bytes, checked against the declared size and CRC-32. A deflated member is
    // inflated up to its declared size (the remaining budget when none is declared); a stream that
    // goes on past that raises ZipDeflateException "DEFLATE output exceeds limit".
    ByteBuffer read(std::string_view name) const;
    // The member's bytes, best effort, for package repair: the data runs to the end of the archive
    // when its declared length does not fit or is below 1 (a member declared empty in both sizes
    // stays empty), and deflated data that does not inflate (or inflates past the budget) is given
    // raw. Neither size nor CRC-32 is compared.
    ByteBuffer readRelaxed(std::string_view name) const;

    // What this reader may still inflate.
    int64_t remainingInflateBudget() const noexcept { return inflateBudget_; }

private:
    ZipReader(MemoryByteSource source, int64_t inflateBudget)
        : source_(std::move(source)), inflateBudget_(inflateBudget) {}

    struct Eocd {
        int64_t entryCount = 0;
        int64_t centralDirectoryOffset = 0;
    };

    Eocd findEocd() const;
    Eocd readZip64Eocd(int64_t eocdOffset, const Eocd& classic, bool countOnly) const;
    // Reads one record at `offset` of the archive's bytes and gives its total length.
    int64_t readCentralEntry(const uint8_t* archive, int64_t offset);
    void addEntry(ZipEntry entry);
    // The slot that holds `name`, or the empty slot where it would go.
    size_t slotOf(std::string_view name) const;
    void growIndex(size_t slots);

    const ZipEntry& requireEntry(std::string_view name) const;
    // The offset where the member's data begins, after checking its local header.
    int64_t localDataStart(const ZipEntry& entry) const;
    // Inflates within `limit` and the remaining budget, and charges the budget for the output.
    ByteBuffer inflateCharged(ByteView data, int64_t limit) const;

    MemoryByteSource source_;
    std::vector<ZipEntry> entries_;
    // Name look-up by open addressing over positions in `entries_` (0: empty, else position + 1),
    // at most half full; a hash map with a node per name would cost as much as the rest of opening.
    std::vector<uint32_t> slots_;
    mutable int64_t inflateBudget_;
};

} // namespace kivo
