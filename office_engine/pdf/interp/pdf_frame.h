#pragma once

#include "office_engine/pdf/file/cos/pdf_cos.h"
#include "office_engine/pdf/file/model/pdf_file.h"
#include "office_engine/pdf/interp/pdf_content_lexer.h"
#include "office_engine/pdf/interp/pdf_display_list.h"
#include "office_engine/pdf/interp/pdf_matrix.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kivo::pdf {

class PdfCosStore;
struct PdfFontRes; // the text side's font resource

// The interpreter's state for one page: graphics state with its save stack, the path under
// construction, the text state, marked content, and the paint operations that become the page's
// display list. Page content, forms, glyph procedures and annotation appearances share it.
class PdfFrame {
public:
    PdfFrame(const PdfPageInfo& page, PdfCosStore& store, const std::unordered_set<int64_t>& hiddenLayers)
        : page_(page), store_(store), hiddenLayers_(hiddenLayers) {}

    // What q saves and Q restores: the graphics state proper and, of the text state, the font,
    // its size and the render mode (the text matrices, spacings, scale, leading and rise stay
    // as they are). Saving copies this one value.
    struct GraphicsState {
        PdfMatrix ctm;
        uint32_t fillArgb = 0xFF000000;
        uint32_t strokeArgb = 0xFF000000;
        double lineWidth = 1;
        int lineCap = 0;
        int lineJoin = 0;
        double miterLimit = 10;
        std::vector<double> dash;
        double dashPhase = 0;
        PdfBlendMode blend = PdfBlendMode::normal;
        std::shared_ptr<const PdfFontRes> font;
        double fontSize = 12;
        int renderMode = 0;
    };

    // Saves the state on construction and restores it when the scope ends normally, each with its
    // display-list record. An error passing through leaves the state saved and unclosed, as the
    // drawing it interrupted left it.
    class SavedState {
    public:
        explicit SavedState(PdfFrame& frame) : frame_(frame), exceptions_(std::uncaught_exceptions()) { frame.save(); }
        ~SavedState() {
            if (std::uncaught_exceptions() == exceptions_) frame_.restore();
        }
        SavedState(const SavedState&) = delete;
        SavedState& operator=(const SavedState&) = delete;

    private:
        PdfFrame& frame_;
        int exceptions_;
    };

    PdfCosStore& store() noexcept { return store_; }
    const PdfPageInfo& page() const noexcept { return page_; }

    // q and Q: the state pushed or popped, with a PdfSaveGState or PdfRestoreGState record.
    void save();
    void restore();

    // States saved and not yet restored.
    size_t openSaves() const noexcept { return saveStack_.size() + uncountedSaves_; }
    // The state a page starts in: graphics and text state at their defaults, no path. Saved
    // states and marked content stay as they are.
    void resetToPageState();

    // A user-space point in device space under the current matrix and the crop box.
    std::pair<double, double> map(double x, double y) const;
    PdfPath mappedPath() const;
    std::pair<double, double> currentPoint() const;

    void addVerb(PdfPathKind kind, double x1 = 0, double y1 = 0, double x2 = 0, double y2 = 0, double x3 = 0,
                 double y3 = 0) {
        path.push_back({kind, x1, y1, x2, y2, x3, y3});
    }
    void emitFill(bool evenOdd, bool keepPath = false);
    void emitStroke();
    void emitClip();
    void endPath();

    void applyExtGState(const PdfCosDict& resources, const std::string& name);
    void beginMarked(const std::vector<PdfOperand>& operands, const PdfCosDict& resources);
    void endMarked();
    bool hidden() const noexcept { return hiddenDepth > 0; }

    GraphicsState gs;
    PdfMatrix textMatrix;
    PdfMatrix lineMatrix;
    PdfPath path;
    std::vector<PdfPaintOp> ops;
    std::vector<PdfTextRun> textRuns;
    std::optional<std::string> actualText;
    bool actualTextUsed = false;
    std::vector<std::optional<std::string>> actualTextStack;
    double charSpacing = 0;
    double wordSpacing = 0;
    double hScale = 1;
    double leading = 0;
    double rise = 0;
    bool clipPending = false;
    bool clipEvenOdd = false;
    int hiddenDepth = 0;
    std::vector<bool> hiddenStack;

private:
    PdfPageInfo page_;
    PdfCosStore& store_;
    const std::unordered_set<int64_t>& hiddenLayers_;
    std::vector<GraphicsState> saveStack_;
    size_t uncountedSaves_ = 0;
    size_t uncountedMarked_ = 0;
};

// A colour component, ExtGState value or matrix entry clamped so that a huge or non-finite number
// cannot poison the arithmetic downstream.
double pdfFinite(double value);

} // namespace kivo::pdf
