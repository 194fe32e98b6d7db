// ToUnicode CMaps from anywhere: parsing never fails, every look-up gives a text of bounded
// length, and the inversion lists each first code unit once, pointing at a code whose text
// starts with it.
#include "fuzz/entries/fuzz_entries.h"
#include "office_engine/pdf/text/pdf_to_unicode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

void kivo::fuzz::pdfToUnicode(const uint8_t* data, size_t size) {
    using kivo::pdf::PdfToUnicode;
    const PdfToUnicode map = PdfToUnicode::parse({data, size});
    for (uint32_t code : {0u, 1u, 0x20u, 0x41u, 0xFFu, 0x100u, 0xFFFFu, 0x10000u, 0xFFFFFFFFu})
        if (map.mapCid(code).size() > PdfToUnicode::kMaxDestinationDigits / 4 + 1) std::abort();
    std::vector<bool> seen(0x10000, false);
    for (const auto& [unit, code] : map.invertCodeUnits()) {
        if (seen[unit]) std::abort();
        seen[unit] = true;
        const std::u16string text = map.mapCid(code);
        if (text.empty() || text[0] != unit) std::abort();
    }
}
