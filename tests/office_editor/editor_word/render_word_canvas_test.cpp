/*
 * Checks the Word canvas without looking at single paint operations: page geometry, scroll bars,
 * text lookups, cursors, the widget's accessibility and who holds the layout. A test fills the
 * shared layout, props and viewport, hands them over with lay() or push(), and then asks the
 * canvas. The expected sizes are built from 24 px gaps above, between and below pages, a 14 px
 * scroll bar and a side inset of 16 px in viewing mode or 64 px in the other modes. The cursor
 * tests use a smaller scale, at which a point is a pixel, and turn page points into canvas points
 * before asking.
 */
#include "office_editor/editor_word/word_canvas.h"

#include "tests/office_editor/editor_word/word_canvas_fixture.h"

#include <QAccessible>
#include <QApplication>

using namespace kivo;
using namespace kivo::test;

namespace {

// Pixels per point at scale 1, so a page 600 pt wide takes 800 px.
constexpr double kS = 4.0 / 3.0;

// Has a kind but no image data, which is enough for tests that only hit or select the picture.
std::shared_ptr<OfficeVisual> pictureVisual() {
    auto visual = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
    visual->kind = OfficeVisualKind::picture;
    return visual;
}

} // namespace

TEST_F(WordCanvasTest, WithoutPagesTheDocumentPageSizeStandsForOnePage) {
    setMode(OfficeInteractionMode::viewing);
    lay(1000, 600);
    // A default page size stands in the expected values, since the layout is left without pages
    // and the size has to come from the document.
    const WmlPageSize page;
    EXPECT_DOUBLE_EQ(canvas->contentSize().height(), 24 + page.height * kS + 24);
    EXPECT_DOUBLE_EQ(canvas->maxPageWidthPt(), page.width);
    // The page is centred in what the vertical bar leaves over, so 14 px are taken off before
    // halving.
    EXPECT_DOUBLE_EQ(canvas->pageLeftPx(), (1000 - 14 - page.width * kS) / 2);
    EXPECT_DOUBLE_EQ(canvas->naturalSize().width(), page.width * kS + 64);
    EXPECT_EQ(viewport.size, QSizeF(1000, 600));
}

TEST_F(WordCanvasTest, PagesCentreBeyondTheThresholdElseStartAtTheModesInset) {
    // A 600 pt page is 800 px at zoom 1: viewing needs 846 px to centre, editing 942.
    const struct {
        OfficeInteractionMode mode;
        double width;
        double left;
        bool hScroll;
    } cases[] = {
        {OfficeInteractionMode::viewing, 900, 43, false},
        {OfficeInteractionMode::viewing, 846, 16, false},
        {OfficeInteractionMode::viewing, 840, 16, true},
        {OfficeInteractionMode::editing, 900, 64, true},
        {OfficeInteractionMode::selecting, 900, 64, true},
        {OfficeInteractionMode::editing, 1000, 93, false},
    };
    // The width needed is the page, two insets and the bar: 800 + 32 + 14 = 846 or 800 + 128 + 14
    // = 942. From there on the page is centred: (900 - 14 - 800) / 2 = 43. At exactly 846 centring
    // gives 16, the same as the inset, so the page does not jump when the limit is crossed.
    addPage(600, 300);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << toString(c.mode) << " " << c.width);
        setMode(c.mode);
        lay(c.width, 500);
        EXPECT_DOUBLE_EQ(canvas->pageLeftPx(), c.left);
        EXPECT_EQ(canvas->hasHScroll(), c.hScroll);
        const double inset = c.mode == OfficeInteractionMode::viewing ? 16 : 64;
        EXPECT_DOUBLE_EQ(canvas->contentSize().width(), 800 + 2 * inset + 14);
        // A horizontal bar adds its own 14 px to the content height, so that the end of the last
        // page can be scrolled clear of it.
        EXPECT_DOUBLE_EQ(canvas->contentSize().height(), 24 + 400 + 24 + (c.hScroll ? 14 : 0));
    }
}

