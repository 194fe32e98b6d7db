/*
 * Checks that slide XML becomes a flat list of PmlShape objects with the right ids, colours, text,
 * pictures, tables and groups. Small builders wrap a fragment into a full slide, shapesOf parses
 * it, and the tests compare the shapes in document order. Options carry what the reader needs from
 * outside or hands back beside the shapes: a theme colour map, a set of shapes that state their
 * own position, and a list of issues with the part name. The set is asked with raw pointers, so
 * the returned shapes must stay alive while it is in use.
 */
#include "office_engine/base/utf8_text.h"
#include "office_engine/slide/model/pml_arrange.h"
#include "office_engine/slide/shapes/drawingml_shape_reader.h"
#include "office_engine/xml/xml_pull_reader.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::slide;

namespace {

// Binds the prefixes a, r, p and mc for the fragments. Elements with other prefixes have to bring
// their own binding, as the 3-D model and chart fragments do.
std::string slideXml(const std::string& tree) {
    return "<p:sld xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
           "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
           "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
           "<p:cSld><p:spTree>" +
           tree + "</p:spTree></p:cSld></p:sld>";
}

std::vector<std::shared_ptr<PmlShape>> shapesOf(const std::string& tree,
                                                const DrawingmlShapeReadOptions& options = {}) {
    return DrawingmlShapeReader::parseSlideShapes(utf8ToUtf16(slideXml(tree)), options);
}

std::string sp(const std::string& inner) {
    return "<p:sp>" + inner + "</p:sp>";
}

std::string textBody(const std::string& paragraphs) {
    return "<p:txBody><a:bodyPr/>" + paragraphs + "</p:txBody>";
}

// The options take this map by address, so it has to outlive the parse. It has no accent6, which
// one fill case uses to reach an unresolved colour.
const PmlColorMap kTheme = {{u"accent1", u"4472C4"}, {u"accent2", u"ED7D31"}, {u"lt1", u"FFFFFF"},
                            {u"dk1", u"000000"},     {u"tx1", u"000000"},     {u"bg1", u"FFFFFF"}};

} // namespace

TEST(DrawingmlShapeReader, IdsNamesAndIssues) {
    auto shapes = shapesOf(sp("") + "<p:cxnSp/>" + "<p:pic/>");
    ASSERT_EQ(shapes.size(), 3u);
    // A shape without an id gets its zero-based position in the list plus 2: 2, 3 and 4 here.
    EXPECT_EQ(shapes[0]->id, 2);
    EXPECT_EQ(shapes[1]->id, 3);
    EXPECT_EQ(shapes[2]->id, 4);
    EXPECT_EQ(shapes[0]->name, u"Shape");
    EXPECT_EQ(shapes[0]->fillColor, u"");
    EXPECT_EQ(shapes[0]->visual, nullptr);
    ASSERT_NE(shapes[2]->visual, nullptr);
    EXPECT_EQ(shapes[2]->visual->kind, OfficeVisualKind::picture);
    EXPECT_EQ(shapes[2]->visual->width, 360);

    std::vector<OfficeIssue> issues;
    DrawingmlShapeReadOptions options;
    options.issues = &issues;
    options.part = "/ppt/slides/slide1.xml";
    // The first id exceeds 32 bits and must arrive whole. The second, 4.5, is no integer, so it is
    // reported as an issue and replaced by 1 + 2 = 3, while the name beside it is kept. The https
    // description becomes a link, the ftp one does not.
    shapes = shapesOf(sp("<p:nvSpPr><p:cNvPr id=\"9000000000\" name=\"Title 1\" descr=\"https://example.com/a\"/>"
                         "</p:nvSpPr>") +
                          sp("<p:nvSpPr><p:cNvPr id=\"4.5\" name=\"Odd\" descr=\"ftp://x\"/></p:nvSpPr>"),
                      options);
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[0]->id, 9000000000);
    EXPECT_EQ(shapes[0]->name, u"Title 1");
    EXPECT_EQ(shapes[0]->hyperlinkUrl, u"https://example.com/a");
    EXPECT_EQ(shapes[1]->id, 3);
    EXPECT_EQ(shapes[1]->name, u"Odd");
    EXPECT_EQ(shapes[1]->hyperlinkUrl, u"");
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].code, OfficeIssueCode::invalidAttribute);
    EXPECT_EQ(issues[0].part, "/ppt/slides/slide1.xml");
}

