/*
 * Turns pages of an opened PDF file into display lists. A page gets an interpreter of its own, fed
 * with the hidden layers, the link hotspots and the resources gathered here. Exceptions caught
 * around that work become a list marked as failed, so one broken page does not stop a loop over
 * the document. A shared cache passed in by the caller lets later pages reuse fonts and pictures.
 */
#include "office_engine/pdf/interp/pdf_display_lists.h"

#include "office_engine/pdf/interp/pdf_interpreter.h"

#include <algorithm>
#include <new>

namespace kivo::pdf {

namespace {

// The list carries no drawing and no hotspots, since what the interpreter had gathered is lost
// with the exception.
PdfDisplayList failedList(PdfPageFailure failure, std::string error) {
    PdfDisplayList failed;
    failed.failed = true;
    failed.failure = failure;
    failed.error = std::move(error);
    return failed;
}

} // namespace

std::unordered_set<int64_t> PdfDisplayLists::hiddenLayers(const PdfFile& file) {
    std::unordered_set<int64_t> hidden;
    // Content names a layer by object reference, so a layer without an object number could not be
    // matched and is left out.
    for (const PdfLayer& layer : file.layers())
        if (!layer.visible && layer.objNum) hidden.insert(*layer.objNum);
    return hidden;
}

std::vector<PdfHotspot> PdfDisplayLists::hotspots(const PdfPageRec& page) {
    std::vector<PdfHotspot> out;
    for (const PdfAnnot& annot : page.annots) {
        if (!annot.uri && !annot.pageIndex) continue;
        PdfLinkAction action;
        action.uri = annot.uri;
        action.pageIndex = annot.pageIndex;
        action.top = annot.destTop;
        // A URI wins when the annotation has both a URI and a target page.
        action.kind = annot.uri ? PdfLinkKind::uri : PdfLinkKind::goTo;
        out.push_back({annot.id, annot.bounds, std::move(action)});
    }
    return out;
}

PdfDisplayList PdfDisplayLists::displayList(PdfFile& file, int index, PdfImageDecoding images,
                                            PdfDocumentCache* shared) {
    if (file.pages().empty()) return {};
    // With 3 pages, index 7 gives page 2 and index -1 gives page 0. The test for no pages must
    // come first, because the upper bound would be -1 otherwise.
    const PdfPageRec& page = file.pages()[size_t(std::clamp(index, 0, int(file.pages().size()) - 1))];
    try {
        PdfInterpreter interpreter(file.store(), hiddenLayers(file), images, shared);
        // A page without /Resources of its own uses the ones it inherits through the page tree.
        PdfCosPtr resources = (*page.dict)["Resources"];
        if (!resources) resources = page.resources;
        return interpreter.interpret(hotspots(page), page.info, *page.dict, resources);
    } catch (const EngineException& e) {
        return failedList(PdfPageFailure::error, e.toString());
    } catch (const std::bad_alloc&) {
        // Must stand before the std::exception handler, which would catch it too and report a
        // plain error.
        return failedList(PdfPageFailure::outOfMemory, "Out of memory");
    } catch (const std::exception& e) {
        return failedList(PdfPageFailure::error, e.what());
    }
}

std::vector<PdfDisplayList> PdfDisplayLists::displayLists(PdfFile& file) {
    std::vector<PdfDisplayList> out;
    out.reserve(file.pages().size());
    // Uses eager decoding and no shared cache, so a font used on several pages is loaded again for
    // each of them.
    for (size_t i = 0; i < file.pages().size(); ++i) out.push_back(displayList(file, int(i)));
    return out;
}

} // namespace kivo::pdf