TEST_F(WordCanvasTest, PagesStackWithGapsAndShareTheWidestPagesLeftEdge) {
    addPage(600, 300);
    // The narrower page is 200 px high. It starts at 24 + 400 + 24 = 448 and does not change the
    // maximum width.
    addPage(450, 150);
    setMode(OfficeInteractionMode::viewing);
    lay(2000, 500);
    const auto tops = canvas->pageTops();
    ASSERT_EQ(tops.size(), 2u);
    EXPECT_DOUBLE_EQ(tops[0], 24);
    EXPECT_DOUBLE_EQ(tops[1], 24 + 400 + 24);
    EXPECT_DOUBLE_EQ(canvas->contentSize().height(), 24 + 400 + 24 + 200 + 24);
    EXPECT_DOUBLE_EQ(canvas->maxPageWidthPt(), 600);
}

TEST_F(WordCanvasTest, ScrollTracksFollowTheRulerAndTheHorizontalBar) {
    addPage(600, 3000);
    setMode(OfficeInteractionMode::editing);
    lay(1000, 500);
    EXPECT_EQ(canvas->vTrack(), QRectF(986, 0, 14, 500));
    setMode(OfficeInteractionMode::editing, true);
    push();
    // The ruler takes the top 24 px, so the track starts lower and loses the same height: 500 - 24
    // = 476.
    EXPECT_EQ(canvas->vTrack(), QRectF(986, 24, 14, 476));
    // Narrow enough for a horizontal bar: the vertical track ends above it.
    lay(900, 500);
    // A width of 900 is below the 942 that editing needs, so the horizontal bar appears. The
    // vertical track keeps 500 - 24 - 14 = 462, and the horizontal one stops at 900 - 14 = 886,
    // which leaves the corner free.
    EXPECT_EQ(canvas->vTrack(), QRectF(886, 24, 14, 462));
    EXPECT_EQ(canvas->hTrack(), QRectF(0, 486, 886, 14));
}

TEST_F(WordCanvasTest, ThumbsShowTheVisibleShareAndThePosition) {
    addPage(600, 1000);
    setMode(OfficeInteractionMode::viewing);
    lay(1000, 500);
    const double content = canvas->contentSize().height();
    QRectF thumb = canvas->vThumb();
    // The thumb's share of the track is the view's share of the content. The content is 24 +
    // 1333.33 + 24 = 1381.33 px high, so the thumb is about 181 px of 500.
    EXPECT_DOUBLE_EQ(thumb.height(), 500 / content * 500);
    EXPECT_DOUBLE_EQ(thumb.top(), 0);
    // The thumb lies 2 px inside the track on both sides: the track starts at 986 and is 14 wide,
    // the thumb runs from 988 to 998.
    EXPECT_DOUBLE_EQ(thumb.left(), 988);
    EXPECT_DOUBLE_EQ(thumb.width(), 10);
    // Far beyond any real scroll, so the value read back can only come from clamping.
    viewport.offset = QPointF(0, 1e9);
    push(); // the update clamps the offset to the largest scroll
    EXPECT_DOUBLE_EQ(viewport.offset.y(), canvas->maxScrollY());
    EXPECT_DOUBLE_EQ(canvas->vThumb().bottom(), 500);
}

TEST_F(WordCanvasTest, TheHorizontalThumbFollowsThePanOffset) {
    addPage(600, 300);
    setMode(OfficeInteractionMode::editing);
    lay(500, 1000); // content 942 px wide
    const QRectF track = canvas->hTrack();
    EXPECT_DOUBLE_EQ(canvas->hThumb().width(), 500.0 / 942 * track.width());
    EXPECT_DOUBLE_EQ(canvas->hThumb().left(), 0);
    EXPECT_DOUBLE_EQ(canvas->hThumb().height(), 10);
    // 442 is the largest pan, 942 - 500, and brings the thumb to the end of its track. There is no
    // push() here: the thumb is worked out from the viewport when it is asked for.
    viewport.offset = QPointF(442, 0);
    EXPECT_DOUBLE_EQ(canvas->hThumb().right(), track.right());
}

