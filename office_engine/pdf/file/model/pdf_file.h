#pragma once

#include "office_engine/io/byte_view.h"
#include "office_engine/pdf/file/cos/pdf_cos.h"
#include "office_engine/pdf/file/model/pdf_interactive.h"
#include "office_engine/pdf/file/model/pdf_navigation.h"
#include "office_engine/pdf/file/pdf_cos_store.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kivo::pdf {

// A page box as the page space needs it: the first and the fourth number of the rectangle as
// written ([x0 y0 x1 y1] gives x0 and y1).
struct PdfBox {
    double left = 0;
    double top = 0;
    bool operator==(const PdfBox&) const = default;
};

struct PdfPageInfo {
    int index = 0;
    PdfBox mediaBox;
    PdfBox cropBox;
    std::optional<PdfBox> bleedBox;
    std::optional<PdfBox> trimBox;
    std::optional<PdfBox> artBox;
    int64_t rotate = 0; // as written, not normalised
    std::optional<std::string> label;
};

struct PdfPageRec {
    PdfPageInfo info;
    std::shared_ptr<const PdfCosDict> dict; // the very instance the store cached
    // The nearest /Resources on the way from the root to the page (the page's own first), for
    // pages that do not carry their own.
    PdfCosPtr resources;
    std::vector<PdfAnnot> annots;
    std::optional<int64_t> objNum; // when the tree reached the page through a reference
};

// An opened PDF document: its object store and its pages in page-tree order.
class PdfFile {
public:
    static constexpr int64_t kMaxFileBytes = 268'435'456;
    static constexpr size_t kMaxPages = 10'000;
    static constexpr int kMaxTreeDepth = 64;
    // Page-tree nodes entered during one walk; shared /Pages nodes cannot multiply the work past it.
    static constexpr size_t kMaxTreeVisits = 200'000;

    // `password` is UTF-8, absent when the user gave none. Raises PdfOpenException of every kind
    // and lets the errors of the filters, the decryption and the parser through.
    static std::unique_ptr<PdfFile> open(ByteView bytes, const std::optional<std::string>& password = std::nullopt);

    PdfCosStore& store() noexcept { return *store_; }
    const std::vector<PdfPageRec>& pages() const noexcept { return pages_; }
    const std::shared_ptr<const PdfCosDict>& catalog() const noexcept { return catalog_; }
    const PdfDocInfo& info() const noexcept { return info_; }
    const std::optional<PdfOutlineNode>& outline() const noexcept { return outline_; }
    const PdfViewerPrefs& viewerPrefs() const noexcept { return viewerPrefs_; }
    const PdfAcroForm& acroForm() const noexcept { return acroForm_; }
    const std::vector<PdfLayer>& layers() const noexcept { return layers_; }
    const std::vector<PdfEmbeddedFile>& embeddedFiles() const noexcept { return embeddedFiles_; }
    const std::optional<PdfStructNode>& structTree() const noexcept { return structTree_; }
    // What reading the file skipped or repaired so far (damaged streams, unreadable object streams).
    const PdfDiagnostics& diagnostics() const noexcept { return store_->diagnostics(); }
    int nextAnnotId = 1;

private:
    explicit PdfFile(std::unique_ptr<PdfCosStore> store) : store_(std::move(store)) {}

    std::unique_ptr<PdfCosStore> store_;
    std::shared_ptr<const PdfCosDict> catalog_;
    std::vector<PdfPageRec> pages_;
    PdfDocInfo info_;
    std::optional<PdfOutlineNode> outline_;
    PdfViewerPrefs viewerPrefs_;
    PdfAcroForm acroForm_;
    std::vector<PdfLayer> layers_;
    std::vector<PdfEmbeddedFile> embeddedFiles_;
    std::optional<PdfStructNode> structTree_;
};

} // namespace kivo::pdf
