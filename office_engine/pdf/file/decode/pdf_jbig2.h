#pragma once

#include "office_engine/io/byte_view.h"
#include "office_engine/pdf/file/cos/pdf_cos.h"

#include <span>

namespace kivo::pdf {

// Embedded JBIG2 streams, as far as generic regions coded with MMR go: the page one byte per pixel
// (255 white, 0 black). Everything else JBIG2 can hold is passed over or, when nothing supported
// remains, raises PdfFilterUnsupported("JBIG2Decode").
class PdfJbig2 {
public:
    static constexpr size_t kMaxInputBytes = 16'777'216;
    static constexpr int64_t kMaxSide = 8192;
    static constexpr int64_t kMaxPixels = 16'777'216;

    static ByteBuffer decode(std::span<const uint8_t> bytes, const PdfCosDict& params);
};

} // namespace kivo::pdf
