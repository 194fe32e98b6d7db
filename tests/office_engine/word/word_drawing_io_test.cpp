/*
 * Checks how drawings in a document body turn into blocks when a docx package is read from end to
 * end. Most tests hand a drawing string to a helper, which wraps it in a single run of a single
 * paragraph, supplies the relationships and the image part, and returns the blocks of the first
 * section. Markup, relationship and part must agree: the id in the markup picks a relationship,
 * and its target names the part. Tests that need several drawings or other markup around them fill
 * in a DocxFixture themselves.
 */
#include "office_engine/word/word_drawing_io.h"

#include "tests/office_engine/word/docx_fixture.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

using testing::DocxFixture;
using testing::readDocx;

// Drawing markup measures in EMU, 914400 to the inch; divided by 72 points that makes 12700 to the
// point.
constexpr int64_t kEmu = 12700;

// The cast drops any fraction, because these attributes hold whole numbers; emu(100) gives
// "1270000".
std::string emu(double points) {
    return std::to_string(int64_t(points * kEmu));
}

// The id must match a relationship the caller sets up, as it is the only link from this markup to
// the image bytes.
std::string picture(const std::string& rid = "rIdImg") {
    return "<a:graphic><a:graphicData><pic:pic><pic:nvPicPr><pic:cNvPr id=\"1\" name=\"Photo\" descr=\"A cat\"/>"
           "</pic:nvPicPr><pic:blipFill><a:blip r:embed=\"" +
           rid +
           "\"/></pic:blipFill></pic:pic></a:graphicData>"
           "</a:graphic>";
}

// The blocks that one drawing leaves in the body of a document holding only it.
std::vector<std::shared_ptr<WmlBlock>> blocksOf(const std::string& drawing,
                                                std::vector<testing::Relationship> extra = {},
                                                testing::Members parts = {}) {
    DocxFixture f;
    // The paragraph holds nothing but the drawing, so a drawing that becomes a block leaves it
    // blank and it is dropped.
    f.body = "<w:p><w:r><w:drawing>" + drawing + "</w:drawing></w:r></w:p>";
    // The true in the second entry marks an external target: rIdExt leads to an address, not to a
    // part of the package.
    f.relationships = {{"rIdImg", "image", "media/image1.png"}, {"rIdExt", "image", "http://x/y.png", true}};
    for (auto& rel : extra) f.relationships.push_back(rel);
    // Relationship targets are relative to word/, hence the longer path here. The 40 by 30 pixels
    // matter too: they become the size of pictures that give no extent.
    f.parts = {{"word/media/image1.png", testing::pngOf(40, 30)}};
    for (auto& part : parts) f.parts.push_back(part);
    return readDocx(f).document->sections[0]->blocks.items();
}

// Null stands for a wrong number of blocks as well as for a single block that is no visual, so
// callers assert the result before using it.
std::shared_ptr<OfficeVisual> visualOf(const std::string& drawing, std::vector<testing::Relationship> extra = {},
                                       testing::Members parts = {}) {
    auto blocks = blocksOf(drawing, std::move(extra), std::move(parts));
    if (blocks.size() != 1) return nullptr;
    auto visual = wmlAs<WmlVisual>(blocks[0]);
    return visual ? visual->visual : nullptr;
}

