#pragma once

#include "office_engine/base/engine_environment.h"
#include "office_engine/io/byte_view.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kivo {

class WmlDocument;
namespace sheet {
class SmlWorkbook;
}
namespace slide {
class PmlPresentation;
}
namespace pdf {
class PdfOpenPayload;
}

// How far an opening has come: the share done and the name of the stage that starts now.
struct OfficeOpenProgress {
    double fraction = 0;
    std::string_view stage;

    static const OfficeOpenProgress archive;  // 0.16, first, for every kind
    static const OfficeOpenProgress document; // 0.42, the package is open (not for "pdf")
    static const OfficeOpenProgress layout;   // 0.72, "word", after reading
    static const OfficeOpenProgress formulas; // 0.72, "sheet", after reading
    static const OfficeOpenProgress apply;    // 0.92, last, for every kind that succeeds

    friend bool operator==(const OfficeOpenProgress&, const OfficeOpenProgress&) = default;
};

// The result of the kind "word": the document alone; the layout pass that finished it is dropped.
struct WordOpenPayload {
    std::shared_ptr<WmlDocument> document;
};

// What an opening gives, by kind: "word", "sheet", "slide", "pdf".
using OfficeOpenResult = std::variant<WordOpenPayload, std::shared_ptr<sheet::SmlWorkbook>,
                                      std::shared_ptr<slide::PmlPresentation>, std::shared_ptr<pdf::PdfOpenPayload>>;

using OfficeOpenProgressCallback = std::function<void(const OfficeOpenProgress&)>;

// Turns the bytes of an office file into the model an editor works on: opens (and repairs) the
// package, runs the kind's reader and finishes the model (the Word layout pass that brings field
// results up to date, the workbook's recalculation and chart data). Reports each stage before its
// work starts, on the calling thread. Keeps no state, so it runs on any thread; failures of the
// package opening (OfficePasswordException and its password-required form, OfficeRepairException)
// and of the readers propagate unchanged, and a failure thrown by `onProgress` ends the opening
// at that stage. A kind other than "word", "sheet", "slide" and "pdf" (compared exactly) raises
// the StateError "Unknown open kind: <kind>" once the package has been opened, so bytes that
// cannot be opened report their own failure whatever the kind. The Word fields and the workbook's
// volatile formulas read the clock and random source of `environment`.
OfficeOpenResult decodeOfficeOpen(std::shared_ptr<ByteBuffer> bytes, const std::optional<std::u16string>& password,
                                  std::string_view kind, const OfficeOpenProgressCallback& onProgress,
                                  EngineEnvironment& environment);

} // namespace kivo
