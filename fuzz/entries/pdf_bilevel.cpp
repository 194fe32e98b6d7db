// CCITT fax and JBIG2 data from anywhere: each decoder, under each parameter set a PDF can give it,
// must end in pixels or PdfFilterUnsupported, never a crash, a hang or an outsized allocation.
#include "fuzz/entries/fuzz_entries.h"
#include "office_engine/pdf/file/decode/pdf_ccitt.h"
#include "office_engine/pdf/file/decode/pdf_filters.h"
#include "office_engine/pdf/file/decode/pdf_jbig2.h"

#include <cstddef>
#include <cstdint>
#include <memory>

void kivo::fuzz::pdfBilevel(const uint8_t* data, size_t size) {
    using namespace kivo::pdf;
    if (size < 2) return;
    // The first two bytes choose the parameters; the rest is the coded data.
    const std::span<const uint8_t> coded(data + 2, size - 2);
    PdfCosDict params;
    params.set("K", std::make_shared<const PdfCosInt>(int64_t(data[0] % 3) - 1));
    params.set("Columns", std::make_shared<const PdfCosInt>(1 + int64_t(data[1]) * 33));
    params.set("Rows", std::make_shared<const PdfCosInt>(data[0] & 0x80 ? 0 : int64_t(data[1]) * 7));
    params.set("EncodedByteAlign", PdfCosBool::of(data[0] & 0x40));
    params.set("BlackIs1", PdfCosBool::of(data[0] & 0x20));
    try {
        // A small output budget: a few coded bytes can ask for any number of white rows, and filling
        // 64 MB under the sanitizers held the entry to one run a second.
        (void)PdfCcitt::decode(coded, params, uint64_t(1) << 20);
    } catch (const PdfFilterUnsupported&) {
    }
    try {
        (void)PdfJbig2::decode(coded, PdfCosDict());
    } catch (const PdfFilterUnsupported&) {
    }
}
