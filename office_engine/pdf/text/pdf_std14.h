#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kivo::pdf {

// Advance widths of the standard 14 fonts, in thousandths of an em, for the codes 32 to 126 of
// WinAnsiEncoding (Helvetica and Times) or of the built-in encodings (Symbol, ZapfDingbats).
// Fonts whose names only resemble a standard font take Helvetica's widths.
class PdfStd14 {
public:
    // The widths of one font, its name read once.
    class Widths {
    public:
        explicit Widths(std::string_view name);
        // The width of the code; 500 outside 32 … 126, 600 for Courier.
        int operator()(int code) const;

    private:
        const int16_t* table_ = nullptr; // null for Courier
    };

    // The width of the code in the font of that name; 500 outside 32 … 126, 600 for Courier.
    static int width(std::string_view name, int code) { return Widths(name)(code); }
    // Lower case, without a subset prefix (up to the last '+') and without spaces.
    static std::string canon(std::string_view name);
};

} // namespace kivo::pdf
