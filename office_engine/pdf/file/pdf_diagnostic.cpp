/*
 * Gives each diagnostic code a fixed text, returned as a view of a string literal, so the result
 * stays valid for the whole run.
 */
#include "office_engine/pdf/file/pdf_diagnostic.h"

namespace kivo::pdf {

std::string_view pdfDiagnosticCodeName(PdfDiagnosticCode code) {
    switch (code) {
    case PdfDiagnosticCode::drawingFailed: return "PdfDiagnosticCode.drawingFailed";
    case PdfDiagnosticCode::streamUndecodable: return "PdfDiagnosticCode.streamUndecodable";
    case PdfDiagnosticCode::streamDamaged: return "PdfDiagnosticCode.streamDamaged";
    case PdfDiagnosticCode::fontProgramUnusable: return "PdfDiagnosticCode.fontProgramUnusable";
    case PdfDiagnosticCode::nestingTooDeep: return "PdfDiagnosticCode.nestingTooDeep";
    case PdfDiagnosticCode::budgetExhausted: return "PdfDiagnosticCode.budgetExhausted";
    case PdfDiagnosticCode::imageSkipped: return "PdfDiagnosticCode.imageSkipped";
    }
    // Covers values outside the enumeration; without a default case, compilers can warn about an
    // unnamed code.
    return "PdfDiagnosticCode.unknown";
}

} // namespace kivo::pdf
