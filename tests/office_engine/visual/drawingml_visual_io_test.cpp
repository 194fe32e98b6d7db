/*
 * Feeds small hand-built chart and drawing XML strings to DrawingmlVisualIo and checks the
 * visuals, adjustments and references that come back, then repeats the chart checks on parts taken
 * from real spreadsheet packages. In the chart cases a fragment goes through chartXml, which wraps
 * it in a chart document and converts it to UTF-16, and then usually through parse, which supplies
 * a fixed fallback title and size. The attribute and element text cases skip that wrapping and
 * place an XmlPullReader on one element instead. The corpus tests unzip packages first and skip
 * themselves when the corpus is absent.
 */
#include "office_engine/visual/drawingml_visual_io.h"

#include "office_engine/base/utf8_text.h"
#include "office_engine/io/memory_byte_source.h"
#include "office_engine/io/zip_reader.h"
#include "office_engine/xml/xml_pull_reader.h"
#include "tests/office_engine/support/corpus_zip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivo {
namespace {

// `extra` lands inside c:chart but ahead of c:plotArea, so a title passed there belongs to the
// chart, while a title inside `plotArea` belongs to an axis. The text is built as UTF-8 and
// converted once at the end because the parser takes UTF-16.
std::u16string chartXml(std::string_view plotArea, std::string_view extra = "") {
    std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><c:chartSpace )"
                      R"(xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" )"
                      R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><c:chart>)";
    xml += extra;
    xml += "<c:plotArea>";
    xml += plotArea;
    xml += "</c:plotArea></c:chart></c:chartSpace>";
    return utf8ToUtf16(xml);
}

// Builds a cached list with idx counting from 0, for either "cat" or "val". It writes a numeric
// cache even for text labels, and no c:f formula, so a series made with it has entries but no cell
// references.
std::string values(std::string_view tag, const std::vector<std::string>& items) {
    std::string xml = "<c:" + std::string(tag) + "><c:numRef><c:numCache>";
    for (size_t i = 0; i < items.size(); ++i)
        xml += "<c:pt idx=\"" + std::to_string(i) + "\"><c:v>" + items[i] + "</c:v></c:pt>";
    return xml + "</c:numCache></c:numRef></c:" + std::string(tag) + ">";
}

std::shared_ptr<OfficeVisual> parse(std::u16string_view xml) {
    // The two numbers are height first, then width: DisplayOptions expects width 360 and height
    // 180 from this call. Both are plain numbers, so swapping them would still compile.
    return DrawingmlVisualIo::parseChart(xml, u"Fallback", 180, 360);
}

std::vector<std::u16string> colorsOf(const OfficeVisual& visual) {
    std::vector<std::u16string> colors;
    for (const auto& p : visual.points) colors.push_back(p.color);
    return colors;
}

// The bar direction decides between bar and column, and a missing c:barDir means column. Doughnuts
// share the pie kind, and an area chart, which has no kind of its own here, comes out as a column
// chart. With a pie followed by a line, the later element wins.
TEST(DrawingmlVisualIo, ChartKindFromTheLastChartElement) {
    const struct {
        const char* plot;
        OfficeVisualKind kind;
    } cases[] = {
        {R"(<c:barChart><c:barDir val="bar"/></c:barChart>)", OfficeVisualKind::chartBar},
        {R"(<c:barChart><c:barDir val="col"/></c:barChart>)", OfficeVisualKind::chartColumn},
        {R"(<c:barChart/>)", OfficeVisualKind::chartColumn},
        {R"(<c:doughnutChart/>)", OfficeVisualKind::chartPie},
        {R"(<c:pieChart/>)", OfficeVisualKind::chartPie},
        {R"(<c:lineChart/>)", OfficeVisualKind::chartLine},
        {R"(<c:pieChart/><c:lineChart/>)", OfficeVisualKind::chartLine},
        {R"(<c:areaChart/>)", OfficeVisualKind::chartColumn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plot);
        EXPECT_EQ(parse(chartXml(c.plot))->kind, c.kind);
    }
}

