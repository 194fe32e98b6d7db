/*
 * Checks how a drawing part is read into pictures and charts placed on a sheet. The helpers
 * assemble anchor XML, plus a package that holds the image, the charts and the relationships
 * connecting them; the parser gets the XML as text and uses the package to look up what the
 * anchors refer to. One test covers positions, sizes and picture settings, the other the cell
 * ranges that feed a chart. Chart formulas go through the same range reader that the last test
 * also calls directly.
 */
#include "office_engine/opc/opc_package.h"
#include "office_engine/sheet/serial/sheet_deserializer.h"
#include "office_engine/sheet/serial/sheet_drawing_io.h"
#include "tests/office_engine/support/package_builder.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::sheet;
using kivo::testing::Members;

namespace {

constexpr const char* kXdr = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
constexpr const char* kA = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr const char* kR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Both formulas are inserted as raw XML text, categories first and values second, so a formula
// containing & or < would have to be escaped by the caller.
std::string chartXml(const std::string& categories, const std::string& values) {
    return std::string(
               "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart>"
               "<c:plotArea><c:barChart><c:barDir val=\"col\"/><c:ser><c:idx val=\"0\"/>"
               "<c:cat><c:strRef><c:f>") +
           categories +
           "</c:f></c:strRef></c:cat>"
           "<c:val><c:numRef><c:f>" +
           values +
           "</c:f></c:numRef></c:val></c:ser></c:barChart></c:plotArea>"
           "</c:chart></c:chartSpace>";
}

std::string drawingRels() {
    return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rPic\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" Target=\"../media/image1.png\"/>"
           "<Relationship Id=\"rChart1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart\" Target=\"../charts/chart1.xml\"/>"
           "<Relationship Id=\"rChart2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart\" Target=\"../charts/chart2.xml\"/>"
           "<Relationship Id=\"rChart3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart\" Target=\"../charts/chart3.xml\"/>"
           "</Relationships>";
}

std::vector<SmlDrawing> parseAnchors(const std::string& anchors) {
    // The drawing part itself is empty because its XML goes to the parser as a string. Its
    // relationships part still matters, since the ids in the anchors are looked up there.
    Members members = {
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>"},
        {"xl/drawings/drawing1.xml", ""},
        {"xl/drawings/_rels/drawing1.xml.rels", drawingRels()},
        {"xl/media/image1.png", "PNGDATA"},
        {"xl/charts/chart1.xml", chartXml("Sheet1!$A$2:$A$5", "Sheet1!$B$2:$B$5")},
        {"xl/charts/chart2.xml", chartXml("Other!$A$2:$A$5", "'It''s'!$B$2:$B$4")},
        {"xl/charts/chart3.xml", chartXml("Sheet1!$A$2", "(Sheet1!$B$2,Sheet1!$B$4)")},
    };
    std::string xml = std::string("<xdr:wsDr xmlns:xdr=\"") + kXdr + "\" xmlns:a=\"" + kA + "\" xmlns:r=\"" + kR +
                      "\">" + anchors + "</xdr:wsDr>";
    auto package = OpcPackage::openBytes(kivo::testing::zipOf(members));
    // The path tells the parser which part the XML belongs to, and so which relationships apply
    // and where relative targets start.
    return SheetDrawingIo::parse(xml, *package, "/xl/drawings/drawing1.xml");
}

// `inner` takes the shape properties, and an empty string leaves the picture without size, outline
// or effects. The fixed part sets an opacity of 25000, in thousandths of a percent, which is 25%
// and therefore a transparency of 0.75.
std::string picture(const std::string& inner, const std::string& rid = "rPic") {
    return "<xdr:pic><xdr:nvPicPr><xdr:cNvPr id=\"2\" name=\"Photo\" descr=\"A photo\"/><xdr:cNvPicPr><a:picLocks noChangeAspect=\"0\"/></xdr:cNvPicPr></xdr:nvPicPr>"
           "<xdr:blipFill><a:blip r:embed=\"" +
           rid + "\"><a:alphaModFix amt=\"25000\"/></a:blip></xdr:blipFill>" + inner + "</xdr:pic>";
}

std::string chartFrame(const std::string& rid) {
    return "<xdr:graphicFrame><xdr:nvGraphicFramePr><xdr:cNvPr id=\"3\" name=\"Chart 1\"/></xdr:nvGraphicFramePr>"
           "<a:graphic><a:graphicData><c:chart xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" r:id=\"" +
           rid +
           "\"/>"
           "</a:graphicData></a:graphic></xdr:graphicFrame>";
}

} // namespace

