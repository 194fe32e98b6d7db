#pragma once

#include "office_engine/fonts/to_unicode_lookup.h"
#include "office_engine/pdf/text/pdf_code_ranges.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kivo::pdf {

// A font's ToUnicode CMap: character code → Unicode text. bfchar pairs are kept one by one,
// bfrange lines as ranges. A malformed entry never fails the map: it is skipped.
class PdfToUnicode final : public ToUnicodeLookup {
public:
    // Codes longer than this many hexadecimal digits (four bytes) are not codes.
    static constexpr size_t kMaxCodeDigits = 8;
    // A destination holds at most 512 bytes.
    static constexpr size_t kMaxDestinationDigits = 1024;
    // Codes visited while inverting; a map that needs more is inverted as far as that goes.
    static constexpr uint64_t kMaxInversionVisits = uint64_t(1) << 21;

    static PdfToUnicode parse(std::span<const uint8_t> bytes);

    // The code's text, empty when the code is not mapped.
    std::u16string mapCid(uint32_t code) const;
    std::u16string textOf(uint32_t code) const override { return mapCid(code); }
    std::vector<std::pair<char16_t, uint32_t>> invertCodeUnits() const override;

    // The text of destination digits: one to four digits one unit of that value, eight digits
    // after 0000 the last four, else every whole group of four one unit, units of 0 dropped.
    static std::u16string ucs(std::string_view digits);

private:
    // A bfrange: consecutive codes either step the last unit of `base` or take `list` in order.
    struct RangeText {
        size_t index; // in ranges_, the definition order
    };
    struct RangeDef {
        uint32_t first;
        uint32_t last;
        std::u16string base;
        std::vector<std::u16string> list;
        bool isList = false;
    };

    void defineChar(uint32_t code, std::u16string text);
    void defineRange(RangeDef range);
    std::u16string rangeText(const RangeDef& range, uint32_t code) const;

    std::unordered_map<uint32_t, size_t> charIndex_;
    std::vector<std::pair<uint32_t, std::u16string>> chars_; // bfchar, in first-definition order
    std::vector<RangeDef> ranges_;                           // bfrange, in definition order
    PdfCodeRanges<RangeText> rangeIndex_;                    // the latest range covering each code
};

} // namespace kivo::pdf
