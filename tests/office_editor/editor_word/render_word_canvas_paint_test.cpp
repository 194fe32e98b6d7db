/*
 * Checks what the Word canvas paints by recording its paint operations and searching them for
 * colours, pen widths, texts and their order. A test puts hand-built pages, lines and boxes into
 * the shared layout and props, hands them to the canvas with lay() or push(), and reads the
 * recorded frame from paintOps(). Painting also fits lines, which moves their glyphs, so tests
 * that depend on exact glyph places paint once and set the places afterwards. Expected positions
 * are page points added to the page's left edge and top, because the paint fixture maps one point
 * to one pixel.
 */
#include "tests/office_editor/editor_word/word_canvas_fixture.h"
#include "tests/office_editor/support/visual_fixtures.h"

#include <QCoreApplication>

using namespace kivo;
using namespace kivo::test;
using Kind = RecordedOp::Kind;

namespace {

// The opaque accent, expected on the focus outline, a selected frame's outline and the chrome of
// the edited footer. The table tint 0x332E75B6 has the same RGB at alpha 0x33, so comparing whole
// values keeps the two apart.
constexpr QRgb kAccent = 0xFF2E75B6;

// A line of `text` whose glyphs are `advance` apart from x, colour `color`.
LaidOutLine textLine(std::u16string_view text, int paragraph, double x, double y, double advance = 8,
                     std::u16string color = u"000000") {
    // The result is an unfitted line as a layout would deliver it: its places and width come from
    // the given advance and not from font metrics. Two glyphs at x 72 with advance 8 stand at 72
    // and 80, and the width is 16.
    LaidOutLine line;
    line.paragraphIndex = paragraph;
    line.x = x;
    line.y = y;
    line.height = 14;
    for (size_t i = 0; i < text.size(); ++i) {
        LaidOutGlyph g;
        // Source indexes start at 0, so the text has to be the start of its paragraph; the painter
        // uses the index to find the character in the paragraph.
        g.glyph.sourceIndex = int(i);
        g.glyph.codePoint = text[i];
        g.glyph.isSpace = text[i] == u' ';
        g.glyph.advance = advance;
        g.x = x + advance * double(i);
        // Measured from the top of the line, not of the page: the caret test expects the baseline
        // of a line at y 100 to lie at 111.
        g.baseline = 11;
        g.advance = advance;
        g.size = 11;
        g.color = color;
        g.fontFamily = u"Arial";
        line.glyphs.push_back(g);
    }
    line.width = advance * double(text.size());
    return line;
}

// Where a recorded text lands on the device.
QPointF devicePosition(const RecordedOp& op) { return op.transform.map(op.position); }

// Keeps the paint order, so tests can compare the result with an ordered list of words.
std::vector<RecordedOp> textOps(const std::vector<RecordedOp>& ops) {
    std::vector<RecordedOp> texts;
    for (const auto& op : ops)
        if (op.kind == Kind::text) texts.push_back(op);
    return texts;
}

// Returns -1 when nothing matches. That is smaller than each real index, so a test that wants one
// operation before another must also make sure the first one exists.
int firstIndex(const std::vector<RecordedOp>& ops, const std::function<bool(const RecordedOp&)>& pred) {
    for (size_t i = 0; i < ops.size(); ++i)
        if (pred(ops[i])) return int(i);
    return -1;
}

} // namespace

class WordCanvasPaintTest : public WordCanvasTest {
protected:
    void SetUp() override {
        WordCanvasTest::SetUp();
        // A point is 4/3 px at scale 1, and 4/3 × 0.75 = 1. The exact pixel values in the tests
        // below rest on this scale.
        viewport.scale = 0.75; // one pixel per point
        setMode(OfficeInteractionMode::editing);
    }
    // Needs a page added beforehand, since the index is not checked. It gives the page itself and
    // not a copy, so changes made through it reach the next paint.
    LaidOutPage& page0() { return *layout->pages[0]; }
};