TEST(SheetDrawingIo, AnchorsAndSizes) {
    // Five anchors go in and three drawings come out. The plain shape is neither picture nor
    // chart, and the picture with the id rMissing has no image to show, so both are dropped. The
    // shape stands directly before the absolute anchor so that any setting carried over from one
    // anchor to the next would show up.
    auto drawings = parseAnchors(
        "<xdr:twoCellAnchor><xdr:from><xdr:col>2</xdr:col><xdr:colOff>95250</xdr:colOff><xdr:row>5</xdr:row><xdr:rowOff>x</xdr:rowOff></xdr:from>"
        "<xdr:to><xdr:col>9</xdr:col><xdr:row>9</xdr:row></xdr:to>" +
        picture(
            "<xdr:spPr><a:xfrm rot=\"5400000\"><a:off x=\"0\" y=\"0\"/><a:ext cx=\"1270000\" cy=\"635000\"/></a:xfrm>"
            "<a:srgbClr val=\"00FF00\"/><a:ln w=\"12700\"><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></a:ln>"
            "<a:effectLst><a:outerShdw/></a:effectLst></xdr:spPr>") +
        "</xdr:twoCellAnchor>"
        "<xdr:oneCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:row>1</xdr:row></xdr:from><xdr:ext cx=\"0\" cy=\"x\"/>"
        "<xdr:sp><xdr:nvSpPr><xdr:cNvPr id=\"4\" name=\"Shape\"/></xdr:nvSpPr><xdr:spPr><a:xfrm rot=\"60000\"/><a:ln w=\"25400\"/></xdr:spPr></xdr:sp>"
        "</xdr:oneCellAnchor>"
        "<xdr:absoluteAnchor><xdr:pos x=\"5\" y=\"5\"/>" +
        picture("") +
        "</xdr:absoluteAnchor>"
        "<xdr:oneCellAnchor><xdr:from><xdr:col>3</xdr:col><xdr:row>3</xdr:row></xdr:from>" +
        picture("", "rMissing") +
        "</xdr:oneCellAnchor>"
        "<xdr:twoCellAnchor><xdr:from><xdr:col>4</xdr:col><xdr:row>4</xdr:row></xdr:from>" +
        chartFrame("rChart1") + "</xdr:twoCellAnchor>");
    ASSERT_EQ(drawings.size(), 3u);

    const SmlDrawing& first = drawings[0];
    EXPECT_EQ(first.anchorCol, 2);
    EXPECT_EQ(first.anchorRow, 5);
    // Offsets are in pixels, at 9525 EMU each: 95250 gives 10. The row offset "x" is not a number
    // and counts as 0.
    EXPECT_DOUBLE_EQ(first.colOffset, 10);
    EXPECT_DOUBLE_EQ(first.rowOffset, 0);
    ASSERT_TRUE(first.visual);
    EXPECT_EQ(first.visual->kind, OfficeVisualKind::picture);
    // Sizes use a different unit from the offsets: 12700 EMU make one point, so 1270000 by 635000
    // gives 100 by 50. The outline width of 12700 becomes 1 by the same rule.
    EXPECT_DOUBLE_EQ(first.visual->width, 100);
    EXPECT_DOUBLE_EQ(first.visual->height, 50);
    EXPECT_EQ(first.visual->title, u"Photo");
    EXPECT_EQ(first.visual->imageBytes->size(), 7u);
    EXPECT_DOUBLE_EQ(first.visual->picture.transparency, 0.75);
    EXPECT_DOUBLE_EQ(first.visual->picture.lineWidth, 1);
    EXPECT_EQ(first.visual->picture.lineColor, u"FF0000"); // the colour before the outline does not count
    // Angles are stored in 60000ths of a degree, so 5400000 is 90.
    EXPECT_DOUBLE_EQ(first.visual->picture.rotation, 90);
    EXPECT_TRUE(first.visual->picture.shadow);
    EXPECT_FALSE(first.visual->picture.lockAspect);
    EXPECT_EQ(first.visual->picture.description, u"A photo");
    EXPECT_FALSE(first.valuesFrom);

    // The absolute anchor after a shape: A1, default size, nothing of the shape's settings.
    const SmlDrawing& second = drawings[1];
    EXPECT_EQ(second.anchorCol, 0);
    EXPECT_EQ(second.anchorRow, 0);
    EXPECT_DOUBLE_EQ(second.visual->width, 240);
    EXPECT_DOUBLE_EQ(second.visual->height, 140);
    EXPECT_DOUBLE_EQ(second.visual->picture.rotation, 0);
    EXPECT_DOUBLE_EQ(second.visual->picture.lineWidth, 0);
    EXPECT_FALSE(second.visual->picture.shadow);
    EXPECT_EQ(second.visual->title, u"Photo");

    const SmlDrawing& chart = drawings[2];
    EXPECT_NE(chart.visual->kind, OfficeVisualKind::picture);
    // No size is given for the chart either, but its default is 360 by 180, not the 240 by 140 of
    // a picture.
    EXPECT_DOUBLE_EQ(chart.visual->width, 360);
    EXPECT_DOUBLE_EQ(chart.visual->height, 180);
    // The range is split into its first and last cell without the $ signs, and the sheet name is
    // kept separately. Categories are stored without a sheet of their own, so they have to lie on
    // the same sheet as the values.
    EXPECT_EQ(chart.valuesFrom, u"B2");
    EXPECT_EQ(chart.valuesTo, u"B5");
    EXPECT_EQ(chart.sourceSheet, u"Sheet1");
    EXPECT_EQ(chart.categoriesFrom, u"A2");
    EXPECT_EQ(chart.categoriesTo, u"A5");
}

