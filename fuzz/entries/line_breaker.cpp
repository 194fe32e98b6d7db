// Arbitrary UTF-16 text (lone surrogates, controls, deep embeddings) through the text services.
#include "fuzz/entries/fuzz_entries.h"
#include "office_engine/text/grapheme_clusters.h"
#include "office_engine/text/line_breaker.h"

#include <cstddef>
#include <cstdint>
#include <string>

void kivo::fuzz::lineBreaker(const uint8_t* data, size_t size) {
    if (size < 2) return;
    // Widths run from 0 to 765 in steps of 3, so zero width is tried too.
    const double maxWidth = data[0] * 3.0;
    // Values 0 and 1 are passed on as the base; 2 becomes nullopt below.
    const int base = data[1] % 3;
    std::u16string text;
    // Little-endian pairs; an odd last byte is dropped.
    for (size_t i = 2; i + 1 < size; i += 2) text += char16_t(data[i] | (data[i + 1] << 8));
    // Multiples of 7 get glyph 0: "b" (98) does.
    auto glyphFor = [](char32_t cp) { return cp % 7 == 0 ? 0 : int(cp); };
    auto advanceOf = [](char32_t cp) { return double(cp % 13); };
    (void)kivo::LineBreaker::breakLines(text, base == 2 ? std::nullopt : std::optional<int>(base), glyphFor,
                                        advanceOf, maxWidth);
    (void)kivo::GraphemeClusters::segment(text);
}
