#pragma once

#include "office_engine/io/byte_view.h"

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
    // The first position from `from` on of a local, central, end or ZIP64 end signature, or −1.
    static int64_t nextSignature(std::span<const uint8_t> bytes, int64_t from);
};

} // namespace kivo
