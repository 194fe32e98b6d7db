// What the slide body paints for shapes, text, tables, samples and selections, and morph frames.
#include "tests/office_editor/editor_slide/slide_stage_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kivo;
using namespace kivo::test;
using Kind = RecordedOp::Kind;
using slide::PmlShape;
using slide::PmlSlide;

namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;

slide::PmlTableCell cell(std::u16string text = u"") {
    slide::PmlTableCell c;
    c.text = std::move(text);
    return c;
}
// Border colour of table cells. The table tests look for outlines in this colour at a width of
// 0.8, so fills, text and selection rings stay out of their counts.
constexpr QRgb kCellLine = 0xFF6B6B6B;

// Turns the matrix back into degrees between -180 and 180. For a turn, m11 is the cosine and m12
// the sine, so a quarter turn gives atan2(1, 0) = 90, and an equal scale on both axes cancels out.
double angleOf(const QTransform& t) { return std::atan2(t.m12(), t.m11()) * 180 / 3.14159265358979323846; }

// Counts selection handles by their look alone: a white rectangle of exactly 7 by 7. A white shape
// of that size would be counted too, so test shapes need another size or fill.
size_t knobs(const std::vector<RecordedOp>& ops) {
    size_t n = 0;
    for (const auto& op : filledWith(ops, kWhite))
        if (op.kind == Kind::rect && op.rect.size() == QSizeF(7, 7)) ++n;
    return n;
}

// Keeps the paint order and returns copies, so it can be called straight on the temporary that
// paintBody() returns.
std::vector<RecordedOp> ofKind(const std::vector<RecordedOp>& ops, Kind kind) {
    std::vector<RecordedOp> out;
    for (const auto& op : ops)
        if (op.kind == kind) out.push_back(op);
    return out;
}

} // namespace

// The first two fills lie on either side of the luma limit: red gives 0.299 × 255 = 76.2 and takes
// white text, yellow gives 225.9 and takes dark text. The exact limit between them is not pinned
// here.
TEST(SlideBodyPaint, TextIsDarkOrWhiteByTheFillsLuma) {
    struct Case {
        std::u16string fill, text;
        QRgb expected;
    };
    const Case cases[] = {
        {u"FF0000", u"", kWhite},          // luma 76.2
        {u"FFFF00", u"", 0xFF1A1A1A},      // luma 225.9
        {u"", u"", 0xFF1A1A1A},            // no fill reads as white
        {u"zz", u"", 0xFF1A1A1A},          // unparsable: no fill
        {u"000000", u"00FF00", 0xFF00FF00}, // the shape's own colour wins
        {u"1FF0000", u"", kWhite},         // bits above the colour are ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromStdU16String(c.fill).toStdString());
        PmlShape s(1, u"s");
        s.fillColor = c.fill;
        s.textColor = c.text;
        EXPECT_EQ(RenderSlideStage::textColor(s), c.expected);
    }
    // A leading # makes the string unparsable instead of being skipped. Lower-case digits are
    // accepted, and the result gets a full alpha byte.
    EXPECT_EQ(RenderSlideStage::parseHex(u"#FF0000"), std::nullopt);
    EXPECT_EQ(RenderSlideStage::parseHex(u"ff8000"), 0xFFFF8000u);
}

TEST(SlideBodyPaint, LineLimitsAndCellWidths) {
    // A 20 high frame holds barely one line at size 16, yet gets the full 12, because short frames
    // are not clipped and let their text run on.
    EXPECT_EQ(RenderSlideStage::lineLimit(QRectF(0, 0, 100, 20), 16), 12); // short: grows with its text
    EXPECT_EQ(RenderSlideStage::lineLimit(QRectF(0, 0, 100, 60), 16), 2);  // floor(48 ÷ 18)
    // A single line at size 72 does not fit a height of 30, but the limit does not drop below 1,
    // so the text still shows.
    EXPECT_EQ(RenderSlideStage::lineLimit(QRectF(0, 0, 100, 30), 72), 1);
    // 5000 has room for far more lines at size 10, so 12 is a cap here and not a measured count.
    EXPECT_EQ(RenderSlideStage::lineLimit(QRectF(0, 0, 100, 5000), 10), 12);
    struct Case {
        double cell, width;
    };
    // The widths fit a rule of 8 off the cell, at least 8 left, and no more than the cell itself:
    // 100 gives 92, 12 would give 4 and is raised to 8, and 5 stays 5.
    for (const Case c : {Case{100, 92}, Case{12, 8}, Case{8, 8}, Case{5, 5}, Case{0, 0}}) {
        SCOPED_TRACE(c.cell);
        EXPECT_EQ(RenderSlideStage::cellTextWidth(c.cell), c.width);
    }
}

