// Pointer input on the Word canvas: the press order, clicks and their series, caret placement,
// the context hit, the wheel and zoom anchoring.
#include "tests/office_editor/editor_word/word_canvas_fixture.h"

#include <string>

using namespace kivo;
using namespace kivo::test;

namespace {

// A body line whose text comes from its overlay (no glyphs): the caret offset is proportional.
LaidOutLine overlayLine(int paragraph, double x, double y, std::u16string text, double width) {
    LaidOutLine line = emptyLine(paragraph, x, y, width, 14);
    line.overlayText = std::move(text);
    return line;
}

} // namespace

// Sends presses to the canvas and records what comes back. Most callbacks append a short name to
// calls and context menu requests go to contextHits, so a test can check both what the canvas
// asked of its host and where the carets ended up. Time moves only when a test advances the clock,
// which makes click series exact.
class WordCanvasInputTest : public WordCanvasTest {
protected:
    std::vector<std::string> calls;
    // Stands in as the active caret while a header or footer is edited. Being separate from the
    // body caret, it shows which of the two a click moved.
    CaretEngine bandCaret{clock};

    void SetUp() override {
        WordCanvasTest::SetUp();
        viewport.scale = 0.75; // one pixel per point
        canvas->setClock(clock); // clicks are counted in the test's time
        setMode(OfficeInteractionMode::editing);
        // Stays set to the body caret when a test points props.caret at bandCaret, so the click
        // that ends a band edit can still reach it.
        props.bodyCaret = &caret;
        // The inner lambda captures name by value because it is stored in props and runs after log
        // has returned.
        auto log = [this](std::string name) { return [this, name] { calls.push_back(name); }; };
        // This callback and onSelectComment leave no entry, so an empty calls list says nothing
        // about either.
        props.onChanged = [] {};
        props.onBeginHeaderFooterEdit = [this](int page, bool footer) {
            calls.push_back("beginBand " + std::to_string(page) + (footer ? " footer" : " header"));
        };
        props.onEndHeaderFooterEdit = log("endBand");
        props.onFollowLink = [this](const WmlHyperlink&) { calls.push_back("follow"); };
        // A null visual means the selection is cleared. It is logged under its own name, so it
        // cannot satisfy a check for selectVisual.
        props.onSelectVisual = [this](std::shared_ptr<OfficeVisual> v) { calls.push_back(v ? "selectVisual" : "clearVisual"); };
        props.onExtendSelectionThroughVisual = [this](std::shared_ptr<OfficeVisual>) { calls.push_back("extendVisual"); };
        props.onBeginVisualTransform = log("beginVisual");
        props.onSelectComment = [](std::optional<int>) {};
        props.onContextMenu = [this](const OfficeContextHit& hit) { contextHits.push_back(hit); };
    }

    std::vector<OfficeContextHit> contextHits;

    // Sets up one page of three overlay lines (paragraphs 0..2).
    LaidOutPage& textPage() {
        // A laid-out line carries only a paragraph index, so the order and the texts here have to
        // agree with the overlay lines below.
        props.document = documentWith({textParagraph(u"Hello world"), textParagraph(u"Second line"), textParagraph(u"Third")});
        LaidOutPage& p = addPage(600, 800);
        // Each line is 10 pt wide per character, so a click at 72 + 40 gives offset 4.
        p.lines = {overlayLine(0, 72, 100, u"Hello world", 110), overlayLine(1, 72, 130, u"Second line", 110),
                   overlayLine(2, 72, 160, u"Third", 50)};
        // The bands span y 20 to 60 and 740 to 780, around the header line at 30 and the footer
        // line at 750.
        p.headerBand = {0, 20, 600, 40};
        p.footerBand = {0, 740, 600, 40};
        p.headerLines = {overlayLine(0, 72, 30, u"Header", 60)};
        p.footerLines = {overlayLine(0, 72, 750, u"Footer text", 110)};
        lay(1000, 900);
        // Tests go on adding boxes and links through this reference after lay.
        return p;
    }

