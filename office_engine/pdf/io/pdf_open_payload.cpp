/*
 * Opens a PDF and hands out its pages' display lists one at a time, rebuilding only when another
 * page is asked for.
 */
#include "office_engine/pdf/io/pdf_open_payload.h"

#include "office_engine/pdf/interp/pdf_display_lists.h"

#include <algorithm>

namespace kivo::pdf {

PdfOpenPayload PdfOpenPayload::open(ByteView bytes, const std::optional<std::string>& password,
                                    const Progress& progress) {
    auto report = [&](double fraction, std::string_view stage) {
        if (progress) progress(fraction, stage);
    };
    report(0.42, "xref");
    PdfOpenPayload payload(PdfFile::open(std::move(bytes), password));
    // No work lies between these two reports, because display lists are built on request.
    report(0.72, "display");
    report(0.92, "apply");
    return payload;
}

const PdfDisplayList& PdfOpenPayload::displayList(int index) {
    // With 5 pages, index 7 becomes 4 and -1 becomes 0; a document without pages asks for 0.
    const int clamped = pageCount() == 0 ? 0 : std::clamp(index, 0, int(pageCount()) - 1);
    if (cachedIndex_ != clamped) {
        cached_ = {}; // the previous page's images go before the next page's arrive
        cached_ = PdfDisplayLists::displayList(*file_, clamped, PdfImageDecoding::deferred, shared_.get());
        cachedIndex_ = clamped;
    }
    return cached_;
}

} // namespace kivo::pdf