TEST(SlideBodyPaint, ShortFramesAreNotClippedTallerOnesAre) {
    // One height on each side of 24. The shape is otherwise the same, so only the height can
    // change the clipping.
    for (double height : {20.0, 60.0}) {
        SCOPED_TRACE(height);
        StageScene scene;
        scene.props.slide->shapes = {shapeAt(1, 10, 10, 200, height, u"FFFFFF", u"Hello")};
        const auto texts = ofKind(scene.paintBody(), Kind::text);
        // Stops the test here if no text was painted, since texts[0] below would read past the
        // end.
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts[0].clipped, height >= 24);
    }
}

TEST(SlideBodyPaint, SamplesHideFadeAndCarryShapes) {
    StageScene scene;
    scene.props.slide->shapes = {shapeAt(7, 10, 10, 100, 50, u"FF0000")};
    SlideSampleMap samples;
    // The subscript inserts a default sample for shape 7, and only its opacity is changed. 0.01 is
    // low enough for the shape to be left out altogether: no fill, and no layer image either.
    samples[7].opacity = 0.01;
    EXPECT_TRUE(filledWith(scene.paintBody(nullptr, &samples), 0xFFFF0000).empty());
    EXPECT_TRUE(ofKind(scene.paintBody(nullptr, &samples), Kind::image).empty());

    samples[7].opacity = 0.5;
    const auto faded = scene.paintBody(nullptr, &samples);
    const auto images = ofKind(faded, Kind::image);
    ASSERT_EQ(images.size(), 1u); // the shape through one layer
    EXPECT_DOUBLE_EQ(images[0].opacity, 0.5);
    // The red fill is painted into the layer, so the device sees one image and no separate fill.
    // Finding both would mean the shape was painted twice.
    EXPECT_TRUE(filledWith(faded, 0xFFFF0000).empty());

    // A sample for another id, or no samples, paints the shape as it is.
    samples.clear();
    samples[8].visible = false;
    EXPECT_EQ(filledWith(scene.paintBody(nullptr, &samples), 0xFFFF0000).size(), 1u);
}

TEST(SlideBodyPaint, RotationTurnsTheShapeAndItsHandles) {
    // An angle as small as 0.005 is painted as no turn at all: it is expected at 0 within 1e-6,
    // which a real turn of 0.005 would miss.
    for (double degrees : {0.005, 90.0}) {
        SCOPED_TRACE(degrees);
        StageScene scene;
        auto s = shapeAt(1, 100, 100, 200, 100, u"00FF00");
        // Rotation is stored in 60000ths of a degree, so 90 becomes 5400000 and 0.005 becomes 300.
        s->transform.rot = int64_t(std::llround(degrees * 60000));
        scene.props.slide->shapes = {s};
        scene.props.selectedShape = s;
        const auto ops = scene.paintBody();
        const auto fills = filledWith(ops, 0xFF00FF00);
        ASSERT_EQ(fills.size(), 1u);
        const double expected = degrees > 1 ? 90 : 0;
        EXPECT_NEAR(angleOf(fills[0].transform), expected, 1e-6);
        // About the frame's centre.
        const QPointF centre = fills[0].transform.map(QPointF(200, 150));
        EXPECT_NEAR(centre.x(), 200, 1e-6);
        EXPECT_NEAR(centre.y(), 150, 1e-6);
        // Checked before the loop, which would pass without testing anything if no handles had
        // been painted.
        ASSERT_EQ(knobs(ops), 8u);
        for (const auto& op : filledWith(ops, kWhite)) {
            if (op.rect.size() == QSizeF(7, 7)) {
                EXPECT_NEAR(angleOf(op.transform), expected, 1e-6);
            }
        }
    }
}

// The outline needs editing mode and no running show. The last case keeps editing mode and turns
// only the show on, which is enough to remove the outline.
TEST(SlideBodyPaint, EmptyPlaceholdersShowAnOutlineOnlyWhileEditing) {
    struct Case {
        OfficeInteractionMode mode;
        bool show;
        bool outlined;
    };
    const Case cases[] = {{OfficeInteractionMode::editing, false, true},
                          {OfficeInteractionMode::selecting, false, false},
                          {OfficeInteractionMode::editing, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.mode) << " show " << c.show);
        StageScene scene;
        auto p = shapeAt(1, 10, 10, 100, 50, u"");
        p->placeholder = true;
        scene.props.slide->shapes = {p};
        scene.props.config = slideConfig(c.mode);
        scene.props.showRunning = c.show;
        EXPECT_EQ(strokedWith(scene.paintBody(), RenderSlideStage::kPlaceholderOutline).size(), c.outlined ? 1u : 0u);
    }
}