    // Makes one complete click at a point on the first page and returns what handlePress answered,
    // which is true when a drag may follow.
    bool press(QPointF pagePoint, WordPointerButtons buttons = WordPointerButtons::primary, bool shift = false,
               bool ctrl = false) {
        WordPointerPress p;
        p.point = canvasPoint(0, pagePoint);
        // A fixed screen position, unrelated to the page point, that the context menu test expects
        // back unchanged.
        p.global = QPoint(500, 400);
        p.buttons = buttons;
        p.shift = shift;
        p.ctrl = ctrl;
        const bool pan = canvas->handlePress(p);
        // Ends the gesture at once so that no drag is left over for the next press. Tests that
        // look at the state during a drag call handlePress themselves.
        canvas->panEnd();
        return pan;
    }

    // Compares whole entries, so a band edit is found only with its page number and its band.
    bool called(const std::string& name) const { return std::find(calls.begin(), calls.end(), name) != calls.end(); }
};

TEST_F(WordCanvasInputTest, AHeaderDoubleClickStartsItsEditOnlyInTheEditingMode) {
    textPage();
    press({100, 35});
    // Short enough for the second press to count as a double click; the series allows up to 300
    // ms.
    clock.advanceMillis(100);
    press({100, 35});
    EXPECT_TRUE(called("beginBand 0 header"));

    // Without this the header entry from the first half would stay in the list.
    calls.clear();
    setMode(OfficeInteractionMode::selecting);
    push();
    // Longer than the series allows, so the next two presses form a fresh pair and only the mode
    // can stop the edit.
    clock.advanceMillis(1000);
    press({100, 755});
    clock.advanceMillis(100);
    press({100, 755});
    EXPECT_FALSE(called("beginBand 0 footer"));
}

TEST_F(WordCanvasInputTest, ABodyClickEndsTheBandEditAndPlacesTheBodyCaret) {
    textPage();
    props.editingFooter = true;
    props.storyParagraphs = std::vector<std::shared_ptr<WmlParagraph>>{textParagraph(u"Footer text")};
    props.caret = &bandCaret;
    canvas->update(props);
    // Puts the body caret away from paragraph 1, so that the later move there can be seen.
    caret.paragraph = caret.anchorParagraph = 0;

    // A click on the footer band stays in the footer story.
    press({72 + 55, 755});
    // 55 of 110 pt over 11 characters is 5.5, which rounds up to 6.
    EXPECT_EQ(bandCaret.offset, 6);
    EXPECT_FALSE(called("endBand"));

    // A body click ends the edit, and this same click places the body caret.
    clock.advanceMillis(1000);
    press({72 + 30, 135});
    EXPECT_TRUE(called("endBand"));
    EXPECT_EQ(caret.paragraph, 1);
    // 30 pt at 10 pt per character is offset 3, and y 135 falls in the line from 130 to 144.
    EXPECT_EQ(caret.offset, 3);
    EXPECT_TRUE(caret.collapsed());
    // The click that left the footer must not move the footer's own caret.
    EXPECT_EQ(bandCaret.offset, 6);
}

TEST_F(WordCanvasInputTest, ALinkFollowsOnlyWithCtrl) {
    LaidOutPage& p = textPage();
    p.lines[1].hyperlink = std::make_shared<WmlHyperlink>();
    p.lines[1].hyperlink->anchor = u"target";
    press({72 + 50, 135});
    EXPECT_FALSE(called("follow"));
    // Without Ctrl the link is treated as ordinary text and the click places the caret in it.
    EXPECT_EQ(caret.paragraph, 1);

    // Moves the caret off the linked paragraph, so that the last check can tell whether the Ctrl
    // click placed it.
    caret.paragraph = caret.anchorParagraph = 0;
    clock.advanceMillis(1000);
    press({72 + 50, 135}, WordPointerButtons::primary, false, true);
    EXPECT_TRUE(called("follow"));
    EXPECT_EQ(caret.paragraph, 0);
}

