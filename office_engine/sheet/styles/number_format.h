#pragma once

#include "office_engine/sheet/model/sml_value.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kivo::sheet {

// A calendar instant in UTC, as the date and time formats show it: the day and the milliseconds
// into it, with the calendar fields of that day.
struct SmlDateTime {
    int64_t serialDay = 0; // whole days from the date system's day 0
    int64_t epochDay = 0;  // days from 1970-01-01
    int64_t msOfDay = 0;   // 0..86,399,999
    int64_t year = 1899;
    int month = 12;  // 1..12
    int day = 30;    // 1..31
    int weekday = 6; // 0 = Sunday
};

// Serials that a date format shows: 0 up to 2,958,465 (9999-12-31).
inline constexpr double kMaxDateSerial = 2958465;

// A number-format code compiled once: sections split, conditions and [Red] markers read, date
// tokens and digit patterns analysed, so showing a value tokenises nothing.
class NumberFormat {
public:
    explicit NumberFormat(std::u16string_view code);
    ~NumberFormat();
    NumberFormat(const NumberFormat&) = delete;
    NumberFormat& operator=(const NumberFormat&) = delete;

    const std::u16string& code() const { return code_; }
    // What applyNumberFormat gives for this code.
    std::u16string apply(const SmlValue& value, bool date1904 = false) const;

private:
    struct Section;
    std::u16string code_;
    bool general_ = false;
    std::vector<std::unique_ptr<Section>> sections_;
};

// Compiled formats by their code, at most `capacity` at a time (past it the cache starts over).
// A format it gives stays valid until the next call of get().
class NumberFormatCache {
public:
    static constexpr size_t kDefaultCapacity = 256;
    explicit NumberFormatCache(size_t capacity = kDefaultCapacity);
    ~NumberFormatCache();
    NumberFormatCache(const NumberFormatCache&) = delete;
    NumberFormatCache& operator=(const NumberFormatCache&) = delete;

    const NumberFormat& get(std::u16string_view code);
    size_t size() const { return formats_.size(); }

    // The cache the displays and TEXT of this thread share.
    static NumberFormatCache& forThisThread();

private:
    size_t capacity_;
    // Keyed by a view of the format's own code.
    std::unordered_map<std::u16string_view, std::unique_ptr<const NumberFormat>> formats_;
    const NumberFormat* last_ = nullptr;
};

// A cell value as the grid shows it through a number-format code. Texts pass through
// unformatted; a code of up to three sections (positive; negative; zero) holds digit patterns,
// literal text, currency brackets, a [Red] marker, or date and time tokens.
// Compiled once per code through the thread's NumberFormatCache.
std::u16string applyNumberFormat(const SmlValue& value, std::u16string_view code, bool date1904 = false);

// What "General" shows: integral numbers as integers, other values by their text form.
std::u16string generalText(const SmlValue& value);

// One number section applied to a number (no dates).
std::u16string formatNumberSection(std::u16string_view section, double number);

// An integral number as its integer, any other as its shortest text.
std::u16string plainNumber(double number);

// Whether a section holds date or time tokens (outside quoted text, escapes and brackets other
// than elapsed-time codes) and no digit placeholders other than fractions of seconds.
bool isDateFormat(std::u16string_view section);

// The section without quoted text, escaped characters and bracketed codes.
std::u16string literalFree(std::u16string_view section);

// The instant of a serial: whole days from day 0 (1899-12-30, or 1904-01-01 in the 1904 system)
// plus the fraction as milliseconds rounded half away from zero. Nothing outside 0..2,958,465 or
// not finite.
std::optional<SmlDateTime> excelSerialToDate(double serial, bool date1904 = false);

// A date-time section applied to an instant.
std::u16string formatExcelDate(const SmlDateTime& date, std::u16string_view section);

} // namespace kivo::sheet
