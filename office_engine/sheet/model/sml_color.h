#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kivo::sheet {

// A cell colour as the model shows it, six upper-case hexadecimal digits or "" for none, held in
// four bytes: a sheet may carry a million cells, each with a fill and a font colour.
class SmlColor {
public:
    SmlColor() = default;
    // Six hexadecimal digits; any other text gives no colour.
    static SmlColor fromText(std::string_view text);
    static SmlColor fromRgb(uint32_t rgb) { return SmlColor(rgb & 0xFFFFFF); }

    bool empty() const { return value_ == kNone; }
    uint32_t rgb() const { return value_ & 0xFFFFFF; }
    std::string text() const;

    friend bool operator==(SmlColor, SmlColor) = default;

private:
    static constexpr uint32_t kNone = 0xFF000000u;
    explicit SmlColor(uint32_t v) : value_(v) {}
    uint32_t value_ = kNone;
};

} // namespace kivo::sheet
