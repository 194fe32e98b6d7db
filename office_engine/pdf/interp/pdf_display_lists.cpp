#include "office_engine/pdf/interp/pdf_display_lists.h"

#include "office_engine/pdf/interp/pdf_interpreter.h"

#include <algorithm>
#include <new>

namespace kivo::pdf {

std::unordered_set<int64_t> PdfDisplayLists::hiddenLayers(PdfFile& file) {
    std::unordered_set<int64_t> hidden;
    PdfCosStore& store = file.store();
    if (!file.catalog()) return hidden;
    auto properties = store.asDict((*file.catalog())["OCProperties"]);
    if (!properties) return hidden;
    std::unordered_set<int64_t> off;
    if (auto config = store.asDict((*properties)["D"]))
        if (auto list = store.asArray((*config)["OFF"]))
            for (const auto& item : list->items)
                if (const auto* ref = pdfAs<PdfCosRef>(item)) off.insert(ref->num);
    // Only groups the document lists can be hidden.
    if (auto groups = store.asArray((*properties)["OCGs"]))
        for (const auto& item : groups->items)
            if (const auto* ref = pdfAs<PdfCosRef>(item); ref && off.count(ref->num) && store.asDict(item)) hidden.insert(ref->num);
    return hidden;
}

PdfDisplayList PdfDisplayLists::displayList(PdfFile& file, int index) {
    if (file.pages().empty()) return {};
    const PdfPageRec& page = file.pages()[size_t(std::clamp(index, 0, int(file.pages().size()) - 1))];
    try {
        PdfInterpreter interpreter(file.store(), hiddenLayers(file));
        // A page without /Resources of its own uses the ones it inherits through the page tree.
        PdfCosPtr resources = (*page.dict)["Resources"];
        if (!resources) resources = page.resources;
        return interpreter.interpret({}, page.info, *page.dict, resources);
    } catch (const EngineException& e) {
        PdfDisplayList failed;
        failed.failed = true;
        failed.error = e.toString();
        return failed;
    } catch (const std::bad_alloc&) {
        PdfDisplayList failed;
        failed.failed = true;
        failed.error = "Out of memory";
        return failed;
    } catch (const std::exception& e) {
        PdfDisplayList failed;
        failed.failed = true;
        failed.error = e.what();
        return failed;
    }
}

std::vector<PdfDisplayList> PdfDisplayLists::displayLists(PdfFile& file) {
    std::vector<PdfDisplayList> out;
    out.reserve(file.pages().size());
    for (size_t i = 0; i < file.pages().size(); ++i) out.push_back(displayList(file, int(i)));
    return out;
}

} // namespace kivo::pdf
