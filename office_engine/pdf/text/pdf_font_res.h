#pragma once

#include "office_engine/fonts/sfnt_font.h"
#include "office_engine/io/byte_view.h"
#include "office_engine/pdf/file/cos/pdf_cos.h"
#include "office_engine/pdf/text/pdf_code_ranges.h"
#include "office_engine/pdf/text/pdf_to_unicode.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace kivo::pdf {

class PdfCosStore;

// A string operand split into character codes, with the Unicode text of each code (possibly
// empty) and their concatenation, as UTF-8.
struct PdfDecodedText {
    std::vector<uint32_t> codes;
    std::vector<std::string> pieces;
    std::string text;
};

// What text showing needs of one font dictionary: how string bytes split into codes and what
// each code stands for, the width of each code, the family and style to draw with, the embedded
// program prepared for painting, and for a Type 3 font its glyph names and dictionary. Simple
// fonts (one byte per code) have their 256 texts and advances worked out once, when built.
struct PdfFontRes {
    std::shared_ptr<const PdfToUnicode> toUnicode;
    std::string family = "Helvetica";
    bool bold = false;
    bool italic = false;
    std::shared_ptr<const ByteBuffer> fontBytes;
    std::optional<SfntFont> sfnt;
    std::string encoding = "WinAnsiEncoding";
    PdfCodeRanges<int> widths; // thousandths of text space (glyph space for Type 3)
    int defaultWidth = 1000;
    bool composite = false;
    std::unordered_map<uint32_t, std::string> type3Names;
    std::shared_ptr<const PdfCosDict> type3Font;
    // Type 3 glyph space to text space; [0.001 0 0 0.001 0 0] for every other font.
    std::array<double, 6> fontMatrix{0.001, 0, 0, 0.001, 0, 0};
    // Faults met while building that cost only a part of the font (an embedded program that could
    // not be read or prepared for painting), for the page's diagnostics.
    std::vector<std::string> problems;

    // Builds the resource of a font dictionary (or a reference to one); null when it is none.
    // Raises PdfOpenException "Stream too large" for a stream over the store's limit; every
    // other fault of the font's streams counts as their absence.
    static std::shared_ptr<const PdfFontRes> load(PdfCosStore& store, const PdfCosPtr& font);

    // The summed advance of the codes at a size, in unscaled text space, before character and
    // word spacing.
    double widthOfCodes(std::span<const uint32_t> codes, double size) const;

    // A string's codes and texts in this font, or with no font (one byte per code, no map).
    static PdfDecodedText decode(const PdfFontRes* font, std::span<const uint8_t> bytes);

    // The Unicode text of one code: the ToUnicode text without U+0000, else, for codes 1 …
    // 0xFFFF, the byte through the base encoding (with one) or the code itself (without).
    static std::u16string mapCid(const PdfToUnicode* toUnicode, uint32_t code, const std::string* encoding);

    // The code's advance per unit of font size.
    double advance(uint32_t code) const;

private:
    void prepareSimple(std::string_view name);

    std::array<double, 256> simpleAdvance_{};
    std::array<std::string, 256> simpleText_;
};

} // namespace kivo::pdf