TEST_F(WordCanvasPaintTest, LayersArePaintedInOrder) {
    LaidOutPage& page = addPage(600, 800);
    page.lines.push_back(textLine(u"Hello", 0, 72, 72));
    // Focus and the page hint are switched on so that the frame holds the focus outline and the
    // readout as well as the layers below them.
    props.focused = true;
    canvas->scrollPageHint = 0;
    lay(1000, 700);
    const auto ops = paintOps();
    const int backdrop = firstIndex(ops, [](const RecordedOp& op) { return op.filled() && op.fillColor() == 0xFF5B5B5B; });
    const int sheet = firstIndex(ops, [](const RecordedOp& op) { return op.filled() && op.fillColor() == 0xFFFFFFFF; });
    const int text = firstIndex(ops, [](const RecordedOp& op) { return op.kind == Kind::text; });
    const int track = firstIndex(ops, [](const RecordedOp& op) { return op.filled() && op.fillColor() == 0xFFE8E8E8; });
    const int readout = firstIndex(ops, [](const RecordedOp& op) { return op.filled() && op.fillColor() == 0xE62B2B2B; });
    const int focus = firstIndex(ops, [](const RecordedOp& op) { return op.stroked() && op.strokeColor() == kAccent; });
    // Fixing the backdrop at index 0 makes the chain of comparisons below prove presence too: a
    // layer that was not found has index -1 and cannot be greater than the one before it.
    EXPECT_EQ(backdrop, 0);
    EXPECT_LT(backdrop, sheet);
    EXPECT_LT(sheet, text);
    EXPECT_LT(text, track);
    EXPECT_LT(track, readout);
    EXPECT_LT(readout, focus);
    // The focus outline is also the very last operation, so nothing painted later can cover it.
    EXPECT_EQ(ops.back().strokeColor(), kAccent);
}

TEST_F(WordCanvasPaintTest, PagesOutsideOrTouchingTheVisibleRectangleAreNeitherFittedNorPainted) {
    addPage(600, 800);
    addPage(600, 800);
    // Page 1 starts at 24 + 800 + 24 = 848; the visible rectangle ends 64 px below the canvas.
    lay(1000, 784);
    // Fitting happens while painting, so a frame has to be painted before isFitted() is asked.
    // Here the visible rectangle ends at 784 + 64 = 848, exactly the top of the second page, and
    // touching does not count as visible.
    paintOps();
    EXPECT_TRUE(canvas->isFitted(layout->pages[0].get()));
    EXPECT_FALSE(canvas->isFitted(layout->pages[1].get()));
    // One more pixel of height moves the end of the visible rectangle to 849, past the page's top
    // at 848, and that overlap is enough to have the page fitted.
    lay(1000, 785);
    paintOps();
    EXPECT_TRUE(canvas->isFitted(layout->pages[1].get()));
}

TEST_F(WordCanvasPaintTest, ALineIsFittedOnceAndALineMadeAnewAgain) {
    props.document = documentWith({textParagraph(u"Hello"), textParagraph(u"Again")});
    LaidOutPage& page = addPage(600, 800);
    // An advance of 50 is far wider than letters of size 11, so fitting must pull the second glyph
    // to the left of 72 + 50 = 122.
    page.lines.push_back(textLine(u"Hello", 0, 72, 72, 50));
    lay(1000, 700);
    paintOps();
    const double fitted = page.lines[0].glyphs[1].x;
    EXPECT_LT(fitted, 72 + 50); // measured advances replace the estimate
    EXPECT_TRUE(page.lines[0].paintFitted);
    // Puts the glyph back at its estimated place. If the line were fitted a second time the glyph
    // would move left again, so a value that stays at 122 shows that the line was left alone.
    page.lines[0].glyphs[1].x = 122;
    paintOps();
    EXPECT_EQ(page.lines[0].glyphs[1].x, 122);
    // A relayout hands a new layout object that shares the page and adds a line made anew: the
    // line fitted before stays as it is (a layout moves lines whole), the new one is fitted.
    page.lines.push_back(textLine(u"Again", 1, 72, 100, 50));
    // The copy takes over the page pointers and not the pages, so the `page` reference is still
    // the page being painted.
    auto next = std::make_shared<LaidOutDocument>(*layout);
    layout = next;
    push();
    paintOps();
    EXPECT_EQ(page.lines[0].glyphs[1].x, 122);
    EXPECT_TRUE(page.lines[1].paintFitted);
    EXPECT_LT(page.lines[1].glyphs[1].x, 72 + 50);
}

