#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kivo {

// What preparing a font for painting reads of a PDF font's ToUnicode map: the text of a
// character code, and the inverse from a text's first UTF-16 unit to the first code that maps to
// it. The PDF fonts implement it; tests use small fakes.
class ToUnicodeLookup {
public:
    virtual ~ToUnicodeLookup() = default;

    // The code's text; empty when the code is not mapped.
    virtual std::u16string textOf(uint32_t code) const = 0;

    // (first code unit of a text, the first code in map order whose text starts with it), each
    // unit once.
    virtual std::vector<std::pair<char16_t, uint32_t>> invertCodeUnits() const = 0;
};

} // namespace kivo