TEST(DrawingmlShapeReader, LineWidthsAndTextSizes) {
    struct Case {
        const char* what;
        std::string inner;
        double strokeWidth;
        double fontSize;
        bool bold;
    };
    // Line widths are in EMU, 12700 to the point: 25400 gives 2, and 12700000000, beyond 32 bits,
    // gives 1000000. A width of 0, like a shape that states no line at all, gives 1. Text sizes
    // are hundredths of a point and come from the first run that states one, so 2400 gives 24 and
    // the later 1200 has no say.
    const Case cases[] = {
        {"line width 0", "<p:spPr><a:ln w=\"0\"/></p:spPr>", 1, 0, false},
        {"line width 25400", "<p:spPr><a:ln w=\"25400\"/></p:spPr>", 2, 0, false},
        {"64-bit width", "<p:spPr><a:ln w=\"12700000000\"/></p:spPr>", 1000000, 0, false},
        {"first sized run",
         textBody("<a:p><a:r><a:rPr sz=\"2400\" b=\"1\"/><a:t>a</a:t></a:r>"
                  "<a:r><a:rPr sz=\"1200\"/><a:t>b</a:t></a:r></a:p>"),
         1, 24, true},
        {"unsized run first",
         textBody("<a:p><a:r><a:rPr/><a:t>a</a:t></a:r>"
                  "<a:r><a:rPr sz=\"1800\" b=\"0\"/><a:t>b</a:t></a:r></a:p>"),
         1, 18, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto shapes = shapesOf(sp(c.inner));
        ASSERT_EQ(shapes.size(), 1u);
        EXPECT_EQ(shapes[0]->strokeWidth, c.strokeWidth);
        EXPECT_EQ(shapes[0]->fontSizePt, c.fontSize);
        EXPECT_EQ(shapes[0]->fontBold, c.bold);
    }
}

TEST(DrawingmlShapeReader, FillsOutlinesAndStyleReferences) {
    // Shared style block: the line in accent1 at half shade, the text in lt1, and a fill in
    // accent2 whose idx is filled in per case. The shade halves the channels 68, 114 and 196 to
    // 34, 57 and 98, which is the expected stroke 223962.
    const std::string style =
        "<p:style><a:lnRef idx=\"2\"><a:schemeClr val=\"accent1\"><a:shade val=\"50000\"/>"
        "</a:schemeClr></a:lnRef><a:fillRef idx=\"%FILL%\"><a:schemeClr val=\"accent2\"/></a:fillRef>"
        "<a:effectRef idx=\"0\"><a:schemeClr val=\"accent1\"/></a:effectRef>"
        "<a:fontRef idx=\"minor\"><a:schemeClr val=\"lt1\"/></a:fontRef></p:style>";
    auto withFill = [&](const char* idx) {
        std::string s = style;
        s.replace(s.find("%FILL%"), 6, idx);
        return s;
    };
    struct Case {
        const char* what;
        std::string inner;
        std::u16string fill, stroke, text;
    };
    // What a shape states itself beats its style reference, and an explicit noFill counts as a
    // statement: it gives an empty colour instead of letting fillRef through. A picture fill shuts
    // out the style in the same way. A fillRef with idx 0 means no fill even though it carries a
    // colour. A gradient and a pattern are reduced to one colour, and a scheme name that the map
    // lacks gives an empty one.
    const Case cases[] = {
        {"noFill beats fillRef", "<p:spPr><a:noFill/></p:spPr>" + withFill("1"), u"", u"223962", u"FFFFFF"},
        {"fillRef gives the accent", "<p:spPr/>" + withFill("1"), u"ED7D31", u"223962", u"FFFFFF"},
        {"fillRef 0 gives none", "<p:spPr/>" + withFill("0"), u"", u"223962", u"FFFFFF"},
        {"solid fill and line stated",
         "<p:spPr><a:solidFill><a:srgbClr val=\"112233\"/></a:solidFill><a:ln><a:solidFill><a:srgbClr "
         "val=\"445566\"/></a:solidFill></a:ln></p:spPr>" +
             withFill("1"),
         u"112233", u"445566", u"FFFFFF"},
        {"line without fill stated", "<p:spPr><a:ln><a:noFill/></a:ln></p:spPr>" + withFill("1"), u"ED7D31", u"",
         u"FFFFFF"},
        {"gradient gives its first stop",
         "<p:spPr><a:gradFill><a:gsLst><a:gs pos=\"0\"><a:srgbClr val=\"AA0000\"/></a:gs><a:gs pos=\"100000\">"
         "<a:srgbClr val=\"00BB00\"/></a:gs></a:gsLst></a:gradFill></p:spPr>",
         u"AA0000", u"", u""},
        {"pattern gives its foreground",
         "<p:spPr><a:pattFill prst=\"pct5\"><a:fgClr><a:prstClr val=\"red\"/></a:fgClr><a:bgClr>"
         "<a:prstClr val=\"white\"/></a:bgClr></a:pattFill></p:spPr>",
         u"FF0000", u"", u""},
        {"picture fill keeps the style from filling",
         "<p:spPr><a:blipFill><a:blip r:embed=\"rId2\"/></a:blipFill></p:spPr>" + withFill("1"), u"", u"223962",
         u"FFFFFF"},
        {"run colour replaces the font reference",
         "<p:spPr/>" + withFill("0") +
             textBody("<a:p><a:r><a:rPr><a:solidFill><a:srgbClr val=\"C00000\"/></a:solidFill></a:rPr>"
                      "<a:t>x</a:t></a:r></a:p>"),
         u"", u"223962", u"C00000"},
        {"scheme colour missing from the map",
         "<p:spPr><a:solidFill><a:schemeClr val=\"accent6\"/></a:solidFill>"
         "</p:spPr>",
         u"", u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto shapes = shapesOf(sp(c.inner), {&kTheme});
        ASSERT_EQ(shapes.size(), 1u);
        EXPECT_EQ(shapes[0]->fillColor, c.fill);
        EXPECT_EQ(shapes[0]->strokeColor, c.stroke);
        EXPECT_EQ(shapes[0]->textColor, c.text);
    }
}

TEST(DrawingmlShapeReader, TextParagraphsAlignmentAndDirection) {
    // Runs and fields of one paragraph join without a gap, Tw and o to Two, and a newline
    // separates paragraphs. The CDATA section adds no text. An alignment of dist comes out as
    // left, and rtl is understood both as 1 and as false.
    auto shapes = shapesOf(sp(textBody("<a:p><a:pPr algn=\"ctr\" rtl=\"1\"/><a:r><a:t>One</a:t></a:r></a:p>"
                                       "<a:p><a:endParaRPr/></a:p>"
                                       "<a:p><a:r><a:t>Tw</a:t></a:r><a:fld type=\"slidenum\"><a:t>o</a:t></a:fld>"
                                       "<a:r><a:t><![CDATA[ignored]]></a:t></a:r></a:p>")) +
                           sp(textBody("<a:p><a:pPr algn=\"dist\" rtl=\"false\"/><a:r><a:t>Only</a:t></a:r></a:p>"
                                       "<a:p/>")));
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[0]->text, u"One\nTwo");
    EXPECT_EQ(shapes[0]->textAlign, PmlTextAlign::center);
    EXPECT_EQ(shapes[0]->rightToLeft, true);
    EXPECT_EQ(shapes[1]->text, u"Only\n");
    EXPECT_EQ(shapes[1]->textAlign, PmlTextAlign::left);
    EXPECT_EQ(shapes[1]->rightToLeft, false);
}

TEST(DrawingmlShapeReader, PicturesAndTransforms) {
    const std::string xfrm =
        "<a:xfrm rot=\"5400000\" flipH=\"1\"><a:off x=\"100\" y=\"200\"/>"
        "<a:ext cx=\"300\" cy=\"400\"/></a:xfrm>";
    auto shapes = shapesOf(
        "<p:pic><p:nvPicPr><p:cNvPr id=\"5\" name=\"Picture 4\"/></p:nvPicPr><p:blipFill>"
        "<a:blip r:embed=\"rId3\"><a:lum bright=\"20000\" contrast=\"-20000\"/><a:alphaModFix amt=\"40000\"/></a:blip>"
        "<a:srcRect l=\"10000\" t=\"60000\"/></p:blipFill><p:spPr>" +
        xfrm +
        "<a:prstGeom prst=\"ellipse\"/><a:effectLst><a:outerShdw><a:prstClr val=\"black\"/></a:outerShdw>"
        "</a:effectLst></p:spPr></p:pic>" +
        sp("<p:spPr>" + xfrm + "<a:prstGeom prst=\"line\"/></p:spPr>") +
        "<p:cxnSp><p:spPr><a:xfrm><a:off x=\"9223372036854775807\" y=\"-5\"/></a:xfrm>"
        "<a:prstGeom prst=\"straightConnector1\"/></p:spPr></p:cxnSp>");
    ASSERT_EQ(shapes.size(), 3u);
    const PmlShape& picture = *shapes[0];
    EXPECT_EQ(picture.transform, (PmlTransform{100, 200, 300, 400, 5400000}));
    EXPECT_EQ(picture.embedRelId, u"rId3");
    EXPECT_EQ(picture.preset, PmlShapePreset::ellipse);
    ASSERT_NE(picture.visual, nullptr);
    // Rotation is stated in 60000ths of a degree: 5400000 / 60000 = 90. The transform above keeps
    // the raw number, while the visual holds degrees and the flips.
    EXPECT_EQ(picture.visual->picture.rotation, 90);
    EXPECT_TRUE(picture.visual->picture.flipH);
    EXPECT_FALSE(picture.visual->picture.flipV);
    // alphaModFix states how much stays opaque, so 40000 means 0.4 opaque and 1 - 0.4 = 0.6
    // transparent.
    EXPECT_DOUBLE_EQ(picture.visual->picture.transparency, 0.6);
    EXPECT_DOUBLE_EQ(picture.visual->picture.brightness, 0.2);
    // Contrast counts from 1, so -20000 gives 1 - 0.2 = 0.8, while brightness counts from 0.
    EXPECT_DOUBLE_EQ(picture.visual->picture.contrast, 0.8);
    EXPECT_DOUBLE_EQ(picture.visual->picture.cropLeft, 0.1);
    // The stated 60000 would be 0.6; the crop is capped at 0.49, so this side stays short of half
    // the image.
    EXPECT_DOUBLE_EQ(picture.visual->picture.cropTop, 0.49);
    EXPECT_TRUE(picture.visual->picture.shadow);
    // The black of the shadow sits inside the shape properties too, but must not be taken for a
    // fill.
    EXPECT_EQ(picture.fillColor, u"");

    EXPECT_EQ(shapes[1]->transform, (PmlTransform{100, 200, 300, 400, 5400000}));
    EXPECT_EQ(shapes[1]->visual, nullptr);
    EXPECT_EQ(shapes[1]->preset, PmlShapePreset::rect);

    EXPECT_EQ(shapes[2]->preset, PmlShapePreset::connector);
    // The largest 64-bit offset passes unchanged, and a missing extent becomes 914400 EMU, one
    // inch, in each direction.
    EXPECT_EQ(shapes[2]->transform, (PmlTransform{INT64_MAX, -5, 914400, 914400, 0}));
}

TEST(DrawingmlShapeReader, AlphaWithoutAmountIsOpaque) {
    auto shapes = shapesOf("<p:pic><p:blipFill><a:blip><a:alphaModFix amt=\"x\"/></a:blip></p:blipFill></p:pic>" +
                           sp("<p:spPr><a:blipFill><a:blip r:embed=\"rId9\"/></a:blipFill></p:spPr>"));
    ASSERT_EQ(shapes.size(), 2u);
    // An amount that cannot be read counts as full opacity; reading it as 0 would make the picture
    // vanish.
    EXPECT_EQ(shapes[0]->visual->picture.transparency, 0);
    // A shape filled with a picture becomes a picture.
    ASSERT_NE(shapes[1]->visual, nullptr);
    EXPECT_EQ(shapes[1]->embedRelId, u"rId9");
}

TEST(DrawingmlShapeReader, Tables) {
    auto cell = [](const std::string& text, const std::string& properties) {
        return "<a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:rPr><a:solidFill><a:srgbClr val=\"101010\"/></a:solidFill>"
               "</a:rPr><a:t>" +
               text + "</a:t></a:r></a:p></a:txBody><a:tcPr>" + properties + "</a:tcPr></a:tc>";
    };
    const std::string border = "<a:lnL w=\"12700\"><a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill></a:lnL>";
    const std::string fill = "<a:solidFill><a:srgbClr val=\"0000FF\"/></a:solidFill>";
    // The frame places itself with p:xfrm rather than the a:xfrm of the other shapes. The cell
    // with E1 and E2 is written out by hand because it has two paragraphs and no cell properties.
    auto shapes = shapesOf(
        "<p:graphicFrame><p:xfrm><a:off x=\"1\" y=\"2\"/><a:ext cx=\"3\" cy=\"4\"/></p:xfrm>"
        "<a:graphic><a:graphicData><a:tbl><a:tblPr rtl=\"1\"/><a:tblGrid><a:gridCol w=\"1\"/>"
        "</a:tblGrid><a:tr h=\"1\">" +
        cell("A", border) + cell("B", fill) + cell("C", "") + "</a:tr><a:tr>" + cell("D", "") +
        "<a:tc><a:txBody><a:p><a:r><a:t>E1</a:t></a:r></a:p><a:p><a:r><a:t>E2</a:t></a:r></a:p>"
        "</a:txBody></a:tc>" +
        cell("F", border + fill) + "</a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>");
    ASSERT_EQ(shapes.size(), 1u);
    const PmlShape& frame = *shapes[0];
    EXPECT_EQ(frame.transform, (PmlTransform{1, 2, 3, 4, 0}));
    ASSERT_NE(frame.table, nullptr);
    const PmlTable& table = *frame.table;
    EXPECT_TRUE(table.rightToLeft);
    ASSERT_EQ(table.rows.size(), 2u);
    ASSERT_EQ(table.rows[0].size(), 3u);
    ASSERT_EQ(table.rows[1].size(), 3u);
    EXPECT_EQ(table.rows[0][0].text, u"A");
    EXPECT_EQ(table.rows[0][0].fillColor, u"00FF00");
    EXPECT_EQ(table.rows[0][1].fillColor, u"0000FF");
    EXPECT_EQ(table.rows[0][2].fillColor, u"");
    EXPECT_EQ(table.rows[1][1].text, u"E1\nE2");
    // Cell F states a border colour and a fill, and the fill decides.
    EXPECT_EQ(table.rows[1][2].fillColor, u"0000FF");
    EXPECT_EQ(table.rows[0][0].textColor, u"");
    // Run colours inside cells colour the table's text, not the cell's.
    EXPECT_EQ(frame.textColor, u"101010");
    // Cell text stays in the table and is not repeated as the text of the frame.
    EXPECT_EQ(frame.text, u"");
}

TEST(DrawingmlShapeReader, GroupsNumberTheirShapes) {
    // Order in the list: a lone shape, two in the first group, three in the second with its nested
    // group, and a lone shape at the end. Groups are numbered from 1 as they occur; the id 10 of
    // the first group plays no part in this.
    auto shapes =
        shapesOf(sp("") + "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"10\" name=\"Group\"/></p:nvGrpSpPr>" +
                 "<p:grpSpPr><a:xfrm><a:off x=\"5\" y=\"5\"/></a:xfrm></p:grpSpPr>" + sp("") + sp("") +
                 "</p:grpSp><p:grpSp>" + sp("") + "<p:grpSp>" + sp("") + "</p:grpSp>" + sp("") + "</p:grpSp>" + sp(""));
    ASSERT_EQ(shapes.size(), 7u);
    // The shapes of a group inside a group carry the outer group's number, also those after the
    // inner group ends, so the whole group selects and moves as one.
    const std::optional<int64_t> expected[] = {std::nullopt, 1, 1, 2, 2, 2, std::nullopt};
    for (size_t i = 0; i < shapes.size(); ++i) EXPECT_EQ(shapes[i]->groupId, expected[i]) << i;
    // The offset of 5, 5 belongs to the group itself and must not land on its first member.
    EXPECT_EQ(shapes[1]->transform, PmlTransform{});
}

TEST(DrawingmlShapeReader, AGroupOfTwoGroupsSelectsAndMovesAsOne) {
    auto shapes = shapesOf("<p:grpSp><p:grpSp>" + sp("") + sp("") + "</p:grpSp><p:grpSp>" + sp("") + sp("") +
                           "</p:grpSp></p:grpSp>" + sp(""));
    ASSERT_EQ(shapes.size(), 5u);
    // Whichever member is taken, the editor selects and drags the four shapes together.
    const std::vector<std::shared_ptr<PmlShape>> group(shapes.begin(), shapes.begin() + 4);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(PmlArrange::mates(shapes, shapes[i]), group) << i;
    // A shape without a group is its own only mate.
    EXPECT_EQ(PmlArrange::mates(shapes, shapes[4]), (std::vector<std::shared_ptr<PmlShape>>{shapes[4]}));
}

TEST(DrawingmlShapeReader, PlaceholdersAndPositions) {
    PmlShapeSet positioned;
    // In PresentationML a placeholder without a position takes it from the layout. The transform
    // alone cannot show that case, because gaps are filled with defaults, so the reader records in
    // the set which shapes stated a place. Here just the second shape does: the first has no
    // a:xfrm and the third has an empty one.
    auto shapes = shapesOf(sp("<p:nvSpPr><p:nvPr><p:ph type=\"title\"/></p:nvPr></p:nvSpPr>") +
                               sp("<p:nvSpPr><p:nvPr><p:ph type=\"title\"/></p:nvPr></p:nvSpPr><p:spPr><a:xfrm>"
                                  "<a:off x=\"10\" y=\"20\"/></a:xfrm></p:spPr>") +
                               sp("<p:nvSpPr><p:nvPr><p:ph idx=\"4\"/></p:nvPr></p:nvSpPr><p:spPr><a:xfrm/></p:spPr>") +
                               sp("<p:nvSpPr><p:nvPr><p:ph idx=\"x\" type=\"body\"/></p:nvPr></p:nvSpPr>"),
                           {nullptr, &positioned});
    ASSERT_EQ(shapes.size(), 4u);
    EXPECT_TRUE(shapes[0]->placeholder);
    EXPECT_EQ(shapes[0]->placeholderType, u"title");
    EXPECT_FALSE(shapes[0]->placeholderIndex);
    EXPECT_FALSE(positioned.contains(shapes[0].get()));
    EXPECT_TRUE(positioned.contains(shapes[1].get()));
    EXPECT_EQ(shapes[1]->transform, (PmlTransform{10, 20, 914400, 914400, 0}));
    EXPECT_EQ(shapes[2]->placeholderIndex, 4);
    EXPECT_EQ(shapes[2]->placeholderType, u"");
    EXPECT_FALSE(positioned.contains(shapes[2].get()));
    // An index that is missing or not a number stays unset rather than becoming 0, and the type
    // beside it is still read.
    EXPECT_FALSE(shapes[3]->placeholderIndex);
    EXPECT_EQ(shapes[3]->placeholderType, u"body");
}

// A choice and its fallback describe the same object, so taking both would double it and taking
// neither would lose it. The model is read from its choice, giving rId3 and not rId4; the chart
// and the OLE object have no picture in their choice and are read from the fallback. The plain
// shape at the end shows whether the discarded branches leave a trace.
TEST(DrawingmlShapeReader, AlternateContentGivesItsShapesOnce) {
    // A 3-D model: the choice carries the model's picture, the fallback the same picture again.
    const std::string model =
        "<mc:AlternateContent xmlns:am3d=\"http://schemas.microsoft.com/office/drawing/2017/model3d\">"
        "<mc:Choice Requires=\"am3d\"><p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"4\" name=\"3D Model 3\"/>"
        "</p:nvGraphicFramePr><p:xfrm><a:off x=\"1\" y=\"1\"/><a:ext cx=\"2\" cy=\"2\"/></p:xfrm><a:graphic>"
        "<a:graphicData uri=\"http://schemas.microsoft.com/office/drawing/2017/model3d\"><am3d:model3d r:embed=\"rId2\">"
        "<am3d:raster rName=\"Office3DRenderer\"><am3d:blip r:embed=\"rId3\"/></am3d:raster></am3d:model3d>"
        "</a:graphicData></a:graphic></p:graphicFrame></mc:Choice><mc:Fallback><p:pic><p:nvPicPr>"
        "<p:cNvPr id=\"4\" name=\"3D Model 3\"/></p:nvPicPr><p:blipFill><a:blip r:embed=\"rId4\"/></p:blipFill>"
        "</p:pic></mc:Fallback></mc:AlternateContent>";
    // A chart kind without a reader: the choice's frame shows nothing, its fallback picture does.
    const std::string chartEx =
        "<mc:AlternateContent><mc:Choice Requires=\"cx1\"><p:graphicFrame><p:nvGraphicFramePr>"
        "<p:cNvPr id=\"7\" name=\"Chart 6\"/></p:nvGraphicFramePr><a:graphic><a:graphicData>"
        "<cx:chart xmlns:cx=\"http://schemas.microsoft.com/office/drawing/2014/chartex\" r:id=\"rId5\"/>"
        "</a:graphicData></a:graphic></p:graphicFrame></mc:Choice><mc:Fallback><p:sp><p:nvSpPr>"
        "<p:cNvPr id=\"7\" name=\"Chart 6\"/></p:nvSpPr><p:spPr><a:blipFill><a:blip r:embed=\"rId6\"/></a:blipFill>"
        "</p:spPr></p:sp></mc:Fallback></mc:AlternateContent>";
    // An OLE object: the choice holds the object's frame, the fallback its picture.
    const std::string ole =
        "<mc:AlternateContent><mc:Choice xmlns:v=\"urn:schemas-microsoft-com:vml\" Requires=\"v\">"
        "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"9\" name=\"Object 8\"/></p:nvGraphicFramePr><a:graphic>"
        "<a:graphicData><p:oleObj r:id=\"rId7\" progId=\"Excel.Sheet.12\"/></a:graphicData></a:graphic>"
        "</p:graphicFrame></mc:Choice><mc:Fallback><p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"9\" "
        "name=\"Object 8\"/></p:nvGraphicFramePr><a:graphic><a:graphicData><p:oleObj r:id=\"rId7\"><p:embed/>"
        "<p:pic><p:nvPicPr><p:cNvPr id=\"0\" name=\"\"/></p:nvPicPr><p:blipFill><a:blip r:embed=\"rId8\"/>"
        "</p:blipFill></p:pic></p:oleObj></a:graphicData></a:graphic></p:graphicFrame></mc:Fallback>"
        "</mc:AlternateContent>";
    PmlShapeSet positioned;
    auto shapes = shapesOf(model + chartEx + ole + sp(""), {nullptr, &positioned});
    ASSERT_EQ(shapes.size(), 4u);
    EXPECT_EQ(shapes[0]->name, u"3D Model 3");
    EXPECT_EQ(shapes[0]->embedRelId, u"rId3");
    ASSERT_NE(shapes[0]->visual, nullptr);
    // The set must hold the pointer of the shape that was kept, whose position comes from the
    // p:xfrm in the choice.
    EXPECT_TRUE(positioned.contains(shapes[0].get()));
    EXPECT_EQ(shapes[1]->name, u"Chart 6");
    EXPECT_EQ(shapes[1]->embedRelId, u"rId6");
    ASSERT_NE(shapes[1]->visual, nullptr);
    // The object's fallback frame holds a picture of its own, which takes the frame's place.
    EXPECT_EQ(shapes[2]->name, u"Object 8");
    EXPECT_EQ(shapes[2]->id, 9);
    EXPECT_EQ(shapes[2]->embedRelId, u"rId8");
    ASSERT_NE(shapes[2]->visual, nullptr);
    // Fourth in the list, so 3 + 2 = 5: the dropped branches used up no position.
    EXPECT_EQ(shapes[3]->id, 5);
}

// The picture is nested inside a frame that is still being read. It supplies the image reference
// and the picture visual, while the frame keeps its id 12 and its offset of 100, 200 against the
// 1, 2 of the picture.
TEST(DrawingmlShapeReader, AnEmbeddedObjectWithAPictureIsOnePictureShape) {
    // The frame's place and name stand; the picture's own (often blank) name and place do not.
    const std::string object =
        "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"12\" name=\"Object 11\"/></p:nvGraphicFramePr>"
        "<p:xfrm><a:off x=\"100\" y=\"200\"/><a:ext cx=\"300\" cy=\"400\"/></p:xfrm><a:graphic><a:graphicData>"
        "<p:oleObj r:id=\"rId2\" progId=\"Word.Document.12\"><p:embed/><p:pic><p:nvPicPr><p:cNvPr id=\"0\" "
        "name=\"\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed=\"rId3\"/><a:stretch>"
        "<a:fillRect/></a:stretch></p:blipFill><p:spPr><a:xfrm><a:off x=\"1\" y=\"2\"/><a:ext cx=\"3\" cy=\"4\"/>"
        "</a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic></p:oleObj></a:graphicData>"
        "</a:graphic></p:graphicFrame>";
    auto shapes = shapesOf(object + sp(textBody("<a:p><a:r><a:t>after</a:t></a:r></a:p>")));
    ASSERT_EQ(shapes.size(), 2u);
    const PmlShape& frame = *shapes[0];
    EXPECT_EQ(frame.id, 12);
    EXPECT_EQ(frame.name, u"Object 11");
    EXPECT_EQ(frame.transform, (PmlTransform{100, 200, 300, 400, 0}));
    EXPECT_EQ(frame.embedRelId, u"rId3");
    ASSERT_NE(frame.visual, nullptr);
    EXPECT_EQ(frame.visual->kind, OfficeVisualKind::picture);
    // The shape after the object reads as before.
    EXPECT_EQ(shapes[1]->text, u"after");
    // A visual carried over from the nested picture would turn this text shape into a picture.
    EXPECT_EQ(shapes[1]->visual, nullptr);
}

TEST(DrawingmlShapeReader, MalformedXmlEndsTheRead) {
    // p:sld is closed while p:sp is still open. The parse throws and returns no partial list, so a
    // caller has to catch the exception to keep going.
    EXPECT_THROW(DrawingmlShapeReader::parseSlideShapes(u"<p:sld><p:sp></p:sld>"), XmlParseException);
}
