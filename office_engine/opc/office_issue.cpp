/*
 * Turns issue codes and severities into qualified names and hashes whole issues, so that they can
 * be kept in unordered sets.
 */
#include "office_engine/opc/office_issue.h"

#include <functional>

namespace kivo {

std::string toString(OfficeIssueCode code) {
    // Indexed by the enumerator's value, so the names must stay in declaration order: leadingJunk
    // has value 4 and finds the fifth name. A new code needs its name at the same position.
    static constexpr const char* names[] = {
        "emptyFile",           "unknownFormat",   "passwordRequired",     "passwordIncorrect",  "leadingJunk",
        "missingZipDirectory", "corruptZipEntry", "missingContentTypes",  "missingPackageRels", "missingOfficeDocument",
        "missingPart",         "brokenXml",       "illegalXmlCharacters", "missingWorksheet",   "missingSharedStrings",
        "invalidAttribute",    "nestingTooDeep",
    };
    return std::string("OfficeIssueCode.") + names[static_cast<int>(code)];
}

std::string toString(OfficeIssueSeverity severity) {
    static constexpr const char* names[] = {"warning", "error", "fatal"};
    return std::string("OfficeIssueSeverity.") + names[static_cast<int>(severity)];
}

size_t OfficeIssueHash::operator()(const OfficeIssue& issue) const noexcept {
    size_t h = std::hash<int>()(static_cast<int>(issue.code));
    // Folds one field into the running hash; the shifts make the result depend on field order.
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(std::hash<int>()(static_cast<int>(issue.severity)));
    mix(std::hash<std::string>()(issue.message));
    // A missing part gets a fixed value of its own in place of a string hash.
    mix(issue.part ? std::hash<std::string>()(*issue.part) : 0x5bd1e995u);
    mix(issue.repairable ? 1 : 2);
    return h;
}

} // namespace kivo
