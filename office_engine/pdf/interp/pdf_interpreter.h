#pragma once

#include "office_engine/pdf/file/model/pdf_file.h"
#include "office_engine/pdf/file/pdf_diagnostic.h"
#include "office_engine/pdf/interp/pdf_content_lexer.h"
#include "office_engine/pdf/interp/pdf_display_list.h"
#include "office_engine/pdf/interp/pdf_frame.h"
#include "office_engine/pdf/interp/pdf_text_show.h"
#include "office_engine/pdf/text/pdf_font_res.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kivo::pdf {

// Decoded pictures of one document, kept for the pages that draw the same image again (a logo in
// every page's header decodes once). Keyed by the image stream and the fill colour it was drawn
// with (a stencil mask takes its colour from the fill). Pages decode their pictures when they are
// painted, possibly on another thread than the one that interprets them, hence the lock.
class PdfImageCache {
public:
    static constexpr uint64_t kMaxBytes = uint64_t(64) << 20;

    struct Decoded {
        ByteBuffer pixels;
        bool hasAlpha = false;
        bool missingData = false;
        std::optional<ByteBuffer> smaskJpeg;
    };

    std::shared_ptr<const Decoded> find(const PdfCos* stream, uint32_t fillArgb) const {
        std::lock_guard lock(mutex_);
        auto hit = images_.find({stream, fillArgb});
        return hit == images_.end() ? nullptr : hit->second.second;
    }
    // Keeps the picture while the budget lasts.
    void keep(const PdfCosPtr& stream, uint32_t fillArgb, std::shared_ptr<const Decoded> image) {
        const uint64_t bytes = image->pixels.size() + (image->smaskJpeg ? image->smaskJpeg->size() : 0);
        std::lock_guard lock(mutex_);
        if (bytes_ + bytes > kMaxBytes) return;
        if (images_.try_emplace({stream.get(), fillArgb}, stream, std::move(image)).second) bytes_ += bytes;
    }
    size_t size() const {
        std::lock_guard lock(mutex_);
        return images_.size();
    }

private:
    struct KeyHash {
        size_t operator()(const std::pair<const PdfCos*, uint32_t>& key) const noexcept {
            return std::hash<const PdfCos*>()(key.first) ^ (size_t(key.second) * 0x9E3779B97F4A7C15ull);
        }
    };
    mutable std::mutex mutex_;
    std::unordered_map<std::pair<const PdfCos*, uint32_t>, std::pair<PdfCosPtr, std::shared_ptr<const Decoded>>,
                       KeyHash>
        images_;
    uint64_t bytes_ = 0;
};

// What one document's pages share: the font resources, built when a page first uses them and kept
// for the pages after it (within a budget of font program bytes), so a font's program and maps are
// read once; and the decoded pictures.
class PdfDocumentCache {
public:
    static constexpr uint64_t kMaxFontBytes = uint64_t(64) << 20;

    // The resource built for the font dictionary, or null when none is kept.
    const std::shared_ptr<const PdfFontRes>* find(const PdfCos* font) const {
        auto hit = fonts_.find(font);
        return hit == fonts_.end() ? nullptr : &hit->second.second;
    }
    // Keeps the resource while the budget lasts.
    void keep(const PdfCosPtr& font, const std::shared_ptr<const PdfFontRes>& res) {
        const uint64_t bytes = res && res->fontBytes ? res->fontBytes->size() : 0;
        if (fontBytes_ + bytes > kMaxFontBytes) return;
        fontBytes_ += bytes;
        fonts_.emplace(font.get(), std::make_pair(font, res));
    }
    size_t size() const noexcept { return fonts_.size(); }

    // Held by every picture left to decode, which may outlive the pages' interpretation.
    const std::shared_ptr<PdfImageCache>& images() const noexcept { return images_; }

private:
    std::unordered_map<const PdfCos*, std::pair<PdfCosPtr, std::shared_ptr<const PdfFontRes>>> fonts_;
    uint64_t fontBytes_ = 0;
    std::shared_ptr<PdfImageCache> images_ = std::make_shared<PdfImageCache>();
};

// Turns one page into a display list: joins the page's content streams, lexes them and runs each
// operator against the page's frame; forms, annotation appearances (and glyph procedures) run
// through the same loop one level deeper. Per-page budgets (operators run, operations recorded,
// image bytes retained, content bytes decoded) stop a hostile page early with the list marked
// `truncated`; other errors propagate and the caller turns them into a failed list.
class PdfInterpreter {
public:
    static constexpr int kMaxDepth = 32;
    static constexpr uint64_t kMaxOperators = 5'000'000;
    static constexpr size_t kMaxOps = 1'000'000;
    static constexpr uint64_t kMaxImagePixels = uint64_t(1) << 28;
    static constexpr uint64_t kMaxImageBytes = uint64_t(256) << 20;
    static constexpr uint64_t kMaxContentBytes = uint64_t(256) << 20;

