#pragma once

#include "office_engine/pdf/file/cos/pdf_cos.h"
#include "office_engine/pdf/file/pdf_cos_store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kivo::pdf {

struct PdfPageRec;

enum class PdfLinkKind { uri, goTo, goToR, named, ignored };

std::string pdfLinkKindText(PdfLinkKind kind);

struct PdfLinkAction {
    std::optional<std::string> uri;
    std::optional<int64_t> pageIndex;
    std::optional<double> top;
    std::optional<std::string> remoteFile;
    PdfLinkKind kind = PdfLinkKind::ignored;
};

struct PdfOutlineNode {
    std::optional<std::string> title;
    PdfLinkAction action;
    std::vector<PdfOutlineNode> children;
};

struct PdfDocInfo {
    std::optional<std::string> title, author, subject, keywords, creator, producer;
    std::optional<std::string> pdfaPart;
    std::optional<std::string> pdfaConformance;
};

struct PdfViewerPrefs {
    std::optional<std::string> direction;
    // The six flags as found in the dictionary (any value), absent when not there.
    PdfCosPtr fitWindow, centerWindow, hideToolbar, hideMenubar, hideWindowUI, displayDocTitle;
};

// The navigation and descriptive parts of a document: destinations and actions, named
// destinations, the outline, page labels, the information dictionary and viewer preferences.
// Missing or malformed entries give absent values; errors of the object store propagate.
class PdfNavigation {
public:
    static constexpr int kMaxDestDepth = 8;
    static constexpr int kMaxNameTreeDepth = 32;
    static constexpr int kMaxOutlineDepth = 64;
    static constexpr size_t kMaxOutlineLevelItems = 4096;
    // Outline items and name-tree nodes one document may make the readers visit.
    static constexpr size_t kMaxVisits = 200'000;

    PdfNavigation(PdfCosStore& store, std::shared_ptr<const PdfCosDict> catalog, const std::vector<PdfPageRec>& pages);

    PdfLinkAction dest(const PdfCosPtr& value, int depth = 0);
    std::optional<int64_t> pageIndex(const PdfCosPtr& value);
    // The first page that is the value (after deref) or, for a reference, has its object number.
    std::optional<int64_t> pageOf(const PdfCosPtr& value);
    PdfCosPtr lookupNamedDest(const std::string& name);
    std::optional<PdfOutlineNode> readOutline(const PdfCosPtr& outlines);
    // The label of every page from the catalog's /PageLabels, by page index (absent: no label).
    std::vector<std::optional<std::string>> labels();
    PdfDocInfo readInfo(const PdfCosDict& trailer);
    PdfViewerPrefs readViewerPrefs();

private:
    PdfCosPtr nameTreeLookup(const PdfCosPtr& node, const std::u16string& name, int depth);
    void walkOutline(const PdfCosPtr& first, PdfOutlineNode& parent, int depth);
    bool spend();

    PdfCosStore& store_;
    std::shared_ptr<const PdfCosDict> catalog_;
    const std::vector<PdfPageRec>& pages_;
    std::unordered_map<const PdfCosDict*, int64_t> pageByDict_;
    std::unordered_map<int64_t, int64_t> pageByObject_;
    std::unordered_map<int64_t, bool> outlineSeen_; // outline items read, by object number
    size_t visits_ = 0;
};

} // namespace kivo::pdf
