/*
 * Rebuilds the points of chart drawings from the cells they refer to. refreshWorkbook passes each
 * drawing to refreshDrawing, which resolves the source sheet and picks fromSeries when a category
 * range is given, or fromRange when labels must be found around or inside the values. Both read
 * numbers through cellNumber, which evaluates formulas, and plot a cell without a number as 0. New
 * points get palette colours by position, and refreshDrawing then puts back the colours of the
 * points they replace.
 */
#include "office_engine/sheet/chart/sheet_chart_data.h"

#include "office_engine/base/text_trim.h"
#include "office_engine/sheet/formula/formula_evaluator.h"

#include <array>
#include <cmath>

namespace kivo::sheet {

namespace {

constexpr std::array<std::u16string_view, 10> kPalette = {u"2B579A", u"217346", u"B7472A", u"ED7D31", u"7030A0",
                                                          u"5B9BD5", u"00B0F0", u"C00000", u"548235", u"833C0C"};

std::u16string paletteColor(size_t position) {
    // Positions past the palette start over, so the eleventh point has the first colour again.
    return std::u16string(kPalette[position % kPalette.size()]);
}

std::u16string a1Text(SmlCellRef ref) {
    std::string a1 = ref.a1();
    // Widens character by character, which suits the ASCII letters and digits of a reference.
    return std::u16string(a1.begin(), a1.end());
}

bool hasFormula(const SmlCell& c) {
    return c.formula && !c.formula->empty();
}

// Gives nullopt rather than 0 for a missing cell, so that fromRange can pass over it and look for
// a number further left.
std::optional<double> cellNumber(SmlWorkbook& workbook, SmlWorksheet& sheet, SmlCellRef ref,
                                 EngineEnvironment& environment) {
    const SmlCell* c = sheet.findCell(ref);
    if (!c) return std::nullopt;
    if (hasFormula(*c)) {
        FormulaValue v = FormulaEvaluator::evaluateCell(workbook, sheet, *c, environment);
        if (auto* i = std::get_if<int64_t>(&v)) return double(*i);
        if (auto* d = std::get_if<double>(&v)) return *d;
        if (auto* s = std::get_if<std::u16string>(&v))
            if (auto n = asFormulaNumber(*s)) return n;
    }
    // Also reached when a formula gives no usable number, such as an error or plain text; the
    // cell's own number then stands in.
    return c->asNumber();
}

std::u16string labelText(SmlWorkbook& workbook, SmlWorksheet& sheet, SmlCellRef ref, EngineEnvironment& environment) {
    const SmlCell* c = sheet.findCell(ref);
    if (!c) return {};
    SmlValue value = c->value;
    if (hasFormula(*c)) {
        FormulaValue v = FormulaEvaluator::evaluateCell(workbook, sheet, *c, environment);
        // An empty or failed result leaves the cell's stored value as the label.
        if (!std::holds_alternative<std::monostate>(v) && !isFormulaError(v)) value = toCellValue(v);
    }
    if (auto n = std::get_if<int64_t>(&value)) return valueText(*n);
    if (auto d = std::get_if<double>(&value)) {
        // Whole doubles print as integers, 2024.0 as 2024. The bound keeps the cast within int64_t
        // and turns infinity away.
        if (*d == std::trunc(*d) && std::fabs(*d) < 1e15) return valueText(int64_t(*d));
        return valueText(*d);
    }
    return trim16(valueText(value));
}

// A cell that may label a point: no formula, some text, and not a number typed as one.
std::optional<std::u16string> labelCandidate(const SmlCell& c) {
    if (hasFormula(c)) return std::nullopt;
    std::u16string text = trim16(c.asString());
    if (text.empty()) return std::nullopt;
    // Goes by the cell type, so digits stored as text, such as a year, can still be a label.
    if (c.type == SmlCellType::number && c.asNumber()) return std::nullopt;
    return text;
}

// Walking up the column from the row above: the nearest candidate, else the cell's own A1 text.
std::u16string columnLabel(const SmlWorksheet& sheet, SmlCellRef ref) {
    std::optional<std::u16string> found;
    // Later hits overwrite earlier ones, so the nearest cell wins as long as the rows are visited
    // in rising order. In row 0 the range has no real cells, and the check on ref.row below
    // discards whatever it finds.
    sheet.forEachCellIn(SmlRange({ref.col, 0}, {ref.col, ref.row - 1}), [&](const SmlCell& c) {
        if (auto text = labelCandidate(c)) found = std::move(text);
    });
    return ref.row > 0 && found ? *found : a1Text(ref);
}

std::u16string rowLabel(const SmlWorksheet& sheet, SmlCellRef ref) {
    std::optional<std::u16string> found;
    // The same search to the left along the row, relying on rising columns, with column 0
    // discarded below.
    sheet.forEachCellIn(SmlRange({0, ref.row}, {ref.col - 1, ref.row}), [&](const SmlCell& c) {
        if (auto text = labelCandidate(c)) found = std::move(text);
    });
    return ref.col > 0 && found ? *found : a1Text(ref);
}

bool isChart(const OfficeVisual& v) {
    return v.kind == OfficeVisualKind::chartColumn || v.kind == OfficeVisualKind::chartBar ||
           v.kind == OfficeVisualKind::chartPie || v.kind == OfficeVisualKind::chartLine;
}

} // namespace

// The shape of the range decides its reading: a single row or column gives one point per cell, a
// block one point per row. The corners may come in either order, as the bounds are taken from the
// range's minimum and maximum.
std::vector<ChartPoint> SheetChartData::fromRange(SmlWorkbook& workbook, SmlCellRef from, SmlWorksheet& sheet,
                                                  SmlCellRef to, EngineEnvironment& environment) {
    SmlRange range(from, to);
    std::vector<ChartPoint> points;
    // An oversized range gives no points, which refreshDrawing takes as a reason to keep the old
    // ones.
    if (range.cellCount() > kMaxRangeCells) return points;
    const int32_t r0 = range.minRow(), r1 = range.maxRow(), c0 = range.minCol(), c1 = range.maxCol();
    auto add = [&](std::u16string label, double value) {
        // The size before the insertion is the new point's position, and so picks its colour.
        points.push_back({std::move(label), value, paletteColor(points.size())});
    };
    // Cells side by side take their labels from above. A single cell lands here too, not in the
    // column case.
    if (r0 == r1) {
        for (int32_t c = c0; c <= c1; ++c)
            add(columnLabel(sheet, {c, r0}), cellNumber(workbook, sheet, {c, r0}, environment).value_or(0));
    } else if (c0 == c1) {
        for (int32_t r = r0; r <= r1; ++r)
            add(rowLabel(sheet, {c0, r}), cellNumber(workbook, sheet, {c0, r}, environment).value_or(0));
    } else {
        for (int32_t r = r0; r <= r1; ++r) {
            // In a block the first column supplies the label, with its formulas evaluated, unlike
            // the labels searched for above.
            std::u16string label = labelText(workbook, sheet, {c0, r}, environment);
            if (label.empty()) label = a1Text({c0, r});
            double value = 0;
            // The rightmost number wins: Q1, 10, 25 plots 25. The scan includes the label column,
            // so a row holding just 2024 there plots 2024 under the label 2024.
            for (int32_t c = c1; c >= c0; --c)
                if (auto n = cellNumber(workbook, sheet, {c, r}, environment)) {
                    value = *n;
                    break;
                }
            add(std::move(label), value);
        }
    }
    return points;
}

// Pairs values with categories by position, not by matching rows or columns. Both ranges are read
// from the same sheet.
std::vector<ChartPoint> SheetChartData::fromSeries(SmlWorkbook& workbook, const SmlRange& categories,
                                                   SmlWorksheet& sheet, const SmlRange& values,
                                                   EngineEnvironment& environment) {
    std::vector<ChartPoint> points;
    if (values.cellCount() > kMaxRangeCells) return points;
    const int64_t categoryCount = categories.cellCount();
    const int64_t categoryWidth = categories.maxCol() - categories.minCol() + 1;
    size_t i = 0;
    for (SmlCellRef ref : values.cells()) {
        std::u16string label;
        // Categories are read row by row: in a range three columns wide, position 4 is the second
        // column of the second row.
        if (int64_t(i) < categoryCount) {
            SmlCellRef cat(categories.minCol() + int32_t(int64_t(i) % categoryWidth),
                           categories.minRow() + int32_t(int64_t(i) / categoryWidth));
            label = labelText(workbook, sheet, cat, environment);
        }
        // Values beyond the categories, or with an empty one, are labelled by their position
        // counted from 1.
        if (label.empty()) label = valueText(int64_t(i + 1));
        points.push_back(
            {std::move(label), cellNumber(workbook, sheet, ref, environment).value_or(0), paletteColor(i)});
        ++i;
    }
    return points;
}

void SheetChartData::refreshDrawing(SmlWorkbook& workbook, SmlWorksheet& sheet, SmlDrawing& drawing,
                                    EngineEnvironment& environment) {
    if (!drawing.valuesFrom || !drawing.valuesTo || !drawing.visual || !isChart(*drawing.visual)) return;
    // Without a sheet name the drawing's own sheet is the source. A name that is not found leaves
    // the chart as it is.
    SmlWorksheet* source = drawing.sourceSheet ? workbook.sheetByName(*drawing.sourceSheet) : &sheet;
    if (!source) return;
    SmlCellRef from = SmlCellRef::parse(*drawing.valuesFrom);
    SmlCellRef to = SmlCellRef::parse(*drawing.valuesTo);
    std::vector<ChartPoint> points;
    // One missing end is enough to do without categories.
    if (!drawing.categoriesFrom || !drawing.categoriesTo)
        points = fromRange(workbook, from, *source, to, environment);
    else
        points = fromSeries(
            workbook, SmlRange(SmlCellRef::parse(*drawing.categoriesFrom), SmlCellRef::parse(*drawing.categoriesTo)),
            *source, SmlRange(from, to), environment);
    // Keeps the existing points when the range gave none.
    if (points.empty()) return;
    OfficeVisual& visual = *drawing.visual;
    // Colours carry over by position, not by label. With three old points and five new ones, the
    // last two keep their palette colours.
    for (size_t i = 0; i < points.size() && i < visual.points.size(); ++i) points[i].color = visual.points[i].color;
    visual.points = std::move(points);
}

void SheetChartData::refreshWorkbook(SmlWorkbook& workbook, EngineEnvironment& environment) {
    for (const auto& sheet : workbook.sheets)
        for (SmlDrawing& drawing : sheet->drawings) refreshDrawing(workbook, *sheet, drawing, environment);
}

} // namespace kivo::sheet
