/*
 * One compile-time table pairs each folder name with the function to run. The accessors give out
 * the whole table or a pointer to one row, so callers own nothing and the results stay valid for
 * the life of the program.
 */
#include "fuzz/entries/fuzz_entries.h"

#include <array>

namespace kivo::fuzz {

namespace {

// Lookup compares whole names and does not depend on the row order. A function declared in the
// header but not listed here cannot be found by name.
constexpr std::array kEntries{
    FuzzEntry{"cfb_reader", &cfbReader},
    FuzzEntry{"drawingml_chart", &drawingmlChart},
    FuzzEntry{"formula_evaluator", &formulaEvaluator},
    FuzzEntry{"inflate", &inflate},
    FuzzEntry{"line_breaker", &lineBreaker},
    FuzzEntry{"office_repair", &officeRepair},
    FuzzEntry{"omml_io", &ommlIo},
    FuzzEntry{"omml_linear", &ommlLinear},
    FuzzEntry{"pdf_bilevel", &pdfBilevel},
    FuzzEntry{"pdf_cff_host", &pdfCffHost},
    FuzzEntry{"pdf_content", &pdfContent},
    FuzzEntry{"pdf_file", &pdfFile},
    FuzzEntry{"pdf_to_unicode", &pdfToUnicode},
    FuzzEntry{"sfnt_font", &sfntFont},
    FuzzEntry{"sheet_formula", &sheetFormula},
    FuzzEntry{"sheet_reader", &sheetReader},
    FuzzEntry{"slide_deck", &slideDeck},
    FuzzEntry{"slide_part", &slidePart},
    FuzzEntry{"xml_reader", &xmlReader},
    FuzzEntry{"xml_repair", &xmlRepair},
    FuzzEntry{"zip_reader", &zipReader},
};

} // namespace

std::span<const FuzzEntry> fuzzEntries() { return kEntries; }

const FuzzEntry* findFuzzEntry(std::string_view folder) {
    for (const FuzzEntry& entry : kEntries)
        if (entry.folder == folder) return &entry;
    return nullptr;
}

} // namespace kivo::fuzz
