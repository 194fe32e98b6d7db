#pragma once

#include "office_engine/io/byte_view.h"
#include "office_engine/pdf/file/model/pdf_interactive.h"
#include "office_engine/pdf/file/model/pdf_navigation.h"
#include "office_engine/pdf/file/pdf_diagnostic.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kivo::pdf {

// Device space throughout: points, origin at the top-left corner of the page's crop box, y down,
// no page rotation.

enum class PdfPathKind { move, line, cubic, close, rect };
std::string_view pdfPathKindName(PdfPathKind kind); // "PdfPathKind.move" …

// Numbers a kind does not use carry no meaning. `rect` (corner, x2 width, y2 height) occurs only
// in user-space paths; recorded paths spell rectangles out as move, three lines and close.
struct PdfPathVerb {
    PdfPathKind kind = PdfPathKind::move;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0;
    bool operator==(const PdfPathVerb&) const = default;
};
using PdfPath = std::vector<PdfPathVerb>;

enum class PdfBlendMode { normal, multiply, screen };
std::string_view pdfBlendModeName(PdfBlendMode mode); // "PdfBlendMode.normal" …

// Colours are 0xAARRGGBB.
struct PdfSaveGState {};
struct PdfRestoreGState {};

struct PdfClipPath {
    PdfPath path;
    bool evenOdd = false;
};

struct PdfFillPath {
    PdfPath path;
    uint32_t argb = 0xFF000000;
    bool evenOdd = false;
    PdfBlendMode blend = PdfBlendMode::normal;
};

// Width, dash lengths and phase are already in device units.
struct PdfStrokePath {
    PdfPath path;
    uint32_t argb = 0xFF000000;
    double width = 1;
    int lineCap = 0;
    int lineJoin = 0;
    double miterLimit = 10;
    std::vector<double> dash;
    double dashPhase = 0;
    PdfBlendMode blend = PdfBlendMode::normal;
};

struct PdfDrawImage;

// Whether the interpreter decodes image XObjects as it meets them (`eager`), or leaves them as
// references that `PdfDrawImage::decode` turns into pixels when something paints them
// (`deferred`): text extraction and page counting never need the pictures.
enum class PdfImageDecoding { eager, deferred };

// An image XObject not decoded yet: how to decode it, and the group opacities met after it was
// drawn, applied in order once the pixels exist.
struct PdfPendingImage {
    std::function<void(PdfDrawImage&)> decode;
    std::vector<double> opacities;
};

// `pixels` is a JPEG file when `isJpeg`; otherwise RGBA when `hasAlpha`, else RGB, rows from the
// top. `missingData` marks data that could not be decoded (or a Width or Height below 1). While
// `pending` is set (deferred decoding) `pixels`, `hasAlpha`, `missingData` and `smaskJpeg` are not
// filled in yet; `decode()` fills them, once.
struct PdfDrawImage {
    double x = 0, y = 0, width = 1, height = 1;
    ByteBuffer pixels;
    bool isJpeg = false;
    bool missingData = false;
    int pixelWidth = 0;
    int pixelHeight = 0;
    bool hasAlpha = false;
    std::optional<ByteBuffer> smaskJpeg;
    PdfBlendMode blend = PdfBlendMode::normal;
    std::shared_ptr<PdfPendingImage> pending;

    // Decodes a pending image; an image whose data cannot be decoded becomes missing data.
    void decode();
};

struct PdfDrawText {
    double x = 0, y = 0, size = 0;
    uint32_t argb = 0xFF000000;
    std::string text;
    bool italic = false;
    bool bold = false;
    std::string family;
    std::shared_ptr<const ByteBuffer> fontBytes; // shared by every draw of the font
};

using PdfPaintOp =
    std::variant<PdfSaveGState, PdfRestoreGState, PdfClipPath, PdfFillPath, PdfStrokePath, PdfDrawImage, PdfDrawText>;

struct PdfTextRun {
    std::string text;
    double x = 0, y = 0, size = 0;
};

// A link annotation of the page (its id and rectangle) and where it leads: a URI (kind `uri`) or
// a page of the document (kind `goTo`).
struct PdfHotspot {
    int annotId = 0;
    PdfRect bounds;
    PdfLinkAction action;
};

enum class PdfPageFailure { none, error, outOfMemory };
std::string_view pdfPageFailureName(PdfPageFailure failure); // "PdfPageFailure.none" …

// One page's paint operations in painting order, its text runs and link hotspots. `failed` (with
// the error's text) marks a page whose interpretation raised an error and so holds nothing;
// `truncated` marks one that a budget stopped early or whose content could not all be decoded, so
// that neither can be mistaken for a blank page.
struct PdfDisplayList {
    std::vector<PdfPaintOp> ops;
    std::vector<PdfTextRun> textRuns;
    std::vector<PdfHotspot> hotspots;
    bool failed = false;
    std::string error;
    // Why a `failed` list failed: an error of the file, or the memory running out.
    PdfPageFailure failure = PdfPageFailure::none;
    bool truncated = false;
    // What was skipped or repaired on the way, with the operator or object concerned.
    PdfDiagnostics diagnostics;

    // Decodes every pending image of the list.
    void decodeImages();

    // Multiplies the alpha of every operation from `start` on by `opacity` (0 … 1); opacities of
    // 0.999 and above change nothing. A pending image keeps the opacity for its decoding.
    static void scaleOpsOpacity(std::vector<PdfPaintOp>& ops, size_t start, double opacity);
    // The image's pixels with their alpha multiplied by `opacity`: RGBA for RGB input, JPEG data
    // and images without usable pixels unchanged.
    static ByteBuffer mulImageOpacity(const PdfDrawImage& image, double opacity);
};

// Half away from zero into 0 … 255.
uint8_t pdfByteOf(double value);

} // namespace kivo::pdf