TEST_F(WordCanvasInputTest, ASelectedHandleResizesAndAnotherPictureIsSelectedAndMoved) {
    LaidOutPage& p = textPage();
    auto first = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
    auto second = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
    LaidOutBox a = boxOf(LaidOutBoxKind::picture, 100, 300, 200, 100);
    a.visual = first;
    LaidOutBox b = boxOf(LaidOutBoxKind::picture, 100, 500, 200, 100);
    b.visual = second;
    p.boxes = {a, b};
    props.selectedVisual = std::make_shared<WmlVisual>(first);
    push();

    WordPointerPress at;
    at.point = canvasPoint(0, {100, 350}); // the left-middle handle of the selected picture
    EXPECT_TRUE(canvas->handlePress(at));
    // The picture is already selected, so grabbing its handle must start the resize without
    // selecting it again.
    EXPECT_FALSE(called("selectVisual"));
    EXPECT_TRUE(called("beginVisual"));
    // Read before panEnd, while the drag is still going on; this is why the press helper is not
    // used here.
    EXPECT_EQ(canvas->visualHandle, 7);
    canvas->panEnd();
    EXPECT_FALSE(canvas->draggingVisual);

    calls.clear();
    clock.advanceMillis(1000);
    at.point = canvasPoint(0, {200, 550}); // inside the other picture, on no handle
    // The callback only logs, so props still name the first picture. One press must therefore both
    // select the second and begin its move.
    canvas->handlePress(at);
    EXPECT_TRUE(called("selectVisual"));
    EXPECT_TRUE(called("beginVisual"));
    EXPECT_EQ(canvas->visualHandle, 9);
    canvas->panEnd();

    // Shift extends the selection through the picture and starts no drag.
    calls.clear();
    clock.advanceMillis(1000);
    // The point is the same as in the press before, so Shift alone makes the difference.
    press({200, 550}, WordPointerButtons::primary, true);
    EXPECT_TRUE(called("extendVisual"));
    EXPECT_FALSE(called("beginVisual"));
}

