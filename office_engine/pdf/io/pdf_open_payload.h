#pragma once

#include "office_engine/io/byte_view.h"
#include "office_engine/pdf/file/model/pdf_file.h"
#include "office_engine/pdf/interp/pdf_display_list.h"
#include "office_engine/pdf/interp/pdf_interpreter.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::pdf {

// What opening a PDF document hands over: the file, with each page's display list built when it
// is first asked for (only the most recent one is kept; the fonts its pages use are read once). Its
// images stay undecoded until whoever paints them asks for their pixels (PdfDrawImage::decode):
// the text, the hotspots and the page's drawing order need no samples; a picture drawn on several
// pages is decoded once, and the decoded pictures kept stay within a budget.
class PdfOpenPayload {
public:
    using Progress = std::function<void(double fraction, std::string_view stage)>;

    // Reports 0.42 "xref", opens, reports 0.72 "display" and 0.92 "apply". The opening errors
    // propagate.
    static PdfOpenPayload open(ByteView bytes, const std::optional<std::string>& password,
                               const Progress& progress = {});

    PdfFile& file() noexcept { return *file_; }
    size_t pageCount() const noexcept { return file_->pages().size(); }
    // The page's display list (index clamped), its images pending; valid until the next call.
    const PdfDisplayList& displayList(int index);

private:
    explicit PdfOpenPayload(std::unique_ptr<PdfFile> file) : file_(std::move(file)) {}

    std::unique_ptr<PdfFile> file_;
    // Fonts read and pictures decoded for one page serve the others; behind a pointer so the
    // payload moves freely.
    std::unique_ptr<PdfDocumentCache> shared_ = std::make_unique<PdfDocumentCache>();
    std::optional<int> cachedIndex_;
    PdfDisplayList cached_;
};

} // namespace kivo::pdf
