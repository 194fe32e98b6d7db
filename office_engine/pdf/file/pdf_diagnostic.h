#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::pdf {

// What the reader skipped or repaired instead of failing: every tolerated fault of a page (or of
// a font or stream it uses) leaves one of these, so that a page that lost content can be told
// from one that never had it.
enum class PdfDiagnosticCode {
    drawingFailed,       // an XObject raised an error while drawing; what it drew so far stays
    streamUndecodable,   // a stream's filters could not decode it; the content it held is missing
    streamDamaged,       // a stream's data was cut or damaged; what decoded before the damage is used
    fontProgramUnusable, // an embedded font program could not be read or prepared; widths still serve
    nestingTooDeep,      // forms, glyphs or annotation appearances nested past the depth limit
    budgetExhausted,     // a page budget (operators, operations, bytes) stopped the page early
    imageSkipped,        // an image beyond the pixel budget or without usable data
};

// "PdfDiagnosticCode.drawingFailed" …
std::string_view pdfDiagnosticCodeName(PdfDiagnosticCode code);

// `where` names the operator ("Do") or the object ("12 0 R", "/F1") concerned; `offset` is the
// byte offset of the operator in the content being run, -1 when the fault has no place there.
struct PdfDiagnostic {
    PdfDiagnosticCode code = PdfDiagnosticCode::drawingFailed;
    std::string where;
    int64_t offset = -1;
    std::string message;
    bool operator==(const PdfDiagnostic&) const = default;
};

// The diagnostics of one result: the first kMaxKept are kept, all of them are counted, so a
// hostile file cannot grow the list with its size.
struct PdfDiagnostics {
    static constexpr size_t kMaxKept = 64;

    std::vector<PdfDiagnostic> kept;
    size_t count = 0;

    void add(PdfDiagnostic diagnostic) {
        ++count;
        if (kept.size() < kMaxKept) kept.push_back(std::move(diagnostic));
    }
    void add(PdfDiagnosticCode code, std::string where, int64_t offset = -1, std::string message = {}) {
        add(PdfDiagnostic{code, std::move(where), offset, std::move(message)});
    }
    // How many of the kept diagnostics carry the code.
    size_t countOf(PdfDiagnosticCode code) const {
        size_t n = 0;
        for (const PdfDiagnostic& d : kept) n += d.code == code;
        return n;
    }
};

} // namespace kivo::pdf