TEST_F(WordCanvasInputTest, ClickSeriesCountsWithinTimeAndDistance) {
    textPage();
    const struct {
        // Microseconds let the table put one click exactly on the 300 ms limit and another a
        // single step past it.
        int64_t afterMicros;
        double dx;
        int count;
    } cases[] = {
        {0, 0, 1},
        {300'000, 0, 2},   // exactly 300 ms continues
        {100'000, 0, 3},
        {100'000, 0, 1},   // a fourth click starts a new series
        {300'001, 0, 1},   // just past 300 ms
        {1000, 100, 2},    // exactly 100 px continues
        {1000, 101, 1},    // just past 100 px from the previous click
    };
    // Shifts add up: x stays at 80 for five clicks, then goes to 180 and 281. The last click is
    // measured from 180, not from the start of its series.
    double x = 80;
    // The canvas keeps its count from row to row, so the rows depend on their order; the fourth
    // gives 1 only because three clicks came before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.afterMicros);
        clock.advanceMicros(c.afterMicros);
        x += c.dx;
        WordPointerPress at;
        at.point = QPointF(x, canvasPoint(0, {0, 105}).y());
        canvas->handlePress(at);
        canvas->panEnd();
        // The count outlives panEnd, so it can be read after the gesture.
        EXPECT_EQ(canvas->tapCount(), c.count);
    }
}

TEST_F(WordCanvasInputTest, DoubleAndTripleClicksSelectWordAndParagraphButShiftOnlyExtends) {
    textPage();
    press({72 + 20, 105}); // "Hello world": offset 2
    clock.advanceMillis(50);
    press({72 + 20, 105});
    // Offset 2 lies in "Hello", so the double click selects 0 to 5, and the third click widens
    // this to all 11 characters.
    EXPECT_EQ(caret.anchorOffset, 0);
    EXPECT_EQ(caret.offset, 5);
    clock.advanceMillis(50);
    press({72 + 20, 105});
    EXPECT_EQ(caret.anchorOffset, 0);
    EXPECT_EQ(caret.offset, 11);

    // Shift+click keeps the anchor and selects no word, however fast it follows.
    clock.advanceMillis(2000);
    press({72 + 20, 105});
    clock.advanceMillis(50);
    // This comes 50 ms after the last click and within 100 px of it, so without Shift it would
    // count as a double click and select "Second".
    press({72 + 40, 135}, WordPointerButtons::primary, true);
    EXPECT_EQ(caret.anchorParagraph, 0);
    EXPECT_EQ(caret.anchorOffset, 2);
    EXPECT_EQ(caret.paragraph, 1);
    EXPECT_EQ(caret.offset, 4);
}

TEST_F(WordCanvasInputTest, DraggingTextExtendsTheSelection) {
    textPage();
    WordPointerPress at;
    at.point = canvasPoint(0, {72 + 10, 105});
    ASSERT_TRUE(canvas->handlePress(at));
    // The first argument is the movement since the press, 30 px each way, and the second is where
    // the pointer is now.
    canvas->panUpdate(QPointF(30, 30), canvasPoint(0, {72 + 40, 135}));
    canvas->panEnd();
    EXPECT_EQ(caret.anchorParagraph, 0);
    EXPECT_EQ(caret.anchorOffset, 1);
    EXPECT_EQ(caret.paragraph, 1);
    EXPECT_EQ(caret.offset, 4);
}

TEST_F(WordCanvasInputTest, WheelScrollsShiftTurnsItSidewaysAndCtrlZoomsAroundThePointer) {
    textPage();
    addPage(600, 800);
    addPage(600, 800);
    lay(500, 400); // narrower than the page: sideways scrolling exists
    canvas->applyWheelScroll(QPointF(0, 120), false, false);
    EXPECT_DOUBLE_EQ(viewport.offset.y(), 120);
    EXPECT_TRUE(canvas->scrollPageHint.has_value());

    // Shift turns the vertical delta into a horizontal one, and the y offset keeps its 120.
    canvas->applyWheelScroll(QPointF(0, 50), false, true);
    EXPECT_DOUBLE_EQ(viewport.offset.x(), 50);
    EXPECT_DOUBLE_EQ(viewport.offset.y(), 120);

    const QPointF pointer(200, 150);
    // The wheel call carries no position, so the zoom takes its fixed point from here.
    canvas->pointer = pointer;
    const WordPageHit before = canvas->hitPage(pointer);
    // One step multiplies the scale by 1.1, and the opposite step further down divides it again,
    // which brings back 0.75.
    canvas->applyWheelScroll(QPointF(0, -40), true, false); // wheel up with Ctrl: zoom in
    EXPECT_NEAR(viewport.scale, 0.75 * 1.1, 1e-12);
    const WordPageHit after = canvas->hitPage(pointer);
    // The same spot of the same page must stay under the pointer, so the zoom has to correct the
    // scroll offset as well.
    EXPECT_EQ(after.index, before.index);
    EXPECT_NEAR(after.point.x(), before.point.x(), 1e-6);
    EXPECT_NEAR(after.point.y(), before.point.y(), 1e-6);
    canvas->applyWheelScroll(QPointF(0, 40), true, false);
    EXPECT_NEAR(viewport.scale, 0.75, 1e-12);
}

TEST_F(WordCanvasInputTest, TrackpadPansAndPinchesAroundTheFingers) {
    textPage();
    addPage(600, 800);
    lay(1000, 400);
    canvas->panZoomStart();
    canvas->applyPanZoom(QPointF(0, -30), 1.01, QPointF(300, 200), false); // within 0.02: a pan
    // Moving the fingers up by 30 scrolls down by 30, and the factor of 1.01 leaves the scale
    // untouched.
    EXPECT_DOUBLE_EQ(viewport.offset.y(), 30);
    EXPECT_DOUBLE_EQ(viewport.scale, 0.75);
    canvas->applyPanZoom(QPointF(), 1.5, QPointF(300, 200), false);
    EXPECT_NEAR(viewport.scale, 0.75 * 1.5, 1e-12);
    canvas->panZoomEnd();
    EXPECT_FALSE(canvas->scrollPageHint.has_value());
}

TEST_F(WordCanvasInputTest, TheMiddleButtonActsOnTheDocumentAlsoOverAScrollBar) {
    textPage();
    addPage(600, 800);
    lay(1000, 400);
    WordPointerPress at;
    at.buttons = WordPointerButtons::other;
    at.point = canvasPoint(0, {72 + 40, 135});
    canvas->handlePress(at);
    canvas->panEnd();
    // Away from the scroll bar the middle button places the caret as the primary one does.
    EXPECT_EQ(caret.paragraph, 1);

    // The same point on the track serves both buttons, so only the button decides whether the bar
    // is grabbed.
    at.point = QPointF(canvas->vTrack().center().x(), 300);
    canvas->handlePress(at);
    EXPECT_FALSE(canvas->draggingScrollBar);
    canvas->panEnd();
    at.buttons = WordPointerButtons::primary;
    canvas->handlePress(at);
    EXPECT_TRUE(canvas->draggingScrollBar);
    canvas->panEnd();
    EXPECT_FALSE(canvas->draggingScrollBar);
}

TEST_F(WordCanvasInputTest, TheViewingModeTakesNoPressesButScrolls) {
    textPage();
    addPage(600, 800);
    setMode(OfficeInteractionMode::viewing);
    lay(1000, 400);
    // The presses below aim at paragraph 1, so a caret that still stands at 2 proves they were
    // ignored.
    caret.paragraph = caret.anchorParagraph = 2;
    EXPECT_FALSE(press({72 + 40, 135}));
    EXPECT_FALSE(press({72 + 40, 135}, WordPointerButtons::secondary));
    EXPECT_EQ(caret.paragraph, 2);
    EXPECT_TRUE(contextHits.empty());
    EXPECT_TRUE(calls.empty());

    canvas->applyWheelScroll(QPointF(0, 100), false, false);
    EXPECT_DOUBLE_EQ(viewport.offset.y(), 100);
    WordPointerPress bar;
    // Near the lower end of the track, so a press there scrolls further down than the 100 already
    // reached.
    bar.point = QPointF(canvas->vTrack().center().x(), canvas->vTrack().bottom() - 2);
    EXPECT_TRUE(canvas->handlePress(bar));
    EXPECT_GT(viewport.offset.y(), 100);
    canvas->panEnd();
}

TEST_F(WordCanvasInputTest, TheContextHitNamesWhatLiesUnderThePointer) {
    LaidOutPage& p = textPage();
    auto table = std::make_shared<WmlTable>(std::vector<double>{100, 100});
    auto visual = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
    LaidOutBox picture = boxOf(LaidOutBoxKind::picture, 350, 300, 100, 100);
    picture.visual = visual;
    auto equation = std::make_shared<WmlEquation>(std::make_shared<OmmlEquation>());
    LaidOutBox math = boxOf(LaidOutBoxKind::equation, 350, 450, 100, 40);
    math.equation = equation;
    p.boxes = {cellOf(table, 0, 0, QRectF(72, 300, 100, 40), 1), cellOf(table, 0, 1, QRectF(172, 300, 100, 40), 1),
               picture, math};
    // The document has only paragraphs 0 to 2, so this hit must come from the link on the line
    // alone.
    p.lines.push_back(overlayLine(3, 72, 600, u"Linked", 60));
    p.lines.back().hyperlink = std::make_shared<WmlHyperlink>();
    push();

    const struct {
        QPointF point;
        OfficeContextKind kind;
        // Set only for a cell, where x 180 falls in the second column, from 172 to 272. The table
        // handle reports its table but no column.
        std::optional<int> column;
    } cases[] = {
        {{180, 320}, OfficeContextKind::table, 1},
        {{400, 350}, OfficeContextKind::picture, std::nullopt},
        {{400, 470}, OfficeContextKind::equation, std::nullopt},
        {{90, 605}, OfficeContextKind::hyperlink, std::nullopt},
        {{90, 105}, OfficeContextKind::document, std::nullopt},
        {{72 - WordTableGeom::kHandleOffset + 6, 300 - WordTableGeom::kHandleOffset + 6}, OfficeContextKind::tableHandle,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(toString(c.kind)));
        contextHits.clear();
        press(c.point, WordPointerButtons::secondary);
        // One secondary press must ask for exactly one menu; the assertion also guards the
        // indexing below.
        ASSERT_EQ(contextHits.size(), 1u);
        EXPECT_EQ(contextHits[0].kind, c.kind);
        EXPECT_EQ(contextHits[0].position, QPoint(500, 400));
        EXPECT_EQ(contextHits[0].column, c.column);
        const bool tabled = c.kind == OfficeContextKind::table || c.kind == OfficeContextKind::tableHandle;
        // The hit must carry this very table for the two table kinds and must not carry it for the
        // others.
        EXPECT_EQ(contextHits[0].table == table, tabled);
    }
    // A selected comment turns a plain document click into a comment click.
    props.selectedCommentId = 7;
    push();
    contextHits.clear();
    // The same point gave a document hit in the loop above.
    press({90, 105}, WordPointerButtons::secondary);
    ASSERT_EQ(contextHits.size(), 1u);
    EXPECT_EQ(contextHits[0].kind, OfficeContextKind::comment);
    EXPECT_EQ(contextHits[0].commentId, 7);
}