TEST(DrawingmlVisualIo, PointsPairLabelsWithValuesAndNameTheUnlabelled) {
    // Three labels meet two values: the point count follows the labels, and the missing third
    // value becomes 0 instead of dropping the point "c".
    auto three = parse(chartXml("<c:barChart><c:ser>" + values("cat", {"a", "b", "c"}) + values("val", {"1", "2"}) +
                                "</c:ser></c:barChart>"));
    // An ASSERT, not an EXPECT, because the lines below index into the vector and a wrong size has
    // to end the test before they run.
    ASSERT_EQ(three->points.size(), 3u);
    EXPECT_EQ(three->points[2].label, u"c");
    EXPECT_EQ(three->points[2].value, 0);
    EXPECT_EQ(three->points[1].value, 2);

    auto unnamed = parse(chartXml("<c:barChart><c:ser>" + values("val", {"4.5", "x"}) + "</c:ser></c:barChart>"));
    ASSERT_EQ(unnamed->points.size(), 2u);
    // Without categories the labels are made from the position counted from 1, so index 0 becomes
    // P1.
    EXPECT_EQ(unnamed->points[0].label, u"P1");
    EXPECT_EQ(unnamed->points[1].label, u"P2");
    EXPECT_EQ(unnamed->points[0].value, 4.5);
    EXPECT_EQ(unnamed->points[1].value, 0); // a value that does not parse

    // Only the first series with entries is read.
    auto two = parse(chartXml("<c:barChart><c:ser>" + values("val", {"1"}) + "</c:ser><c:ser>" + values("cat", {"z"}) +
                              values("val", {"7", "8"}) + "</c:ser></c:barChart>"));
    // Labels and values are each taken from the first list that has entries, independently of each
    // other. The first series gives the value 1 but no labels, so "z" comes from the second
    // series, whose 7 and 8 are ignored because values are already present.
    ASSERT_EQ(two->points.size(), 1u);
    EXPECT_EQ(two->points[0].label, u"z");
    EXPECT_EQ(two->points[0].value, 1);
}

TEST(DrawingmlVisualIo, PaletteWrapsAfterSixAndDataPointColoursComeInOrder) {
    auto seven = parse(
        chartXml("<c:barChart><c:ser>" + values("val", {"1", "2", "3", "4", "5", "6", "7"}) + "</c:ser></c:barChart>"));
    // The seventh point has index 6, and 6 modulo 6 is 0, so it repeats the first palette colour.
    EXPECT_EQ(colorsOf(*seven), (std::vector<std::u16string>{u"2B579A", u"217346", u"B7472A", u"ED7D31", u"7030A0",
                                                             u"00B0F0", u"2B579A"}));

    // The first data point's white fill is passed over for its next colour; the second point
    // takes the first colour of its own; the third falls back to the palette.
    std::string points = R"(<c:dPt><c:idx val="0"/><c:spPr><a:solidFill><a:srgbClr val="ffffff"/></a:solidFill>)"
                         R"(<a:ln><a:srgbClr val="FF0000"/></a:ln></c:spPr></c:dPt>)"
                         R"(<c:dPt><c:idx val="5"/><a:srgbClr val="00ff00"/><a:srgbClr val="0000FF"/></c:dPt>)";
    auto colored =
        parse(chartXml("<c:pieChart><c:ser>" + points + values("val", {"1", "2", "3"}) + "</c:ser></c:pieChart>"));
    // Data point colours go by the order of the c:dPt elements, not by c:idx: the second one says
    // 5 yet colours the second point. Hex digits keep the case they were written in, as in 00ff00.
    // The third point takes the third palette entry, so palette colours go by point position and
    // are not shifted by the two explicit colours before it.
    EXPECT_EQ(colorsOf(*colored), (std::vector<std::u16string>{u"FF0000", u"00ff00", u"B7472A"}));
}

