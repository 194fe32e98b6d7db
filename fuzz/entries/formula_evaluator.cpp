// Evaluates arbitrary formula text in a small workbook whose cells hold formulas built from the
// same input, then recalculates it and types the text into a cell. Nothing may escape as an
// exception, overflow the stack, or read out of bounds; every failure must become a value.
#include "fuzz/entries/fuzz_entries.h"
#include "office_engine/io/byte_order.h"
#include "office_engine/sheet/formula/formula_evaluator.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

void kivo::fuzz::formulaEvaluator(const uint8_t* data, size_t size) {
    kivo::SystemEngineEnvironment systemEnvironment;
    using namespace kivo::sheet;
    std::u16string text(size / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = char16_t(kivo::loadU16le(data + 2 * i));
    SmlWorkbook book({std::make_shared<SmlWorksheet>(u"Sheet1", 1), std::make_shared<SmlWorksheet>(u"Data", 2)}, nullptr);
    SmlWorksheet& sheet = *book.sheets[0];
    sheet.cell({0, 0}).value = int64_t(3);
    sheet.cell({1, 0}).formula = text;
    sheet.cell({1, 1}).formula = u"B1+A1";
    sheet.cell({2, 2}).formula = u"C3";
    book.namedRanges.push_back({u"Rate", u"Data", SmlRange({0, 0}, {0, 3}), std::nullopt});
    sheet.tables.push_back({u"T", SmlRange({0, 0}, {1, 3})});
    FormulaContext context({5, 5}, sheet, book, systemEnvironment);
    (void)evaluateFormula(text, context);
    (void)FormulaEvaluator::recalculate(book, systemEnvironment);
    FormulaEvaluator::applyInput(book, sheet, sheet.cell({4, 4}), text, systemEnvironment);
}