TEST_F(WordCanvasPaintTest, TextPaintersKeptBetweenFramesFollowANewLayoutAndLinesChangedInPlace) {
    auto paragraph = textParagraph(u"Hello");
    props.document = documentWith({paragraph});
    LaidOutPage& page = addPage(600, 800);
    page.lines.push_back(textLine(u"Hello", 0, 72, 72));
    lay(1000, 700);
    // The first paint creates the text painters that the later steps must find outdated.
    EXPECT_EQ(allText(paintOps()), QStringLiteral("Hello"));
    // An edit changes the paragraph and hands a new layout (which may share the page); "i" and
    // "l" are equally wide, so every glyph keeps its place.
    std::static_pointer_cast<WmlRun>(paragraph->inlines[0])->text = u"Heilo";
    // The glyphs of the line still hold the code points of "Hello". Painting "Heilo" therefore
    // shows that the text is read from the paragraph through the source indexes, and that the
    // painters kept for the old layout object are not used again.
    layout = std::make_shared<LaidOutDocument>(*layout);
    push();
    EXPECT_EQ(allText(paintOps()), QStringLiteral("Heilo"));
    // A line changed in place (fewer glyphs) is laid out again too.
    page.lines[0].glyphs.resize(3);
    // There is no push() between the resize and this paint, so painting itself has to notice that
    // the line has only three glyphs left.
    EXPECT_EQ(allText(paintOps()), QStringLiteral("Hei"));
}

TEST_F(WordCanvasPaintTest, FrameOutlinesFollowTheirBorderAndTheSelection) {
    auto frame = std::make_shared<WmlFrame>(0, 0, 100, 50, WmlFrameAnchor::page, WmlFrameWrap::none, std::nullopt,
                                            std::nullopt, WmlBlockList{});
    // An empty border colour or eight zeros means no outline, even when the frame is selected.
    // With a real colour, the selection replaces the border's own 0.8 stroke by the accent at 1.8,
    // so the two never show together.
    const struct {
        std::u16string border;
        bool selected;
        std::optional<std::pair<QRgb, double>> stroke;
    } cases[] = {
        {u"", false, std::nullopt},
        {u"", true, std::nullopt},
        {u"00000000", true, std::nullopt},
        {u"FF0000", false, std::pair<QRgb, double>{0xFFFF0000, 0.8}},
        {u"FF0000", true, std::pair<QRgb, double>{kAccent, 1.8}},
    };
    addPage(600, 800);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << QString::fromStdU16String(c.border).toStdString() << " " << c.selected);
        LaidOutBox box = boxOf(LaidOutBoxKind::frame, 100, 100, 100, 50);
        box.frame = frame;
        box.borderColor = c.border;
        // Replaces the boxes of the case before; otherwise its outline would still be in the frame
        // and be counted for this one.
        page0().boxes = {box};
        props.selectedFrame = c.selected ? frame : nullptr;
        props.editingFrame = true; // no knobs, so only the outline and the dashed frame can show
        lay(1000, 700);
        const auto ops = paintOps();
        const bool red = hasStroke(ops, 0xFFFF0000, 0.8);
        const bool accent = hasStroke(ops, kAccent, 1.8);
        // With no expected stroke both right-hand sides are false, so these two checks also demand
        // that neither outline appears.
        EXPECT_EQ(red, c.stroke && c.stroke->first == 0xFFFF0000);
        EXPECT_EQ(accent, c.stroke && c.stroke->first == kAccent);
    }
}

TEST_F(WordCanvasPaintTest, BoxesPaintByTheirKind) {
    auto shade = boxOf(LaidOutBoxKind::paragraphShade, 100, 100, 200, 20);
    shade.fillColor = u"FFFF00";
    shade.borderColor = u"0000FF";
    auto number = boxOf(LaidOutBoxKind::lineNumber, 40, 140, 20, 10);
    // For a line number box this index is the number that gets printed: 7 is painted as "7",
    // although the page has no such paragraph.
    number.paragraphIndex = 7;
    // The box has no height, yet a rule is expected. Its thickness of 0.7 comes from the painter
    // and not from the box.
    auto rule = boxOf(LaidOutBoxKind::footnote, 72, 700, 150, 0);
    auto separator = boxOf(LaidOutBoxKind::columnSep, 300, 72, 0.5, 600);
    separator.borderColor = u"00FF00";
    auto toc = boxOf(LaidOutBoxKind::tocEntry, 72, 200, 300, 14);
    toc.fillColor = u"FF00FF";
    addPage(600, 800).boxes = {shade, number, rule, separator, toc};
    lay(1000, 900);
    const auto ops = paintOps();
    EXPECT_TRUE(hasFill(ops, 0xFFFFFF00));
    EXPECT_TRUE(hasStroke(ops, 0xFF0000FF, 0.8));
    EXPECT_TRUE(hasStroke(ops, 0xFF00FF00, 0.7));
    EXPECT_FALSE(hasFill(ops, 0xFFFF00FF)); // table-of-contents boxes serve hit testing only
    // The grey alone is not specific enough, since the line number uses it too, so the rule is
    // recognised by its height. The tolerance of 0.01 absorbs rounding in the mapping to the
    // device.
    const auto rules = std::count_if(ops.begin(), ops.end(), [](const RecordedOp& op) {
        return op.filled() && op.fillColor() == 0xFF888888 && std::abs(op.deviceBounds().height() - 0.7) < 0.01;
    });
    EXPECT_EQ(rules, 1);
    const auto numbers = textOps(ops);
    // The page has no text lines, so the line number must be the only text; a second one would
    // mean that another kind of box painted text.
    ASSERT_EQ(numbers.size(), 1u);
    EXPECT_EQ(numbers[0].text, QStringLiteral("7"));
    EXPECT_EQ(numbers[0].pen.color().rgba(), 0xFF888888);
}