TEST(DrawingmlVisualIo, TitleIsTrimmedOrFallsBack) {
    std::string title = R"(<c:title><c:tx><c:rich><a:p><a:r><a:t>  Sales </a:t></a:r><a:r><a:t>2024 </a:t></a:r>)"
                        R"(</a:p></c:rich></c:tx></c:title>)";
    auto titled = parse(chartXml("<c:barChart/>", title));
    // The runs are joined first and trimmed afterwards: "  Sales " and "2024 " become "  Sales
    // 2024 ", then "Sales 2024". Trimming each run on its own would lose the space between the
    // words.
    EXPECT_EQ(titled->title, u"Sales 2024");
    EXPECT_TRUE(titled->chart.showTitle);

    auto untitled = parse(chartXml("<c:barChart/>"));
    EXPECT_EQ(untitled->title, u"Fallback");
    EXPECT_FALSE(untitled->chart.showTitle);

    // Axis titles do not name the chart.
    auto axisTitles = parse(
        chartXml("<c:barChart/><c:catAx><c:title><c:tx><c:rich><a:p><a:r><a:t>Year</a:t></a:r></a:p></c:rich></c:tx>"
                 "</c:title></c:catAx><c:valAx/><c:valAx><c:title><c:tx><c:rich><a:p><a:r><a:t>Sales</a:t></a:r></a:p>"
                 "</c:rich></c:tx></c:title></c:valAx>"));
    EXPECT_EQ(axisTitles->title, u"Fallback");
    EXPECT_FALSE(axisTitles->chart.showTitle);
    auto both =
        parse(chartXml("<c:barChart/><c:catAx><c:title><c:tx><c:rich><a:p><a:r><a:t>Year</a:t></a:r></a:p>"
                       "</c:rich></c:tx></c:title></c:catAx>",
                       title));
    // The axis title comes after the chart title here and must neither replace it nor be appended
    // to it.
    EXPECT_EQ(both->title, u"Sales 2024");

    // A title element without text still shows the fallback title.
    auto blank = parse(chartXml("<c:barChart/>",
                                "<c:title><c:tx><c:rich><a:p><a:r><a:t> </a:t></a:r></a:p></c:rich></c:tx></c:title>"));
    EXPECT_EQ(blank->title, u"Fallback");
    // The flag follows the presence of the title element, not its text, which is how this case
    // differs from the untitled chart above: same title, opposite flag.
    EXPECT_TRUE(blank->chart.showTitle);
}