    // `hiddenLayers`: object numbers of the optional-content groups that the document hides.
    // `images`: whether image XObjects are decoded as they are drawn, or left for whoever paints
    // the list (text extraction never decodes them).
    // `shared`: what the document's pages share (font resources, decoded pictures); none builds
    // each font and picture anew for this page.
    PdfInterpreter(PdfCosStore& store, std::unordered_set<int64_t> hiddenLayers = {},
                   PdfImageDecoding images = PdfImageDecoding::eager, PdfDocumentCache* shared = nullptr)
        : store_(store), hiddenLayers_(std::move(hiddenLayers)), images_(images), document_(shared) {}

    // `resources` is the page's own /Resources or, without one, the one it inherits.
    PdfDisplayList interpret(std::vector<PdfHotspot> hotspots, const PdfPageInfo& page, const PdfCosDict& pageDict,
                             const PdfCosPtr& resources);

    // One content stream against a frame, at a nesting depth; content deeper than kMaxDepth is
    // skipped. Budget stops propagate as PdfInterpreter::Stop.
    void run(std::span<const uint8_t> bytes, const PdfCosDict& resources, PdfFrame& frame, int depth);
    // The page's content streams joined (array elements each followed by a space).
    ByteBuffer pageContent(const PdfCosDict& pageDict);

    const std::unordered_set<int64_t>& hiddenLayers() const noexcept { return hiddenLayers_; }

    // Raised when a page budget runs out; not an error, so no handler of drawing errors takes it.
    // `budget` names the budget for the page's diagnostics.
    struct Stop {
        const char* budget = "operators";
    };

    // What the page skipped or repaired so far.
    const PdfDiagnostics& diagnostics() const noexcept { return diagnostics_; }

private:
    // One operator being run: its operands (the last one at the back), the content's resources,
    // the frame, the nesting depth and the operator's byte offset in its content.
    struct Call {
        PdfInterpreter& self;
        std::vector<PdfOperand>& s;
        const PdfCosDict& resources;
        PdfFrame& frame;
        int depth;
        size_t offset;

        size_t n() const noexcept { return s.size(); }
        // The operand `back` places from the end (1 = last), as a finite number (0 for others).
        double arg(size_t back) const;
        const std::string* lastName() const;
        PdfTextShow::Type3Painter type3() const;
    };
    // An entry of the operator table: operators with fewer operands than `minOperands` do nothing.
    struct Operator {
        std::string_view name;
        size_t minOperands;
        void (*handler)(Call&);
    };
    // The table's entry for an operator keyword; null for operators that are not run.
    static const Operator* findOperator(std::string_view name);
    static std::span<const Operator> operatorTable();

    void note(PdfDiagnosticCode code, std::string where, int64_t offset = -1, std::string message = {});
    void doXObject(const std::string& name, const PdfCosDict& resources, PdfFrame& frame, int depth);
    void drawForm(const PdfCosPtr& stream, const PdfCosDict& resources, PdfFrame& frame, int depth);
    void drawImage(const PdfCosPtr& stream, PdfFrame& frame);
    void inlineImage(PdfContentLexer& lexer, PdfFrame& frame);
    void doShading(const std::string& name, const PdfCosDict& resources, PdfFrame& frame);
    void paintAnnotAppearances(const PdfCosDict& pageDict, PdfFrame& frame);
    PdfCosPtr annotAppearance(const PdfCosDict& annot);
    // A form's or appearance's decoded content, kept for the page while the content budget lasts.
    std::shared_ptr<const ByteBuffer> formContent(const PdfCosPtr& stream);
    void placeImage(PdfFrame& frame, PdfDrawImage& image) const;
    void chargeImage(uint64_t bytes);
    void chargeContent(uint64_t bytes);
    // The font resource a Tf names, built once per font dictionary and page.
    std::shared_ptr<const PdfFontRes> loadFont(const PdfCosDict& resources, const std::string& name);
    // Runs the glyph procedures of the frame's Type 3 font for the codes, one level deeper.
    void paintType3(PdfFrame& frame, const std::vector<uint32_t>& codes, int depth);

    PdfCosStore& store_;
    std::unordered_set<int64_t> hiddenLayers_;
    PdfImageDecoding images_;
    PdfDocumentCache* document_ = nullptr;
    PdfDiagnostics diagnostics_;
    uint64_t operators_ = 0;
    uint64_t imageBytes_ = 0;
    uint64_t contentBytes_ = 0;
    uint64_t formCacheBytes_ = 0;
    bool incomplete_ = false;
    std::unordered_map<const PdfCos*, std::shared_ptr<const ByteBuffer>> forms_;
    std::unordered_map<const PdfCos*, std::pair<PdfCosPtr, std::shared_ptr<const PdfFontRes>>> fonts_;
    static const PdfCosDict kEmptyDict;
};

} // namespace kivo::pdf
