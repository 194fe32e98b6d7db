/*
 * Turns shown strings into draws and text runs while moving the frame's text matrix, so the next
 * string starts where the last one ended. A single string and the strings of an array take the
 * same path: decode the bytes with the current font, then skip, hand over to the Type 3 painter,
 * or emit. Places are computed from the matrix as it stands, so a draw's place must be taken
 * before the advance that follows it.
 */
#include "office_engine/pdf/interp/pdf_text_show.h"

#include <cmath>

namespace kivo::pdf {

namespace {

constexpr double kRotatedAngle = 0.02;

// The first code point of UTF-8 text, 0 for empty text.
uint32_t firstCodePoint(const std::string& text) {
    if (text.empty()) return 0;
    const auto b = uint8_t(text[0]);
    if (b < 0x80) return b;
    const int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    // The lead byte keeps 5, 4 or 3 payload bits for 1, 2 or 3 following bytes: C3 A9 gives 3,
    // then 3 << 6 | 0x29 = 0xE9.
    uint32_t c = b & (0x3F >> extra);
    for (int i = 1; i <= extra && size_t(i) < text.size(); ++i) c = c << 6 | (uint8_t(text[size_t(i)]) & 0x3F);
    return c;
}

} // namespace

PdfTextShow::Place PdfTextShow::textDraw(const PdfFrame& frame) {
    PdfMatrix m = frame.gs.ctm;
    m.multiply(frame.textMatrix.a, frame.textMatrix.b, frame.textMatrix.c, frame.textMatrix.d, frame.textMatrix.e,
               frame.textMatrix.f);
    const double s = frame.gs.fontSize == 0 ? 1 : frame.gs.fontSize;
    m.multiply(frame.hScale * s, 0, 0, s, 0, frame.rise);
    const double scale = std::sqrt(m.a * m.a + m.b * m.b);
    const auto& crop = frame.page().cropBox;
    // Device y points down and the box is placed by its top: with crop top 792, baseline 700 and
    // size 12, y is 792 - 700 - 12 = 80. A scale under 0.2 gives way to the plain font size.
    return {scale >= 0.2 ? scale : std::abs(s), pdfFinite(m.e - crop.left), pdfFinite(crop.top - m.f - scale)};
}

double PdfTextShow::screenAngle(const PdfFrame& frame) {
    PdfMatrix m = frame.gs.ctm;
    m.multiply(frame.textMatrix.a, frame.textMatrix.b, frame.textMatrix.c, frame.textMatrix.d, frame.textMatrix.e,
               frame.textMatrix.f);
    // The sign of b is flipped because PDF's y axis points up: a quarter turn counterclockwise (a
    // = 0, b = 1) gives -pi/2.
    return std::atan2(-m.b, m.a);
}

double PdfTextShow::textWidth(const PdfFrame& frame, std::span<const uint32_t> codes) {
    // Without a font each code counts as half an em: three codes at size 10 with character spacing
    // 1 and no scaling give 15 + 3 = 18.
    double w = frame.gs.font ? frame.gs.font->widthOfCodes(codes, frame.gs.fontSize)
                             : double(codes.size()) * std::abs(frame.gs.fontSize) * 0.5;
    w += frame.charSpacing * double(codes.size());
    for (uint32_t code : codes)
        if (code == 32) w += frame.wordSpacing;
    return pdfFinite(w * frame.hScale);
}

double PdfTextShow::advanceCode(const PdfFrame& frame, uint32_t code, uint32_t codePoint) {
    double w = frame.gs.font ? frame.gs.font->advance(code) * frame.gs.fontSize : std::abs(frame.gs.fontSize) * 0.5;
    w += frame.charSpacing;
    if (code == 32 || codePoint == 32) w += frame.wordSpacing;
    return pdfFinite(w * frame.hScale);
}

PdfDrawText PdfTextShow::draw(const PdfFrame& frame, const Place& at, std::string text) {
    PdfDrawText out;
    out.x = at.x;
    out.y = at.y;
    out.size = at.size;
    out.argb = frame.gs.renderMode == 1 ? frame.gs.strokeArgb : frame.gs.fillArgb;
    out.text = std::move(text);
    if (frame.gs.font) {
        out.italic = frame.gs.font->italic;
        out.bold = frame.gs.font->bold;
        out.family = frame.gs.font->family;
        out.fontBytes = frame.gs.font->fontBytes;
    } else {
        out.family = "Helvetica";
    }
    return out;
}

void PdfTextShow::emitActualTextOnly(PdfFrame& frame) {
    if (!frame.actualText || frame.actualText->empty() || frame.actualTextUsed || frame.hiddenDepth > 0) return;
    const Place p = textDraw(frame);
    frame.textRuns.push_back({*frame.actualText, p.x, p.y, p.size});
    frame.actualTextUsed = true;
}

void PdfTextShow::emitText(PdfFrame& frame, PdfDecodedText decoded) {
    const Place start = textDraw(frame);
    const double width = textWidth(frame, decoded.codes);
    const double angle = screenAngle(frame);
    std::string text = std::move(decoded.text);
    if (std::abs(angle) > kRotatedAngle) { // NaN compares false: upright
        // Rotated text is drawn upright at its start, as one piece.
        if (frame.actualText) {
            if (!frame.actualText->empty()) text = *frame.actualText;
            frame.actualTextUsed = true;
        }
        if (!text.empty() && frame.gs.renderMode != 3) frame.ops.push_back(draw(frame, start, text));
        advance(frame, width);
        if (!text.empty()) frame.textRuns.push_back({std::move(text), start.x, start.y, start.size});
        return;
    }
    // Mode 3 draws nothing, yet the run below is still recorded, so invisible text stays available
    // as text.
    if (frame.gs.renderMode == 3) {
        advance(frame, width);
    } else {
        for (size_t i = 0; i < decoded.codes.size(); ++i) {
            std::string& piece = decoded.pieces[i];
            // Read before the piece is moved away; advanceCode needs it to spot a space under a
            // code other than 32.
            const uint32_t codePoint = firstCodePoint(piece);
            if (!piece.empty()) frame.ops.push_back(draw(frame, textDraw(frame), std::move(piece)));
            advance(frame, advanceCode(frame, decoded.codes[i], codePoint));
        }
    }
    // Glyphs come from the string itself, while the run takes the replacement text; once that is
    // used, later strings of the span add no run.
    std::string runText = !frame.actualText      ? std::move(text)
                          : frame.actualTextUsed ? std::string()
                                                 : *frame.actualText;
    if (frame.actualText) frame.actualTextUsed = true;
    if (!runText.empty()) frame.textRuns.push_back({std::move(runText), start.x, start.y, start.size});
}

void PdfTextShow::show(PdfFrame& frame, const PdfOperand& operand, const Type3Painter& type3) {
    const PdfOpString* string = operand.string();
    PdfDecodedText decoded = string ? PdfFontRes::decode(frame.gs.font.get(), string->bytes) : PdfDecodedText{};
    if (decoded.text.empty() && decoded.codes.empty()) {
        emitActualTextOnly(frame);
        return;
    }
    if (frame.hiddenDepth > 0) {
        // Hidden content still moves the matrix, so text shown after it lands in the right place.
        advance(frame, textWidth(frame, decoded.codes));
        return;
    }
    if (frame.gs.font && frame.gs.font->type3Font)
        type3(decoded.codes);
    else
        emitText(frame, std::move(decoded));
}

void PdfTextShow::showArray(PdfFrame& frame, const PdfOpArray& items, const Type3Painter& type3) {
    for (const PdfOperand& item : items) {
        // At size 10 with no scaling, 200 moves the text by -200 / 1000 * 10 = -2, and a negative
        // number opens a gap.
        if (const double* n = item.number())
            advance(frame, pdfFinite(-pdfFinite(*n) / 1000 * frame.gs.fontSize * frame.hScale));
        else
            show(frame, item, type3);
    }
}

} // namespace kivo::pdf