TEST(DrawingmlVisualIo, DisplayOptions) {
    auto plain = parse(chartXml("<c:lineChart/>"));
    // The legend is off because the XML has no c:legend element. Axes work the other way round and
    // stay on until an axis is marked as deleted.
    EXPECT_FALSE(plain->chart.showLegend);
    EXPECT_FALSE(plain->chart.showValues);
    EXPECT_FALSE(plain->chart.showGridlines);
    EXPECT_TRUE(plain->chart.showAxes);
    EXPECT_EQ(plain->width, 360);
    EXPECT_EQ(plain->height, 180);

    auto percent = parse(chartXml(R"(<c:pieChart><c:dLbls><c:showPercent val="1"/></c:dLbls></c:pieChart>)"));
    // Asking for percentages also turns value labels on, although this fragment has no c:showVal.
    EXPECT_TRUE(percent->chart.showValues);
    EXPECT_TRUE(percent->chart.showPercent);
    auto bareVal = parse(chartXml(R"(<c:pieChart><c:dLbls><c:showVal/><c:showPercent/></c:dLbls></c:pieChart>)"));
    // A missing val attribute is read differently by the two elements: a bare c:showVal counts as
    // on, a bare c:showPercent as off.
    EXPECT_TRUE(bareVal->chart.showValues);
    EXPECT_FALSE(bareVal->chart.showPercent);
    auto zeroVal = parse(chartXml(R"(<c:pieChart><c:dLbls><c:showVal val="0"/></c:dLbls></c:pieChart>)"));
    EXPECT_FALSE(zeroVal->chart.showValues);

    auto axes = parse(chartXml(R"(<c:barChart/><c:catAx><c:delete val="1"/><c:majorGridlines/></c:catAx>)"));
    // Deleting the axis hides the axes but does not stop its gridlines from being picked up, since
    // the two flags are set separately.
    EXPECT_FALSE(axes->chart.showAxes);
    EXPECT_TRUE(axes->chart.showGridlines);

    auto numbers =
        parse(chartXml(R"(<c:doughnutChart><c:firstSliceAng val="90"/><c:holeSize val=" 75 "/></c:doughnutChart>)"
                       R"(<c:barChart><c:gapWidth val="1.5"/></c:barChart>)"));
    // The settings are gathered from both chart elements, whichever one decides the kind.
    // Surrounding spaces are accepted, so " 75 " gives 75, but "1.5" is not a whole number and
    // leaves the gap width at its default of 120.
    EXPECT_EQ(numbers->chart.firstSliceAng, 90);
    EXPECT_EQ(numbers->chart.holeSize, 75);
    EXPECT_EQ(numbers->chart.gapWidth, 120);

    // The last pair has no val attribute and falls back to bottom.
    const std::pair<const char*, ChartLegendPos> positions[] = {
        {R"(<c:legendPos val="t"/>)", ChartLegendPos::top},    {R"(<c:legendPos val="l"/>)", ChartLegendPos::left},
        {R"(<c:legendPos val="r"/>)", ChartLegendPos::right},  {R"(<c:legendPos val="tr"/>)", ChartLegendPos::topRight},
        {R"(<c:legendPos val="b"/>)", ChartLegendPos::bottom}, {R"(<c:legendPos/>)", ChartLegendPos::bottom},
    };
    for (auto [xml, pos] : positions) {
        SCOPED_TRACE(xml);
        auto visual = parse(chartXml("<c:barChart/>", std::string("<c:legend>") + xml + "</c:legend>"));
        EXPECT_TRUE(visual->chart.showLegend);
        EXPECT_EQ(visual->chart.legendPos, pos);
    }
}

TEST(DrawingmlVisualIo, DamagedChartKeepsWhatWasRead) {
    std::u16string xml = chartXml("<c:lineChart><c:ser>" + values("val", {"3", "4"}) + "</c:ser></c:lineChart>");
    // Cuts the text just before the series is closed, then adds a malformed tag. The parser meets
    // the error with the series still open, so the entries collected so far must become points
    // without waiting for its end tag.
    xml.resize(xml.find(u"</c:ser>"));
    xml += u"<c:broken <<";
    auto visual = parse(xml);
    EXPECT_EQ(visual->kind, OfficeVisualKind::chartLine);
    ASSERT_EQ(visual->points.size(), 2u);
    EXPECT_EQ(visual->points[1].value, 4);
}

TEST(DrawingmlVisualIo, SeriesReferencesOfTheFirstSeries) {
    std::string series = R"(<c:ser><c:tx><c:strRef><c:f>Sheet1!$B$1</c:f></c:strRef></c:tx>)"
                         R"(<c:cat><c:strRef><c:f> Sheet1!$A$2:$A$4 </c:f></c:strRef></c:cat>)"
                         R"(<c:val><c:numRef><c:f>Sheet1!$B$2:$B$4</c:f></c:numRef></c:val></c:ser>)"
                         R"(<c:ser><c:val><c:numRef><c:f>Sheet1!$C$2:$C$4</c:f></c:numRef></c:val></c:ser>)";
    // The formula under c:tx names the series and must not be taken for the categories or the
    // values. The spaces around the category formula are trimmed, and the second series does not
    // overwrite the first one's $B$2:$B$4.
    auto refs = DrawingmlVisualIo::chartSeriesRefs(chartXml("<c:barChart>" + series + "</c:barChart>"));
    EXPECT_EQ(refs.first, u"Sheet1!$A$2:$A$4");
    EXPECT_EQ(refs.second, u"Sheet1!$B$2:$B$4");

    auto literal = DrawingmlVisualIo::chartSeriesRefs(
        chartXml("<c:barChart><c:ser>" + values("val", {"1"}) + "</c:ser></c:barChart>"));
    // Cached values without a c:f formula give no reference at all, which is distinct from an
    // empty string.
    EXPECT_EQ(literal.first, std::nullopt);
    EXPECT_EQ(literal.second, std::nullopt);
}

