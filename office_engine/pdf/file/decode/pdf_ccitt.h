#pragma once

#include "office_engine/io/byte_view.h"
#include "office_engine/pdf/file/cos/pdf_cos.h"

#include <cstdint>
#include <span>

namespace kivo::pdf {

// CCITT fax data (ITU-T T.4 one-dimensional rows, T.6 two-dimensional rows) to one byte per
// pixel, row after row: 255 white and 0 black, inverted with /BlackIs1. Damaged data never raises;
// Columns outside 1..8192, no decodable row, or output past `limit` raise
// PdfFilterUnsupported("CCITTFaxDecode").
class PdfCcitt {
public:
    static ByteBuffer decode(std::span<const uint8_t> bytes, const PdfCosDict& params,
                             uint64_t limit = uint64_t(256) << 20);
};

} // namespace kivo::pdf
