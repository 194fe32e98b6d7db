#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// What kind of failure a reader or converter chose to survive. Declaration order is the index
// order of the text table.
enum class ToleratedFailureCode {
    fontTableDamaged,        // a font table that does not parse: the map it fed stays shorter
    fontProgramKept,         // a font program that could not be rebuilt is used as it came
    zipMemberUnreadable,     // a member that neither reads nor salvages is left out
    relationshipsUnreadable, // relationships that do not parse are read as none
    contentTypesUnreadable,  // content types that do not parse give way to the standard ones
    partUnreadable,          // a part that breaks off keeps what was read before the damage
};

inline constexpr size_t kToleratedFailureCodeCount = size_t(ToleratedFailureCode::partUnreadable) + 1;

// "ToleratedFailureCode.fontTableDamaged".
std::string toString(ToleratedFailureCode code);

// One survived failure: its kind, where it happened (a package part, a font table) and the byte
// offset there when known (else -1), and the message of the exception that was caught.
struct ToleratedFailure {
    ToleratedFailureCode code = ToleratedFailureCode::partUnreadable;
    std::string part;
    int64_t offset = -1;
    std::string message;

    friend bool operator==(const ToleratedFailure&, const ToleratedFailure&) = default;
};

// The failures a call survived, counted on its result instead of vanishing in an empty catch. The
// count is exact; only the first kMaxKept records are kept, so hostile input that fails a million
// times costs no more memory than one that fails a hundred.
class ToleratedFailures {
public:
    static constexpr size_t kMaxKept = 100;

    void record(ToleratedFailureCode code, std::string_view part, int64_t offset, std::string_view message);
    // The message of the exception being handled, or "unknown exception".
    void recordCurrent(ToleratedFailureCode code, std::string_view part, int64_t offset = -1);
    void append(const ToleratedFailures& other);

    size_t count() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }
    const std::vector<ToleratedFailure>& kept() const noexcept { return kept_; }
    // How many recorded failures have that code, kept or not.
    size_t count(ToleratedFailureCode code) const noexcept { return byCode_[size_t(code)]; }

private:
    std::vector<ToleratedFailure> kept_;
    std::array<size_t, kToleratedFailureCodeCount> byCode_{};
    size_t count_ = 0;
};

} // namespace kivo
