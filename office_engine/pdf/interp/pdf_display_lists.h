#pragma once

#include "office_engine/pdf/file/model/pdf_file.h"
#include "office_engine/pdf/interp/pdf_display_list.h"
#include "office_engine/pdf/interp/pdf_interpreter.h"

#include <cstdint>
#include <unordered_set>
#include <vector>

namespace kivo::pdf {

// The display lists of an opened document's pages.
class PdfDisplayLists {
public:
    static constexpr int kMaxDepth = 32;

    // The page's list, the index clamped into the pages; an empty list for a document without
    // pages. Never raises: a page whose interpretation fails gives an empty list marked `failed`.
    // With deferred image decoding the list's images decode when asked (PdfDrawImage::decode),
    // which needs the file to be open still.
    // `shared`, when given, keeps the document's font resources and decoded pictures from page to
    // page.
    static PdfDisplayList displayList(PdfFile& file, int index, PdfImageDecoding images = PdfImageDecoding::eager,
                                      PdfDocumentCache* shared = nullptr);
    // Every page's list in order. Holds all pages' images at once: for whole documents prefer
    // building page by page.
    static std::vector<PdfDisplayList> displayLists(PdfFile& file);
    // Object numbers of the document's hidden optional-content groups.
    static std::unordered_set<int64_t> hiddenLayers(const PdfFile& file);
    // The page's link annotations that lead somewhere in the document or to a URI.
    static std::vector<PdfHotspot> hotspots(const PdfPageRec& page);
};

} // namespace kivo::pdf