TEST_F(WordCanvasPaintTest, WatermarksAreTrimmedRotatedAndCentred) {
    for (const std::u16string text : {u"  DRAFT ", u"  "}) {
        props.document->watermarkText = text;
        // Only the first pass adds a page. The second pass paints the same page with a watermark
        // of blanks, which is trimmed to nothing and must leave no text operation.
        if (layout->pages.empty()) addPage(600, 800);
        lay(1000, 900);
        const auto texts = textOps(paintOps());
        if (text == u"  ") {
            EXPECT_TRUE(texts.empty());
            continue;
        }
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].text, QStringLiteral("DRAFT"));
        EXPECT_EQ(texts[0].pen.color().rgba(), 0x33888888u);
        // For a rotation, m11 is the cosine and m12 the sine, so atan2 gives back the angle in
        // radians. As y grows downwards on the device, -0.6 makes the text rise towards the right.
        EXPECT_NEAR(std::atan2(texts[0].transform.m12(), texts[0].transform.m11()), -0.6, 1e-6);
        const QPointF centre = texts[0].deviceBounds().center();
        // The centre of a 600 by 800 page lies 300 to the right of its left edge and 400 below its
        // top. The tolerance of 40 leaves room for the bounds of the text, which depend on the
        // font.
        EXPECT_NEAR(centre.x(), canvas->pageLeftPx() + 300, 40);
        EXPECT_NEAR(centre.y(), canvas->pageTops()[0] + 400, 40);
    }
}

TEST_F(WordCanvasPaintTest, OverlaysAlignRightCentreAndToThePageEdge) {
    // A right-aligned overlay ends at the line's right edge, here 100 + 200 = 300. In the last
    // case the line is only 1 pt wide, so its own edge at 101 is ignored and the text ends at the
    // page width of 600.
    const struct {
        WmlJustification justification;
        double x;
        double width;
        double right; // where the text's right edge must land; < 0: the left edge at x
    } cases[] = {
        {WmlJustification::left, 100, 200, -1},
        {WmlJustification::right, 100, 200, 300},
        {WmlJustification::right, 100, 1, 600}, // a line 1 pt wide or less aligns to the page width
    };
    addPage(600, 800);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.right);
        LaidOutLine line = emptyLine(0, c.x, 700, c.width, 12);
        line.justification = c.justification;
        line.overlayText = u"Page 3";
        page0().footerLines = {line};
        lay(1000, 900);
        const auto texts = textOps(paintOps());
        // The line has an overlay and no glyphs of its own, so the one recorded text is the
        // overlay.
        ASSERT_EQ(texts.size(), 1u);
        const QRectF bounds = texts[0].deviceBounds();
        const double left = canvas->pageLeftPx();
        if (c.right < 0)
            EXPECT_NEAR(bounds.left(), left + c.x, 1.5);
        else
            EXPECT_NEAR(bounds.right(), left + c.right, 1.5);
    }
}

TEST_F(WordCanvasPaintTest, BoxesOfHalfAPointOrLessAreSkipped) {
    addPage(600, 800);
    for (double height : {0.5, 0.6}) {
        SCOPED_TRACE(height);
        LaidOutBox cell = boxOf(LaidOutBoxKind::tableCell, 100, 100, 100, height);
        cell.fillColor = u"00FF00";
        page0().boxes = {cell};
        lay(1000, 700);
        // The limit itself counts as too thin: a cell 0.5 high is skipped and one 0.6 high is
        // filled.
        EXPECT_EQ(hasFill(paintOps(), 0xFF00FF00), height > 0.5);
    }
}