// A null pointer stands for an attribute that is absent, so the table below can tell it from one
// that is present but unreadable, such as "abc".
std::optional<std::u16string> attr(const char16_t* value) {
    return value ? std::optional<std::u16string>(value) : std::nullopt;
}

// The attribute counts in 1/100000, so 25000 is 0.25. Crop is held between 0 and 0.49, so opposite
// edges can never take the whole picture; brightness is held between -0.5 and 0.5. Contrast is 1
// plus the fraction, held between 0.5 and 1.8: 90000 would give 1.9 and stops at 1.8, and -70000
// would give 0.3 and stops at 0.5. Absent and unreadable values leave the picture unchanged.
TEST(DrawingmlVisualIo, NumberConversions) {
    const struct {
        const char16_t* value;
        double crop, brightness, contrast;
    } cases[] = {
        {u"25000", 0.25, 0.25, 1.25},
        {u"60000", 0.49, 0.5, 1.6},
        {u"90000", 0.49, 0.5, 1.8},
        {u"40000", 0.4, 0.4, 1.4},
        {u"-70000", 0, -0.5, 0.5},
        {u"0", 0, 0, 1},
        {u"abc", 0, 0, 1},
        {nullptr, 0, 0, 1},
        {u"-10", 0, -0.0001, 0.9999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? std::string(c.value, c.value + std::char_traits<char16_t>::length(c.value)) : "absent");
        EXPECT_DOUBLE_EQ(DrawingmlVisualIo::srcToCrop(attr(c.value)), c.crop);
        EXPECT_DOUBLE_EQ(DrawingmlVisualIo::lumToBrightness(attr(c.value)), c.brightness);
        EXPECT_DOUBLE_EQ(DrawingmlVisualIo::lumToContrast(attr(c.value)), c.contrast);
    }
}

// The reader standing on the first element of that name.
XmlPullReader readerOn(const std::u16string& xml, std::string_view name) {
    XmlPullReader reader(xml);
    // The prefix is ignored because the local name is compared. When no element matches, the loop
    // runs to the end of the input and the reader is returned there, so callers pass a name that
    // occurs.
    while (reader.next())
        if (reader.eventType() == XmlEventType::startElement && reader.localName() == name) break;
    return reader;
}

TEST(DrawingmlVisualIo, TransformAndCrop) {
    const struct {
        const char16_t* xml;
        double rotation;
        bool flipH, flipV;
    } cases[] = {
        {u"<a:xfrm rot=\"5400000\" flipH=\"true\"/>", 90, true, false},
        {u"<a:xfrm flipH=\"1\" flipV=\"TRUE\"/>", 33, true, true},
        {u"<a:xfrm rot=\"x\" flipH=\"0\"/>", 33, false, false},
        {u"<a:xfrm/>", 33, false, false},
    };
    for (const auto& c : cases) {
        std::u16string xml = c.xml;
        SCOPED_TRACE(utf16ToUtf8(xml));
        PictureAdjust adjust;
        // Starting from values that are not defaults shows what a missing attribute does: rotation
        // keeps the 33 it had when rot is absent or unreadable, while a missing flip is written as
        // false. Angles count in 1/60000 of a degree, so 5400000 is 90.
        adjust.rotation = 33;
        adjust.flipH = adjust.flipV = true;
        DrawingmlVisualIo::applyXfrm(adjust, readerOn(xml, "xfrm"));
        EXPECT_EQ(adjust.rotation, c.rotation);
        EXPECT_EQ(adjust.flipH, c.flipH);
        EXPECT_EQ(adjust.flipV, c.flipV);
    }

    PictureAdjust crop;
    DrawingmlVisualIo::applySrcRect(crop, readerOn(u"<a:srcRect l=\"10000\" t=\"-5\" r=\"80000\"/>", "srcRect"));
    EXPECT_DOUBLE_EQ(crop.cropLeft, 0.1);
    // A negative inset is raised to 0, and the absent bottom edge is 0 as well.
    EXPECT_EQ(crop.cropTop, 0);
    EXPECT_DOUBLE_EQ(crop.cropRight, 0.49);
    EXPECT_EQ(crop.cropBottom, 0);
}