TEST(SlideBodyPaint, ARaggedTablePaintsFullRowsAndStaysAsRead) {
    StageScene scene;
    auto t = shapeAt(1, 0, 0, 300, 100);
    t->table = std::make_shared<slide::PmlTable>();
    // The widest row sets the column count, so both rows are laid out with three columns: 300 / 3
    // = 100 wide and 100 / 2 = 50 high each, six cells in all.
    t->table->rows = {{cell(u"a"), cell(u"b")}, {cell(u"c"), cell(u"d"), cell(u"e")}};
    scene.props.slide->shapes = {t};
    const auto ops = scene.paintBody();
    const auto cells = outlinesOf(ops, kCellLine, 0.8);
    ASSERT_EQ(cells.size(), 6u);
    EXPECT_EQ(cells[2], QRectF(200, 0, 100, 50)); // the first row's missing third cell
    // The missing cell is filled in for painting only. Painting must not write it into the table,
    // because the document would then change just by being shown.
    EXPECT_EQ(t->table->rows[0].size(), 2u);
    EXPECT_EQ(t->table->rows[1].size(), 3u);
    // A second paint gives the same number of operations, so the first one left nothing behind
    // that adds to the next.
    EXPECT_TRUE(scene.paintBody().size() == ops.size());
    // A table paints no text of its own and no fill of the shape's colour.
    EXPECT_TRUE(filledWith(ops, 0xFF4472C4).empty());
}

TEST(SlideBodyPaint, TheSelectedCellGetsARing) {
    StageScene scene;
    auto t = shapeAt(1, 0, 0, 200, 100);
    t->table = std::make_shared<slide::PmlTable>();
    t->table->rows = {{cell(), cell()}, {cell(), cell()}};
    t->table->rightToLeft = true; // column 0 is on the right
    scene.props.slide->shapes = {t};
    scene.props.selectedShape = t;
    scene.props.selectedRow = 1;
    scene.props.selectedColumn = 0;
    const auto rings = outlinesOf(scene.paintBody(), RenderSlideStage::kTint, 2);
    ASSERT_EQ(rings.size(), 1u);
    // Row 1 and column 0, counted from the right, cover x 100 to 200 and y 50 to 100. The ring is
    // inset by 1 on each side, half its width of 2, so its stroke stays inside the cell.
    EXPECT_EQ(rings[0], QRectF(101, 51, 98, 48));
}

TEST(SlideBodyPaint, AnEditedEmptyShapePaintsItsCaretAndADashedFrame) {
    // Builds a fresh scene for each call, so the results differ only through the two flags and not
    // through state left by an earlier paint.
    const auto paint = [](bool focus, bool editing) {
        StageScene scene;
        auto s = shapeAt(1, 10, 10, 200, 60, u"");
        scene.props.slide->shapes = {s};
        scene.props.selectedShape = s;
        scene.props.editingText = editing;
        scene.props.hasFocus = focus;
        return scene.paintBody();
    };
    const auto unfocused = paint(false, true), focused = paint(true, true), selectedOnly = paint(true, false);
    // The caret is not looked up by itself. Focus is the only difference between these two paints,
    // so the extra operations come from it.
    EXPECT_GT(focused.size(), unfocused.size()); // the caret
    EXPECT_EQ(knobs(focused), 0u);                // a dashed frame instead of knobs
    EXPECT_FALSE(strokedWith(focused, RenderSlideStage::kAccent).empty());
    EXPECT_EQ(knobs(selectedOnly), 8u);
}