TEST(WordDrawingIo, InlinePictureTakesItsExtentAndZeroDistances) {
    // Only distT is written; the other three distances are absent and must still read as 0.
    auto visual = visualOf("<wp:inline distT=\"0\"><wp:extent cx=\"" + emu(100) + "\" cy=\"" + emu(50) + "\"/>" +
                           "<wp:docPr id=\"1\" name=\"Frame\"/>" + picture() + "</wp:inline>");
    ASSERT_TRUE(visual);
    EXPECT_EQ(visual->kind, OfficeVisualKind::picture);
    EXPECT_EQ(visual->width, 100);
    EXPECT_EQ(visual->height, 50);
    EXPECT_EQ(visual->picture.wrap, PictureWrap::inline_);
    EXPECT_EQ(visual->picture.distTop, 0);
    EXPECT_EQ(visual->picture.distBottom, 0);
    EXPECT_EQ(visual->picture.distLeft, 0);
    EXPECT_EQ(visual->picture.distRight, 0);
    // Both wp:docPr ("Frame") and the picture's own properties ("Photo") carry a name, and the
    // picture's own one wins.
    EXPECT_EQ(visual->title, u"Photo");
    EXPECT_EQ(visual->picture.description, u"A cat");
    ASSERT_TRUE(visual->imageBytes);
    EXPECT_EQ(visual->imageBytes->size(), testing::pngOf(40, 30).size());
}

TEST(WordDrawingIo, AnchorWrapsAndPositions) {
    struct Case {
        std::string anchor;
        PictureWrap wrap;
    };
    // Each string leaves its anchor open; the loop adds the picture and the closing tag. With
    // wrapNone, behindDoc decides between behind and inFront, while an explicit wrap element
    // decides by itself.
    const std::vector<Case> cases = {
        {"<wp:anchor behindDoc=\"1\"><wp:wrapNone/>", PictureWrap::behind},
        {"<wp:anchor behindDoc=\"0\"><wp:wrapNone/>", PictureWrap::inFront},
        {"<wp:anchor behindDoc=\"0\"><wp:wrapTight><wp:wrapPolygon><wp:start x=\"0\" y=\"0\"/></wp:wrapPolygon>"
         "</wp:wrapTight>",
         PictureWrap::tight},
        {"<wp:anchor><wp:wrapSquare wrapText=\"bothSides\"/>", PictureWrap::square},
        {"<wp:anchor><wp:wrapTopAndBottom/>", PictureWrap::topAndBottom},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.anchor);
        auto visual = visualOf(c.anchor + picture() + "</wp:anchor>");
        ASSERT_TRUE(visual);
        EXPECT_EQ(visual->picture.wrap, c.wrap);
        // No extent: the picture's own pixel size, taken as points.
        EXPECT_EQ(visual->width, 40);
        EXPECT_EQ(visual->height, 30);
    }
    // The distR value "x" is no number and has to fall back to 0 without upsetting distL, which
    // reads as 9 points.
    auto placed = visualOf("<wp:anchor distL=\"" + emu(9) +
                           "\" distR=\"x\"><wp:positionH relativeFrom=\"margin\">"
                           "<wp:posOffset>" +
                           emu(72) +
                           "</wp:posOffset></wp:positionH><wp:positionV relativeFrom=\"page\">"
                           "<wp:posOffset>" +
                           emu(36) + "</wp:posOffset></wp:positionV>" + picture() + "</wp:anchor>");
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->offsetX, 72);
    EXPECT_EQ(placed->offsetY, 36);
    EXPECT_EQ(placed->picture.distLeft, 9);
    EXPECT_EQ(placed->picture.distRight, 0);
}

