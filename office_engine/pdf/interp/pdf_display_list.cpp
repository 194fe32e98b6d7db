/*
 * Names the display list's enums and applies group opacity to recorded paint operations. Fills,
 * strokes and text get a scaled alpha at once, and so do decoded images, pixel by pixel. An image
 * still pending only collects the opacities, and PdfDrawImage::decode applies them in the same
 * order once the pixels exist.
 */
#include "office_engine/pdf/interp/pdf_display_list.h"

#include <cmath>

namespace kivo::pdf {

std::string_view pdfPathKindName(PdfPathKind kind) {
    switch (kind) {
    case PdfPathKind::move: return "PdfPathKind.move";
    case PdfPathKind::line: return "PdfPathKind.line";
    case PdfPathKind::cubic: return "PdfPathKind.cubic";
    case PdfPathKind::close: return "PdfPathKind.close";
    case PdfPathKind::rect: return "PdfPathKind.rect";
    }
    return {};
}

std::string_view pdfPageFailureName(PdfPageFailure failure) {
    switch (failure) {
    case PdfPageFailure::none: return "PdfPageFailure.none";
    case PdfPageFailure::error: return "PdfPageFailure.error";
    case PdfPageFailure::outOfMemory: return "PdfPageFailure.outOfMemory";
    }
    return "PdfPageFailure.none";
}

std::string_view pdfBlendModeName(PdfBlendMode mode) {
    switch (mode) {
    case PdfBlendMode::normal: return "PdfBlendMode.normal";
    case PdfBlendMode::multiply: return "PdfBlendMode.multiply";
    case PdfBlendMode::screen: return "PdfBlendMode.screen";
    }
    return {};
}

uint8_t pdfByteOf(double value) {
    if (!(value > 0)) return 0; // NaN too
    if (value >= 255) return 255;
    // Halves go up here, as the value is positive: 127.5 gives 128.
    return uint8_t(std::round(value));
}

namespace {

// Only the top byte changes: 0x80FF0000 at 0.5 has alpha 128 * 0.5 = 64 and becomes 0x40FF0000.
uint32_t scaleAlpha(uint32_t argb, double opacity) {
    const double alpha = double(argb >> 24) * opacity;
    return (uint32_t(pdfByteOf(alpha)) << 24) | (argb & 0x00FFFFFF);
}

} // namespace

void PdfDrawImage::decode() {
    if (!pending) return;
    // Taking the recipe out first makes a second call do nothing, even after a failure, and keeps
    // the recipe alive while its callback fills this image.
    const std::shared_ptr<PdfPendingImage> recipe = std::move(pending);
    pending = nullptr;
    try {
        recipe->decode(*this);
    } catch (const std::exception&) {
        // Data that cannot be decoded is drawn as missing, as when it fails while interpreting.
        pixels.clear();
        hasAlpha = false;
        missingData = true;
        return;
    }
    // Applied one by one rather than as a product, so the rounding after each step matches that of
    // an image decoded before its opacities arrived.
    for (double opacity : recipe->opacities) {
        pixels = PdfDisplayList::mulImageOpacity(*this, opacity);
        hasAlpha = true;
    }
}

void PdfDisplayList::decodeImages() {
    for (PdfPaintOp& op : ops)
        if (auto* image = std::get_if<PdfDrawImage>(&op)) image->decode();
}

void PdfDisplayList::scaleOpsOpacity(std::vector<PdfPaintOp>& ops, size_t start, double opacity) {
    // Written as a negation so that NaN also leaves the operations alone.
    if (!(opacity < 0.999) || start >= ops.size()) return;
    for (size_t i = start; i < ops.size(); ++i) {
        PdfPaintOp& op = ops[i];
        // Saves, restores and clips match no branch, having no colour to scale.
        if (auto* fill = std::get_if<PdfFillPath>(&op))
            fill->argb = scaleAlpha(fill->argb, opacity);
        else if (auto* stroke = std::get_if<PdfStrokePath>(&op))
            stroke->argb = scaleAlpha(stroke->argb, opacity);
        else if (auto* text = std::get_if<PdfDrawText>(&op))
            text->argb = scaleAlpha(text->argb, opacity);
        else if (auto* image = std::get_if<PdfDrawImage>(&op)) {
            if (image->pending) {
                image->pending->opacities.push_back(opacity);
                continue;
            }
            image->pixels = mulImageOpacity(*image, opacity);
            image->hasAlpha = true;
        }
    }
}

ByteBuffer PdfDisplayList::mulImageOpacity(const PdfDrawImage& image, double opacity) {
    if (image.pixelWidth <= 0 || image.pixelHeight <= 0 || image.missingData) return image.pixels;
    const size_t n = size_t(image.pixelWidth) * size_t(image.pixelHeight);
    // Dividing the size avoids overflow in 4 * n. Bytes beyond the n pixels are not copied.
    if (image.hasAlpha && image.pixels.size() / 4 >= n) {
        ByteBuffer out(image.pixels.begin(), image.pixels.begin() + std::ptrdiff_t(4 * n));
        for (size_t i = 3; i < out.size(); i += 4) out[i] = pdfByteOf(out[i] * opacity);
        return out;
    }
    // JPEG bytes are compressed and have no alpha to scale, and too few RGB bytes would be read
    // past their end.
    if (image.isJpeg || image.pixels.size() / 3 < n) return image.pixels;
    ByteBuffer out(4 * n);
    // RGB pixels count as opaque, so one alpha serves them all: 0.5 gives 127.5, rounded to 128.
    const uint8_t alpha = pdfByteOf(opacity * 255);
    for (size_t i = 0; i < n; ++i) {
        out[4 * i] = image.pixels[3 * i];
        out[4 * i + 1] = image.pixels[3 * i + 1];
        out[4 * i + 2] = image.pixels[3 * i + 2];
        out[4 * i + 3] = alpha;
    }
    return out;
}

} // namespace kivo::pdf