TEST(SlideBodyPaint, ThreeSelectedShapesShowThreeOutlinesAndOneSetOfHandles) {
    StageScene scene;
    auto a = shapeAt(1, 10, 10, 50, 50), b = shapeAt(2, 100, 10, 50, 50), c = shapeAt(3, 10, 200, 50, 50);
    scene.props.slide->shapes = {a, b, c};
    scene.props.selectedShape = c;
    scene.props.selectedShapes = {a, b, c};
    const auto ops = scene.paintBody();
    // Only the primary shape c gets handles. One set for each selected shape would give 24.
    EXPECT_EQ(knobs(ops), 8u);
    size_t outlines = 0;
    // The size check keeps the outlines of the three 50 by 50 frames and drops other accent
    // strokes, such as those around handles.
    for (const auto& op : strokedWith(ops, RenderSlideStage::kAccent))
        if (op.kind == Kind::rect && op.rect.size() == QSizeF(50, 50)) ++outlines;
    EXPECT_EQ(outlines, 3u);
    // Without the handles switch, no decoration at all.
    scene.props.config = slideConfig(OfficeInteractionMode::editing, false);
    EXPECT_TRUE(strokedWith(scene.paintBody(), RenderSlideStage::kAccent).empty());
}

TEST(SlideBodyPaint, MediaShapesCarryAPlayBadge) {
    StageScene scene;
    auto m = shapeAt(1, 100, 100, 200, 100);
    // Three arbitrary bytes are enough for the badge to appear.
    m->mediaBytes = {1, 2, 3};
    scene.props.slide->shapes = {m};
    const auto discs = filledWith(scene.paintBody(), 0xCC111111);
    ASSERT_EQ(discs.size(), 1u);
    // The disc is 22 across and sits 6 in from the frame's lower left corner: x is 100 + 6 and its
    // bottom edge is 172 + 22 = 194, 6 above the frame's bottom at 200.
    EXPECT_EQ(discs[0].rect, QRectF(106, 172, 22, 22));
}

TEST(SlideBodyPaint, APictureFilledShapeShowsItsTextOverThePicture) {
    StageScene scene;
    auto s = shapeAt(1, 100, 100, 200, 100);
    s->visual = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
    s->text = u"hello";
    scene.props.slide->shapes = {s};
    const auto ops = scene.paintBody();
    // ops.size() stands for "not found". The two ASSERT_LT checks below rely on it, so a missing
    // text or picture fails there instead of slipping through the order check.
    size_t picture = ops.size(), text = ops.size();
    for (size_t i = 0; i < ops.size(); ++i) {
        // Takes the first text operation holding "hello" and the first other operation inside the
        // frame. The search area is 1 wider than the frame on each side, so strokes or smoothing
        // at its edge still count.
        if (ops[i].kind == Kind::text && ops[i].text.contains(QStringLiteral("hello")))
            text = std::min(text, i);
        else if (picture == ops.size() && QRectF(99, 99, 202, 102).contains(ops[i].deviceBounds()))
            picture = i;
    }
    ASSERT_LT(text, ops.size());
    ASSERT_LT(picture, ops.size());
    EXPECT_LT(picture, text); // the text over the picture, not under it
}

// ---- Morph -----------------------------------------------------------------------------------

namespace {

// Holds the two slides of a morph and one stage. Tests fill from and to, then may call paint()
// several times with different p, since each call records on a new device.
struct MorphScene {
    StageScene scene;
    PmlSlide from, to;

    std::vector<RecordedOp> paint(double p) {
        scene.props.showRunning = true;
        scene.apply();
        RecordingPaintDevice device(QSize(1000, 1000));
        {
            // The inner scope destroys the painter, which ends painting, before the recorded
            // operations are read.
            QPainter painter(&device);
            SlideCanvas canvas(painter);
            scene.stage.paintMorph(canvas, from, to, p);
        }
        return device.ops();
    }
};

// Ids differ by name, so only names pair shapes.
std::shared_ptr<PmlShape> named(std::u16string name, double x, std::u16string fill) {
    // The id is read from the name before the next line moves the name away. Each shape is 100 by
    // 50 at y 50, so tests vary only x, fill and name.
    auto s = shapeAt(int64_t(name[0]), x, 50, 100, 50, std::move(fill));
    s->name = std::move(name);
    return s;
}

} // namespace

TEST(SlideMorphPaint, WithoutSharedShapesItCrossFades) {
    MorphScene m;
    m.from.shapes = {named(u"A", 0, u"FF0000")};
    m.to.shapes = {named(u"B", 200, u"0000FF")};
    m.to.shapes[0]->preset = slide::PmlShapePreset::ellipse; // nothing in common to pair them by
    const auto ops = m.paint(0.25);
    EXPECT_EQ(filledWith(ops, 0xFFFF0000).size(), 1u); // the from slide, plainly
    const auto images = ofKind(ops, Kind::image);
    ASSERT_EQ(images.size(), 1u); // the to slide, through one layer at p
    EXPECT_DOUBLE_EQ(images[0].opacity, 0.25);
    EXPECT_EQ(ops.back().kind, Kind::image); // no kept shape over them
}