TEST_F(WordCanvasTest, AThumbFillsTracksShorterThanItsMinimum) {
    addPage(600, 1000);
    setMode(OfficeInteractionMode::viewing, true);
    // The ruler takes 24 px off each height, which leaves tracks of 16, 6 and 0 px. Such a track
    // limits the thumb, which must not stick out of it, not even at height zero.
    for (double height : {40.0, 30.0, 24.0}) {
        SCOPED_TRACE(height);
        lay(1000, height);
        const QRectF track = canvas->vTrack();
        const QRectF thumb = canvas->vThumb();
        EXPECT_DOUBLE_EQ(thumb.top(), track.top());
        EXPECT_DOUBLE_EQ(thumb.height(), track.height());
    }
    // A content that fits: the thumb fills the whole track.
    lay(1000, 2000);
    EXPECT_DOUBLE_EQ(canvas->vThumb().height(), canvas->vTrack().height());
}

TEST_F(WordCanvasTest, StoryQueriesClampIndexesAndReadTheBodyWhileABandIsEdited) {
    auto footer = textParagraph(u"Footer words");
    props.storyParagraphs = std::vector<std::shared_ptr<WmlParagraph>>{footer};
    props.editingFooter = true;
    push();
    EXPECT_EQ(canvas->paragraphTextAt(0), u"Hello world");
    // Indexes outside the story are clamped: 7 gives the last paragraph and -3 the first.
    EXPECT_EQ(canvas->paragraphTextAt(7), u"Second");
    EXPECT_EQ(canvas->paragraphTextAt(-3), u"Hello world");
    EXPECT_EQ(canvas->bandTextAt(0), u"Footer words");
    // The footer's paragraphs are still in the props, so the flag alone decides that the band
    // lookup returns to the body.
    props.editingFooter = false;
    push();
    EXPECT_EQ(canvas->bandTextAt(0), u"Hello world");

    // With no paragraphs there is no index to clamp to, so the lookups need this answer of their
    // own.
    props.document = documentWith({});
    push();
    // An empty story gives the empty text and the device direction.
    EXPECT_EQ(canvas->paragraphTextAt(0), u"");
    EXPECT_EQ(canvas->paragraphRtl(0), CaretEngine::deviceRtl());
}

TEST_F(WordCanvasTest, ParagraphDirectionComesFromItsPropertyThenItsAlignmentAndText) {
    // Hebrew text with an explicit left-to-right property: the property wins over what the text
    // suggests.
    auto explicitLtr = textParagraph(u"\u05e9\u05dc\u05d5\u05dd");
    explicitLtr->properties->rightToLeft = false;
    // Latin text without a direction property: the right alignment is enough to make the paragraph
    // right-to-left.
    auto right = textParagraph(u"abc");
    right->properties->justification = WmlJustification::right;
    auto hebrew = textParagraph(u"\u05e9\u05dc\u05d5\u05dd");
    props.document = documentWith({explicitLtr, right, hebrew});
    push();
    EXPECT_FALSE(canvas->paragraphRtl(0));
    EXPECT_TRUE(canvas->paragraphRtl(1));
    EXPECT_TRUE(canvas->paragraphRtl(2));
}

TEST_F(WordCanvasTest, TheLastLineOfAParagraphLooksAcrossPages) {
    LaidOutPage& first = addPage();
    // Paragraph 1 begins at the bottom of this page and goes on at the top of the next. Its line
    // here is the last on the page but not the last of the paragraph.
    first.lines = {emptyLine(0, 72, 72), emptyLine(0, 72, 90), emptyLine(1, 72, 108)};
    LaidOutPage& second = addPage();
    second.lines = {emptyLine(1, 72, 72)};
    push();
    EXPECT_FALSE(canvas->isLastParagraphLine(first, first.lines[0]));
    EXPECT_TRUE(canvas->isLastParagraphLine(first, first.lines[1]));
    EXPECT_FALSE(canvas->isLastParagraphLine(first, first.lines[2]));
    EXPECT_TRUE(canvas->isLastParagraphLine(second, second.lines[0]));
}

// ---- Cursor -------------------------------------------------------------------------------------

class WordCanvasCursorTest : public WordCanvasTest {
protected:
    // Shared by the picture box and the selections made below. Each selection wraps it in a new
    // WmlVisual, so the canvas has to recognise the selected picture by this inner object.
    std::shared_ptr<OfficeVisual> visual = pictureVisual();