TEST_F(WordCanvasPaintTest, SelectedCellsAndTablesGetTheTint) {
    auto table = std::make_shared<WmlTable>(std::vector<double>{100});
    addPage(600, 800);
    // The last argument gives the paragraph in the cell, 0 for the upper and 1 for the lower one.
    // That is how a text selection finds the cells it touches.
    page0().boxes = {cellOf(table, 0, 0, QRectF(100, 100, 100, 20), 0), cellOf(table, 1, 0, QRectF(100, 120, 100, 20), 1)};
    lay(1000, 700);
    EXPECT_EQ(countFills(paintOps(), 0x332E75B6), 0);
    caret.anchorParagraph = 0;
    caret.paragraph = 0;
    // The selection lies within paragraph 0, so only the upper cell is tinted.
    caret.offset = 3;
    push();
    EXPECT_EQ(countFills(paintOps(), 0x332E75B6), 1);
    props.selectedTable = table;
    push();
    // The upper cell is now selected through the text and through the table, but it is tinted
    // once: the count is 2 and not 3.
    EXPECT_EQ(countFills(paintOps(), 0x332E75B6), 2);
    setMode(OfficeInteractionMode::viewing);
    push();
    // The selection is still set; viewing mode alone hides the tint.
    EXPECT_EQ(countFills(paintOps(), 0x332E75B6), 0);
}