TEST(SlideMorphPaint, KeptShapesMoveFromTheirFromPlaceAndFill) {
    MorphScene m;
    m.from.shapes = {named(u"A", 0, u"FF0000")};
    m.to.shapes = {named(u"A", 200, u"0000FF")};
    // Gives the to slide something to paint besides its kept shape, so the missing image at p = 0
    // comes from its opacity and not from an empty slide.
    m.to.background = u"00FF00";
    const auto start = m.paint(0);
    EXPECT_TRUE(ofKind(start, Kind::image).empty()); // the to slide is invisible
    const auto reds = filledWith(start, 0xFFFF0000);
    ASSERT_EQ(reds.size(), 1u); // drawn once: as the kept frame, not with the from body
    EXPECT_EQ(reds[0].rect, QRectF(0, 50, 100, 50));

    const auto end = m.paint(1);
    const auto blues = filledWith(end, 0xFF0000FF);
    ASSERT_EQ(blues.size(), 1u);
    // At p = 1 the same kept shape has reached the to slide's values: x has gone from 0 to 200 and
    // the fill from red to blue.
    EXPECT_EQ(blues[0].rect, QRectF(200, 50, 100, 50));
}

TEST(SlideMorphPaint, KeptShapesTurnAboutTheirCentre) {
    MorphScene m;
    auto a = named(u"A", 100, u"FF0000"), b = named(u"A", 100, u"FF0000");
    b->transform.rot = 90 * 60000;
    m.from.shapes = {a};
    m.to.shapes = {b};
    const auto reds = filledWith(m.paint(1), 0xFFFF0000);
    ASSERT_EQ(reds.size(), 1u);
    EXPECT_NEAR(angleOf(reds[0].transform), 90, 1e-6);
    // Both frames are the same, so the centre (100 + 50, 50 + 25) must map to itself. A turn about
    // the corner or the origin would move it.
    const QPointF centre = reds[0].transform.map(QPointF(150, 75));
    EXPECT_NEAR(centre.x(), 150, 1e-6);
    EXPECT_NEAR(centre.y(), 75, 1e-6);
}

TEST(SlideMorphPaint, ZeroSizedFramesAreSkipped) {
    StageScene scene;
    slide::PmlMorphFrame frame;
    frame.shape = shapeAt(1, 0, 0, 10, 10, u"FF0000");
    // One extent is zero and the other is not, which is enough to skip the frame. The shape's own
    // 10 by 10 size does not count, as the frame's transform decides.
    frame.transform = slide::PmlTransform{0, 0, 0, 100 * kEmu, 0};
    frame.fillColor = u"FF0000";
    RecordingPaintDevice device;
    {
        QPainter painter(&device);
        SlideCanvas canvas(painter);
        scene.stage.paintMorphFrame(canvas, frame);
    }
    EXPECT_TRUE(device.ops().empty());
}

TEST(SlideMorphPaint, KeptTablesAndPicturesFillTheInterpolatedRectangle) {
    MorphScene m;
    auto t1 = named(u"T", 0, u""), t2 = named(u"T", 200, u"");
    t1->table = std::make_shared<slide::PmlTable>();
    t1->table->rows = {{cell(u"x")}};
    // The to slide gets its own copy of the table, so the two shapes are paired by name and not by
    // sharing one table object.
    t2->table = t1->table->copy();
    auto p1 = named(u"P", 0, u""), p2 = named(u"P", 200, u"");
    // Puts the pictures at y 300, clear of the tables at y 50 to 100, so that nothing painted for
    // a table can pass for the picture below.
    p1->transform.y = p2->transform.y = 300 * kEmu;
    p1->visual = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
    p2->visual = p1->visual;
    m.from.shapes = {t1, p1};
    m.to.shapes = {t2, p2};
    const auto ops = m.paint(0.5); // eased 0.5: half-way
    const auto cells = outlinesOf(ops, kCellLine, 0.8);
    ASSERT_EQ(cells.size(), 1u);
    // Half-way between x 0 and x 200 is 100. The single cell fills the whole moved frame.
    EXPECT_EQ(cells[0], QRectF(100, 50, 100, 50));
    bool pictureInRect = false;
    for (const auto& op : ops)
        if (op.deviceBounds().intersects(QRectF(100, 300, 100, 50)) && op.kind != Kind::image) pictureInRect = true;
    EXPECT_TRUE(pictureInRect);
}
