/*
 * Implements the lookup and reference functions and registers them through the kLookup table,
 * which pairs each name with its parameter rules and a function over a FormulaCall. Arguments are
 * used in two ways: as values through c[i] and c.number(i), or as places through unreadRange() and
 * referenceOf(), which lets a search go to the context's lookup index instead of reading the
 * range. matchIn() finds a position for MATCH and XLOOKUP, and itemOf() turns one back into a
 * value. Positions and cell coordinates count from 0 inside and from 1 in what formulas see.
 */
#include "office_engine/base/text_trim.h"
#include "office_engine/base/unicode_case.h"
#include "office_engine/sheet/formula/formula_function_args.h"
#include "office_engine/sheet/formula/formula_function_table.h"
#include "office_engine/sheet/formula/formula_parser.h"

#include <algorithm>

namespace kivo::sheet {

namespace {

using namespace formula_args;

// Whether a looked-up item matches: numbers as numbers, anything else by its text form.
bool sameItem(const FormulaValue& a, const FormulaValue& b) {
    // Comparing as numbers makes an integer 1 and a double 1.0 equal whatever their stored type.
    if (isNumberValue(a) && isNumberValue(b)) return *asFormulaNumber(a) == *asFormulaNumber(b);
    if (isNumberValue(a) != isNumberValue(b)) {
        // A number never equals a text that merely spells it, except when the text is the
        // number's own text form.
        return formulaString(a) == formulaString(b) && !(isText(a) && isText(b));
    }
    return formulaString(a) == formulaString(b);
}

// The values of a list result: none, one, or more joined with ",".
FormulaValue joined(const std::vector<FormulaValue>& items, FormulaValue whenEmpty) {
    if (items.empty()) return whenEmpty;
    // A single item is returned as it is, so a number stays a number; two or more become one text.
    if (items.size() == 1) return items.front();
    std::u16string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += u',';
        out += formulaString(items[i]);
        // Testing inside the loop stops an oversized result early, before the remaining items are
        // turned into text.
        if (out.size() > kMaxFormulaText) return errorValue(u"#VALUE!");
    }
    return out;
}

FormulaValue lookupTable(const FormulaCall& c, bool horizontal) {
    if (c.size() < 3) return errorValue(u"#N/A");
    // Only exact matching is built: an approximate match (a missing or true fourth argument)
    // leaves the result to the file.
    if (c.size() < 4 || FormulaFunctions::truth(c[3])) return errorValue(u"#NAME?");
    std::optional<FormulaReference> table;
    // A range not yet read is taken as it stands; otherwise the argument's node is asked for its
    // reference, and one that has none cannot be a table.
    if (const FormulaReference* unread = c.unreadRange(1))
        table = *unread;
    else
        table = c.context.referenceOf(*c.nodes[1]);
    if (!table) return errorValue(u"#N/A");
    SmlWorksheet* sheet = table->sheet;
    int64_t k = count(c.number(2));
    const SmlRange r = table->range;
    const int64_t other = horizontal ? r.maxRow() - r.minRow() + 1 : r.maxCol() - r.minCol() + 1;
    // This bound also keeps the result cell inside the table, since k - 1 is added to the found
    // cell below without another test.
    if (k < 1 || k > other) return errorValue(k < 1 ? u"#VALUE!" : u"#REF!");
    // The first line is searched through an index of the cells that exist: a whole-column table
    // costs what its filled rows cost, once per recalculation. A missing cell is empty and
    // matches nothing.
    const SmlRange line = horizontal ? SmlRange({r.minCol(), r.minRow()}, {r.maxCol(), r.minRow()})
                                     : SmlRange({r.minCol(), r.minRow()}, {r.minCol(), r.maxRow()});
    std::optional<SmlCellRef> found;
    if (auto at = c.context.lookupIndex({sheet, line})->find(c[0]))
        found = horizontal ? SmlCellRef(r.minCol() + int32_t(*at), r.minRow())
                           : SmlCellRef(r.minCol(), r.minRow() + int32_t(*at));
    if (!found) return errorValue(u"#N/A");
    // For VLOOKUP on B2:D10 with k = 3, the searched line is B2:B10. A hit at index 4 is B6, and
    // moving k - 1 = 2 columns right gives D6.
    SmlCellRef hit = horizontal ? SmlCellRef(found->col, found->row + int32_t(k - 1))
                                : SmlCellRef(found->col + int32_t(k - 1), found->row);
    return c.context.valueOf(hit, sheet);
}

FormulaValue matchPosition(const FormulaValue& value, const FormulaValue& in) {
    size_t position = 0;
    std::optional<size_t> found;
    forEachFlatValue(
        in,
        [&](const FormulaValue& item) {
            if (!found && sameItem(item, value)) found = position;
            ++position;
        },
        [&](size_t blanks) {
            // Blanks arrive as a run with a count, and a match takes the first of the run. With
            // the items 5, three blanks and 7, an empty text is found at position 2 and 7 at
            // position 5.
            if (!found && sameItem(FormulaValue(), value)) found = position;
            position += blanks;
        });
    if (found) return double(*found + 1);
    return errorValue(u"#N/A");
}

// The position (from 1) of `value` in argument i: an unread range through its lookup index, any
// other value through its items. A value whose text form is empty may match a missing cell, which
// no index holds, so it walks the items.
FormulaValue matchIn(const FormulaCall& c, const FormulaValue& value, size_t i) {
    // A missing argument is searched as a single empty value.
    if (i >= c.size()) return matchPosition(value, FormulaValue());
    const FormulaReference* ref = c.unreadRange(i);
    if (!ref || (!isNumberValue(value) && formulaString(value).empty())) return matchPosition(value, c[i]);
    auto at = c.context.lookupIndex(*ref)->find(value);
    return at ? FormulaValue(double(*at + 1)) : errorValue(u"#N/A");
}

FormulaValue match(const FormulaCall& c) {
    // Matching is exact when the type is left out or 0; another type gives the same error that
    // lookupTable() gives for approximate matching.
    if (c.size() > 2 && c.number(2) != 0) return errorValue(u"#NAME?");
    return matchIn(c, c[0], 1);
}

// Item `at` (from 0, row by row) of argument i, read from its cell when the argument is an unread
// range.
FormulaValue itemOf(const FormulaCall& c, size_t i, size_t at) {
    if (const FormulaReference* ref = c.unreadRange(i)) {
        const int64_t width = int64_t(ref->range.maxCol()) - ref->range.minCol() + 1;
        // Without this test a position past the range would be turned into a cell below it and
        // return a value that is not part of the argument.
        if (int64_t(at) >= ref->range.cellCount()) return errorValue(u"#N/A");
        // In B2:D4 the width is 3, so at = 4 gives column offset 1 and row offset 1, the cell C3.
        return c.context.valueOf(
            {ref->range.minCol() + int32_t(int64_t(at) % width), ref->range.minRow() + int32_t(int64_t(at) / width)},
            ref->sheet);
    }
    return flatValueAt(c[i], at).value_or(errorValue(u"#N/A"));
}

std::optional<FormulaReference> referenceArg(const FormulaCall& c, size_t i) {
    if (const FormulaReference* unread = c.unreadRange(i)) return *unread;
    return c.context.referenceOf(*c.nodes[i]);
}

FormulaValue xlookup(const FormulaCall& c) {
    if (c.size() > 3) return errorValue(u"#NAME?");
    FormulaValue p = matchIn(c, c[0], 1);
    // Past this point p holds a number of at least 1, so reading it and subtracting 1 cannot fail
    // or wrap.
    if (isFormulaError(p)) return p;
    size_t at = size_t(*asFormulaNumber(p)) - 1;
    // A result range of several columns beside a lookup column gives the first cell of the
    // matching row, not the p-th cell counted across its rows.
    if (c.size() > 2) {
        auto lookIn = referenceArg(c, 1), take = referenceArg(c, 2);
        if (lookIn && take && lookIn->range.minCol() == lookIn->range.maxCol()) {
            const size_t width = size_t(take->range.maxCol() - take->range.minCol()) + 1;
            const size_t height = size_t(take->range.maxRow() - take->range.minRow()) + 1;
            if (at >= height) return errorValue(u"#N/A");
            // With the lookup in A2:A5 and results in C2:D5, a match in the third row has at = 2;
            // times the width 2 that is item 4, which is C4. Unscaled, item 2 would be C3, one row
            // too high.
            at *= width;
        }
    }
    // With two arguments the item comes from the searched range itself.
    return itemOf(c, c.size() > 2 ? 2 : 1, at);
}

FormulaValue rowOrColumn(const FormulaCall& c, bool column) {
    SmlCellRef at = c.context.cell;
    // Without an argument the formula's own cell counts; a range counts by its top left cell.
    if (!c.nodes.empty()) {
        auto ref = c.context.referenceOf(*c.nodes[0]);
        if (!ref) return errorValue(u"#VALUE!");
        at = {ref->range.minCol(), ref->range.minRow()};
    }
    return int64_t(column ? at.col + 1 : at.row + 1);
}

FormulaValue extent(const FormulaCall& c, bool columns) {
    if (c.nodes.empty()) return errorValue(u"#VALUE!");
    auto ref = c.context.referenceOf(*c.nodes[0]);
    // An argument that is no reference counts as one row and one column.
    if (!ref) return int64_t(1);
    const SmlRange& r = ref->range;
    return int64_t(columns ? r.maxCol() - r.minCol() + 1 : r.maxRow() - r.minRow() + 1);
}

// An A1 text with an optional sheet prefix ("B2", "Sheet2!B2:C3", "'My sheet'!A1").
FormulaValue indirect(const FormulaCall& c) {
    if (c.size() == 0) return errorValue(u"#REF!");
    // Only A1 notation is read; a false second argument, which asks for R1C1 notation, is turned
    // down.
    if (c.size() > 1 && !FormulaFunctions::truth(c[1])) return errorValue(u"#NAME?");
    std::u16string t(trimView16(formulaString(c[0])));
    try {
        SmlWorksheet* sheet = c.context.sheet;
        // The last "!" is the separator, because a quoted sheet name may hold one while the cell
        // text after it may not.
        size_t bang = t.rfind(u'!');
        if (bang != std::u16string::npos) {
            sheet =
                findSheetIgnoringCase(*c.context.workbook, unquoteSheetName(std::u16string_view(t).substr(0, bang)));
            if (!sheet) return errorValue(u"#REF!");
            // The prefix may be erased only now, since the sheet lookup above reads it through a
            // view into t.
            t.erase(0, bang + 1);
        }
        if (t.find(u':') != std::u16string::npos) return c.context.rangeValue(SmlRange::parse(t), sheet);
        return c.context.valueOf(SmlCellRef::parse(t), sheet);
    } catch (const FormatException&) {
        // Text that does not parse as a cell or range ends up here, so a bad address is an error
        // value in the cell and does not stop the calculation.
        return errorValue(u"#REF!");
    }
}

FormulaValue offset(const FormulaCall& c) {
    if (c.size() == 0) return errorValue(u"#VALUE!");
    auto ref = c.context.referenceOf(*c.nodes[0]);
    if (!ref) return errorValue(u"#VALUE!");
    const SmlCellRef base(ref->range.minCol(), ref->range.minRow());
    SmlWorksheet* sheet = ref->sheet;
    int64_t rows = count(c.number(1)), cols = count(c.number(2));
    int64_t height = c.size() > 3 ? count(c.number(3)) : 1, width = c.size() > 4 ? count(c.number(4)) : 1;
    // The sums are made in 64 bits and narrowed only after the bounds test, so a far offset is
    // caught instead of wrapping into a valid cell.
    int64_t top = base.row + rows, left = base.col + cols;
    if (top < 0 || left < 0 || height < 1 || width < 1 || top + height - 1 > kMaxRow || left + width - 1 > kMaxCol)
        return errorValue(u"#REF!");
    const SmlCellRef corner{int32_t(left), int32_t(top)};
    if (height == 1 && width == 1) return c.context.valueOf(corner, sheet);
    // For OFFSET(B2,2,1,3,2) the corner has row 3 and column 2, which is C4, and the last cell has
    // row 5 and column 3, so the range is C4:D6.
    return c.context.rangeValue(SmlRange(corner, SmlCellRef(int32_t(left + width - 1), int32_t(top + height - 1))),
                                sheet);
}

FormulaValue spillOf(std::vector<std::vector<FormulaValue>> rows) {
    // A single cell is returned as a plain value, so other functions can use it without knowing
    // about spills.
    if (rows.size() == 1 && rows[0].size() == 1) return rows[0][0];
    auto spill = std::make_shared<FormulaSpill>();
    spill->rows = std::move(rows);
    return std::shared_ptr<const FormulaSpill>(std::move(spill));
}

int compareForSort(const FormulaValue& a, const FormulaValue& b) {
    auto x = asFormulaNumber(a), y = asFormulaNumber(b);
    // Two numbers compare by value, and any other pair by upper-cased text, so 10 sorts before
    // "9a" because "1" comes before "9".
    if (x && y) return *x < *y ? -1 : *y < *x ? 1 : 0;
    std::u16string s = toUpper16(formulaString(a)), t = toUpper16(formulaString(b));
    return s < t ? -1 : t < s ? 1 : 0;
}

using Param = FormulaParameter;
// These two lists must stay above kLookup: objects at namespace scope in one file are initialized
// in order of definition, and kLookup reads them while it is being built.
const std::vector<Param> kTableLookup = {Param::value(), Param::cells(), Param::number(1), Param::value()};
const std::vector<Param> kSearch = {Param::value().orFail(), Param::cells(), Param::cells()};

const FormulaFunctionSpec kLookup[] = {
    {u"VLOOKUP", kTableLookup, [](const FormulaCall& c) { return lookupTable(c, false); }},
    {u"HLOOKUP", kTableLookup, [](const FormulaCall& c) { return lookupTable(c, true); }},
    {u"MATCH", {Param::value().orFail(), Param::cells(), Param::number(1)}, match},
    {u"XLOOKUP", kSearch, xlookup},
    {u"LOOKUP", kSearch, xlookup},
    {u"INDEX",
     {Param::value(), Param::number(1), Param::number(1)},
     [](const FormulaCall& c) -> FormulaValue {
         if (c.size() == 0) return errorValue(u"#VALUE!");
         int64_t row = count(c.number(1));
         if (c.size() > 2) {
             // Row and column address a rectangle: only a range written as such keeps its shape.
             auto ref = c.context.referenceOf(*c.nodes[0]);
             if (!ref) return errorValue(u"#NAME?");
             const SmlRange& r = ref->range;
             int64_t col = count(c.number(2));
             int64_t width = r.maxCol() - r.minCol() + 1, height = r.maxRow() - r.minRow() + 1;
             // A range of one row accepts row 0 or less as its only row, so INDEX(B2:D2,0,2) gives
             // C2.
             if (height == 1 && c.size() == 3 && row <= 1) row = 1;
             if (row < 1 || col < 1 || row > height || col > width) return errorValue(u"#REF!");
             // Items run row by row: in B2:D4, row 2 and column 3 give 1 * 3 + 2 = 5, which is D3.
             return flatValueAt(c[0], size_t((row - 1) * width + (col - 1))).value_or(errorValue(u"#REF!"));
         }
         if (row < 1) return errorValue(u"#REF!");
         // With one index the items are counted across the rows, so INDEX(B2:D4,4) is B3.
         return flatValueAt(c[0], size_t(row - 1)).value_or(errorValue(u"#REF!"));
     }},
    {u"CHOOSE",
     {Param::number(1)},
     [](const FormulaCall& c) -> FormulaValue {
         int64_t i = count(c.number(0));
         // c[0] is the index itself, so choice i sits at c[i] and the last valid i is size - 1:
         // CHOOSE(2,"a","b") takes c[2], "b".
         if (i >= 1 && i < int64_t(c.size())) return c[size_t(i)];
         return errorValue(u"#VALUE!");
     }},
    {u"ROW", {}, [](const FormulaCall& c) { return rowOrColumn(c, false); }},
    {u"COLUMN", {}, [](const FormulaCall& c) { return rowOrColumn(c, true); }},
    {u"ROWS", {}, [](const FormulaCall& c) { return extent(c, false); }},
    {u"COLUMNS", {}, [](const FormulaCall& c) { return extent(c, true); }},
    {u"ADDRESS",
     {Param::number(1), Param::number(1), Param::number(1)},
     [](const FormulaCall& c) -> FormulaValue {
         int64_t row = count(c.number(0)), col = count(c.number(1));
         if (row < 1 || col < 1 || row > kMaxRow + 1 || col > kMaxCol + 1) return errorValue(u"#VALUE!");
         int64_t kind = std::clamp<int64_t>(count(c.number(2)), 1, 4);
         std::u16string address;
         std::string rowText = std::to_string(row), colText = std::to_string(col);
         if (c.size() >= 4 && !FormulaFunctions::truth(c[3])) {
             address = u"R" + std::u16string(rowText.begin(), rowText.end()) + u"C" +
                       std::u16string(colText.begin(), colText.end());
         } else {
             std::string letters = columnLetters(int32_t(col - 1));
             // The kind decides which parts get a "$": for row 2 and column 3, kind 1 gives $C$2,
             // 2 gives C$2, 3 gives $C2 and 4 gives C2.
             if (kind == 1 || kind == 3) address += u'$';
             address += std::u16string(letters.begin(), letters.end());
             if (kind == 1 || kind == 2) address += u'$';
             address += std::u16string(rowText.begin(), rowText.end());
         }
         std::u16string sheet = c.size() >= 5 ? std::u16string(trimView16(formulaString(c[4]))) : std::u16string();
         if (sheet.empty()) return address;
         if (sheet.find(u' ') == std::u16string::npos && sheet.find(u'\'') == std::u16string::npos)
             return sheet + u"!" + address;
         std::u16string quoted;
         for (char16_t ch : sheet) {
             quoted += ch;
             // A quote inside the name is doubled so that it does not end the quoted part: It's
             // becomes 'It''s'!$C$2.
             if (ch == u'\'') quoted += ch;
         }
         return u"'" + quoted + u"'!" + address;
     }},
    {u"INDIRECT", {}, indirect},
    {u"OFFSET", {Param::value(), Param::number(0), Param::number(0), Param::number(1), Param::number(1)}, offset},
    {u"FILTER",
     {},
     [](const FormulaCall& c) -> FormulaValue {
         if (c.size() < 2) return errorValue(u"#VALUE!");
         auto items = flattenValues(c[0]);
         auto flags = flattenValues(c[1]);
         if (items.empty()) return errorValue(u"#CALC!");
         std::vector<FormulaValue> kept;
         for (size_t i = 0; i < items.size(); ++i) {
             // When there are fewer flags than items, the last flag stands for the rest: with
             // flags true, false the third item is dropped. With no flags at all nothing passes.
             bool pass = i < flags.size() ? FormulaFunctions::truth(flags[i])
                                          : !flags.empty() && FormulaFunctions::truth(flags.back());
             if (pass) kept.push_back(items[i]);
         }
         return joined(kept, errorValue(u"#CALC!"));
     }},
    {u"UNIQUE",
     {},
     [](const FormulaCall& c) -> FormulaValue {
         if (c.size() == 0) return errorValue(u"#VALUE!");
         std::vector<FormulaValue> kept;
         std::vector<std::u16string> seen;
         for (const auto& a : c.args)
             for (const auto& v : flattenValues(a)) {
                 // The key ignores case and type, so "a" and "A" are one value, as are 1 and the
                 // text "1"; the one met first is kept, in order of appearance across all
                 // arguments.
                 std::u16string key = toUpper16(formulaString(v));
                 if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
                 seen.push_back(key);
                 kept.push_back(v);
             }
         return joined(kept, std::u16string());
     }},
    {u"SORT",
     {},
     [](const FormulaCall& c) -> FormulaValue {
         if (c.size() == 0) return errorValue(u"#VALUE!");
         auto items = flattenValues(c[0]);
         bool ascending = c.size() < 2 || FormulaFunctions::truth(c[1]);
         std::stable_sort(items.begin(), items.end(), [&](const FormulaValue& a, const FormulaValue& b) {
             int order = compareForSort(a, b);
             // Both directions use a strict test, which std::stable_sort requires, and equal items
             // keep their input order even when descending.
             return ascending ? order < 0 : order > 0;
         });
         return joined(items, std::u16string());
     }},
    {u"TRANSPOSE",
     {},
     [](const FormulaCall& c) -> FormulaValue {
         if (c.size() == 0) return errorValue(u"#VALUE!");
         auto ref = c.context.referenceOf(*c.nodes[0]);
         if (!ref || !asList(c[0])) return c[0];
         const SmlRange& r = ref->range;
         auto items = flattenValues(c[0]);
         const size_t width = size_t(r.maxCol() - r.minCol() + 1), height = size_t(r.maxRow() - r.minRow() + 1);
         // The copy below indexes items by width and height, so any other count would read outside
         // the list.
         if (items.size() != width * height) return errorValue(u"#VALUE!");
         std::vector<std::vector<FormulaValue>> rows(width, std::vector<FormulaValue>(height));
         // A1:C2 has width 3 and height 2, so the result has 3 rows of 2; item 5, which is C2,
         // goes to rows[2][1].
         for (size_t i = 0; i < height; ++i)
             for (size_t j = 0; j < width; ++j) rows[j][i] = items[i * width + j];
         return spillOf(std::move(rows));
     }},
    {u"SEQUENCE",
     {Param::number(1), Param::number(1), Param::number(1), Param::number(1)},
     [](const FormulaCall& c) -> FormulaValue {
         // The clamps hold the result to 100 rows by 50 columns, and zero or negative sizes become
         // 1.
         int64_t rows = std::clamp<int64_t>(count(c.number(0)), 1, 100);
         int64_t cols = c.size() > 1 ? std::clamp<int64_t>(count(c.number(1)), 1, 50) : 1;
         double value = c.number(2), step = c.number(3);
         std::vector<std::vector<FormulaValue>> out;
         out.resize(size_t(rows));
         for (auto& row : out)
             for (int64_t j = 0; j < cols; ++j) {
                 row.push_back(value);
                 // The value runs on from row to row: SEQUENCE(2,3,10,5) gives 10, 15, 20 and then
                 // 25, 30, 35.
                 value += step;
             }
         return spillOf(std::move(out));
     }},
};

} // namespace

void addLookupFunctions(FormulaFunctionTable& table) {
    addFunctions(table, kLookup);
}

} // namespace kivo::sheet
