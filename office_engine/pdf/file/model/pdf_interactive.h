#pragma once

#include "office_engine/pdf/file/cos/pdf_cos.h"
#include "office_engine/pdf/file/model/pdf_navigation.h"
#include "office_engine/pdf/file/pdf_cos_store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace kivo::pdf {

struct PdfPageRec;

// A rectangle in page units, the vertical axis pointing down from the crop box's top.
struct PdfRect {
    double left = 0, top = 0, width = 0, height = 0;
};

struct PdfAnnot {
    int id = 0;
    PdfRect bounds;
    std::optional<std::string> subtype;
    std::optional<std::string> contents;
    std::optional<uint32_t> color; // 0xAARRGGBB
    std::optional<std::string> uri;
    std::optional<int64_t> pageIndex;
    std::optional<double> destTop;
};

struct PdfFormField {
    std::string fullName;
    std::optional<std::string> fieldType;
    std::optional<std::string> value;
    std::vector<std::string> options;
    std::optional<int64_t> flags;
};

struct PdfAcroForm {
    std::vector<PdfFormField> fields;
    std::optional<bool> needAppearances;
    PdfCosPtr xfa;
};

struct PdfLayer {
    std::optional<std::string> name;
    bool visible = true;
    std::optional<int64_t> objNum;
};

struct PdfEmbeddedFile {
    std::optional<std::string> name;
    ByteBuffer data;
};

struct PdfStructNode {
    std::optional<std::string> role;
    bool isRoot = false;
    std::vector<PdfStructNode> children;
    std::optional<std::string> alt, actualText;
    std::optional<int64_t> pageIndex;
    std::optional<int64_t> mcid;
};

// The interactive and auxiliary parts of a document: annotations, form fields, optional-content
// groups, embedded files and the structure tree. Malformed entries are skipped; errors of the
// object store propagate, as does "Stream too large" for an oversized embedded file.
class PdfInteractive {
public:
    static constexpr int kMaxFieldDepth = 32;
    static constexpr int kMaxStructDepth = 33;
    // Form fields and structure elements one document may make the readers visit.
    static constexpr size_t kMaxVisits = 200'000;
    // Decoded bytes of all embedded files together; files past it are left out.
    static constexpr uint64_t kEmbeddedBudget = uint64_t(512) << 20;

    PdfInteractive(PdfCosStore& store, std::shared_ptr<const PdfCosDict> catalog, const std::vector<PdfPageRec>& pages,
                   PdfNavigation& navigation);

    // The page's annotations with a rectangle, numbered from `nextId` on.
    std::vector<PdfAnnot> readAnnots(const PdfCosDict& page, double cropTop, int& nextId);
    static std::optional<uint32_t> annotRgb(PdfCosStore& store, const PdfCosDict& annot);
    PdfAcroForm readForm();
    std::vector<PdfLayer> readLayers();
    std::vector<PdfEmbeddedFile> readEmbedded();
    std::optional<PdfStructNode> readStruct();

private:
    void walkFields(const PdfCosPtr& array, PdfAcroForm& form, const std::string& parent, int depth);
    PdfStructNode structNode(const PdfCosDict& dict, int depth);
    void addStructKid(const PdfCosPtr& kid, std::vector<PdfStructNode>& children, int depth);
    std::optional<int64_t> structPage(const PdfCosPtr& value);
    bool spend() { return ++visits_ <= kMaxVisits; }

    PdfCosStore& store_;
    std::shared_ptr<const PdfCosDict> catalog_;
    const std::vector<PdfPageRec>& pages_;
    PdfNavigation& navigation_;
    std::unordered_set<const PdfCosDict*> fieldPath_;
    std::unordered_set<const PdfCosDict*> structSeen_;
    size_t visits_ = 0;
};

} // namespace kivo::pdf