    void SetUp() override {
        WordCanvasTest::SetUp();
        viewport.scale = 0.75; // one pixel per point
        LaidOutPage& page = addPage(600, 800);
        LaidOutBox picture = boxOf(LaidOutBoxKind::picture, 100, 100, 200, 100);
        picture.visual = visual;
        page.boxes.push_back(picture);
        // Two columns of 100 and one row, at x 100 to 300 and y 400 to 440. The cells meet at x
        // 200, which is the column edge the cursor test aims at.
        auto table = std::make_shared<WmlTable>(std::vector<double>{100, 100});
        table->rows.push_back(std::make_shared<WmlTableRow>());
        page.boxes.push_back(cellOf(table, 0, 0, QRectF(100, 400, 100, 40)));
        page.boxes.push_back(cellOf(table, 0, 1, QRectF(200, 400, 100, 40)));
    }

    // Uses the current scroll and page position, so lay() has to come first.
    WordCanvasCursor at(QPointF pagePoint) { return canvas->cursorFor(canvasPoint(0, pagePoint)); }
};

// The picture covers x 100 to 300 and y 100 to 200, and each point aims at one zone. (101, 101) is
// a point off the corner and still hits its handle; (200, 82) lies 18 above the top edge, at the
// rotate handle. At (200, 402) an insert button and the column edge overlap, and the button wins;
// at (200, 420) only the edge is left. Points just left of or above the table hit its row and
// column bands.
TEST_F(WordCanvasCursorTest, PicturesAndTheirHandlesFollowTheMode) {
    const struct {
        OfficeInteractionMode mode;
        bool selected;
        bool crop;
        QPointF point;
        WordCanvasCursor expected;
    } cases[] = {
        {OfficeInteractionMode::viewing, false, false, {200, 150}, WordCanvasCursor::basic},
        {OfficeInteractionMode::selecting, false, false, {200, 150}, WordCanvasCursor::click},
        {OfficeInteractionMode::editing, false, false, {200, 150}, WordCanvasCursor::grab},
        {OfficeInteractionMode::selecting, true, false, {100, 100}, WordCanvasCursor::click}, // handles need editing
        {OfficeInteractionMode::editing, true, false, {200, 150}, WordCanvasCursor::move},
        {OfficeInteractionMode::editing, true, false, {101, 101}, WordCanvasCursor::resizeUpLeftDownRight},
        {OfficeInteractionMode::editing, true, false, {200, 200}, WordCanvasCursor::resizeUpDown},
        {OfficeInteractionMode::editing, true, false, {300, 100}, WordCanvasCursor::resizeUpRightDownLeft},
        {OfficeInteractionMode::editing, true, false, {100, 150}, WordCanvasCursor::resizeLeftRight},
        {OfficeInteractionMode::editing, true, false, {200, 82}, WordCanvasCursor::grab}, // rotate handle
        {OfficeInteractionMode::editing, true, true, {200, 82}, WordCanvasCursor::text},  // no rotate handle in crop mode
        {OfficeInteractionMode::editing, true, false, {450, 600}, WordCanvasCursor::text},
        {OfficeInteractionMode::editing, false, false, {300, -5}, WordCanvasCursor::basic}, // within the 8 pt tolerance
        {OfficeInteractionMode::editing, false, false, {150, 420}, WordCanvasCursor::text},
        {OfficeInteractionMode::editing, false, false, {200, 420}, WordCanvasCursor::columnResize},
        {OfficeInteractionMode::editing, false, false, {200, 402}, WordCanvasCursor::click}, // an insert button first
        {OfficeInteractionMode::selecting, false, false, {200, 420}, WordCanvasCursor::text}, // edges need editing
        {OfficeInteractionMode::editing, false, false, {150, 440}, WordCanvasCursor::rowResize},
        {OfficeInteractionMode::editing, false, false, {87, 387}, WordCanvasCursor::click}, // move handle
        {OfficeInteractionMode::selecting, false, false, {90, 420}, WordCanvasCursor::resizeRight},
        {OfficeInteractionMode::selecting, false, false, {150, 390}, WordCanvasCursor::resizeDown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << toString(c.mode) << " " << c.point.x() << "," << c.point.y());
        setMode(c.mode);
        props.selectedVisual = c.selected ? std::make_shared<WmlVisual>(visual) : nullptr;
        props.pictureCropMode = c.crop;
        // Comes after the mode, selection and crop flag are set, so that the canvas sees all three
        // before it is asked.
        lay(1000, 1000);
        // Compared as names, so a failing case prints readable cursors.
        EXPECT_EQ(toString(at(c.point)), toString(c.expected));
    }
}

