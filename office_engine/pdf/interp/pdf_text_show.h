#pragma once

#include "office_engine/pdf/interp/pdf_content_lexer.h"
#include "office_engine/pdf/interp/pdf_frame.h"
#include "office_engine/pdf/text/pdf_font_res.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace kivo::pdf {

// Showing strings on a frame: each shown string becomes text draws in the frame's paint
// operations and, when it carries text, one text run; the text matrix advances by the string's
// width. Type 3 fonts are handed to a painter that runs their glyph procedures.
class PdfTextShow {
public:
    using Type3Painter = std::function<void(const std::vector<uint32_t>& codes)>;

    struct Place {
        double size = 0, x = 0, y = 0;
    };

    // Tj, ' and ": one string operand (anything else shows nothing).
    static void show(PdfFrame& frame, const PdfOperand& operand, const Type3Painter& type3);
    // TJ: strings shown in turn, numbers moving the text back by thousandths of the font size.
    static void showArray(PdfFrame& frame, const PdfOpArray& items, const Type3Painter& type3);

    // Where a draw at the current text matrix goes: the em box's top-left corner in device space
    // and the font size in device units.
    static Place textDraw(const PdfFrame& frame);
    // The baseline's direction on the page, radians, y pointing down the page.
    static double screenAngle(const PdfFrame& frame);
    // A whole string's advance in text space, spacings and horizontal scale included.
    static double textWidth(const PdfFrame& frame, std::span<const uint32_t> codes);
    // One code's advance; word spacing applies to code 32 or a code standing for U+0020.
    static double advanceCode(const PdfFrame& frame, uint32_t code, uint32_t codePoint);
    static void advance(PdfFrame& frame, double tx) { frame.textMatrix.multiply(1, 0, 0, 1, tx, 0); }

private:
    static void emitText(PdfFrame& frame, PdfDecodedText decoded);
    static void emitActualTextOnly(PdfFrame& frame);
    static PdfDrawText draw(const PdfFrame& frame, const Place& at, std::string text);
};

} // namespace kivo::pdf
