#pragma once

#include "office_engine/base/engine_exception.h"
#include "office_engine/io/byte_view.h"

#include <cstdint>
#include <span>

namespace kivo {

// A malformed or oversized DEFLATE stream.
KIVO_DECLARE_EXCEPTION(ZipDeflateException, EngineException)

// Raw DEFLATE streams (RFC 1951: no zlib or gzip wrapper, no checksum) held in memory.
class RawDeflate {
public:
    // Decodes a whole stream; bytes after the final block are ignored. The output may not exceed
    // `limit` bytes (the size a directory declares, or a budget when none is known): a longer
    // stream raises "DEFLATE output exceeds limit" once the limit is passed, so a small bomb never
    // allocates more than the limit. Malformed streams raise ZipDeflateException with the message
    // of the fault; a repeat code past the end of a dynamic block's code-length list raises a
    // RangeError instead, so that tolerant callers can tell it apart.
    static ByteBuffer inflate(std::span<const uint8_t> bytes, uint64_t limit);

    // For salvaging damaged members: the output decoded before the first fault (or up to the
    // limit), never raising. `complete` is false when the stream did not decode whole.
    struct Prefix {
        ByteBuffer bytes;
        bool complete = false;
    };
    static Prefix inflatePrefix(std::span<const uint8_t> bytes, uint64_t limit);

    // One final block with the fixed codes (a stored block for the empty input), greedy matches of
    // at least 3 bytes within 4,096 bytes, the nearest among equally long ones. The output is a
    // fixed function of the input, which archive rebuilds rely on.
    static ByteBuffer deflate(std::span<const uint8_t> bytes);
};

} // namespace kivo