TEST(WordDrawingIo, PictureAdjustments) {
    struct Case {
        std::string inside;
        double transparency;
        bool lockAspect;
        double lineWidth;
        std::u16string lineColor;
    };
    // Alpha counts in thousandths of a percent, so 25000 is 25% opaque and gives a transparency of
    // 0.75; 150000 is held to fully opaque, and text that is no number counts as opaque too. The
    // aspect stays locked unless noChangeAspect is false, in whatever case it is written here. A
    // line of 25400 EMU is 2 points, one of 1270000 would be 100 but is capped at 24, and a line
    // without a width loses its colour as well.
    const std::vector<Case> cases = {
        {"<a:alphaModFix amt=\"25000\"/>", 0.75, true, 0, u""},
        {"<a:alphaModFix amt=\"150000\"/>", 0, true, 0, u""},
        {"<a:alphaModFix amt=\"half\"/>", 0, true, 0, u""},
        {"<a:picLocks noChangeAspect=\"FALSE\"/>", 0, false, 0, u""},
        {"<a:picLocks noChangeAspect=\"1\"/>", 0, true, 0, u""},
        {"<a:ln w=\"25400\"><a:solidFill><a:srgbClr val=\"ff0000\"/></a:solidFill></a:ln>", 0, true, 2, u"ff0000"},
        {"<a:ln w=\"1270000\"/>", 0, true, 24, u""},
        {"<a:ln><a:solidFill><a:srgbClr val=\"00ff00\"/></a:solidFill></a:ln>", 0, true, 0, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inside);
        // The adjustments sit beside the graphic rather than inside pic:pic, so these cases rely
        // on the reader finding them outside the picture element.
        auto visual = visualOf("<wp:inline><wp:extent cx=\"12700\" cy=\"12700\"/>" + picture() + "<a:spPr>" + c.inside +
                               "</a:spPr></wp:inline>");
        ASSERT_TRUE(visual);
        EXPECT_DOUBLE_EQ(visual->picture.transparency, c.transparency);
        EXPECT_EQ(visual->picture.lockAspect, c.lockAspect);
        EXPECT_EQ(visual->picture.lineWidth, c.lineWidth);
        EXPECT_EQ(visual->picture.lineColor, c.lineColor);
    }
}

TEST(WordDrawingIo, TextBoxesBecomeFrames) {
    auto blocks = blocksOf(
        "<wp:anchor><wp:positionH relativeFrom=\"margin\"><wp:posOffset>" + emu(72) +
        "</wp:posOffset></wp:positionH>"
        "<wp:positionV relativeFrom=\"paragraph\"><wp:posOffset>" +
        emu(36) +
        "</wp:posOffset></wp:positionV>"
        "<wp:wrapSquare/><a:graphic><a:graphicData><wps:wsp><wps:spPr><a:solidFill><a:srgbClr val=\"ffcc00\"/>"
        "</a:solidFill><a:ln w=\"12700\"><a:solidFill><a:srgbClr val=\"ff0000\"/></a:solidFill></a:ln></wps:spPr>"
        "<wps:txbx><w:txbxContent><w:p><w:r><w:t>one</w:t></w:r></w:p><w:p><w:r><w:t>two</w:t></w:r><w:r><w:drawing>"
        "<wp:inline><wp:extent cx=\"12700\" cy=\"12700\"/>" +
        picture() +
        "</wp:inline></w:drawing></w:r></w:p>"
        "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor>");
    // The text box, then the picture inside it, both after the (dropped, blank) anchoring paragraph.
    ASSERT_EQ(blocks.size(), 2u);
    auto frame = wmlAs<WmlFrame>(blocks[0]);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(wmlAs<WmlVisual>(blocks[1]));
    // Frame colours come out in upper case, whereas a picture's lineColor keeps the case of the
    // markup.
    EXPECT_EQ(frame->fillColor, u"FFCC00");
    EXPECT_EQ(frame->borderColor, u"FF0000");
    // The anchor has no extent of its own, so the frame gets the default 200 by 120. The only
    // extent in the markup belongs to the nested picture and must not be taken for the frame's.
    EXPECT_EQ(frame->width, 200);
    EXPECT_EQ(frame->height, 120);
    EXPECT_EQ(frame->x, 72);
    EXPECT_EQ(frame->y, 36);
    // The two axes name different bases here, margin across and paragraph down; the frame's single
    // anchor follows the horizontal one.
    EXPECT_EQ(frame->anchor, WmlFrameAnchor::margin);
    EXPECT_EQ(frame->wrap, WmlFrameWrap::square);
    // Moving the nested picture out to the body must not cost the frame its second paragraph,
    // which still has text.
    ASSERT_EQ(frame->blocks.size(), 2u);
    EXPECT_EQ(testing::text8(*wmlAs<WmlParagraph>(frame->blocks[1])), "two");
}

