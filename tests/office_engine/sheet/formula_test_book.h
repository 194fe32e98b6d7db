#pragma once

#include "office_engine/base/number_text.h"
#include "office_engine/base/utf8_text.h"
#include "office_engine/sheet/formula/formula_evaluator.h"
#include "office_engine/sheet/model/sml_workbook.h"
#include "tests/office_engine/sheet/sheet_test_text.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace kivo::sheet::testing {

// A readable form of a formula value for tables of expectations: integers as digits, doubles
// with their ".0", texts in quotes, booleans in capitals, lists in brackets.
inline std::string describe(const FormulaValue& v) {
    if (auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
    if (auto* d = std::get_if<double>(&v)) return doubleToText(*d);
    if (auto* b = std::get_if<bool>(&v)) return *b ? "TRUE" : "FALSE";
    if (auto* s = std::get_if<std::u16string>(&v)) return "\"" + utf16ToUtf8(*s) + "\"";
    if (auto* l = asList(v)) {
        std::string out = "[";
        // The unstored empty items at the end too (a long tail as its count).
        for (size_t k = 0; k < l->items.size(); ++k) out += (k ? ", " : "") + describe(l->items[k]);
        if (l->blankTail > 16) return out + (l->items.empty() ? "" : ", ") + std::to_string(l->blankTail) + " x empty]";
        for (size_t k = l->items.size(); k < l->size(); ++k) out += (k ? ", " : "") + std::string("empty");
        return out + "]";
    }
    if (auto* sp = asSpill(v)) {
        std::string out = "{";
        for (size_t r = 0; r < sp->rows.size(); ++r) {
            out += r ? "; " : "";
            for (size_t c = 0; c < sp->rows[r].size(); ++c) out += (c ? ", " : "") + describe(sp->rows[r][c]);
        }
        return out + "}";
    }
    return "empty";
}

inline SmlCellRef at(std::string_view a1) {
    return SmlCellRef::parse(a1);
}

// A workbook with sheets "Sheet1" and "Sheet2" and short ways to fill and evaluate it.
struct TestBook {
    SmlWorkbook book{{std::make_shared<SmlWorksheet>(u"Sheet1", 1), std::make_shared<SmlWorksheet>(u"Sheet2", 2)},
                     nullptr};
    SmlWorksheet& sheet1() { return *book.sheets[0]; }
    SmlWorksheet& sheet2() { return *book.sheets[1]; }
    // The clock and random source of volatile formulas: the system's.
    kivo::SystemEngineEnvironment systemEnvironment;

    TestBook& set(std::string_view a1, SmlValue v, SmlWorksheet* sheet = nullptr) {
        SmlCell& c = (sheet ? *sheet : sheet1()).cell(at(a1));
        c.value = std::move(v);
        c.type = isNumber(c.value) ? SmlCellType::number : SmlCellType::string;
        return *this;
    }
    // A formula as a package stores it, without a cached value unless one is given.
    TestBook& formula(std::string_view a1, std::u16string text, SmlValue cached = {}, SmlWorksheet* sheet = nullptr) {
        SmlCell& c = (sheet ? *sheet : sheet1()).cell(at(a1));
        c.formula = std::move(text);
        c.value = std::move(cached);
        c.type = SmlCellType::formula;
        return *this;
    }
    FormulaValue eval(std::u16string_view text, std::string_view a1 = "Z99") {
        FormulaContext context(at(a1), sheet1(), book, systemEnvironment);
        return evaluateFormula(text, context);
    }
    std::string show(std::u16string_view text) { return describe(eval(text)); }
    std::string valueAt(std::string_view a1, SmlWorksheet* sheet = nullptr) {
        const SmlCell* c = (sheet ? *sheet : sheet1()).findCell(at(a1));
        return c ? describe(fromCellValue(c->value)) : "missing";
    }
};

// A formula and the described value it must give; tables of these drive the evaluator tests.
struct FormulaCase {
    const char16_t* formula;
    const char* expected;
};

inline void expectAll(TestBook& b, std::initializer_list<FormulaCase> cases) {
    for (const FormulaCase& c : cases) {
        SCOPED_TRACE(narrow(c.formula));
        EXPECT_EQ(b.show(c.formula), c.expected);
    }
}

} // namespace kivo::sheet::testing