TEST(SheetDrawingIo, SeriesRanges) {
    // These anchors have no <from> marker, and their charts are still read.
    auto drawings = parseAnchors("<xdr:oneCellAnchor>" + chartFrame("rChart2") + "</xdr:oneCellAnchor>" +
                                 "<xdr:oneCellAnchor>" + chartFrame("rChart3") + "</xdr:oneCellAnchor>");
    ASSERT_EQ(drawings.size(), 2u);
    // Quotes around the sheet name are removed and the doubled apostrophe becomes a single one.
    EXPECT_EQ(drawings[0].sourceSheet, u"It's");
    EXPECT_EQ(drawings[0].valuesTo, u"B4");
    EXPECT_FALSE(drawings[0].categoriesFrom); // categories on another sheet
    EXPECT_FALSE(drawings[1].valuesFrom);     // several areas
    // The category formula is a single cell and readable by itself, but without a values range the
    // categories are not kept.
    EXPECT_FALSE(drawings[1].categoriesFrom);

    // A result needs exactly one area with real cell corners. Empty text, a list of areas and a
    // whole column give none, while a single cell is enough even without a sheet name.
    struct Case {
        const char16_t* formula;
        bool found;
    } cases[] = {{u"", false}, {u"Sheet1!A1,Sheet1!B2", false}, {u"Sheet1!$A:$A", false}, {u"$C$3", true}};
    for (const auto& c : cases) EXPECT_EQ(SheetDrawingIo::seriesRange(c.formula).has_value(), c.found);
}