TEST_F(WordCanvasCursorTest, DragsAndTheRulerKeepTheirCursors) {
    setMode(OfficeInteractionMode::editing, true);
    lay(1000, 1000);
    const QPointF onPage = canvasPoint(0, {450, 600});
    EXPECT_EQ(canvas->cursorFor(std::nullopt), WordCanvasCursor::basic);

    // A running drag decides the cursor wherever the pointer is, so the page point still shows the
    // ruler's cursor.
    canvas->rulerDrag = WordRulerTarget::verticalMarker;
    EXPECT_EQ(canvas->cursorFor(onPage), WordCanvasCursor::rowResize); // outside the ruler strip
    canvas->rulerDrag.reset();

    std::optional<WordRulerTarget> target;
    // Captures `target` by reference, so the steps below can change the answer without installing
    // the function again.
    canvas->rulerTargetAt = [&](QPointF) { return target; };
    EXPECT_EQ(canvas->cursorFor(QPointF(300, 10)), WordCanvasCursor::basic);
    target = WordRulerTarget::track;
    EXPECT_EQ(canvas->cursorFor(QPointF(300, 10)), WordCanvasCursor::precise);
    target = WordRulerTarget::horizontalMarker;
    // This point lies in the ruler at the left side, yet a horizontal marker still gives the
    // column cursor: the target counts and not the side.
    EXPECT_EQ(canvas->cursorFor(QPointF(10, 300)), WordCanvasCursor::columnResize);

    canvas->draggingVisual = true;
    // A drag that holds a handle keeps that handle's resize cursor; once the handle is cleared,
    // the same drag moves the whole picture.
    canvas->visualHandle = 6;
    EXPECT_EQ(canvas->cursorFor(onPage), WordCanvasCursor::resizeUpRightDownLeft);
    canvas->visualHandle.reset();
    EXPECT_EQ(canvas->cursorFor(onPage), WordCanvasCursor::move);
    canvas->draggingVisual = false;
    // The leading false makes this a row edge, hence the row cursor. In the band below, the
    // leading true stands for a column. Each drag is cleared before the next is set, so that only
    // one can decide the cursor.
    canvas->tableResize = WordTableEdge{false, 0, 20, nullptr};
    EXPECT_EQ(canvas->cursorFor(onPage), WordCanvasCursor::rowResize);
    canvas->tableResize.reset();
    canvas->bandDrag = WordTableBand{true, 0, nullptr, 1};
    EXPECT_EQ(canvas->cursorFor(onPage), WordCanvasCursor::resizeDown);
}

TEST_F(WordCanvasCursorTest, LinksShowTheClickCursorOnlyWithCtrl) {
    // The line covers x 72 to 172 and y 600 to 614, so the point (100, 605) is on the link.
    LaidOutLine line = emptyLine(0, 72, 600, 100, 14);
    line.hyperlink = std::make_shared<WmlHyperlink>();
    line.hyperlink->url = u"https://example.com";
    layout->pages[0]->lines.push_back(line);
    setMode(OfficeInteractionMode::selecting);
    bool ctrl = false;
    canvas->ctrlHeld = [&] { return ctrl; };
    lay(1000, 1000);
    EXPECT_EQ(at({100, 605}), WordCanvasCursor::text);
    ctrl = true;
    EXPECT_EQ(at({100, 605}), WordCanvasCursor::click);
}

TEST_F(WordCanvasCursorTest, FramesBeingEditedShowTheTextCursor) {
    auto frame = std::make_shared<WmlFrame>(0, 0, 100, 50, WmlFrameAnchor::page, WmlFrameWrap::none, std::nullopt,
                                            std::nullopt, WmlBlockList{});
    // Spans 350 to 450 by 600 to 650, so the two points asked for below are its centre and its
    // lower right corner.
    LaidOutBox box = boxOf(LaidOutBoxKind::frame, 350, 600, 100, 50);
    box.frame = frame;
    layout->pages[0]->boxes.push_back(box);
    setMode(OfficeInteractionMode::editing);
    props.selectedFrame = frame;
    lay(1000, 1000);
    EXPECT_EQ(at({400, 625}), WordCanvasCursor::move);
    EXPECT_EQ(at({450, 650}), WordCanvasCursor::resizeUpLeftDownRight);
    // Editing the text inside the frame turns off both moving and resizing, so the centre and the
    // corner show the text cursor even though the frame stays selected.
    props.editingFrame = true;
    push();
    EXPECT_EQ(at({400, 625}), WordCanvasCursor::text);
    EXPECT_EQ(at({450, 650}), WordCanvasCursor::text);
}