TEST(WordDrawingIo, ChartsAndMissingTargets) {
    const std::string chartXml =
        "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart><c:plotArea>"
        "<c:barChart><c:ser><c:val><c:numRef><c:numCache><c:pt idx=\"0\"><c:v>3</c:v></c:pt></c:numCache></c:numRef>"
        "</c:val></c:ser></c:barChart></c:plotArea></c:chart></c:chartSpace>";
    std::string chartRef = "<a:graphic><a:graphicData><c:chart r:id=\"rIdChart\"/></a:graphicData></a:graphic>";
    auto chart = visualOf("<wp:inline><wp:docPr id=\"3\" name=\"Sales\"/>" + chartRef + "</wp:inline>",
                          {{"rIdChart", "chart", "charts/chart1.xml"}}, {{"word/charts/chart1.xml", chartXml}});
    ASSERT_TRUE(chart);
    EXPECT_NE(chart->kind, OfficeVisualKind::picture);
    // Without an extent a chart takes 360 by 180, since it has no pixel size to fall back on as a
    // picture has.
    EXPECT_EQ(chart->width, 360);
    EXPECT_EQ(chart->height, 180);

    // A chart whose relationship is missing leaves nothing, even beside a picture; so does an
    // external picture, which leaves its blank paragraph in place.
    EXPECT_TRUE(blocksOf("<wp:inline>" + chartRef + picture() + "</wp:inline>").size() == 1);
    EXPECT_FALSE(wmlAs<WmlVisual>(blocksOf("<wp:inline>" + chartRef + picture() + "</wp:inline>")[0]));
    auto external = blocksOf("<wp:inline>" + picture("rIdExt") + "</wp:inline>");
    ASSERT_EQ(external.size(), 1u);
    EXPECT_TRUE(wmlAs<WmlParagraph>(external[0]));
}

TEST(WordDrawingIo, RepeatedPicturesShareOneCopyOfTheirBytes) {
    std::string drawing = "<w:r><w:drawing><wp:inline>" + picture() + "</wp:inline></w:drawing></w:r>";
    DocxFixture f;
    f.body = "<w:p>" + drawing + drawing + "</w:p><w:p>" + drawing + "</w:p>";
    f.relationships = {{"rIdImg", "image", "media/image1.png"}};
    f.parts = {{"word/media/image1.png", testing::pngOf(1, 1)}};
    auto blocks = readDocx(f).document->sections[0]->blocks.items();
    // Three drawings in two paragraphs give three blocks: each drawing becomes its own, and the
    // paragraphs, blank without them, disappear.
    ASSERT_EQ(blocks.size(), 3u);
    auto first = wmlAs<WmlVisual>(blocks[0])->visual;
    // This compares pointers, not contents, so equal bytes loaded twice would fail.
    for (const auto& block : blocks) EXPECT_EQ(wmlAs<WmlVisual>(block)->visual->imageBytes, first->imageBytes);
    EXPECT_NE(wmlAs<WmlVisual>(blocks[1])->visual, first); // each drawing keeps its own visual
}

TEST(WordDrawingIo, FallbacksAreSkippedInFavourOfTheirChoice) {
    DocxFixture f;
    f.body = "<w:p><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:inline>" + picture() +
             "</wp:inline></w:drawing></mc:Choice><mc:Fallback><w:pict><v:shape><v:textbox><w:txbxContent><w:p><w:r>"
             "<w:t>old</w:t></w:r></w:p></w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback>"
             "</mc:AlternateContent></w:r></w:p>";
    f.relationships = {{"rIdImg", "image", "media/image1.png"}};
    f.parts = {{"word/media/image1.png", testing::pngOf(1, 1)}};
    auto blocks = readDocx(f).document->sections[0]->blocks.items();
    // One block means the fallback's text box added nothing; the two branches are alternatives for
    // the same content.
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_TRUE(wmlAs<WmlVisual>(blocks[0]));
}

} // namespace
} // namespace kivo
