/*
 * Paints the canvas into a list of recorded drawing operations and checks what is drawn over the
 * pages: scroll bars, the page readout, link and comment hints, and the handles of selected
 * visuals. Tests recognise an overlay by its exact colour or by its text, and then look at its
 * bounds. Each paintOps call works from the canvas's current state, so a test can change the
 * pointer or the page hint and simply paint again. Changes to props, mode or size go through push
 * or lay first.
 */
#include "tests/office_editor/editor_word/word_canvas_fixture.h"

using namespace kivo;
using namespace kivo::test;

namespace {

constexpr QRgb kAccent = 0xFF2E75B6;
constexpr QRgb kCrop = 0xFFFF8C1A;

// Returns the device bounds of the first filled operation with exactly this colour, alpha
// included.
QRectF bubbleOf(const std::vector<RecordedOp>& ops, QRgb color) {
    for (const auto& op : ops)
        if (op.filled() && op.fillColor() == color) return op.deviceBounds();
    // An empty rectangle means that nothing had this colour.
    return {};
}

} // namespace

class WordCanvasOverlayTest : public WordCanvasTest {
protected:
    void SetUp() override {
        WordCanvasTest::SetUp();
        viewport.scale = 0.75;
    }
};

TEST_F(WordCanvasOverlayTest, TheVerticalBarIsAlwaysDrawnTheHorizontalOneWhenNeeded) {
    addPage(600, 300);
    setMode(OfficeInteractionMode::viewing);
    // The page of 600 by 300 fits both ways, and still the vertical bar's track is drawn.
    lay(1000, 2000);
    EXPECT_EQ(countFills(paintOps(), 0xFFE8E8E8), 1);
    // At 500 px the canvas is narrower than the page, so the horizontal track adds a second fill
    // of this colour.
    lay(500, 2000);
    EXPECT_EQ(countFills(paintOps(), 0xFFE8E8E8), 2);
}

TEST_F(WordCanvasOverlayTest, ThePageReadoutSitsBesideTheThumbInsideTheCanvas) {
    for (int i = 0; i < 12; ++i) addPage(600, 300);
    setMode(OfficeInteractionMode::viewing);
    lay(1000, 600);
    // The hint is a zero-based page index, so 2 reads as "3 / 12".
    canvas->scrollPageHint = 2;
    auto ops = paintOps();
    EXPECT_TRUE(allText(ops).contains(QStringLiteral("3 / 12")));
    QRectF bubble = bubbleOf(ops, 0xE62B2B2B);
    // The bubble ends 8 px to the left of the scroll track and is centred on the thumb.
    EXPECT_NEAR(bubble.right(), canvas->vTrack().left() - 8, 0.5);
    EXPECT_NEAR(bubble.center().y(), canvas->vThumb().center().y(), 0.5);
    // Scrolls far beyond the last page; the bubble and the thumb must still line up.
    viewport.offset = QPointF(0, 1e9);
    push();
    bubble = bubbleOf(paintOps(), 0xE62B2B2B);
    EXPECT_NEAR(bubble.center().y(), canvas->vThumb().center().y(), 0.5);
    // A short canvas pushes the bubble back inside the 8 px margin.
    lay(1000, 60);
    bubble = bubbleOf(paintOps(), 0xE62B2B2B);
    EXPECT_NEAR(bubble.bottom(), 60 - 8, 0.5);
    // A canvas too small for the bubble keeps it at the 8 px margin.
    lay(30, 20);
    bubble = bubbleOf(paintOps(), 0xE62B2B2B);
    EXPECT_NEAR(bubble.left(), 8, 0.5);
    EXPECT_NEAR(bubble.top(), 8, 0.5);
    canvas->scrollPageHint.reset();
    EXPECT_FALSE(hasFill(paintOps(), 0xE62B2B2B));
}