// ---- The widget ------------------------------------------------------------------------------------

TEST_F(WordCanvasTest, TheWidgetDescribesTheDocumentToAssistiveTechnology) {
    WordCanvas widget(runs);
    props.semanticsLabel = QStringLiteral("Word document");
    props.semanticsValue = QStringLiteral("Hello");
    // This test calls setProps() itself instead of going through push(), so it has to supply the
    // viewport and the caret. Both belong to the fixture and outlive the widget.
    props.viewport = &viewport;
    props.caret = &caret;
    struct Case {
        OfficeInteractionMode mode;
        bool picture;
        bool readOnly;
        bool editable;
    } cases[] = {
        {OfficeInteractionMode::viewing, false, true, false},
        {OfficeInteractionMode::selecting, false, true, false},
        {OfficeInteractionMode::editing, false, false, true},
        {OfficeInteractionMode::editing, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toString(c.mode));
        setMode(c.mode);
        // A selected picture in editing mode leaves no text to type into: the widget is then
        // neither read-only nor editable, and its role goes back to Document.
        props.selectedVisual = c.picture ? std::make_shared<WmlVisual>(pictureVisual()) : nullptr;
        widget.setProps(props);
        // Qt keeps this interface in its own cache and owns it, so the test must not delete it.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&widget);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Word document"));
        EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("Hello"));
        EXPECT_EQ(bool(accessible->state().readOnly), c.readOnly);
        EXPECT_EQ(bool(accessible->state().editable), c.editable);
        EXPECT_EQ(accessible->role(), c.editable ? QAccessible::EditableText : QAccessible::Document);
    }
    EXPECT_EQ(widget.objectName(), QStringLiteral("word-canvas"));
    widget.resize(800, 600);
    // A hidden widget gets its resize event only when it is shown, so the viewport size can be
    // checked only after this call.
    widget.show();
    EXPECT_EQ(viewport.size, QSizeF(800, 600));
}

// An edit run with the layout lent holds no reference to it in the canvas, so its owner can take
// its pages over; afterwards the canvas shows the props pushed meanwhile, else the same layout,
// else (its owner dropped it without pushing) nothing.
TEST_F(WordCanvasTest, ALentLayoutComesBackOnlyWhenNothingReplacedIt) {
    setMode(OfficeInteractionMode::editing);
    addPage();
    lay(900, 600);
    paintOps();
    // A weak pointer, so that watching the layout does not raise the count being checked.
    const std::weak_ptr<LaidOutDocument> first = layout;
    // Drops the reference held by the fixture's props. Only `layout` and the canvas hold the
    // object now, so a count of 1 inside the callback proves that the canvas let go of it.
    props.layout = nullptr;
    const auto held = [&] { return first.use_count(); };

    canvas->lendLayout([&] { EXPECT_EQ(held(), 1) << "the owner alone"; });
    EXPECT_EQ(canvas->props().layout, first.lock());

    auto next = std::make_shared<LaidOutDocument>();
    next->pages.push_back(pageOf(0, 500, 700));
    // The callback pushes another layout while the first is lent. The canvas must keep the pushed
    // one and not put the old one back, and the old one must then be gone altogether.
    canvas->lendLayout([&] {
        layout = next;
        push();
    });
    EXPECT_EQ(canvas->props().layout, next);
    EXPECT_TRUE(first.expired());
    EXPECT_FALSE(paintOps().empty());

    props.layout = nullptr;
    // Both owning pointers are cleared without a push, so the layout dies while lent and nothing
    // is left for the canvas to take back.
    canvas->lendLayout([&] {
        layout = nullptr;
        next = nullptr;
    });
    EXPECT_EQ(canvas->props().layout, nullptr);
    // A frame without any layout still has to paint without failing.
    paintOps();
}
