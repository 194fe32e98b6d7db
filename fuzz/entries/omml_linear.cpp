// Feeds arbitrary UTF-16 text to the linear equation parser and lays the result out. The parser
// accepts every input, so nothing may come out at all.
#include "fuzz/entries/fuzz_entries.h"
#include "office_engine/word/omml_layout.h"
#include "office_engine/word/omml_linear.h"

#include <cstddef>
#include <cstdint>
#include <string>

void kivo::fuzz::ommlLinear(const uint8_t* data, size_t size) {
    std::u16string text(size / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
    kivo::OmmlEquation equation(kivo::OmmlLinear::parse(text));
    (void)kivo::OmmlLayout::layout(equation, 16);
    (void)equation.copy();
}
