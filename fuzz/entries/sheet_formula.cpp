// Feeds arbitrary text to the formula lexer, parser, reference scanner and shared-formula shifter,
// and to the number-format renderer as a format code. Only the engine's own exceptions may come
// out, and nothing may overflow the stack or read out of bounds.
#include "fuzz/entries/fuzz_entries.h"
#include "office_engine/base/engine_exception.h"
#include "office_engine/sheet/formula/formula_parser.h"
#include "office_engine/sheet/formula/formula_ref_scanner.h"
#include "office_engine/sheet/formula/formula_ref_shift.h"
#include "office_engine/sheet/styles/number_format.h"

#include <cstddef>
#include <cstdint>
#include <string>

void kivo::fuzz::sheetFormula(const uint8_t* data, size_t size) {
    std::u16string text(size / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
    try {
        (void)kivo::sheet::parseFormula(text);
    } catch (const kivo::EngineException&) {
    }
    try {
        (void)kivo::sheet::FormulaRefShift::shift(text, 3, -2);
    } catch (const kivo::EngineException&) {
    }
    (void)kivo::sheet::FormulaRefScanner::scan(text);
    for (double value : {-1234.5678, 0.0, 45306.75, 1e300}) (void)kivo::sheet::applyNumberFormat(value, text);
}
