#pragma once

#include <cstdint>
#include <string_view>

namespace kivo::pdf {

// The Unicode value of a byte of a simple font under its base encoding: ASCII below 0x80, then
// Mac OS Roman, PDFDocEncoding, or Windows code page 1252 for every other name (its five
// undefined positions read as a space).
class PdfSingleByteEncoding {
public:
    static char16_t unicode(std::string_view encoding, uint8_t byte);
};

} // namespace kivo::pdf