TEST_F(WordCanvasPaintTest, WhileTheFooterIsEditedTheBodyIsTintedAndStillReadsItsOwnText) {
    props.document = documentWith({textParagraph(u"Body text")});
    // The footer's paragraph and the body's paragraph both have index 0. A body line that looked
    // in the wrong story would show the beginning of "Footer words", which the check for "Body
    // text" would catch.
    props.storyParagraphs = std::vector<std::shared_ptr<WmlParagraph>>{textParagraph(u"Footer words")};
    props.editingFooter = true;
    props.focused = true;
    caret.anchorParagraph = 0;
    caret.anchorOffset = 0;
    caret.paragraph = 0;
    caret.offset = 4; // a selection and caret of the footer: never painted on body lines
    LaidOutPage& page = addPage(600, 800);
    // The page has a header band as well, so the missing "Header" label shows that only the band
    // being edited gets its chrome.
    page.headerBand = {0, 0, 600, 50};
    page.footerBand = {0, 760, 600, 40};
    page.lines.push_back(textLine(u"Body text", 0, 72, 72));
    LaidOutLine footer = emptyLine(0, 72, 770, 200, 14);
    footer.overlayText = u"Footer words";
    page.footerLines.push_back(footer);
    lay(1000, 900);
    const auto ops = paintOps();
    const QString text = allText(ops);
    EXPECT_TRUE(text.contains(QStringLiteral("Body text"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Footer words")));
    EXPECT_TRUE(text.contains(QStringLiteral("Footer")));
    EXPECT_FALSE(text.contains(QStringLiteral("Header")));
    EXPECT_TRUE(hasFill(ops, 0x55F3F3F3));
    EXPECT_TRUE(hasFill(ops, 0xFFF7F9FC));
    EXPECT_TRUE(hasStroke(ops, kAccent, 1));
    // No selection on the body line: its inverted ink would be white at 230/255.
    EXPECT_FALSE(hasFill(ops, qRgba(255, 255, 255, 230)));
    // The tint lies under the body text and the footer chrome under the footer text.
    const int tint = firstIndex(ops, [](const RecordedOp& op) { return op.filled() && op.fillColor() == 0x55F3F3F3; });
    const int body = firstIndex(ops, [](const RecordedOp& op) { return op.kind == Kind::text && op.text.contains(QStringLiteral("Body")); });
    // The earlier fill check already proves that the tint exists, so its index cannot be -1 here.
    EXPECT_LT(tint, body);
}

TEST_F(WordCanvasPaintTest, JustifiedLinesSplitIntoWordsOnlyWhenStretched) {
    props.document = documentWith({textParagraph(u"ab cd")});
    LaidOutPage& page = addPage(600, 800);
    page.lines.push_back(textLine(u"ab cd", 0, 72, 72));
    lay(1000, 700);
    paintOps(); // fits the page once; the cases below set the line as a layout would
    for (double stretch : {0.0, 3.0}) {
        SCOPED_TRACE(stretch);
        // Set after the fitting paint above and without a push(), so the painter has to pick up
        // the changed justification and stretch from the line itself.
        page.lines[0].justification = WmlJustification::justify;
        page.lines[0].spaceStretch = stretch;
        std::vector<QString> texts;
        for (const auto& op : textOps(paintOps())) texts.push_back(op.text);
        // A justified line without stretch stays one text including its space. With stretch the
        // words become separate texts, so that each can be put at its own place, and the space is
        // not painted.
        if (stretch == 0)
            EXPECT_EQ(texts, std::vector<QString>{QStringLiteral("ab cd")});
        else
            EXPECT_EQ(texts, (std::vector<QString>{QStringLiteral("ab"), QStringLiteral("cd")}));
    }
}

TEST_F(WordCanvasPaintTest, AListLabelStandsLeftOfTheFirstLineOnly) {
    LaidOutPage& page = addPage(600, 800);
    LaidOutLine first = textLine(u"Hello", 0, 100, 72);
    first.firstLine = true;
    first.listLabel = u"1.";
    LaidOutLine second = textLine(u"world", 0, 100, 90);
    // The second line has the same label but lacks the firstLine flag, so only the flag can keep
    // the label from being painted twice.
    second.listLabel = u"1.";
    page.lines = {first, second};
    lay(1000, 700);
    const auto texts = textOps(paintOps());
    const auto labels = std::count_if(texts.begin(), texts.end(), [](const RecordedOp& op) { return op.text == QStringLiteral("1."); });
    ASSERT_EQ(labels, 1);
    const auto label = *std::find_if(texts.begin(), texts.end(), [](const RecordedOp& op) { return op.text == QStringLiteral("1."); });
    const double lineLeft = canvas->pageLeftPx() + 100;
    const double x = devicePosition(label).x();
    // The label ends 4 pt before the line, so it starts at the line's left edge minus 4 minus its
    // own width. That width depends on the font, and the two checks accept anything from 5 to 20.
    EXPECT_LT(x, lineLeft - 4 - 5);
    EXPECT_GT(x, lineLeft - 4 - 20);
}

TEST_F(WordCanvasPaintTest, CommentsAreTintedAndHighlightsPaintedOverThem) {
    LaidOutPage& page = addPage(600, 800);
    LaidOutLine line = textLine(u"Hello world", 0, 72, 72);
    // Glyphs 0 to 4 belong to the selected comment and are highlighted; the other six belong to
    // another comment. One line thus shows both comment tints and the overlap with a highlight.
    for (size_t i = 0; i < 5; ++i) {
        line.glyphs[i].commentIds = {3};
        line.glyphs[i].highlight = u"yellow";
    }
    for (size_t i = 5; i < line.glyphs.size(); ++i) line.glyphs[i].commentIds = {4};
    page.lines.push_back(line);
    props.selectedCommentId = 3;
    lay(1000, 700);
    const auto ops = paintOps();
    const QRgb selected = qRgba(244, 177, 131, 224);
    const QRgb plain = qRgba(255, 242, 204, 224);
    const QRgb yellow = qRgba(255, 255, 0, 115);
    const int selectedAt = firstIndex(ops, [&](const RecordedOp& op) { return op.filled() && op.fillColor() == selected; });
    const int yellowAt = firstIndex(ops, [&](const RecordedOp& op) { return op.filled() && op.fillColor() == yellow; });
    // Without this check a missing tint, with index -1, would satisfy the order check on the next
    // line.
    EXPECT_GE(selectedAt, 0);
    EXPECT_GT(yellowAt, selectedAt);
    EXPECT_TRUE(hasFill(ops, plain));
}

TEST_F(WordCanvasPaintTest, RevisionsMarkTheirGlyphs) {
    props.document = documentWith({textParagraph(u"Hello")});
    // The range is 0 up to but not including 2, which covers "H" and "e".
    props.document->revisions.push_back(WmlRevision{1, WmlRevisionKind::insert, 0, 0, 2, u"He", u"a"});
    props.document->revisions.push_back(WmlRevision{2, WmlRevisionKind::delete_, 0, 4, 5, u"o", u"a"});
    // Belongs to paragraph 1, which has no line on the page, so it must not add to the marks
    // counted below.
    props.document->revisions.push_back(WmlRevision{3, WmlRevisionKind::insert, 1, 0, 5, u"x", u"a"});
    LaidOutPage& page = addPage(600, 800);
    page.lines.push_back(textLine(u"Hello", 0, 72, 72));
    lay(1000, 700);
    const auto ops = paintOps();
    // Marks are counted per glyph and not per revision: the insertion over two glyphs gives two
    // fills, the deletion from 4 to 5 gives one.
    EXPECT_EQ(countFills(ops, 0x3327AE60), 2);
    EXPECT_EQ(countFills(ops, 0x33C0392B), 1);
    EXPECT_TRUE(hasStroke(ops, 0xFF1B7A3A, 1.6));
    EXPECT_TRUE(hasStroke(ops, 0xFFC0392B, 1.6));
}

TEST_F(WordCanvasPaintTest, SelectionsUseTheInverseOfTheInkUnderThem) {
    // Black ink gives a white selection and white ink a black one. The fill has alpha 230, while
    // the outline is opaque.
    const struct {
        std::u16string color;
        QRgb fill;
        QRgb outline;
    } cases[] = {
        {u"000000", qRgba(255, 255, 255, 230), 0xFFFFFFFF},
        {u"FFFFFF", qRgba(0, 0, 0, 230), 0xFF000000},
    };
    props.document = documentWith({textParagraph(u"Hello")});
    addPage(600, 800);
    caret.anchorParagraph = 0;
    caret.anchorOffset = 0;
    caret.paragraph = 0;
    caret.offset = 5;
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromStdU16String(c.color).toStdString());
        page0().lines = {textLine(u"Hello", 0, 72, 72, 8, c.color)};
        lay(1000, 700);
        const auto ops = paintOps();
        const int fill = firstIndex(ops, [&](const RecordedOp& op) { return op.filled() && op.fillColor() == c.fill; });
        const int text = firstIndex(ops, [](const RecordedOp& op) { return op.kind == Kind::text; });
        EXPECT_GE(fill, 0);
        EXPECT_LT(fill, text); // the text stays on top
        EXPECT_TRUE(hasStroke(ops, c.outline, 0.9));
    }
    setMode(OfficeInteractionMode::viewing);
    push();
    // The line left by the last case has white ink, so its selection outline would be black. The
    // selection is still set, and only the viewing mode removes it.
    EXPECT_FALSE(hasStroke(paintOps(), 0xFF000000, 0.9));
}

TEST_F(WordCanvasPaintTest, TheCaretBarIsSizedByTheGlyphOrTheEmptyLine) {
    props.document = documentWith({textParagraph(u""), textParagraph(u"Hi")});
    props.focused = true;
    LaidOutPage& page = addPage(600, 800);
    page.lines.push_back(emptyLine(0, 72, 72, 0, 20));
    LaidOutLine hi = textLine(u"Hi", 1, 72, 100);
    hi.glyphs[0].size = 10;
    hi.glyphs[1].size = 10;
    hi.glyphs[0].baseline = hi.glyphs[1].baseline = 11;
    page.lines.push_back(hi);
    // In the empty line the caret is placed from the line's box: 72 + 4.4 × 0.08 = 72.352. Next to
    // a glyph it hangs on the baseline: 100 + 11 = 111, minus 8 gives a top of 103, and with a
    // height of 10.2 it ends at 113.2.
    const struct {
        int paragraph;
        int offset;
        double top;
        double height;
    } cases[] = {
        {0, 0, 72 + (20 - 15.6) * 0.08, 15.6},
        {1, 1, 111 - 8, 10.2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.paragraph);
        // The anchor moves along with the caret, so there is no selection whose fill could be
        // taken for the bar.
        caret.paragraph = caret.anchorParagraph = c.paragraph;
        caret.offset = caret.anchorOffset = c.offset;
        caret.visible = true;
        lay(1000, 700);
        const auto ops = paintOps();
        // The flagged caret painter draws the 0xC8000000 bar at 0.78 of its opacity.
        auto isCaret = [](const RecordedOp& op) {
            // The colour's alpha is 0xC8 = 200, and 200 × 0.78 = 156, in the middle of the
            // accepted range. The range tells the bar apart from opaque black.
            return op.filled() && (op.fillColor() & 0xFFFFFF) == 0 && qAlpha(op.fillColor()) > 140 && qAlpha(op.fillColor()) < 170;
        };
        const int at = firstIndex(ops, isCaret);
        ASSERT_GE(at, 0);
        const QRectF bar = ops[size_t(at)].deviceBounds();
        EXPECT_NEAR(bar.top(), canvas->pageTops()[0] + c.top, 0.05);
        EXPECT_NEAR(bar.height(), c.height, 0.05);
        caret.visible = false; // the blink's hidden phase
        const auto hidden = paintOps();
        EXPECT_EQ(firstIndex(hidden, isCaret), -1);
    }
}

TEST_F(WordCanvasPaintTest, TocLinesDrawDotsUpToTheirPageNumber) {
    const struct {
        // In the second case the text ends at 499.8, so a leader beginning 6 pt later would start
        // at 505.8. That leaves too little room before the page number, and no dot may be drawn.
        double lastGlyphEnd;
        bool dots;
    } cases[] = {{100, true}, {600 - 72 - 11.2 - 4 - 6 - 7, false}};
    addPage(600, 800);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lastGlyphEnd);
        LaidOutLine line = textLine(u"Intro", 0, c.lastGlyphEnd - 40, 72);
        line.tocLeader = true;
        line.overlayText = u"12";
        line.overlaySize = 10;
        page0().lines = {line};
        lay(1000, 700);
        paintOps(); // fits the line; then its last glyph is put where the case wants it
        auto& glyphs = page0().lines[0].glyphs;
        // Fitting has replaced the advances of 8 by measured ones, so the text no longer ends
        // where the case wants it. The shift is taken from the fitted end and moves all glyphs
        // alike, which keeps their distances.
        const double shift = c.lastGlyphEnd - (glyphs.back().x + glyphs.back().advance);
        for (auto& g : glyphs) g.x += shift;
        const auto ops = paintOps();
        std::vector<QRectF> dots;
        for (const auto& op : ops)
            if (op.kind == Kind::ellipse && op.fillColor() == 0xFF8A8A8A) dots.push_back(op.deviceBounds());
        EXPECT_EQ(!dots.empty(), c.dots);
        EXPECT_TRUE(allText(ops).contains(QStringLiteral("12")));
        if (dots.size() >= 2) {
            EXPECT_NEAR(dots[1].center().x() - dots[0].center().x(), 4, 1e-6);
            // The dots sit at 0.72 of the line's height: 72 + 0.72 × 14 = 82.08 below the page's
            // top.
            EXPECT_NEAR(dots[0].center().y(), canvas->pageTops()[0] + 72 + 0.72 * 14, 1e-6);
            EXPECT_NEAR(dots[0].center().x(), canvas->pageLeftPx() + page0().lines[0].glyphs.back().x +
                                                  page0().lines[0].glyphs.back().advance + 6, 1e-6);
        }
    }
}