// The behind flag chooses between the two meanings of wrapNone. An unknown name becomes inline
// even when the flag is set.
TEST(DrawingmlVisualIo, WrapFromWordDrawing) {
    const struct {
        bool behind;
        const char16_t* name;
        PictureWrap wrap;
    } cases[] = {
        {false, u"wrapSquare", PictureWrap::square},    {false, u"wrapTight", PictureWrap::tight},
        {false, u"wrapThrough", PictureWrap::through},  {false, u"wrapTopAndBottom", PictureWrap::topAndBottom},
        {true, u"wrapNone", PictureWrap::behind},       {false, u"wrapNone", PictureWrap::inFront},
        {true, u"wrapSomething", PictureWrap::inline_},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toString(c.wrap));
        EXPECT_EQ(DrawingmlVisualIo::wrapFromDrawing(c.behind, c.name), c.wrap);
    }
}

TEST(DrawingmlVisualIo, ElementTextTakesTheWholeSubtreeAndStopsOnTheEnd) {
    std::u16string xml = u"<r><f>a<b>b<![CDATA[<c>]]></b> </f><g/><h>after</h></r>";
    XmlPullReader reader = readerOn(xml, "f");
    // Nested text and CDATA are joined in document order and the trailing space is kept, so
    // trimming is left to the caller.
    EXPECT_EQ(DrawingmlVisualIo::elementText(reader), u"ab<c> ");
    EXPECT_EQ(reader.eventType(), XmlEventType::endElement);
    EXPECT_EQ(reader.localName(), "f");

    XmlPullReader empty = readerOn(xml, "g");
    EXPECT_EQ(DrawingmlVisualIo::elementText(empty), u"");
    // For a self-closing element the reader does not move. Reading on in search of an end tag
    // would swallow the "after" of the next element.
    EXPECT_EQ(empty.eventType(), XmlEventType::startElement);
}

