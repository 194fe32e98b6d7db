#pragma once

#include "office_engine/io/byte_view.h"
#include "office_engine/io/zip_reader.h"

#include <optional>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kivo {

// Finds where a ZIP archive starts inside a file and, when its central directory is lost, walks
// the local file headers to salvage the members. Bad data is never raised: a false header costs
// one byte of progress, a truncated member ends the scan.
class ZipRecovery {
public:
    // What the salvage of one archive may inflate in total.
    static constexpr int64_t kInflateBudget = int64_t(1) << 30;

    struct Member {
        ByteBuffer data; // uncompressed
        std::string name;
        // False when the data did not inflate whole: `data` then holds what came before the fault.
        bool complete = true;
    };

    // The offset of the first local-header signature "PK" 3 4, or −1.
    static int64_t firstLocalHeader(std::span<const uint8_t> bytes);
    // The bytes from the first local header on; the input itself when it starts there or has none.
    static ByteView stripLeadingJunk(const ByteView& bytes);
    // Every member whose local header can be read, in file order; folders are passed over.
    static std::vector<Member> scanLocalMembers(std::span<const uint8_t> bytes, int64_t inflateBudget = kInflateBudget);
    // Any failure of the strict directory reading gives none: a range error from a directory
    // offset beyond the data is as much a lost directory as a missing signature.
    static std::optional<ZipReader> tryOpen(const ByteView& bytes, int64_t inflateBudget = kInflateBudget);
    // A new archive of every member the scan salvages, in scan order; none when it finds none.
    static std::optional<ByteBuffer> rebuildFromLocalHeaders(std::span<const uint8_t> bytes,
                                                             int64_t inflateBudget = kInflateBudget);
    // A member read without size or CRC checks, its data running to the end of the archive when
    // the declared length does not fit; deflated data gives what inflated before a fault, within
    // the reader's remaining budget. Raises for a missing entry or a bad local header.
    static Member readSalvaged(const ZipReader& zip, std::string_view name);

    // The first position from `from` on of a local, central, end or ZIP64 end signature, or −1.
    static int64_t nextSignature(std::span<const uint8_t> bytes, int64_t from);
};

} // namespace kivo
