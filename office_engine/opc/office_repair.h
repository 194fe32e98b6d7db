#pragma once

#include "office_engine/base/engine_exception.h"
#include "office_engine/base/tolerated_failures.h"
#include "office_engine/io/byte_view.h"
#include "office_engine/opc/office_issue.h"
#include "office_engine/opc/opc_package.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// The outcome of a repair pass: the findings that remain unmended, and the repaired package when
// one could be opened.
struct OfficeRepairResult {
    std::vector<OfficeIssue> issues;
    // What the pass mended, in the order found.
    std::vector<OfficeIssue> mended;
    std::unique_ptr<OpcPackage> package;
    // Failures the pass stepped around without a finding of their own: a member that would not
    // even salvage, relationships or content types that did not parse, a workbook read short.
    ToleratedFailures tolerated;
};

// No package could be made of the bytes. Printed "OfficeRepairException: " and the messages of
// the remaining findings joined by "; ".
class OfficeRepairException : public EngineException {
public:
    explicit OfficeRepairException(std::vector<OfficeIssue> issues);
    const char* className() const noexcept override { return "OfficeRepairException"; }
    const std::vector<OfficeIssue>& issues() const noexcept { return issues_; }

private:
    std::vector<OfficeIssue> issues_;
};

// The one entry through which Office Open XML files become packages: a strict open first, and,
// when that fails for any reason but a password, a repair pass in memory that takes the archive
// apart, mends what it can (leading garbage, a lost central directory, damaged members, malformed
// XML, missing content types, package relationships, worksheets and shared strings), writes a new
// archive and opens that. Nothing is written back to the file.
class OfficeRepair {
public:
    // The package, repaired when needed. Password problems pass through as they are
    // (OfficePasswordException, OfficePasswordRequiredException); a file no package can be made of
    // raises OfficeRepairException.
    static std::unique_ptr<OpcPackage> open(std::shared_ptr<ByteBuffer> bytes,
                                            std::optional<std::u16string_view> password = std::nullopt);

    // The repair pass alone.
    static OfficeRepairResult run(std::shared_ptr<ByteBuffer> bytes,
                                  std::optional<std::u16string_view> password = std::nullopt);

    // The content type a repaired package declares for a part (normal name).
    static std::string typeFor(std::string_view partName);
};

} // namespace kivo