TEST_F(WordCanvasPaintTest, APictureDecodedAfterTheCanvasIsGoneRepaintsNothing) {
    QImage source(8, 8, QImage::Format_ARGB32);
    source.fill(Qt::red);
    LaidOutBox box = boxOf(LaidOutBoxKind::picture, 100, 100, 80, 80);
    box.visual = pictureOf(encodedImage(source));
    addPage(600, 800).boxes = {box};
    lay(1000, 700);
    paintOps(); // starts the decode
    // Both steps are needed in this order: the wait lets the decode finish, and processing events
    // then delivers its result to this thread, where the repaint is requested.
    canvas->imageCache().waitForDecodes();
    QCoreApplication::processEvents();
    EXPECT_EQ(repaints, 1);

    // A second canvas on other bytes of the picture goes away while its decode runs.
    box.visual = pictureOf(encodedImage(source));
    page0().boxes = {box};
    // The new canvas counts into the same `repaints`, so a late result for it would raise the
    // count from 1 to 2.
    canvas = std::make_unique<RenderWordCanvas>(runs, [this] { ++repaints; });
    lay(1000, 700);
    paintOps();
    canvas.reset();
    // Gives anything the decode may have queued the chance to arrive after the canvas is gone;
    // without it the test would end before a late callback could show.
    QCoreApplication::processEvents();
    EXPECT_EQ(repaints, 1);
}

// All leading number signs are dropped, and the case of hex digits does not matter. Text of the
// wrong length, with other letters or empty gives opaque black.
TEST(WordCanvasColors, HexTextsAndHighlightNames) {
    const struct {
        std::u16string text;
        QRgb expected;
    } cases[] = {
        {u"#FF0000", 0xFFFF0000}, {u"##ff0000", 0xFFFF0000}, {u"yellow", 0xFFFFFF00}, {u"darkBlue", 0xFF000080},
        {u"12345", 0xFF000000},   {u"GGGGGG", 0xFF000000},   {u"", 0xFF000000},       {u"1f4e79", 0xFF1F4E79},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromStdU16String(c.text).toStdString());
        EXPECT_EQ(RenderWordCanvas::colorFromHex(c.text).rgba(), c.expected);
    }
    // Each channel becomes 255 minus itself, here 0x22 = 34 to 221 = 0xDD, and the alpha becomes
    // the 230 of a selection fill.
    EXPECT_EQ(RenderWordCanvas::invertInk(QColor(0x22, 0x22, 0x22)).rgba(), qRgba(0xDD, 0xDD, 0xDD, 230));
}
