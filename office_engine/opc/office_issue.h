#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace kivo {

// Declaration order is the index order.
enum class OfficeIssueCode {
    emptyFile,
    unknownFormat,
    passwordRequired,
    passwordIncorrect,
    leadingJunk,
    missingZipDirectory,
    corruptZipEntry,
    missingContentTypes,
    missingPackageRels,
    missingOfficeDocument,
    missingPart,
    brokenXml,
    illegalXmlCharacters,
    missingWorksheet,
    missingSharedStrings,
    // An attribute whose value does not parse (an A1 reference, an index, a measure): the element
    // is skipped or the value keeps its default, and the rest of the part reads.
    invalidAttribute,
    nestingTooDeep, // content nested past a reader's depth cap; the deeper part is skipped
};

// In increasing gravity.
enum class OfficeIssueSeverity { warning, error, fatal };

// "OfficeIssueCode.leadingJunk", "OfficeIssueSeverity.fatal".
std::string toString(OfficeIssueCode code);
std::string toString(OfficeIssueSeverity severity);

// One finding of opening or repairing a package. A value: two findings are equal when all five
// fields are, which is how the repair pass tells the mended findings from the ones that remain.
struct OfficeIssue {
    OfficeIssueCode code = OfficeIssueCode::unknownFormat;
    OfficeIssueSeverity severity = OfficeIssueSeverity::error;
    std::string message;
    // The archive member concerned, named as in the repair's parts map.
    std::optional<std::string> part;
    bool repairable = false;

    friend bool operator==(const OfficeIssue&, const OfficeIssue&) = default;
};

struct OfficeIssueHash {
    size_t operator()(const OfficeIssue& issue) const noexcept;
};

} // namespace kivo
