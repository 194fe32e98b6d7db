/*
 * Runs the opening of a document from its bytes to the finished model, choosing the reader by the
 * kind string. A PDF goes straight to its own reader; the other kinds first pass through
 * OfficeRepair::open, and their reader then works on the package that gives. Word documents and
 * workbooks get a further pass that changes the model in place before it is returned. Each stage
 * is reported just before its work, so the order of the report calls follows the order of the
 * steps.
 */
#include "office_engine/open/office_open.h"

#include "office_engine/base/engine_exception.h"
#include "office_engine/base/utf8_text.h"
#include "office_engine/opc/office_repair.h"
#include "office_engine/pdf/io/pdf_open_payload.h"
#include "office_engine/sheet/chart/sheet_chart_data.h"
#include "office_engine/sheet/formula/formula_evaluator.h"
#include "office_engine/sheet/model/sml_workbook.h"
#include "office_engine/sheet/serial/sheet_deserializer.h"
#include "office_engine/slide/model/pml_presentation.h"
#include "office_engine/slide/serial/slide_deserializer.h"
#include "office_engine/word/layout/word_layout_engine.h"
#include "office_engine/word/wml_document.h"
#include "office_engine/word/word_deserializer.h"

namespace kivo {

const OfficeOpenProgress OfficeOpenProgress::archive{0.16, "archive"};
const OfficeOpenProgress OfficeOpenProgress::document{0.42, "document"};
// Shares its fraction with formulas, but the two differ in name and so compare unequal. A
// presentation reports neither and goes from 0.42 straight to 0.92.
const OfficeOpenProgress OfficeOpenProgress::layout{0.72, "layout"};
const OfficeOpenProgress OfficeOpenProgress::formulas{0.72, "formulas"};
const OfficeOpenProgress OfficeOpenProgress::apply{0.92, "apply"};

OfficeOpenResult decodeOfficeOpen(std::shared_ptr<ByteBuffer> bytes, const std::optional<std::u16string>& password,
                                  std::string_view kind, const OfficeOpenProgressCallback& onProgress,
                                  EngineEnvironment& environment) {
    auto report = [&](const OfficeOpenProgress& progress) {
        // An empty callback is allowed; calling an empty std::function would throw.
        if (onProgress) onProgress(progress);
    };
    // A null buffer is treated as an empty file, so the steps below can count on having a buffer.
    if (!bytes) bytes = std::make_shared<ByteBuffer>();
    report(OfficeOpenProgress::archive);

    if (kind == "pdf") {
        std::optional<std::string> pdfPassword;
        if (password) pdfPassword = utf16ToUtf8(*password);
        // The PDF stages are the reader's own; their names outlive the call (literals).
        auto payload =
            pdf::PdfOpenPayload::open(ByteView(bytes), pdfPassword, [&](double fraction, std::string_view stage) {
                report(OfficeOpenProgress{fraction, stage});
            });
        return std::make_shared<pdf::PdfOpenPayload>(std::move(payload));
    }

    std::optional<std::u16string_view> packagePassword;
    // Only a view: it stays valid because the caller's password outlives this call.
    if (password) packagePassword = *password;
    const std::unique_ptr<OpcPackage> package = OfficeRepair::open(bytes, packagePassword);
    report(OfficeOpenProgress::document);

    if (kind == "word") {
        WordDeserializer reader;
        std::shared_ptr<WmlDocument> document = reader.read(*package);
        report(OfficeOpenProgress::layout);
        // The pass is run for what it writes back (field results); its pages are not kept.
        WordLayoutEngine::Options options;
        options.environment = &environment;
        // The layout works on the same document object that is returned, so what it writes back
        // reaches the caller.
        WordLayoutEngine(0.5).layout(document, options);
        report(OfficeOpenProgress::apply);
        return WordOpenPayload{std::move(document)};
    }
    if (kind == "sheet") {
        auto workbook = std::make_shared<sheet::SmlWorkbook>(sheet::SheetDeserializer::read(*package));
        report(OfficeOpenProgress::formulas);
        // Must come before the chart refresh, which would otherwise run on a workbook whose
        // formulas are not yet recalculated.
        sheet::FormulaEvaluator::recalculate(*workbook, environment);
        sheet::SheetChartData::refreshWorkbook(*workbook, environment);
        report(OfficeOpenProgress::apply);
        return workbook;
    }
    if (kind == "slide") {
        std::shared_ptr<slide::PmlPresentation> presentation = slide::SlideDeserializer::read(*package);
        report(OfficeOpenProgress::apply);
        return presentation;
    }
    throw StateError("Unknown open kind: " + std::string(kind));
}

} // namespace kivo
