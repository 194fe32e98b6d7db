#pragma once

#include "office_engine/io/byte_view.h"

#include <cstdint>
#include <span>

namespace kivo::detail {

// The inflater written plainly, bit by bit, as the format's behaviour on every input is defined:
// tables are taken as they come (incomplete and over-subscribed codes included), and every fault
// raises its own message. RawDeflate::inflate decodes well-formed streams much faster and hands a
// stream to this one as soon as anything unusual shows, so both always give the same result;
// tests compare them directly.
ByteBuffer inflateReference(std::span<const uint8_t> bytes, uint64_t limit);

// The same, but a fault ends the output instead of raising: `complete` tells whether the stream
// decoded to its final block within the limit.
ByteBuffer inflateReferencePrefix(std::span<const uint8_t> bytes, uint64_t limit, bool& complete);

} // namespace kivo::detail