// Chart parts written by the real spreadsheet program.
TEST(DrawingmlVisualIoCorpus, ChartParts) {
    auto folder = testing::corpusDir() / "xlsx" / "xlsxwriter";
    if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "corpus absent";
    const struct {
        const char* file;
        OfficeVisualKind kind;
        std::vector<std::u16string> labels;
        std::vector<double> values;
        std::u16string title;
        // Null means the chart has no category reference; those are the rows whose labels are
        // generated as P1, P2 and so on.
        const char16_t* catRef;
        const char16_t* valRef;
    } cases[] = {
        {"chart_bar01.xlsx",
         OfficeVisualKind::chartBar,
         {u"1", u"2", u"3", u"4", u"5"},
         {2, 4, 6, 8, 10},
         u"Frame",
         u"Sheet1!$A$1:$A$5",
         u"Sheet1!$B$1:$B$5"},
        {"chart_column01.xlsx",
         OfficeVisualKind::chartColumn,
         {u"P1", u"P2", u"P3", u"P4", u"P5"},
         {1, 2, 3, 4, 5},
         u"Frame",
         nullptr,
         u"Sheet1!$A$1:$A$5"},
        {"chart_pie01.xlsx",
         OfficeVisualKind::chartPie,
         {u"2", u"4", u"6"},
         {60, 30, 10},
         u"Frame",
         u"Sheet1!$A$1:$A$3",
         u"Sheet1!$B$1:$B$3"},
        {"chart_doughnut01.xlsx",
         OfficeVisualKind::chartPie,
         {u"2", u"4", u"6"},
         {60, 30, 10},
         u"Frame",
         u"Sheet1!$A$1:$A$3",
         u"Sheet1!$B$1:$B$3"},
        {"chart_line01.xlsx",
         OfficeVisualKind::chartLine,
         {u"P1", u"P2", u"P3", u"P4", u"P5"},
         {1, 2, 3, 4, 5},
         u"Frame",
         nullptr,
         u"Sheet1!$A$1:$A$5"},
        // Axis titles ("XXX", "YYY") are not part of the chart's title.
        {"chart_font01.xlsx",
         OfficeVisualKind::chartBar,
         {u"P1", u"P2", u"P3", u"P4", u"P5"},
         {1, 2, 3, 4, 5},
         u"Title",
         nullptr,
         u"Sheet1!$A$1:$A$5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto zip = ZipReader::open(MemoryByteSource(testing::readFile(folder / c.file)));
        ByteBuffer part = zip.read("xl/charts/chart1.xml");
        std::u16string xml = utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(part.data()), part.size()));
        auto visual = DrawingmlVisualIo::parseChart(xml, u"Frame", 200, 300);
        EXPECT_EQ(visual->kind, c.kind);
        EXPECT_EQ(visual->title, c.title);
        EXPECT_EQ(visual->width, 300);
        // Stops this test on a size mismatch, since the loop and the colour check below index the
        // points.
        ASSERT_EQ(visual->points.size(), c.labels.size());
        for (size_t i = 0; i < c.labels.size(); ++i) {
            EXPECT_EQ(visual->points[i].label, c.labels[i]);
            EXPECT_EQ(visual->points[i].value, c.values[i]);
        }
        EXPECT_EQ(visual->points[0].color, u"2B579A");
        EXPECT_TRUE(visual->chart.showLegend);
        EXPECT_EQ(visual->chart.legendPos, ChartLegendPos::right);
        auto refs = DrawingmlVisualIo::chartSeriesRefs(xml);
        EXPECT_EQ(refs.first, c.catRef ? std::optional<std::u16string>(c.catRef) : std::nullopt);
        EXPECT_EQ(refs.second, std::optional<std::u16string>(c.valRef));
    }
}

// Every chart part of the spreadsheet corpus reads without failing and gives a consistent chart.
TEST(DrawingmlVisualIoCorpus, EveryChartPartReads) {
    auto packages = testing::corpusPackages();
    if (packages.empty()) GTEST_SKIP() << "corpus absent";
    size_t charts = 0;
    for (size_t i = 0; i < packages.size(); i += testing::corpusStride()) {
        std::optional<ZipReader> zip;
        try {
            // A package that cannot be opened, whether reported by an empty result or by an
            // exception, leaves `zip` empty and is skipped, so only the chart parser is on trial
            // here.
            zip = ZipReader::tryOpen(MemoryByteSource(testing::readFile(packages[i])));
        } catch (const std::exception&) {}
        if (!zip) continue;
        for (const auto& entry : zip->entries()) {
            if (entry.name.find("charts/chart") == std::string::npos || !entry.name.ends_with(".xml")) continue;
            ByteBuffer part;
            try {
                part = zip->read(entry.name);
            } catch (const std::exception&) {
                continue; // a damaged member is the ZIP reader's business
            }
            std::string_view bytes(reinterpret_cast<const char*>(part.data()), part.size());
            // Parts that are not valid UTF-8 are passed over before the conversion to UTF-16.
            if (findInvalidUtf8(bytes) != std::string_view::npos) continue;
            SCOPED_TRACE(packages[i].string() + " " + entry.name);
            auto visual = DrawingmlVisualIo::parseChart(utf8ToUtf16(bytes), u"Chart", 180, 360);
            // A colour is six hex digits with no leading "#", whether it comes from the file or
            // from the palette.
            for (const auto& point : visual->points) EXPECT_EQ(point.color.size(), 6u);
            EXPECT_FALSE(visual->title.empty());
            ++charts;
        }
    }
    // Without this lower bound the test would pass even if the name filter or the skips above left
    // no chart to read.
    EXPECT_GT(charts, 10u); // sanitizer builds look at every eighth package
}

} // namespace
} // namespace kivo
