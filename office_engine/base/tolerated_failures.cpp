/*
 * Keeps survived failures as a total, a tally by code and a capped list of records. Recording from
 * a catch block ends in the plain record call, so both ways of adding one failure share the same
 * counting and the same cap. Merging adds the counts in full but copies records only while there
 * is room.
 */
#include "office_engine/base/tolerated_failures.h"

#include <array>

namespace kivo {

namespace {

constexpr std::array<std::string_view, kToleratedFailureCodeCount> kCodeNames = {
    "fontTableDamaged",        "fontProgramKept",        "zipMemberUnreadable",
    "relationshipsUnreadable", "contentTypesUnreadable", "partUnreadable",
};

} // namespace

std::string toString(ToleratedFailureCode code) {
    return "ToleratedFailureCode." + std::string(kCodeNames.at(size_t(code)));
}

void ToleratedFailures::record(ToleratedFailureCode code, std::string_view part, int64_t offset,
                               std::string_view message) {
    ++count_;
    ++byCode_[size_t(code)];
    if (kept_.size() < kMaxKept) kept_.push_back({code, std::string(part), offset, std::string(message)});
}

void ToleratedFailures::recordCurrent(ToleratedFailureCode code, std::string_view part, int64_t offset) {
    // Stays as it is when no exception is being handled, since the pointer is then null and
    // nothing is rethrown.
    std::string message = "unknown exception";
    try {
        if (std::exception_ptr current = std::current_exception()) std::rethrow_exception(current);
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        // Not an exception class: the record keeps the generic text.
    }
    record(code, part, offset, message);
}

void ToleratedFailures::append(const ToleratedFailures& other) {
    count_ += other.count_;
    for (size_t c = 0; c < kToleratedFailureCodeCount; ++c) byCode_[c] += other.byCode_[c];
    for (const ToleratedFailure& f : other.kept_) {
        // With 98 records here and 5 in the other, two are copied, while the counts above have
        // already taken in all five.
        if (kept_.size() == kMaxKept) break;
        kept_.push_back(f);
    }
}

} // namespace kivo