TEST_F(WordCanvasOverlayTest, LinkHintsShowInEveryModeAndOnlyTheTargetWithCtrl) {
    LaidOutPage& page = addPage(600, 800);
    LaidOutLine line = emptyLine(0, 72, 100, 200, 14);
    line.hyperlink = std::make_shared<WmlHyperlink>();
    line.hyperlink->url = u"https://example.com/a";
    page.lines = {line};
    setMode(OfficeInteractionMode::viewing);
    bool ctrl = false;
    // The lambda refers to the local ctrl, so changing that variable changes the next painting
    // without a push.
    canvas->ctrlHeld = [&] { return ctrl; };
    lay(1000, 900);
    canvas->pointer = canvasPoint(0, {100, 105});
    QString text = allText(paintOps());
    EXPECT_TRUE(text.contains(QStringLiteral("Press Ctrl and click to follow the link"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("https://example.com/a")));
    ctrl = true;
    text = allText(paintOps());
    // With Ctrl already held the instruction is dropped and only the target remains.
    EXPECT_FALSE(text.contains(QStringLiteral("Press Ctrl")));
    EXPECT_TRUE(text.contains(QStringLiteral("https://example.com/a")));
    // Near the bottom-right corner the bubble is pushed back inside the margin.
    canvas->pointer = QPointF(995, 895);
    page.lines[0] = emptyLine(0, 0, 0, 600, 800);
    page.lines[0].hyperlink = line.hyperlink;
    const QRectF bubble = bubbleOf(paintOps(), 0xFFF7F7F7);
    EXPECT_LE(bubble.right(), 1000 - 8 + 6 + 0.5);
    EXPECT_LE(bubble.bottom(), 900 - 8 + 4 + 0.5);
    // With no pointer over the canvas there is nothing to hint at.
    canvas->pointer.reset();
    EXPECT_FALSE(hasFill(paintOps(), 0xFFF7F7F7));
}

TEST_F(WordCanvasOverlayTest, CommentHintsNameTheAuthorAndMarkResolvedOnes) {
    // Only the first line of the text is used, without its leading spaces. Empty text leaves the
    // author alone with no colon, and a resolved comment gets the check mark in either case.
    const struct {
        std::u16string text;
        bool resolved;
        QString hint;
    } cases[] = {
        {u"", false, QStringLiteral("Ann")},
        {u"  Looks good\nsecond line", false, QStringLiteral("Ann: Looks good")},
        {u"Done", true, QStringLiteral("Ann: Done  \u2713")},
        {u"", true, QStringLiteral("Ann  \u2713")},
    };
    for (const auto& c : cases) {
        WmlComment comment(1, u"Ann", u"", u"A", std::nullopt, {}, std::nullopt, c.resolved, c.text);
        EXPECT_EQ(RenderWordCanvas::commentHint(comment), c.hint);
    }
    // Over a commented link the comment wins.
    props.document->comments.push_back(
        std::make_shared<WmlComment>(7, u"Bo", u"", u"B", std::nullopt, std::vector<std::shared_ptr<WmlVisual>>{},
                                     std::nullopt, false, u"Check"));
    LaidOutPage& page = addPage(600, 800);
    LaidOutLine line = lineOf({{0, 72, 10}, {1, 82, 10}}, 72);
    line.y = 100;
    line.height = 14;
    line.glyphs[0].commentIds = {7};
    // The comment and the link sit on the same glyph, so the pointer is over both at once.
    line.glyphs[0].hyperlink = std::make_shared<WmlHyperlink>();
    line.glyphs[0].hyperlink->url = u"https://x.example";
    page.lines = {line};
    setMode(OfficeInteractionMode::selecting);
    lay(1000, 900);
    canvas->pointer = canvasPoint(0, {75, 105});
    const QString text = allText(paintOps());
    EXPECT_TRUE(text.contains(QStringLiteral("Bo: Check"))) << text.toStdString();
    // The link's hint must be missing altogether, not merely drawn under the comment's.
    EXPECT_FALSE(text.contains(QStringLiteral("x.example")));
}

TEST_F(WordCanvasOverlayTest, VisualsInTheSelectionGetHandlesInTheirModesColour) {
    auto picture = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
    picture->kind = OfficeVisualKind::picture;
    auto chart = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
    chart->kind = OfficeVisualKind::chartColumn;
    LaidOutPage& page = addPage(600, 800);
    LaidOutBox p = boxOf(LaidOutBoxKind::picture, 100, 100, 100, 80);
    p.visual = picture;
    LaidOutBox c = boxOf(LaidOutBoxKind::chart, 100, 300, 200, 120);
    c.visual = chart;
    page.boxes = {p, c};
    setMode(OfficeInteractionMode::editing);
    // Puts both visuals in the selection without naming either as the selected one.
    props.isVisualInSelection = [](const OfficeVisual&) { return true; };
    lay(1000, 900);
    auto rotateHandles = [](const std::vector<RecordedOp>& ops, QRgb color) {
        // Counts filled ellipses of one colour, of which each selected visual draws one, so two
        // visuals give 2.
        return std::count_if(ops.begin(), ops.end(), [&](const RecordedOp& op) {
            return op.kind == RecordedOp::Kind::ellipse && op.filled() && op.fillColor() == color;
        });
    };
    auto ops = paintOps();
    EXPECT_EQ(rotateHandles(ops, kAccent), 2);
    EXPECT_FALSE(hasStroke(ops, kCrop, 1));

    // Without the callback only selectedVisual counts, so the crop checks below concern the
    // picture alone.
    props.isVisualInSelection = nullptr;
    props.selectedVisual = std::make_shared<WmlVisual>(picture);
    props.pictureCropMode = true;
    push();
    ops = paintOps();
    // Crop mode draws no rotate handle in either colour.
    EXPECT_EQ(rotateHandles(ops, kCrop), 0);
    EXPECT_EQ(rotateHandles(ops, kAccent), 0);
    EXPECT_FALSE(hasStroke(ops, kAccent, 1));
    // The crop overlay's veil marks the picture in crop mode.
    EXPECT_TRUE(std::any_of(ops.begin(), ops.end(), [](const RecordedOp& op) {
        // The veil is a filled path that is partly transparent and has no red in its colour.
        return op.kind == RecordedOp::Kind::path && op.filled() && qAlpha(op.fillColor()) < 255 && qRed(op.fillColor()) == 0;
    }));
}
