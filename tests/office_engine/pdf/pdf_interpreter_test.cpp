// The content interpreter on small one-page documents: the loop and its nesting limit, graphics
// state, paths and clipping, colours and shadings, images and forms, annotation appearances, and
// the per-page failure and budget flags.

#include "office_engine/pdf/interp/pdf_interpreter.h"
#include "office_engine/pdf/file/pdf_cos_store.h"
#include "tests/office_engine/support/pdf_page_fixture.h"
#include "tests/office_engine/support/test_bytes.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kivo;
using namespace kivo::pdf;
using namespace kivo::testing;

namespace {

// Runs the fixture's content on a fresh frame and hands the frame to `check`.
void withFrame(const PdfPageFixture& fixture, const std::function<void(PdfFrame&)>& check) {
    // The file is a local declared before the interpreter and the frame, which are both built from
    // its store, so it is destroyed after them.
    auto file = fixture.open();
    PdfInterpreter interpreter(file->store(), PdfDisplayLists::hiddenLayers(*file));
    const PdfPageRec& page = file->pages()[0];
    PdfFrame frame(page.info, file->store(), interpreter.hiddenLayers());
    // The dictionary is dereferenced below without a check, so the fixture's page has to carry
    // /Resources, even if empty.
    auto resources = file->store().asDict((*page.dict)["Resources"]);
    // The bytes come straight from the fixture and not from the page's content stream, so a
    // /Contents set through pageExtra has no effect here.
    const auto content = bytesOf(fixture.content);
    // Level 0 is the page itself. The frame is left as the last operator left it, which lets a
    // check look at state that has no trace in the display list.
    interpreter.run(content, *resources, frame, 0);
    check(frame);
}

// The list is kept in a variable because the pointers from opsOf point into it. A page without
// fills gives 0, which differs from the opaque colours the callers expect.
uint32_t firstFill(const PdfPageFixture& fixture) {
    auto list = fixture.list();
    auto fills = opsOf<PdfFillPath>(list);
    return fills.empty() ? 0 : fills[0]->argb;
}

// The closing > is the end marker of the ASCIIHex filter. The filter ignores white space, so
// callers may group the digits, as in "FFC0 0000".
std::string hexStream(const std::string& entries, const std::string& hex) {
    return PdfBuilder::stream(entries + " /Filter /ASCIIHexDecode", hex + ">");
}

// Display lists measure y from the top of the page, so on a page 792 high the rectangle from y = 0
// to 20 runs from 792 up to 772.
TEST(PdfInterpreterTest, RectanglesMapToDeviceSpace) {
    PdfPageFixture page{"0 0 10 20 re f"};
    auto list = page.list();
    ASSERT_EQ(kindsOf(list.ops), "fill");
    EXPECT_EQ(pathText(opsOf<PdfFillPath>(list)[0]->path), "M0 792 L10 792 L10 772 L0 772 Z");
    EXPECT_FALSE(list.failed);
    EXPECT_FALSE(list.truncated);

    // The box's origin is subtracted and its height of 200 is used for the flip. Scaled by 2, x =
    // 50 becomes 100 and then 100 - 100 = 0, and y becomes 300 - 100 = 200. The 10 by 20 rectangle
    // comes out 20 by 40.
    page.mediaBox = "[100 100 300 300]";
    page.content = "2 0 0 2 0 0 cm 50 50 10 20 re f";
    EXPECT_EQ(pathText(std::get<PdfFillPath>(page.list().ops.at(0)).path), "M0 200 L20 200 L20 160 L0 160 Z");
    // This matrix turns by 90 degrees: a point (x, y) goes to (-y, x). So (10, 0) becomes (0, 10),
    // which is (0, 90) from the top of the 100 high page, and the control point (10, 10) becomes
    // (-10, 90).
    page.content = "0 1 -1 0 0 0 cm 0 0 m 10 0 l 10 10 20 10 20 0 c h S";
    page.mediaBox = "[0 0 100 100]";
    EXPECT_EQ(pathText(std::get<PdfStrokePath>(page.list().ops.at(0)).path), "M0 100 L0 90 C-10 90 -10 80 0 80 Z");
}

// Saves and restores go into the display list even when unbalanced: a Q without a q still appends
// its restore and leaves the matrix alone, and an open q gets no restore at the end.
TEST(PdfInterpreterTest, SaveRestoreAndMatrix) {
    // The cm rows fix how operands are counted. With seven the last six are used, and with five
    // the operator is ignored. A later cm applies before the earlier one, so a move by 5 under a
    // scale of 2 ends up as an offset of 10.
    const struct {
        const char* content;
        const char* kinds;
        PdfMatrix ctm;
    } cases[] = {
        {"q 1 0 0 1 10 10 cm Q", "save restore", {}},
        {"Q", "restore", {}},
        {"q Q Q", "save restore restore", {}},
        {"1 2 3 4 5 6 7 cm", "", {2, 3, 4, 5, 6, 7}},
        {"1 2 3 4 5 cm", "", {}},
        {"2 0 0 2 0 0 cm 1 0 0 1 5 5 cm", "", {2, 0, 0, 2, 10, 10}},
        {"q", "save", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        PdfPageFixture page{c.content};
        EXPECT_EQ(kindsOf(page.list().ops), c.kinds);
        // The matrix is not in the display list, so the content is run a second time on a bare
        // frame to read it.
        withFrame(page, [&](PdfFrame& frame) { EXPECT_EQ(frame.gs.ctm, c.ctm); });
    }
}

// The fixture numbers its extra objects from 5, so /X 5 0 R is the first entry of the objects
// list, both in the page's resources and in the form's own.
TEST(PdfInterpreterTest, FormsRunThirtyTwoLevelsDeep) {
    // A form that draws itself runs at levels 1 … 32; level 33 appends only its save and restore.
    PdfPageFixture page{"/X Do",
                        "/XObject << /X 5 0 R >>",
                        {PdfBuilder::stream("/Type /XObject /Subtype /Form /Resources << /XObject << /X 5 0 R >> >>",
                                            "0 0 1 1 re f /X Do")}};
    auto list = page.list();
    // Each level that runs draws one rectangle before it calls itself, so the fills count the
    // levels. The extra save and restore pair comes from the call that was refused.
    EXPECT_EQ(opsOf<PdfFillPath>(list).size(), 32u);
    EXPECT_EQ(opsOf<PdfSaveGState>(list).size(), 33u);
    EXPECT_EQ(opsOf<PdfRestoreGState>(list).size(), 33u);
}

// The elements of a /Contents array are read as one content stream, so a path begun in one is
// finished in the next.
TEST(PdfInterpreterTest, ContentArrays) {
    // The first stream ends in m and the second begins with 10. The boundary has to separate
    // tokens, or the two would run together as "m10".
    const std::string first = PdfBuilder::stream("", "0 0 m"), second = PdfBuilder::stream("", "10 10 l S");
    // Had this element been used, its q would show up as a save in the list, so the expected lone
    // stroke proves that it was dropped.
    const std::string broken = PdfBuilder::stream("/Filter /JPXDecode", "q");
    const struct {
        const char* name;
        std::string contents;
        std::vector<std::string> objects;
        bool truncated;
    } cases[] = {
        {"direct array", "/Contents [5 0 R 6 0 R]", {first, second}, false},
        {"array through a reference", "/Contents 7 0 R", {first, second, "[5 0 R 6 0 R]"}, false},
        {"undecodable element dropped", "/Contents [5 0 R 7 0 R 6 0 R]", {first, second, broken}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PdfPageFixture page{"", "", c.objects};
        // The page's own /Contents comes later in the dictionary and replaces the fixture's.
        page.pageExtra = c.contents;
        // A dropped element costs only its own content: the path still joins across the gap, and
        // the list is marked truncated.
        auto list = page.list();
        ASSERT_EQ(kindsOf(list.ops), "stroke");
        EXPECT_EQ(pathText(opsOf<PdfStrokePath>(list)[0]->path), "M0 792 L10 782");
        EXPECT_EQ(list.truncated, c.truncated);
    }
}

// Width and dashes are scaled by the matrix in force when the stroke is painted. Under a scale of
// 2, width 0.5 becomes 1 and the dash [3 1] with phase 2 becomes [6 2] with phase 4. A matrix of
// zeros has no usable scale and leaves the width at 0.5.
TEST(PdfInterpreterTest, LineParameters) {
    // Bad operands are repaired where possible. Caps and joins are rounded and then held to 0 to
    // 2, so 5 gives 2, -1 gives 0, 1.6 gives 2 and 1.4 gives 1. A dash entry that is no number
    // counts as 0, while d without an array is ignored.
    const struct {
        const char* content;
        double width;
        std::vector<double> dash;
        double phase;
        int cap, join;
    } cases[] = {
        {"2 0 0 2 0 0 cm 0.5 w", 1, {}, 0, 0, 0},
        {"0 0 0 0 0 0 cm 0.5 w", 0.5, {}, 0, 0, 0},
        {"[3 1] 2 d 2 0 0 2 0 0 cm", 2, {6, 2}, 4, 0, 0},
        {"[3 /x] 1 d", 1, {3, 0}, 1, 0, 0},
        {"3 d", 1, {}, 0, 0, 0},
        {"5 J -1 j", 1, {}, 0, 2, 0},
        {"1.6 J 1.4 j", 1, {}, 0, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        PdfPageFixture page{std::string(c.content) + " 0 0 m 1 1 l S"};
        // The list has to outlive the pointers taken from it on the next line, so it is not passed
        // on as a temporary.
        const auto strokesList = page.list();
        auto strokes = opsOf<PdfStrokePath>(strokesList);
        ASSERT_EQ(strokes.size(), 1u);
        EXPECT_DOUBLE_EQ(strokes[0]->width, c.width);
        EXPECT_EQ(strokes[0]->dash, c.dash);
        EXPECT_DOUBLE_EQ(strokes[0]->dashPhase, c.phase);
        EXPECT_EQ(strokes[0]->lineCap, c.cap);
        EXPECT_EQ(strokes[0]->lineJoin, c.join);
    }
    // The state keeps the dash in the units it was given in. Scaling it already at d would miss a
    // cm that comes later, as it does here.
    withFrame(PdfPageFixture{"[3 1] 2 d 2 0 0 2 0 0 cm"}, [](PdfFrame& frame) {
        EXPECT_EQ(frame.gs.dash, (std::vector<double>{3, 1}));
        EXPECT_EQ(frame.gs.dashPhase, 2);
    });
}

// W only marks the path. The clip is made by the painting operator that follows, and it is listed
// before that operator's fill. Painting an empty path adds nothing, yet it still uses up the mark.
TEST(PdfInterpreterTest, PaintingAndClipping) {
    // The flag belongs to the clip when there is one and otherwise to the first fill. W* and b*
    // set it, and plain W, f and B do not.
    const struct {
        const char* content;
        const char* kinds;
        bool evenOdd; // of the first fill or clip
    } cases[] = {
        {"0 0 10 10 re W n", "clip", false},      {"0 0 10 10 re W* n", "clip", true},
        {"0 0 10 10 re W f", "clip fill", false}, {"W f*", "", false},
        {"W f* 0 0 1 1 re n", "", false}, // the pending clip was cleared
        {"0 0 10 10 re B", "fill stroke", false}, {"0 0 m 10 0 l 10 10 l b*", "fill stroke", true},
        {"0 0 m 10 0 l s", "stroke", false},      {"0 0 10 10 re F 0 0 1 1 re f*", "fill fill", false},
        {"0 0 m 5 5 l n S", "", false},           {"S f", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        auto list = PdfPageFixture{c.content}.list();
        EXPECT_EQ(kindsOf(list.ops), c.kinds);
        // The clip is looked at first because a row with both, such as "W f", states the rule of
        // its clip.
        if (auto clips = opsOf<PdfClipPath>(list); !clips.empty()) {
            EXPECT_EQ(clips[0]->evenOdd, c.evenOdd);
        } else if (auto fills = opsOf<PdfFillPath>(list); !fills.empty()) {
            EXPECT_EQ(fills[0]->evenOdd, c.evenOdd);
        }
    }
    // The clip and the fill are made from the same path, so W must not consume or change it.
    auto clipped = PdfPageFixture{"0 0 10 10 re W f"}.list();
    EXPECT_EQ(std::get<PdfClipPath>(clipped.ops[0]).path, std::get<PdfFillPath>(clipped.ops[1]).path);
    // b* closes the path before painting, so the Z appears in the fill and in the stroke alike,
    // though the content has no h.
    auto closed = PdfPageFixture{"0 0 m 10 0 l 10 10 l b*"}.list();
    EXPECT_EQ(pathText(std::get<PdfFillPath>(closed.ops[0]).path), "M0 792 L10 792 L10 782 Z");
    EXPECT_EQ(std::get<PdfFillPath>(closed.ops[0]).path, std::get<PdfStrokePath>(closed.ops[1]).path);
}

TEST(PdfInterpreterTest, StateSavedAndNot) {
    // The gray set between q and Q is undone, so the fill is opaque black, the starting colour.
    EXPECT_EQ(firstFill({"q 0.5 g Q 0 0 1 1 re f"}), 0xFF000000u);
    // The text leading lives on the frame and not in the saved graphics state, so it survives the
    // Q that brings the fill colour back.
    withFrame(PdfPageFixture{"q 1 0 0 rg 10 TL Q"}, [](PdfFrame& frame) {
        EXPECT_EQ(frame.leading, 10);
        EXPECT_EQ(frame.gs.fillArgb, 0xFF000000u);
    });
    withFrame(PdfPageFixture{"10 10 m 20 10 l h 1 1 2 2 v"}, [](PdfFrame& frame) {
        ASSERT_EQ(frame.path.size(), 4u);
        EXPECT_EQ(frame.path[3], (PdfPathVerb{PdfPathKind::cubic, 0, 0, 1, 1, 2, 2}));
    });
    // v takes the current point, (5, 5), as its first control point, and y uses its end point as
    // the second one as well. The frame's path is not yet flipped; that happens when it is
    // painted.
    withFrame(PdfPageFixture{"5 5 m 1 1 2 2 v 3 3 4 4 y"}, [](PdfFrame& frame) {
        ASSERT_EQ(frame.path.size(), 3u);
        EXPECT_EQ(frame.path[1], (PdfPathVerb{PdfPathKind::cubic, 5, 5, 1, 1, 2, 2}));
        EXPECT_EQ(frame.path[2], (PdfPathVerb{PdfPathKind::cubic, 3, 3, 4, 4, 4, 4}));
    });
}

// Opacity is kept in the top byte of the fill and stroke colours: 0.5 gives 80, 0.25 gives 40, and
// 2 is held to FF. Setting a colour later must leave that byte alone, so red after /Half is
// 80FF0000.
TEST(PdfInterpreterTest, ExtGState) {
    const std::string states =
        "/ExtGState << /Half << /ca 0.5 >> /Over << /ca 2 /CA 0.25 >> /Overlay << /BM /Overlay >> /MulArray << /BM [/Multiply] >>"
        " /Mul << /BM /Multiply >> /Lines << /LW 3 /LC 7 /LJ 1 /ML 4 /D [[2 1] 1] >> >>";
    // An unsupported blend name resets the mode to normal, whereas an array leaves the earlier
    // mode in force. An unknown state name changes nothing, and the stray /Half operand left
    // before the rectangle does no harm.
    const struct {
        const char* content;
        uint32_t fill, stroke;
        PdfBlendMode blend;
    } cases[] = {
        {"/Half gs", 0x80000000, 0xFF000000, PdfBlendMode::normal},
        {"/Over gs", 0xFF000000, 0x40000000, PdfBlendMode::normal},
        {"/Half gs 1 0 0 rg", 0x80FF0000, 0xFF000000, PdfBlendMode::normal},
        {"/Mul gs /Overlay gs", 0xFF000000, 0xFF000000, PdfBlendMode::normal},
        {"/Mul gs /MulArray gs", 0xFF000000, 0xFF000000, PdfBlendMode::multiply},
        {"/Missing gs /Half", 0xFF000000, 0xFF000000, PdfBlendMode::normal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        // B paints fill and stroke together, so one operator shows both opacities.
        auto list = PdfPageFixture{std::string(c.content) + " 0 0 1 1 re B", states}.list();
        ASSERT_EQ(kindsOf(list.ops), "fill stroke");
        EXPECT_EQ(std::get<PdfFillPath>(list.ops[0]).argb, c.fill);
        EXPECT_EQ(std::get<PdfStrokePath>(list.ops[1]).argb, c.stroke);
        EXPECT_EQ(std::get<PdfFillPath>(list.ops[0]).blend, c.blend);
    }
    // The entries of /Lines act like the operators w, J, j, M and d, with the same limits: cap 7
    // becomes 2. /D holds the dash array and the phase in one array.
    const auto linesList = PdfPageFixture{"/Lines gs 0 0 m 1 1 l S", states}.list();
    auto lines = opsOf<PdfStrokePath>(linesList);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->width, 3);
    EXPECT_EQ(lines[0]->lineCap, 2);
    EXPECT_EQ(lines[0]->lineJoin, 1);
    EXPECT_EQ(lines[0]->miterLimit, 4);
    EXPECT_EQ(lines[0]->dash, (std::vector<double>{2, 1}));
    EXPECT_EQ(lines[0]->dashPhase, 1);
}

// Hidden content is still interpreted and only its painting is held back. Clips, saves and
// restores stay in the list, because content after the hidden part depends on them.
TEST(PdfInterpreterTest, HiddenOptionalContent) {
    PdfPageFixture page;
    // Objects 5 and 6 are the two groups below, and the default configuration turns off only the
    // first.
    page.catalogExtra = "/OCProperties << /OCGs [5 0 R 6 0 R] /D << /OFF [5 0 R] >> >>";
    page.objects = {"<< /Type /OCG /Name (Off) >>", "<< /Type /OCG /Name (On) >>",
                    hexStream("/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "80"),
                    "<< /ShadingType 2 /Coords [0 0 10 0] >>"};
    page.resources =
        "/Properties << /L1 5 0 R /L2 6 0 R /Span << /ActualText (x) >> >> /XObject << /Im 7 0 R >> /Shading << /Sh 8 0 R >>";
    // Inside L1, the fill, the stroke, the named image, the shading and the inline image all
    // vanish, leaving clip, save and restore. The two fills are the one under the visible L2 and
    // the one after it.
    page.content =
        "/OC /L1 BDC 0 0 1 1 re W n 0 0 1 1 re f 0 0 m 1 1 l S /Im Do /Sh sh BI /W 1 /H 1 ID x EI q Q EMC "
        "/OC /L2 BDC 0 0 1 1 re f EMC 0 0 1 1 re f";
    EXPECT_EQ(kindsOf(page.list().ops), "clip save restore fill fill");
    // The first EMC ends L2 only, so the next fill is still hidden by L1. The third EMC has
    // nothing to close and must not disturb the count, or the last fill would be lost.
    page.content = "/OC /L1 BDC /OC /L2 BDC 0 0 1 1 re f EMC 0 0 1 1 re f EMC EMC 0 0 1 1 re f";
    EXPECT_EQ(kindsOf(page.list().ops), "fill");
    // A hidden section that is still open at the end of the content is no error and yields an
    // empty list.
    page.content = "/OC /L1 BDC /Im Do /Sh sh";
    EXPECT_EQ(kindsOf(page.list().ops), "");

    // The replacement text may come from a dictionary in the content or from a named entry in
    // /Properties. Nested sections stack: the inner "x" covers "a", and ending the inner one
    // brings "a" back.
    withFrame(PdfPageFixture{"/Span << /ActualText (a) >> BDC /P /Span BDC", page.resources, page.objects},
              [](PdfFrame& frame) {
                  EXPECT_EQ(frame.actualText, "x");
                  frame.endMarked();
                  EXPECT_EQ(frame.actualText, "a");
                  frame.endMarked();
                  EXPECT_FALSE(frame.actualText);
                  frame.endMarked(); // nothing to pop
                  EXPECT_EQ(frame.hiddenDepth, 0);
              });
}

// sc and scn go by the number of operands: one is gray, three are RGB and four are CMYK, whatever
// cs selected. Values are held to 0 to 1, and 0.25 gives 63.75, rounded to 40 in hexadecimal.
TEST(PdfInterpreterTest, Colours) {
    // The rows that expect black are those that must leave the fill colour alone: a pattern name,
    // with or without a number before it, a stroke colour, and rg with too few operands.
    const struct {
        const char* content;
        uint32_t argb;
    } cases[] = {
        {"0.25 g", 0xFF404040},
        {"1.5 g", 0xFFFFFFFF},
        {"-1 g", 0xFF000000},
        {"1 0 0 0 k", 0xFF00FFFF},
        {"0 0 0 1 k", 0xFF000000},
        {"0.5 scn", 0xFF808080},
        {"1 0 0 scn", 0xFFFF0000},
        {"/P1 scn", 0xFF000000},
        {"0.2 /P1 scn", 0xFF000000},
        {"0 1 0 0 sc", 0xFFFF00FF},
        {"0 0 1 rg", 0xFF0000FF},
        {"1 0 0 RG", 0xFF000000},
        {"/DeviceRGB cs 0.5 g", 0xFF808080},
        {"0 0 rg", 0xFF000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(firstFill({std::string(c.content) + " 0 0 1 1 re f"}), c.argb);
    }
    // SCN counts its operands in the same way, and the later colour replaces the earlier one.
    const auto strokeList = PdfPageFixture{"1 0 0 RG 0 0 1 SCN 0 0 m 1 1 l S"}.list();
    auto stroke = opsOf<PdfStrokePath>(strokeList);
    EXPECT_EQ(stroke[0]->argb, 0xFF0000FFu);
}

// The argument is a complete shading dictionary, stored under the name /S that the contents paint
// with sh. Other resource entries can be put before or after the result.
std::string shadingResources(const std::string& shading) {
    return "/Shading << /S " + shading + " >>";
}

// An axial shading is drawn as twelve plain fills along its axis. The axis is 120 long, so the
// bands are 10 wide; it has no extent in y, so they get the least height of 0.5.
TEST(PdfInterpreterTest, AxialShadingBands) {
    PdfPageFixture page{
        "/S sh",
        shadingResources(
            "<< /ShadingType 2 /Coords [0 0 120 0] /Function << /FunctionType 2 /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>")};
    const auto fillsList = page.list();
    auto fills = opsOf<PdfFillPath>(fillsList);
    ASSERT_EQ(fills.size(), 12u);
    for (size_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const std::string x0 = numberText(10.0 * i), x1 = numberText(10.0 * (i + 1));
        EXPECT_EQ(pathText(fills[i]->path), "M" + x0 + " 792 L" + x1 + " 792 L" + x1 + " 791.5 L" + x0 + " 791.5 Z");
    }
    EXPECT_EQ(fills[0]->argb, 0xFFFF0000u);
    // A band takes its colour from its start, so the last one is at 11/12 and does not reach pure
    // blue: red is 255 / 12 = 21, or 15 in hexadecimal, and blue is 234, or EA.
    EXPECT_EQ(fills[11]->argb, 0xFF1500EAu);

    // A vertical axis; a degenerate one; one-component ends; CMYK ends; array functions.
    const struct {
        const char* shading;
        uint32_t first, last;
        const char* firstPath;
    } cases[] = {
        {"<< /ShadingType 2 /Coords [0 0 0 120] >>", 0xFF000000, 0xFFEAEAEA, "M0 792 L0.5 792 L0.5 782 L0 782 Z"},
        {"<< /ShadingType 2 /Coords [0 0 0 0] >>", 0xFF000000, 0xFFEAEAEA, "M0 792 L0.5 792 L0.5 791.5 L0 791.5 Z"},
        {"<< /ShadingType 2 /Coords [0 0 12 0] /Function << /C0 [0.5] /C1 [0.8] >> >>", 0xFF800000, 0xFFC6EAEA,
         nullptr},
        {"<< /ShadingType 2 /Coords [0 0 12 0] /Function << /C0 [0 0 0 0] /C1 [1 1 1 0] >> >>", 0xFFFFFFFF, 0xFF151515,
         nullptr},
        {"<< /ShadingType 2.4 /Coords [0 0 12 0] /Function [<< /C0 [1 0 0] >>] >>", 0xFF000000, 0xFFEAEAEA, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shading);
        const auto bandsList = PdfPageFixture{"/S sh", shadingResources(c.shading)}.list();
        auto bands = opsOf<PdfFillPath>(bandsList);
        ASSERT_EQ(bands.size(), 12u);
        EXPECT_EQ(bands[0]->argb, c.first);
        EXPECT_EQ(bands[11]->argb, c.last);
        // A null path marks rows that are about colours only.
        if (c.firstPath) {
            EXPECT_EQ(pathText(bands[0]->path), c.firstPath);
        }
    }
    // sh sets the fill colour for each band and leaves the last one behind in the state. The
    // opacity set before it is kept, hence 80 in front of 1500EA.
    withFrame(PdfPageFixture{"/Half gs /S sh", "/ExtGState << /Half << /ca 0.5 >> >> " + page.resources},
              [](PdfFrame& frame) {
                  EXPECT_EQ(frame.gs.fillArgb, 0x801500EAu); // the last band's colour, the alpha kept
              });
    // The colour that sh leaves behind is part of the saved state, so Q brings black back.
    const auto restored = PdfPageFixture{"q /S sh Q 0 0 1 1 re f", page.resources}.list();
    EXPECT_EQ(opsOf<PdfFillPath>(restored).back()->argb, 0xFF000000u);
}

// A radial shading is drawn as twelve full discs, the largest first, so that each smaller one
// paints over the middle of those before it. In the opposite order the largest would cover the
// rest.
TEST(PdfInterpreterTest, RadialShadingDiscs) {
    const auto discList =
        PdfPageFixture{"/S sh",
                       shadingResources(
                           "<< /ShadingType 3 /Coords [50 50 0 50 50 120] /Function << /C0 [0 0 0] /C1 [1 1 1] >> >>")}
            .list();
    auto discs = opsOf<PdfFillPath>(discList);
    ASSERT_EQ(discs.size(), 12u);
    // The radius is 120 * i / 12 with i going from 11 down to 0. The last would be 0 and is raised
    // to 0.5 so that something is drawn.
    const double radii[] = {110, 100, 90, 80, 70, 60, 50, 40, 30, 20, 10, 0.5};
    for (size_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        // A disc has six verbs: a move to its rightmost point, four quarter curves and a close.
        // That is why the first x less the centre's 50 is the radius.
        ASSERT_EQ(discs[i]->path.size(), 6u);
        EXPECT_NEAR(discs[i]->path[0].x1 - 50, radii[i], 1e-9);
        EXPECT_EQ(discs[i]->path[5].kind, PdfPathKind::close);
    }
    EXPECT_EQ(discs[11]->argb, 0xFF000000u); // the start circle, on top
    // The factor is the usual one for a quarter circle drawn as a cubic curve, times the radius of
    // 10. The centre lies at 792 - 50 = 742, and the first quarter runs from the right to y = 732,
    // which is upwards on the page.
    const double k = 0.5522847498307936 * 10;
    const std::string start =
        pathText({{PdfPathKind::move, 60, 742}, {PdfPathKind::cubic, 60, 742 - k, 50 + k, 732, 50, 732}});
    EXPECT_EQ(pathText(discs[10]->path).substr(0, start.size()), start);

    // Each of these lacks something the drawing needs: a supported type, a type at all, or the
    // full set of coordinates, four for axial and six for radial. They are skipped without an
    // error, and so is the unknown name /Other.
    for (const char* shading : {"<< /ShadingType 4 /Coords [0 0 10 0] >>", "<< /ShadingType 2 /Coords [0 0 10] >>",
                                "<< /ShadingType 3 /Coords [0 0 1 2 2] >>", "<< /Coords [0 0 10 0] >>"}) {
        SCOPED_TRACE(shading);
        EXPECT_EQ(kindsOf(PdfPageFixture{"/S sh /Other sh", shadingResources(shading)}.list().ops), "");
    }
}

std::string imageResources() {
    return "/XObject << /Im 5 0 R >>";
}

// The image is returned by value, so callers can pass a list that ends with the statement. A
// non-void function cannot use ASSERT, so an empty list is reported and a default image returned
// instead of reading past the end.
PdfDrawImage onlyImage(const PdfDisplayList& list) {
    auto images = opsOf<PdfDrawImage>(list);
    EXPECT_EQ(images.size(), 1u);
    return images.empty() ? PdfDrawImage{} : *images[0];
}

// Images reach the list as rows of RGB, three bytes a pixel, or four with alpha. The expected
// hexadecimal strings follow that layout, so gray 55 reads as 555555.
TEST(PdfInterpreterTest, ImagePlacementAndConversion) {
    const std::string gray = "/Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8";
    // In the rows below, a 10-pixel row of 1-bit samples takes two whole bytes and the spare bits
    // are skipped. An index past the palette is held to the last entry, so 05 with two entries
    // gives the second. In a mask, 0 bits take the fill colour with alpha FF and 1 bits get alpha
    // 00, and Decode [1 0] swaps them. A soft mask of another size is ignored.
    const struct {
        const char* name;
        std::vector<std::string> objects;
        const char* pixels;
        bool alpha;
    } cases[] = {
        {"gray", {hexStream(gray, "0055AAFF")}, "000000555555aaaaaaffffff", false},
        {"gray with Decode [1 0]", {hexStream(gray + " /Decode [1 0]", "0055AAFF")}, "ffffffaaaaaa555555000000", false},
        {"1-bit rows of whole bytes",
         {hexStream("/Subtype /Image /Width 10 /Height 2 /ColorSpace /G /BitsPerComponent 1", "FFC0 0000")},
         "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff000000000000000000000000000000000000000000000000000000000000",
         false},
        {"indexed, 4-bit read as 1-bit",
         {hexStream(
             "/Subtype /Image /Width 2 /Height 2 /ColorSpace [/Indexed /DeviceRGB 1 <FF0000 00FF00>] /BitsPerComponent 4",
             "40 80")},
         "ff000000ff0000ff00ff0000",
         false},
        {"indexed palette from a stream",
         {hexStream("/Subtype /Image /Width 2 /Height 1 /ColorSpace [/I /RGB 1 6 0 R] /BitsPerComponent 8", "0105"),
          hexStream("", "010203040506")},
         "040506040506",
         false},
        {"cmyk",
         {hexStream("/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 8", "FF000000")},
         "00ffff",
         false},
        {"rgb unchanged",
         {hexStream("/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8", "102030")},
         "102030",
         false},
        {"icc with one component",
         {hexStream("/Subtype /Image /Width 1 /Height 1 /ColorSpace [/ICCBased 6 0 R] /BitsPerComponent 8", "40"),
          PdfBuilder::stream("/N 1", "")},
         "404040",
         false},
        {"mask under red",
         {hexStream("/Subtype /Image /Width 8 /Height 1 /ImageMask true", "0F")},
         "ff0000ffff0000ffff0000ffff0000ffff000000ff000000ff000000ff000000",
         true},
        {"mask with Decode [1 0]",
         {hexStream("/Subtype /Image /Width 8 /Height 1 /ImageMask true /Decode [1 0]", "0F")},
         "ff000000ff000000ff000000ff000000ff0000ffff0000ffff0000ffff0000ff",
         true},
        {"same-size soft mask",
         {hexStream("/Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 6 0 R",
                    "FF000000FF00"),
          hexStream("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "8040")},
         "ff00008000ff0040",
         true},
        {"soft mask of another size",
         {hexStream("/Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 6 0 R",
                    "FF000000FF00"),
          hexStream("/Width 3 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "804020")},
         "ff000000ff00",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Red is set before the image because a mask is painted in the fill colour. The matrix
        // makes the image 100 by 50 with its lower left corner at (10, 20), so its top is at 792 -
        // 20 - 50 = 722.
        PdfPageFixture page{"1 0 0 rg q 100 0 0 50 10 20 cm /Im Do Q", imageResources(), c.objects};
        auto image = onlyImage(page.list());
        EXPECT_EQ(image.x, 10);
        EXPECT_EQ(image.y, 722);
        EXPECT_EQ(image.width, 100);
        EXPECT_EQ(image.height, 50);
        EXPECT_EQ(hexOf(image.pixels), c.pixels);
        EXPECT_EQ(image.hasAlpha, c.alpha);
        EXPECT_FALSE(image.isJpeg);
        EXPECT_FALSE(image.missingData);
    }
}

// JPEG data is handed on undecoded, so the pixels hold the file's own bytes and a few marker bytes
// are enough here.
TEST(PdfInterpreterTest, JpegAndMissingImages) {
    const std::string jpeg = PdfBuilder::stream(
        "/Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
        "\xFF\xD8\xFF\xD9");
    auto plain = onlyImage(PdfPageFixture{"/Im Do", imageResources(), {jpeg}}.list());
    EXPECT_TRUE(plain.isJpeg);
    EXPECT_EQ(hexOf(plain.pixels), "ffd8ffd9");
    EXPECT_FALSE(plain.hasAlpha);
    EXPECT_FALSE(plain.smaskJpeg);

    // The filter stands in an array and under its short name, and is recognised all the same.
    const std::string masked =
        PdfBuilder::stream("/Subtype /Image /Width 2 /Height 2 /SMask 6 0 R /Filter [/DCT]", "\xFF\xD8\x01\xFF\xD9");
    const std::string maskJpeg = PdfBuilder::stream("/Width 2 /Height 2 /Filter /DCTDecode", "\xFF\xD8\x02\xFF\xD9");
    // A soft mask cannot be merged into JPEG bytes that are not decoded, so the mask travels
    // beside them as a JPEG of its own and the image counts as having alpha.
    auto withMask = onlyImage(PdfPageFixture{"/Im Do", imageResources(), {masked, maskJpeg}}.list());
    ASSERT_TRUE(withMask.smaskJpeg);
    EXPECT_EQ(hexOf(*withMask.smaskJpeg), "ffd802ffd9");
    EXPECT_TRUE(withMask.hasAlpha);

    // An image that cannot be turned into pixels keeps its place in the list and is marked. The
    // last row asks for 10,000,000,000 pixels from ten bytes, so the size must be judged before
    // memory is set aside for it.
    const struct {
        const char* name;
        std::string object;
    } missing[] = {
        {"jpx", PdfBuilder::stream("/Subtype /Image /Width 2 /Height 2 /Filter /JPXDecode", "xx")},
        {"zero width", hexStream("/Subtype /Image /Width 0 /Height 2 /ColorSpace /DeviceGray", "00")},
        {"pixels beyond the budget",
         hexStream(
             "/Subtype /Image /Width 100000 /Height 100000 /ColorSpace [/Indexed /DeviceRGB 1 <000000FFFFFF>] /BitsPerComponent 8",
             "00010203040506070809")},
    };
    for (const auto& c : missing) {
        SCOPED_TRACE(c.name);
        auto image = onlyImage(PdfPageFixture{"/Im Do", imageResources(), {c.object}}.list());
        EXPECT_TRUE(image.missingData);
        EXPECT_TRUE(image.pixels.empty());
    }
}

// Fill opacity is written into the pixels: each RGB pixel gets 80 as a fourth byte, which turns an
// image without alpha into one with it.
TEST(PdfInterpreterTest, FillOpacityOnImages) {
    const std::string states = "/ExtGState << /Half << /ca 0.5 >> >> ";
    auto rgb = onlyImage(PdfPageFixture{
        "/Half gs /Im Do",
        states + imageResources(),
        {hexStream("/Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8", "102030405060")}}
                             .list());
    EXPECT_EQ(hexOf(rgb.pixels), "1020308040506080");
    EXPECT_TRUE(rgb.hasAlpha);
    auto jpeg = onlyImage(
        PdfPageFixture{"/Half gs /Im Do",
                       states + imageResources(),
                       {PdfBuilder::stream("/Subtype /Image /Width 1 /Height 1 /Filter /DCTDecode", "\xFF\xD8")}}
            .list());
    // The JPEG stays untouched under the same opacity, since there are no decoded pixels to add a
    // byte to.
    EXPECT_EQ(hexOf(jpeg.pixels), "ffd8");
    EXPECT_FALSE(jpeg.hasAlpha);
}

// A transparency group is painted with the opacity in force outside it. Inside the group the
// opacity starts again at 1, so 0.5 is applied once, giving 80 and not 40, and an inner ca of 1
// cannot cancel it. In a plain form the inner ca simply replaces the outer one.
TEST(PdfInterpreterTest, FormsAndGroups) {
    const std::string states = "/ExtGState << /Half << /ca 0.5 >> /One << /ca 1 >> >> /XObject << /F 5 0 R >>";
    const struct {
        const char* name;
        std::string form;
        const char* kinds;
        uint32_t fill;
    } cases[] = {
        {"group under ca 0.5",
         PdfBuilder::stream("/Subtype /Form /Group << /S /Transparency >>", "/One gs 0 0 1 1 re f"),
         "save fill restore", 0x80000000},
        {"plain form under ca 0.5", PdfBuilder::stream("/Subtype /Form", "/One gs 0 0 1 1 re f"), "save fill restore",
         0xFF000000},
        {"group alone", PdfBuilder::stream("/Subtype /Form /Group << >>", "0 0 1 1 re f"), "save fill restore",
         0x80000000},
        {"BBox clips", PdfBuilder::stream("/Subtype /Form /BBox [0 0 100 50]", "/One gs 0 0 1 1 re f"),
         "save clip fill restore", 0xFF000000},
        {"empty content draws nothing", PdfBuilder::stream("/Subtype /Form /BBox [0 0 100 50]", ""), "", 0},
        {"undecodable content draws nothing", PdfBuilder::stream("/Subtype /Form /Filter /JPXDecode", "x"), "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = PdfPageFixture{"/Half gs /F Do", states, {c.form}}.list();
        // A form brackets itself with save and restore, and the clip from its /BBox comes right
        // after the save. Without usable content even the bracket is left out.
        EXPECT_EQ(kindsOf(list.ops), c.kinds);
        if (auto fills = opsOf<PdfFillPath>(list); !fills.empty()) {
            EXPECT_EQ(fills[0]->argb, c.fill);
        }
    }
    auto clipped =
        PdfPageFixture{
            "/F Do",
            states,
            {PdfBuilder::stream("/Subtype /Form /BBox [0 0 100 50] /Matrix [1 0 0 1 10 10]", "0 0 1 1 re f")}}
            .list();
    // The /BBox is moved by the form's matrix before it clips: x runs from 10 to 110, and y from
    // 10 to 60, which is 782 to 732 from the top.
    EXPECT_EQ(pathText(std::get<PdfClipPath>(clipped.ops[1]).path), "M10 782 L110 782 L110 732 L10 732 Z");
    // Forms use the drawing content's resources when they have none, and their own otherwise.
    auto inherited = PdfPageFixture{"/F Do",
                                    states + " /Shading << /S << /ShadingType 2 /Coords [0 0 1 0] >> >>",
                                    {PdfBuilder::stream("/Subtype /Form", "/S sh")}}
                         .list();
    // Twelve bands show that the form found /S in the page's resources, as it has none of its own.
    EXPECT_EQ(opsOf<PdfFillPath>(inherited).size(), 12u);
}

// Inline images are cut out of the content by the interpreter itself, so most rows end with a fill
// that shows where reading resumed. Without a colour space the samples are gray: "abcd" gives 61,
// 62, 63 and 64, each three times.
TEST(PdfInterpreterTest, InlineImages) {
    const struct {
        const char* content;
        const char* kinds;
        const char* pixels;
        int width;
    } cases[] = {
        {"BI /W 4 /H 1 /BPC 8 ID abcd EI 0 0 1 1 re f", "image fill", "616161626262636363646464", 4},
        {"BI /Width 2 /Height 1 /BitsPerComponent 1 /ColorSpace /G ID \x80 EI", "image", "ffffff000000", 2},
        {"BI /W 0 /H 1 ID EI 0 0 1 1 re f", "fill", nullptr, 0},
        {"BI /W 1 /H 1", "", nullptr, 0},
        {"BI /W 1 /H 1 EI 0 0 1 1 re f", "fill", nullptr, 0},
        // Data longer than counted (three components): resumed after the first EI standing alone,
        // so the operators inside the data never run.
        {"BI /W 4 /H 1 /CS /RGB ID 0 0 5 5 re f0 0 5 5 re fxEIx EI 0 0 1 1 re f", "image fill",
         "303030202020303030202020", 4},
        {"BI /W 2 /H 1 /F /AHx ID 0 0 5 5 re f EI", "image", "303030202020", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        auto list = PdfPageFixture{c.content}.list();
        EXPECT_EQ(kindsOf(list.ops), c.kinds);
        auto images = opsOf<PdfDrawImage>(list);
        // A null pixel string marks rows that yield no image; their check ends with the kinds
        // above.
        if (!c.pixels) continue;
        ASSERT_EQ(images.size(), 1u);
        // The comparison covers only as many digits as the row gives, so pixels beyond those are
        // not looked at.
        EXPECT_EQ(hexOf(images[0]->pixels).substr(0, std::string(c.pixels).size()), c.pixels);
        EXPECT_EQ(images[0]->pixelWidth, c.width);
        EXPECT_FALSE(images[0]->hasAlpha || images[0]->isJpeg || images[0]->missingData);
    }
}

TEST(PdfInterpreterTest, AnnotationAppearances) {
    // The annotation becomes object 5 and the appearances follow from object 6, which the
    // annotation texts rely on. The page paints one rectangle of its own first, so the lists start
    // with a fill even when nothing else is drawn.
    auto annotPage = [](const std::string& annot, const std::vector<std::string>& appearances) {
        PdfPageFixture page{"1 0 0 rg 0 0 1 1 re f"};
        page.pageExtra = "/Annots [5 0 R]";
        page.objects = {annot};
        for (const auto& a : appearances) page.objects.push_back(a);
        return page.list();
    };
    // The rectangle is 100 by 50 with its lower left corner at (100, 100), which is y = 692 from
    // the top. A box of 50 by 25 is scaled by 2 to fill it, so the unit square becomes 2 by 2. A
    // box that is missing, or only 0.5 wide, is moved to the corner and not scaled.
    const struct {
        const char* name;
        std::string bbox;
        std::string content;
        const char* path;
    } placements[] = {
        {"scaled by 2", "/BBox [0 0 50 25]", "0 0 1 1 re f", "M100 692 L102 692 L102 690 L100 690 Z"},
        {"box origin on the corner", "/BBox [10 10 60 35]", "10 10 1 1 re f", "M100 692 L102 692 L102 690 L100 690 Z"},
        {"thin box unscaled", "/BBox [0 0 0.5 25]", "0 0 1 1 re f", "M100 692 L101 692 L101 691 L100 691 Z"},
        {"no box", "", "0 0 1 1 re f", "M100 692 L101 692 L101 691 L100 691 Z"},
        // The matrix moves the box with the drawing; the moved box is fitted onto the rectangle.
        {"matrix first", "/BBox [0 0 50 25] /Matrix [1 0 0 1 5 0]", "0 0 1 1 re f",
         "M100 692 L102 692 L102 690 L100 690 Z"},
    };
    for (const auto& c : placements) {
        SCOPED_TRACE(c.name);
        auto list = annotPage("<< /Subtype /Widget /Rect [100 100 200 150] /AP << /N 6 0 R >> >>",
                              {PdfBuilder::stream(c.bbox, c.content)});
        ASSERT_EQ(kindsOf(list.ops), "fill save fill restore"); // after the content
        EXPECT_EQ(pathText(std::get<PdfFillPath>(list.ops[2]).path), c.path);
    }
    const std::string on = PdfBuilder::stream("", "0 0 1 rg 0 0 1 1 re f"),
                      off = PdfBuilder::stream("", "0 1 0 rg 0 0 1 1 re f");
    // With several appearances /AS picks one by name. Without /AS the /Off stream is drawn, and a
    // name that is not there falls back to the /Yes stream.
    const struct {
        const char* state;
        uint32_t fill;
    } states[] = {{"/AS /Yes", 0xFF0000FF}, {"", 0xFF00FF00}, {"/AS /Maybe", 0xFF0000FF}};
    for (const auto& c : states) {
        SCOPED_TRACE(c.state);
        auto list = annotPage(
            std::string("<< /Rect [0 0 1 1] ") + c.state + " /AP << /N << /Yes 6 0 R /Off 7 0 R >> >> >>", {on, off});
        auto fills = opsOf<PdfFillPath>(list);
        // The first fill belongs to the page and the second to the appearance.
        ASSERT_EQ(fills.size(), 2u);
        EXPECT_EQ(fills[1]->argb, c.fill);
    }
    // Four annotations that cannot be drawn: no appearance, an appearance that is a number, no
    // rectangle, and a rectangle of three numbers. Each is left out and the page's own fill
    // remains.
    for (const char* annot : {"<< /Rect [0 0 1 1] >>", "<< /Rect [0 0 1 1] /AP << /N 5 >> >>",
                              "<< /AP << /N 6 0 R >> >>", "<< /Rect [0 0 1] /AP << /N 6 0 R >> >>"}) {
        SCOPED_TRACE(annot);
        EXPECT_EQ(kindsOf(annotPage(annot, {on}).ops), "fill");
    }
    // Annots order; an appearance that cannot be decoded still brackets itself.
    PdfPageFixture page{""};
    // Object 6 is listed first, so its broken appearance gives the empty save and restore, and
    // object 5 paints after it. This differs from a form drawn with Do, which leaves nothing
    // behind when its content cannot be decoded.
    page.pageExtra = "/Annots [6 0 R 5 0 R]";
    page.objects = {"<< /Rect [0 0 1 1] /AP << /N 7 0 R >> >>", "<< /Rect [0 0 1 1] /AP << /N 8 0 R >> >>", on,
                    PdfBuilder::stream("/Filter /JPXDecode", "x")};
    EXPECT_EQ(kindsOf(page.list().ops), "save restore save fill restore");
}

// Only links that lead to a URI or to a page of this document become hotspots. The link into
// another file and the text note are left out.
TEST(PdfInterpreterTest, LinkHotspots) {
    PdfPageFixture page{""};
    page.pageExtra = "/Annots [5 0 R 6 0 R 7 0 R 8 0 R]";
    page.objects = {"<< /Subtype /Link /Rect [10 700 110 720] /A << /S /URI /URI (https://example.com/) >> >>",
                    "<< /Subtype /Link /Rect [10 600 110 620] /Dest [3 0 R /XYZ 0 500 0] >>",
                    "<< /Subtype /Link /Rect [10 500 110 520] /A << /S /GoToR /F (other.pdf) /D [0 /Fit] >> >>",
                    "<< /Subtype /Text /Rect [0 0 1 1] >>"};
    auto list = page.list();
    ASSERT_EQ(list.hotspots.size(), 2u);
    EXPECT_EQ(list.hotspots[0].annotId, 1);
    EXPECT_EQ(list.hotspots[0].action.kind, PdfLinkKind::uri);
    EXPECT_EQ(list.hotspots[0].action.uri, "https://example.com/");
    // The bounds are flipped like drawing coordinates: 792 - 720 = 72.
    EXPECT_EQ(list.hotspots[0].bounds.top, 72);
    EXPECT_EQ(list.hotspots[1].annotId, 2);
    EXPECT_EQ(list.hotspots[1].action.kind, PdfLinkKind::goTo);
    EXPECT_EQ(list.hotspots[1].action.pageIndex, 0);
    // The target position stays in the page's own coordinates, measured from the bottom; flipped
    // it would read 292.
    EXPECT_EQ(list.hotspots[1].action.top, 500);
}

// The page has no /Resources and takes them from the page tree node above it. The form has none
// either, so it gets them through the page.
TEST(PdfInterpreterTest, InheritedResources) {
    PdfBuilder pdf;
    pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.add(
        "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /ExtGState << /Half << /ca 0.5 >> >> /XObject << /F 5 0 R >> >> >>");
    pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
    pdf.add(PdfBuilder::stream("", "/Half gs /F Do"));
    pdf.add(PdfBuilder::stream("/Subtype /Form", "0 0 1 1 re f"));
    // The objects are numbered in the order they are added, which the references above count on,
    // and the catalog came first.
    pdf.root = 1;
    auto file = PdfFile::open(shareBytes(pdf.build()));
    auto list = PdfDisplayLists::displayList(*file, 0);
    ASSERT_EQ(kindsOf(list.ops), "save fill restore");
    // The form is no group, so it simply starts with the page's opacity of 0.5.
    EXPECT_EQ(std::get<PdfFillPath>(list.ops[1]).argb, 0x80000000u);
}

TEST(PdfInterpreterTest, PagesAndFailures) {
    PdfBuilder none;
    none.add("<< /Type /Catalog /Pages 2 0 R >>");
    none.add("<< /Type /Pages /Kids [] /Count 0 >>");
    none.root = 1;
    auto empty = PdfFile::open(shareBytes(none.build()));
    // Asking for page 0 of a document without pages gives an empty list and no exception.
    EXPECT_TRUE(PdfDisplayLists::displayList(*empty, 0).ops.empty());
    EXPECT_TRUE(PdfDisplayLists::displayLists(*empty).empty());

    PdfBuilder three;
    three.pageDocument(3);
    auto file = PdfFile::open(shareBytes(three.build()));
    EXPECT_EQ(PdfDisplayLists::displayLists(*file).size(), 3u);

    // Nesting past the lexer's bound ends the page, also from inside a form.
    const std::string deep(100, '[');
    // The same nesting is tried in the page's content and in a form's, because a form normally
    // keeps its errors to itself and this one has to pass through.
    for (const PdfPageFixture& page :
         {PdfPageFixture{"0 0 1 1 re f " + deep},
          PdfPageFixture{
              "0 0 1 1 re f /F Do", "/XObject << /F 5 0 R >>", {PdfBuilder::stream("/Subtype /Form", deep)}}}) {
        auto list = page.list();
        EXPECT_TRUE(list.failed);
        EXPECT_EQ(list.error, "PdfContentTooDeep: Content nested too deeply");
        // The rectangle drawn before the error is gone too: a failed page has no operations, not
        // the part that was finished.
        EXPECT_TRUE(list.ops.empty());
    }
    // Other errors inside a form cost only the form.
    auto palette = PdfPageFixture{
        "/Im Do 0 0 1 1 re f",
        imageResources(),
        {hexStream(
            "/Subtype /Image /Width 1 /Height 1 /ColorSpace [/Indexed /DeviceRGB 0 <FF>] /BitsPerComponent 8",
            "00")}}.list();
    // The palette has one byte where an RGB entry needs three, so the image is lost. The fill
    // after it is still drawn and the page does not count as failed.
    EXPECT_EQ(kindsOf(palette.ops), "fill");
    EXPECT_FALSE(palette.failed);
}

} // namespace
