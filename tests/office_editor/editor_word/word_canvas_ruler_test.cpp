// Ruler interaction through the Word canvas widget and a real controller: tab stops added, cycled,
// dragged off; margin and indent drags with their readout and undo step; the content box the
// rulers measure against (table cell, second column, header paragraph); nothing when the rulers are
// hidden or the mode does not edit.
#include "office_editor/editor_word/word_canvas.h"
#include "tests/office_editor/editor_word/word_editor_controller_fixture.h"

#include <QApplication>
#include <QMouseEvent>

using namespace kivo;
using namespace kivo::test;

namespace {

class WordCanvasRulerTest : public WordEditorControllerTest {
protected:
    WordCanvas widget{runs};
    bool showRuler = true;

    void start(std::shared_ptr<WmlDocument> document, OfficeInteractionMode mode = OfficeInteractionMode::editing) {
        auto config = std::make_shared<OfficeSurfaceConfig>();
        config->mode = mode;
        config->undoEnabled = true;
        config->showRuler = showRuler;
        controller->syncConfig(config);
        install(std::move(document));
        widget.resize(900, 700);
        push();
    }

    // The props the Word editor view pushes on every rebuild.
    void push() {
        WordCanvasProps p;
        p.document = controller->document();
        p.layout = controller->documentLaidOut();
        p.caret = &controller->caret();
        p.viewport = &controller->viewport();
        p.config = controller->config();
        if (controller->headerFooter().editing()) {
            p.storyParagraphs = controller->ensureHeaderFooterParagraphs();
            p.editingFooter = controller->headerFooter().footer();
            p.editingHeader = !controller->headerFooter().footer();
        }
        p.onBeginRulerEdit = [this] { controller->beginRulerEdit(); };
        p.onPreviewRulerEdit = [this](const WordRulerEdit& edit) { controller->previewRulerEdit(edit); };
        p.onCommitRulerEdit = [this] { controller->commitRulerEdit(); };
        p.onChanged = [this] { push(); };
        widget.setProps(std::move(p));
        widget.render().layout(QSizeF(widget.size()));
    }

    RenderWordCanvas& canvas() { return widget.render(); }

