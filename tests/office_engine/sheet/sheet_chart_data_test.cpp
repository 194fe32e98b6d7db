/*
 * Checks how chart points are made from worksheet cells, covering their labels, values and
 * colours. Two tests ask for the points of a range or a series directly and compare them as one
 * line of text. The last puts drawings on a sheet, refreshes the whole workbook and inspects the
 * visuals, which are updated in place.
 */
#include "office_engine/sheet/chart/sheet_chart_data.h"
#include "tests/office_engine/sheet/formula_test_book.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::sheet;
using namespace kivo::sheet::testing;

namespace {

std::string points(const std::vector<ChartPoint>& ps) {
    std::string out;
    for (const auto& p : ps) out += (out.empty() ? "" : " ") + utf16ToUtf8(p.label) + "=" + doubleToText(p.value);
    return out;
}

// `sourceSheet` is left unset here; such a drawing is refreshed from the sheet it sits on.
SmlDrawing chart(std::u16string from, std::u16string to) {
    SmlDrawing d;
    d.visual = std::make_shared<OfficeVisual>(OfficeVisualKind::chartColumn);
    d.valuesFrom = std::move(from);
    d.valuesTo = std::move(to);
    return d;
}

} // namespace

TEST(SheetChartData, PointsFromCells) {
    kivo::SystemEngineEnvironment systemEnvironment;
    TestBook b;
    SmlWorksheet& s = b.sheet1();
    // Values in a column labelled by the texts to their left.
    b.set("A2", u"North").set("A3", u"South").set("A4", u"East");
    // The text in B4 still yields a point, with the value 0, so labels and points stay in step.
    b.set("B2", int64_t(5)).set("B3", 2.5).set("B4", u"x");
    EXPECT_EQ(points(SheetChartData::fromRange(b.book, at("B2"), s, at("B4"), systemEnvironment)),
              "North=5.0 South=2.5 East=0.0");

    // A row labelled by its header row; numbers typed as numbers are no labels.
    b.set("C1", u"Q1").set("D1", u"Q2").set("C2", int64_t(7)).set("D2", int64_t(8));
    b.set("C2", int64_t(7), &b.sheet2()).set("D2", int64_t(8), &b.sheet2());
    // With numbers in the header row, the points fall back to their own cell references, C2 and
    // D2, as labels.
    b.set("C1", int64_t(1), &b.sheet2()).set("D1", int64_t(2), &b.sheet2());
    EXPECT_EQ(points(SheetChartData::fromRange(b.book, at("C2"), s, at("D2"), systemEnvironment)), "Q1=7.0 Q2=8.0");
    EXPECT_EQ(points(SheetChartData::fromRange(b.book, at("C2"), b.sheet2(), at("D2"), systemEnvironment)),
              "C2=7.0 D2=8.0");

    // A block: one point per row, labelled by its first column, valued by its rightmost number.
    TestBook block;
    block.set("A1", u"a").set("B1", int64_t(1)).set("C1", int64_t(2));
    // C2 is a text, so row 2 takes its value from B2, and with A2 missing its label is "A2". Row 3
    // has no number at all and gives 0.
    block.set("B2", int64_t(3)).set("C2", u"-");
    block.set("A3", u"c");
    EXPECT_EQ(points(SheetChartData::fromRange(block.book, at("A1"), block.sheet1(), at("C3"), systemEnvironment)),
              "a=2.0 A2=3.0 c=0.0");
}

TEST(SheetChartData, SeriesLabels) {
    kivo::SystemEngineEnvironment systemEnvironment;
    TestBook b;
    SmlWorksheet& s = b.sheet1();
    b.set("A1", int64_t(2024)).set("A2", 2.5);
    b.set("B1", int64_t(1)).set("B2", int64_t(2)).set("B3", int64_t(3));
    // The categories end a row before the values, so the third point is labelled by its position.
    // Unlike the headers of a plain range, numeric category cells do serve as labels here.
    EXPECT_EQ(points(SheetChartData::fromSeries(b.book, SmlRange(at("A1"), at("A2")), s, SmlRange(at("B1"), at("B3")),
                                                systemEnvironment)),
              "2024=1.0 2.5=2.0 3=3.0");
    // A category whose formula has no result but an error is labelled by its position.
    b.formula("A1", u"1/0");
    b.formula("B1", u"B2*10");
    // B1 has no cached value, so its formula is evaluated: B2*10 gives 20.
    EXPECT_EQ(points(SheetChartData::fromSeries(b.book, SmlRange(at("A1"), at("A2")), s, SmlRange(at("B1"), at("B2")),
                                                systemEnvironment)),
              "1=20.0 2.5=2.0");
}

TEST(SheetChartData, RefreshKeepsColoursAndUnknownSources) {
    kivo::SystemEngineEnvironment systemEnvironment;
    TestBook b;
    for (int i = 1; i <= 6; ++i) b.set("B" + std::to_string(i), int64_t(i));
    SmlDrawing d = chart(u"B1", u"B6");
    // One point fewer than the six cells, to show both a colour carried over by position and the
    // default given to a new point.
    for (int i = 0; i < 5; ++i) d.visual->points.push_back({u"old", 0, u"ABCDEF"});
    b.sheet1().drawings.push_back(d);
    SmlDrawing lost = chart(u"B1", u"B6");
    lost.sourceSheet = u"Nowhere";
    lost.visual->points.push_back({u"kept", 9, u"123456"});
    b.sheet1().drawings.push_back(lost);
    // The whole grid, 16,384 columns by 1,048,576 rows; a range of this size leaves the points as
    // they were.
    SmlDrawing huge = chart(u"A1", u"XFD1048576");
    huge.visual->points.push_back({u"kept", 9, u"123456"});
    b.sheet1().drawings.push_back(huge);

    SheetChartData::refreshWorkbook(b.book, systemEnvironment);
    const auto& ps = b.sheet1().drawings[0].visual->points;
    // Asserted rather than expected, since the lines below index up to ps[5].
    ASSERT_EQ(ps.size(), 6u);
    EXPECT_EQ(ps[4].color, u"ABCDEF");
    EXPECT_EQ(ps[5].color, u"5B9BD5");
    EXPECT_EQ(ps[5].value, 6);
    EXPECT_EQ(points(b.sheet1().drawings[1].visual->points), "kept=9.0");
    EXPECT_EQ(points(b.sheet1().drawings[2].visual->points), "kept=9.0");
    size_t cells = 0;
    b.sheet1().forEachCell([&](const SmlCell&) { ++cells; });
    EXPECT_EQ(cells, 6u) << "reading chart sources creates no cells";
}