    void send(QEvent::Type type, QPointF at, Qt::MouseButtons buttons = Qt::LeftButton) {
        QMouseEvent event(type, at, widget.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(&widget, &event);
    }
    void press(QPointF at) { send(QEvent::MouseButtonPress, at); }
    void move(QPointF at) { send(QEvent::MouseMove, at); }
    void release(QPointF at) { send(QEvent::MouseButtonRelease, at, Qt::NoButton); }
    void click(QPointF at) {
        press(at);
        release(at);
    }

    // The canvas x of a point measured from the focus page's left edge.
    double xOf(double pagePoints) {
        const WordRulerFrame f = canvas().rulerView().frame;
        return f.pageLeft + pagePoints * f.scale;
    }
    double yOf(double pagePoints) {
        const WordRulerFrame f = canvas().rulerView().frame;
        return f.pageTop + pagePoints * f.scale;
    }

    const std::vector<WmlTabStop>& tabsOf(int paragraph) {
        return controller->document()->paragraphs().toVector()[size_t(paragraph)]->properties->tabs;
    }
};

} // namespace

TEST_F(WordCanvasRulerTest, TrackClickAddsALeftTabAndLaterClicksCycleIt) {
    start(documentOf({paragraphOf(u"tabbed text")}));
    // 200 pt from the page edge snaps to 198 pt: 126 pt from the content's left edge at 72 pt.
    const QPointF track(xOf(200), 12);
    click(track);
    ASSERT_EQ(tabsOf(0).size(), 1u);
    EXPECT_DOUBLE_EQ(tabsOf(0)[0].position, 126);
    EXPECT_EQ(tabsOf(0)[0].alignment, WmlTabAlignment::left);

    const QPointF stop(xOf(198), 12);
    for (const auto alignment :
         {WmlTabAlignment::center, WmlTabAlignment::right, WmlTabAlignment::decimal, WmlTabAlignment::left}) {
        SCOPED_TRACE(toString(alignment));
        press(stop);
        release(stop + QPointF(2, 0)); // within 3 px: a click
        ASSERT_EQ(tabsOf(0).size(), 1u);
        EXPECT_EQ(tabsOf(0)[0].alignment, alignment);
        EXPECT_DOUBLE_EQ(tabsOf(0)[0].position, 126);
    }
    // Five gestures, five steps: the first undo takes the last cycle back.
    controller->undo();
    EXPECT_EQ(tabsOf(0)[0].alignment, WmlTabAlignment::decimal);
    for (int i = 0; i < 4; ++i) controller->undo();
    EXPECT_TRUE(tabsOf(0).empty());
    EXPECT_FALSE(canvas().rulerDragging());
}

TEST_F(WordCanvasRulerTest, TabDraggedOffTheRulerIsRemovedForTheRestOfTheGesture) {
    auto paragraph = paragraphOf(u"tabbed text");
    paragraph->properties->tabs = {WmlTabStop{90, WmlTabAlignment::right, WmlTabLeader::dot}};
    start(documentOf({paragraph}));
    const QPointF stop(xOf(72 + 90), 12);
    press(stop);
    move(stop + QPointF(20, 0));
    EXPECT_EQ(canvas().rulerReadout(), WordRuler::inchLabel(tabsOf(0)[0].position));
    move(QPointF(stop.x() + 20, 24 + 30));
    EXPECT_TRUE(tabsOf(0).empty());
    move(stop);
    EXPECT_TRUE(tabsOf(0).empty());
    release(stop);
    EXPECT_TRUE(tabsOf(0).empty());
    controller->undo();
    ASSERT_EQ(tabsOf(0).size(), 1u);
    EXPECT_EQ(tabsOf(0)[0].position, 90);
    EXPECT_EQ(tabsOf(0)[0].leader, WmlTabLeader::dot);
}

TEST_F(WordCanvasRulerTest, MarginAndIndentDragsPreviewAndCommitOneStep) {
    start(documentOf({paragraphOf(u"first"), paragraphOf(u"second")}));
    const auto section = controller->document()->sections[0];
    const double right = section->pageSize.width - section->margins.right;

    // The right margin, taken above the right-indent marker: the readout is the pointer's
    // distance from the page's left edge, not the margin's width.
    press(QPointF(xOf(right), 4));
    move(QPointF(xOf(450), 4));
    EXPECT_EQ(canvas().rulerReadout(), WordRuler::inchLabel(450));
    EXPECT_NEAR(section->margins.right, section->pageSize.width - 450, 1e-9);
    release(QPointF(xOf(450), 4));
    EXPECT_FALSE(canvas().rulerReadout());
    controller->undo();
    EXPECT_EQ(section->margins.right, 72);

    // The left indent box: the paragraph moves with it, the readout measures from the content edge.
    press(QPointF(xOf(72), 20));
    move(QPointF(xOf(72 + 36), 20));
    EXPECT_EQ(canvas().rulerReadout(), WordRuler::inchLabel(36));
    release(QPointF(xOf(72 + 36), 20));
    EXPECT_EQ(controller->document()->paragraphs().toVector()[0]->properties->indent.left, 36);
    EXPECT_EQ(controller->document()->paragraphs().toVector()[1]->properties->indent.left, 0);
    controller->undo();
    EXPECT_EQ(controller->document()->paragraphs().toVector()[0]->properties->indent.left, 0);

    // The top margin on the vertical ruler.
    press(QPointF(12, yOf(72)));
    move(QPointF(12, yOf(108)));
    release(QPointF(12, yOf(108)));
    EXPECT_EQ(section->margins.top, 108);
}

// The content box the horizontal ruler measures against follows the caret's paragraph.
TEST_F(WordCanvasRulerTest, TheRulerMeasuresFromTheCaretsCellColumnOrHeader) {
    {
        SCOPED_TRACE("table cell");
        start(documentOf({paragraphOf(u"before"), tableOf({{u"left cell", u"right cell"}})}));
        controller->bodyCaret().paragraph = 2;
        controller->bodyCaret().collapseSelection();
        push();
        const LaidOutBox* cell = nullptr;
        for (const auto& box : controller->documentLaidOut()->pages[0]->boxes)
            if (box.kind == LaidOutBoxKind::tableCell && box.paragraphIndex == 2) cell = &box;
        ASSERT_TRUE(cell);
        EXPECT_NEAR(canvas().rulerView().frame.contentLeft, cell->x + 5.4, 1e-9);
        EXPECT_NEAR(canvas().rulerView().frame.contentRight, cell->x + cell->width - 5.4, 1e-9);
    }
    {
        SCOPED_TRACE("second column");
        auto second = paragraphOf(u"in the second column");
        second->properties->columnBreakBefore = true;
        auto document = documentOf({paragraphOf(u"in the first column"), second});
        document->sections[0]->columns = 2;
        start(document);
        controller->bodyCaret().paragraph = 1;
        controller->bodyCaret().collapseSelection();
        push();
        const WmlSection& section = *controller->document()->sections[0];
        EXPECT_NEAR(canvas().rulerView().frame.contentLeft,
                    section.margins.left + section.columnWidth() + section.columnSpacing, 1e-9);
    }
    {
        SCOPED_TRACE("header");
        auto document = documentOf({paragraphOf(u"body")});
        auto header = paragraphOf(u"header text");
        header->properties->indent.left = 27;
        document->sections[0]->header.push_back(header);
        start(document);
        controller->beginHeaderFooterEdit(0, false);
        push();
        EXPECT_EQ(canvas().rulerView().indent.left, 27);
        // A drag of its left indent changes the header paragraph, not the body's.
        press(QPointF(xOf(72 + 27), 20));
        move(QPointF(xOf(72 + 54), 20));
        release(QPointF(xOf(72 + 54), 20));
        EXPECT_EQ(header->properties->indent.left, 54);
        EXPECT_EQ(controller->document()->paragraphs().toVector()[0]->properties->indent.left, 0);
    }
}

TEST_F(WordCanvasRulerTest, HiddenRulersAndOtherModesTakeNoRulerPress) {
    struct Case {
        const char* name;
        bool showRuler;
        OfficeInteractionMode mode;
    };
    for (const Case c : {Case{"rulers hidden", false, OfficeInteractionMode::editing},
                         Case{"viewing", true, OfficeInteractionMode::viewing},
                         Case{"selecting", true, OfficeInteractionMode::selecting}}) {
        SCOPED_TRACE(c.name);
        showRuler = c.showRuler;
        start(documentOf({paragraphOf(u"text")}), c.mode);
        const QPointF track(xOf(200), 12);
        EXPECT_FALSE(canvas().tryRuler(track, false));
        click(track);
        EXPECT_FALSE(canvas().rulerDragging());
        EXPECT_TRUE(tabsOf(0).empty());
        EXPECT_FALSE(controller->pipeline().canUndo());
    }
}
