// The slide editor view: its keys, the show's ticker and keys, the notes bar, and text typed
// through the input method.
#include "office_editor/editor_slide/kivo_slide_editor.h"
#include "office_editor/ui_components/office_context_menu.h"
#include "tests/office_editor/editor_slide/slide_stage_fixture.h"
#include "tests/office_editor/editor_slide/slide_editor_fixture.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace kivo;
using namespace kivo::test;

namespace {

// A ticker that only reports whether it was started; frames come from the test.
class ManualTicker final : public SlideShowTicker {
public:
    // No time passes here: tests feed elapsed milliseconds to onShowTick() themselves. The count
    // tells a second start from a ticker that simply kept running.
    void start() override {
        on = true;
        ++starts;
    }
    void stop() override { on = false; }
    bool ticking() const override { return on; }
    bool on = false;
    int starts = 0;
};

// Puts the editor view over the controller, shapes and text input of SlideEditFixture. Keys go
// straight to the view's handler, so its result shows whether a key was used (true) or passed on
// (false), while the effects are read from the controller and the model.
class KivoSlideEditorTest : public SlideEditFixture {
protected:
    std::unique_ptr<KivoSlideEditor> view;
    // Not owned: the view takes the ticker over in SetUp(), so this pointer is good only as long
    // as the view keeps it.
    ManualTicker* ticker = nullptr;

    void SetUp() override {
        // The base goes first because the view below is built on its controller.
        SlideEditFixture::SetUp();
        auto config = std::make_shared<OfficeSurfaceConfig>();
        config->mode = OfficeInteractionMode::editing;
        config->undoEnabled = true;
        config->showObjectHandles = true;
        view = std::make_unique<KivoSlideEditor>(*controller, config, textInput, slideRunText());
        view->resize(800, 600);
        auto manual = std::make_unique<ManualTicker>();
        // Taken before the move, which leaves the unique_ptr empty.
        ticker = manual.get();
        view->setShowTicker(std::move(manual));
    }

    // With repeat set, the event looks like one the platform sends while a key is held down.
    bool key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}, bool repeat = false) {
        QKeyEvent event(QEvent::KeyPress, k, mods, text, repeat);
        return view->onEditorKey(event);
    }
    // Copies the current settings into a new object, so only the undo switch changes and holders
    // of the old config are not altered behind their backs.
    void setUndo(bool on) {
        auto config = std::make_shared<OfficeSurfaceConfig>(*controller->config());
        config->undoEnabled = on;
        view->setConfig(config);
    }
};

} // namespace

TEST_F(KivoSlideEditorTest, F5AndShiftF5StartTheShowAndF5EndsIt) {
    controller->setActiveSlide(1);
    EXPECT_TRUE(key(Qt::Key_F5));
    ASSERT_TRUE(controller->isPresenting());
    // Plain F5 starts at the first slide although slide 1 is active. Shift+F5 below starts at the
    // active one.
    EXPECT_EQ(controller->slideShow->slideIndex(), 0);
    EXPECT_TRUE(ticker->on);
    EXPECT_TRUE(key(Qt::Key_F5));
    EXPECT_FALSE(controller->slideShow);
    EXPECT_FALSE(ticker->on);
    // Ending the show leaves the editor on the slide the show had reached, so the active slide
    // goes from 1 to 0.
    EXPECT_EQ(controller->activeSlideIndex, 0);

    controller->setActiveSlide(1);
    EXPECT_TRUE(key(Qt::Key_F5, Qt::ShiftModifier));
    EXPECT_EQ(controller->slideShow->slideIndex(), 1);
    EXPECT_TRUE(key(Qt::Key_Escape));
    EXPECT_FALSE(controller->slideShow);

    // A single-slide preview: F5 ends it and starts the show; Escape ends a preview too.
    for (const int k : {Qt::Key_F5, Qt::Key_Escape}) {
        controller->slideShow = std::make_unique<slide::PmlSlideShow>(controller->presentation);
        // The second argument makes this a preview of slide 1 alone, so isPreviewing() holds and
        // isPresenting() does not.
        controller->slideShow->start(1, true);
        ASSERT_TRUE(controller->isPreviewing());
        EXPECT_TRUE(key(k));
        EXPECT_EQ(controller->isPresenting(), k == Qt::Key_F5);
        // After F5 this ends the full show before the next round. After Escape there is no show
        // left, and the call must cope with that.
        controller->endShow();
    }
}

TEST_F(KivoSlideEditorTest, WhilePresentingEveryKeyIsTheShows) {
    // With a shape selected, Up, a letter, F2 and Delete would each act on it if the show let them
    // through.
    controller->selectShape(a);
    key(Qt::Key_F5);
    const auto index = controller->slideShow->slideIndex();
    for (const int k : {int(Qt::Key_Up), int(Qt::Key_A), int(Qt::Key_F2), int(Qt::Key_Delete)}) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(key(k, Qt::NoModifier, k == Qt::Key_A ? QStringLiteral("a") : QString()));
    }
    EXPECT_TRUE(key(Qt::Key_F, Qt::ControlModifier)); // no document shortcuts either
    EXPECT_FALSE(controller->findSession().open);
    EXPECT_EQ(controller->slideShow->slideIndex(), index);
    EXPECT_EQ(slide1().shapes.size(), 4u);
    EXPECT_EQ(a->text, u"Alpha");
    // The show is on the first of two slides: one step reaches slide 1, the next runs off the end
    // and closes the show.
    EXPECT_TRUE(key(Qt::Key_Right));
    EXPECT_TRUE(key(Qt::Key_Right));
    EXPECT_FALSE(controller->slideShow); // past the last slide
    EXPECT_EQ(controller->activeSlideIndex, 1);
}

TEST_F(KivoSlideEditorTest, StartingAShowDuringAnEditCommitsIt) {
    controller->selectShape(a);
    // Typing on a selected shape opens an edit that replaces its whole text, so "Alpha" becomes
    // "B".
    EXPECT_TRUE(key(Qt::Key_B, Qt::NoModifier, QStringLiteral("B")));
    ASSERT_TRUE(controller->editingText());
    EXPECT_TRUE(key(Qt::Key_F5));
    EXPECT_FALSE(controller->editingText());
    EXPECT_EQ(a->text, u"B");
    // The edit must be committed as one undo step, neither dropped nor left open under the show.
    EXPECT_EQ(steps(), 1u);
}

TEST_F(KivoSlideEditorTest, TheFirstTickPassesAtMost32MsAndANewShowCountsFromZero) {
    // An after-previous effect starts without a click, and at 5000 ms it is still running through
    // all the ticks below.
    slide::PmlShapeAnimation fade;
    fade.shapeId = 1;
    fade.preset = slide::PmlAnimPreset::fade;
    fade.trigger = slide::PmlAnimTrigger::afterPrevious;
    fade.durationMs = 5000;
    slide1().animations = {fade};
    key(Qt::Key_F5);
    // Later times are compared with this reading, so the test does not depend on where the show's
    // clock begins.
    const int64_t start = controller->slideShow->slideMs();
    view->onShowTick(0); // at once: nothing
    EXPECT_EQ(controller->slideShow->slideMs(), start);
    // The argument is the time since the ticker started, not a step. The step here is 100 - 0 =
    // 100 ms, cut to 32.
    view->onShowTick(100);
    EXPECT_EQ(controller->slideShow->slideMs(), start + 32);
    // 116 - 100 = 16 ms is under the limit and counts in full: 32 + 16 = 48.
    view->onShowTick(116);
    EXPECT_EQ(controller->slideShow->slideMs(), start + 48);
    view->onShowTick(500); // a late frame
    // The step of 500 - 116 = 384 ms is cut to 32 again: 48 + 32 = 80.
    EXPECT_EQ(controller->slideShow->slideMs(), start + 80);
    // Only the three ticks that moved the clock count as frames; the tick at 0 does not.
    EXPECT_EQ(controller->motionFrame.value(), 3);

    key(Qt::Key_Escape);
    key(Qt::Key_F5);
    EXPECT_EQ(ticker->starts, 2);
    // The last tick time must be forgotten between shows. Measured from the old 500, a tick at 10
    // would be a step backwards.
    view->onShowTick(10);
    EXPECT_EQ(controller->slideShow->slideMs(), start + 10);
}

TEST_F(KivoSlideEditorTest, TheNotesBarHidesForBlankNotesAndWhilePresenting) {
    // A child of a hidden window is never visible in Qt, so without this the isVisible() checks
    // could not succeed.
    view->show();
    slide1().notes = u" \n\t ";
    // The notes were written straight into the model, so the view has to be told to look again.
    controller->notifyListeners();
    EXPECT_FALSE(view->notesBar().isVisible());
    slide1().notes = u"Remember";
    controller->notifyListeners();
    EXPECT_TRUE(view->notesBar().isVisible());
    EXPECT_EQ(view->notesBar().renderObject().notes(), "Remember");
    // Typing rebuilds the view but leaves the bar alone.
    const int repaints = view->notesBar().repaintRequests();
    controller->selectShape(a);
    key(Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    key(Qt::Key_Y, Qt::NoModifier, QStringLiteral("y"));
    // Two typed letters change the slide's text but not its notes, so the count must stay where it
    // was.
    EXPECT_EQ(view->notesBar().repaintRequests(), repaints);
    controller->commitTextEdit();
    key(Qt::Key_F5);
    EXPECT_FALSE(view->notesBar().isVisible());
    key(Qt::Key_Escape);
    EXPECT_TRUE(view->notesBar().isVisible());
}

TEST_F(KivoSlideEditorTest, ArrowsNudgeOnceWhileHeldAndPassWithoutASelection) {
    // With nothing selected the arrow is not used and passes on.
    EXPECT_FALSE(key(Qt::Key_Left));
    controller->selectShape(a);
    const auto x = a->transform.x, y = a->transform.y;
    EXPECT_TRUE(key(Qt::Key_Right));
    EXPECT_FALSE(key(Qt::Key_Right, Qt::NoModifier, {}, true));
    EXPECT_FALSE(key(Qt::Key_Right, Qt::NoModifier, {}, true));
    // Three key events move the shape only once, because the two repeats are refused. With Shift
    // the step is a tenth of this, 12700.
    EXPECT_EQ(a->transform.x, x + 127000);
    EXPECT_TRUE(key(Qt::Key_Up, Qt::ShiftModifier));
    EXPECT_EQ(a->transform.y, y - 12700);
    // One undo step for each press that moved the shape.
    EXPECT_EQ(steps(), 2u);
}

TEST_F(KivoSlideEditorTest, HeldKeysRepeatInsideAShapesTextEdit) {
    controller->selectShape(a);
    key(Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    ASSERT_TRUE(controller->editingText());
    // The platform's repeats of a letter, an arrow and Backspace each act, as in a text field.
    EXPECT_TRUE(key(Qt::Key_X, Qt::NoModifier, QStringLiteral("x"), true));
    EXPECT_TRUE(key(Qt::Key_X, Qt::NoModifier, QStringLiteral("x"), true));
    EXPECT_EQ(a->text, u"xxx");
    EXPECT_TRUE(key(Qt::Key_Left, Qt::NoModifier, {}, true));
    EXPECT_TRUE(key(Qt::Key_Left, Qt::NoModifier, {}, true));
    // The caret stood after "xxx" at 3, and two repeated Left keys bring it to 1. Backspace then
    // removes the letter before it.
    EXPECT_EQ(controller->textEditor.caret(), 1);
    EXPECT_TRUE(key(Qt::Key_Backspace, Qt::NoModifier, {}, true));
    EXPECT_EQ(a->text, u"xx");
    // A held shortcut still acts once.
    EXPECT_FALSE(key(Qt::Key_Z, Qt::ControlModifier, {}, true));
    // Had the repeated Ctrl+Z acted, it would have committed and closed the edit.
    EXPECT_TRUE(controller->editingText());
}

TEST_F(KivoSlideEditorTest, WithHistoryOffCtrlZIsHandledAndChangesNothing) {
    controller->selectShape(a);
    key(Qt::Key_Delete);
    ASSERT_EQ(slide1().shapes.size(), 3u);
    setUndo(false);
    // The key counts as handled even with history off, so it does not pass on to anything else.
    EXPECT_TRUE(key(Qt::Key_Z, Qt::ControlModifier));
    EXPECT_TRUE(key(Qt::Key_Y, Qt::ControlModifier));
    EXPECT_EQ(slide1().shapes.size(), 3u);
    // Switching history off did not discard it: once it is on again, the earlier deletion can
    // still be undone.
    setUndo(true);
    EXPECT_TRUE(key(Qt::Key_Z, Qt::ControlModifier));
    EXPECT_EQ(slide1().shapes.size(), 4u);
}

TEST_F(KivoSlideEditorTest, TypingEditsTheShapeAndHistoryKeysCommitTheEditFirst) {
    controller->selectShape(a);
    key(Qt::Key_X, Qt::NoModifier, QStringLiteral("X"));
    key(Qt::Key_Y, Qt::NoModifier, QStringLiteral("y"));
    // The text is "Xy" with the caret at the end. Left puts it between the letters, and Backspace
    // then removes the "X".
    key(Qt::Key_Left);
    key(Qt::Key_Backspace);
    EXPECT_EQ(a->text, u"y");
    EXPECT_TRUE(key(Qt::Key_F2)); // keeps the edit: Escape still restores
    EXPECT_TRUE(controller->editingText());
    EXPECT_TRUE(key(Qt::Key_Z, Qt::ControlModifier));
    EXPECT_FALSE(controller->editingText());
    EXPECT_EQ(a->text, u"Alpha"); // the edit became a step and was undone
    EXPECT_TRUE(key(Qt::Key_Y, Qt::ControlModifier));
    EXPECT_EQ(a->text, u"y");

    // Escape cancels; Enter starts an edit of the whole text.
    key(Qt::Key_Return);
    // Enter opened the edit with the caret at the end, so "q" is appended to "y". Typing on a
    // merely selected shape would have replaced the text.
    key(Qt::Key_Q, Qt::NoModifier, QStringLiteral("q"));
    EXPECT_EQ(a->text, u"yq");
    EXPECT_TRUE(key(Qt::Key_Escape));
    EXPECT_EQ(a->text, u"y");
    EXPECT_FALSE(key(Qt::Key_Escape)); // outside an edit and a show it passes on
}

TEST_F(KivoSlideEditorTest, TabMovesThroughTableCellsOnlyOnATable) {
    controller->selectShape(a);
    EXPECT_FALSE(key(Qt::Key_Tab));
    controller->selectTableCell(d, 0, 0);
    EXPECT_TRUE(key(Qt::Key_Tab));
    EXPECT_EQ(controller->selectedColumn, 1);
    // Qt reports Shift+Tab as Key_Backtab, so the way back needs its own key code.
    EXPECT_TRUE(key(Qt::Key_Backtab, Qt::ShiftModifier));
    EXPECT_EQ(controller->selectedColumn, 0);
    EXPECT_TRUE(controller->editingText());
}

TEST_F(KivoSlideEditorTest, SelectingModeActsOnlyOnShowKeysAndSelectAll) {
    setMode(OfficeInteractionMode::selecting);
    // The view holds a config of its own, so it needs the new mode as well as the controller.
    view->setConfig(controller->config());
    controller->selectShape(a);
    // Keys that would change the slide are not used in this mode and pass on; the shape stays as
    // it is.
    EXPECT_FALSE(key(Qt::Key_Delete));
    EXPECT_FALSE(key(Qt::Key_Right));
    EXPECT_TRUE(key(Qt::Key_A, Qt::ControlModifier));
    EXPECT_EQ(controller->selectedShapes.size(), 4u);
    EXPECT_TRUE(key(Qt::Key_F, Qt::ControlModifier));
    EXPECT_TRUE(controller->findSession().open);
    EXPECT_TRUE(key(Qt::Key_Escape)); // closes the find state
    EXPECT_FALSE(controller->findSession().open);
    EXPECT_TRUE(key(Qt::Key_P, Qt::ControlModifier));
    EXPECT_TRUE(key(Qt::Key_F7));
}

TEST_F(KivoSlideEditorTest, AnInputMethodStartsAnEditShowsItsPreeditAndCommitsOneStep) {
    controller->selectShape(a);
    {
        QInputMethodEvent preedit(QStringLiteral("にほんご"), {});
        QApplication::sendEvent(view.get(), &preedit);
    }
    ASSERT_TRUE(controller->editingText());
    // Starting the edit has already emptied the selected shape's text, while the composition
    // exists only in the stage's props.
    EXPECT_EQ(a->text, u""); // the composition is not in the model
    EXPECT_EQ(view->stage().renderObject().props().editPreedit, QStringLiteral("にほんご"));
    {
        // This event carries a commit string and an empty preedit, so the composition ends and its
        // result enters the model.
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("日本語"));
        QApplication::sendEvent(view.get(), &commit);
    }
    EXPECT_EQ(a->text, u"日本語");
    EXPECT_TRUE(view->stage().renderObject().props().editPreedit.isEmpty());
    controller->commitTextEdit();
    // Composing and committing form one step, so a single undo goes back to "Alpha".
    EXPECT_EQ(steps(), 1u);
    controller->undo();
    EXPECT_EQ(a->text, u"Alpha");

    // The preedit is painted at the caret, underlined.
    controller->beginTextEdit();
    QInputMethodEvent again(QStringLiteral("か"), {});
    QApplication::sendEvent(view.get(), &again);
    RecordingPaintDevice device(QSize(800, 600));
    {
        // The inner block ends the painter before the recorded operations are read.
        QPainter painter(&device);
        view->stage().renderObject().paint(painter, QPointF(0, 0));
    }
    bool painted = false;
    for (const auto& op : device.ops())
        if (op.text == QStringLiteral("か") && op.font.underline()) painted = true;
    EXPECT_TRUE(painted);
}

TEST_F(KivoSlideEditorTest, PresentingInAWindowCoversItAndClicksStepToTheEnd) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // The layout makes the window the view's parent, and a parent deletes its children, although
    // the fixture's unique_ptr owns the view.
    layout->addWidget(view.get());
    // The fixture owns the view: it leaves the window before the window goes, however the test ends.
    struct Unparent {
        QWidget* widget;
        ~Unparent() { widget->setParent(nullptr); }
    } unparent{view.get()};
    window.resize(640, 480);
    window.show();
    // Lets the window take its shown state and layout before the show covers it.
    QCoreApplication::processEvents();
    key(Qt::Key_F5);
    QCoreApplication::processEvents();
    QWidget* overlay = view->showOverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->geometry(), window.rect());
    EXPECT_TRUE(window.windowState() & Qt::WindowFullScreen);
    auto* showStage = overlay->findChild<SlideStage*>(QStringLiteral("slide-show-stage"));
    ASSERT_NE(showStage, nullptr);
    EXPECT_TRUE(showStage->renderObject().props().showRunning);
    EXPECT_TRUE(showStage->renderObject().props().selectedShapes.empty());
    // Each click steps on; the last ends the show from inside the overlay's own handler.
    for (int i = 0; i < 5 && controller->slideShow; ++i) {
        QTest::mouseClick(showStage, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(controller->slideShow);
    // processEvents() called outside an event loop does not carry out deferred deletes, so they
    // are sent here before the overlay is expected to be gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view->showOverlay(), nullptr);
    EXPECT_EQ(window.findChild<SlideStage*>(QStringLiteral("slide-show-stage")), nullptr);
    EXPECT_FALSE(window.windowState() & Qt::WindowFullScreen);
}

TEST_F(KivoSlideEditorTest, TheSlideMenuListsClipboardActionsAndDeleteOnAShape) {
    // Turns the actions into short strings in menu order and marks disabled ones with " off", so
    // one comparison covers presence, order and state.
    const auto ids = [](const std::vector<OfficeContextAction>& actions) {
        std::vector<std::string> out;
        for (const auto& a : actions) out.push_back(a.id.toStdString() + (a.enabled ? "" : " off"));
        return out;
    };
    OfficeContextHit onShape, onCanvas;
    onShape.kind = OfficeContextKind::slideShape;
    onCanvas.kind = OfficeContextKind::slideCanvas;
    EXPECT_EQ(ids(KivoSlideEditor::contextActions(*controller, onCanvas)),
              (std::vector<std::string>{"cut off", "copy off", "paste"}));
    controller->selectShape(a);
    const auto actions = KivoSlideEditor::contextActions(*controller, onShape);
    EXPECT_EQ(ids(actions), (std::vector<std::string>{"cut", "copy", "paste", "deleteShape"}));
    EXPECT_EQ(actions[3].label, "Delete");
    EXPECT_TRUE(actions[3].destructive);
    EXPECT_TRUE(actions[3].separatorBefore);
    EXPECT_EQ(actions[0].shortcut, std::optional<QString>(QStringLiteral("Ctrl+X")));
    // Viewing still allows copying. The changing actions stay listed but disabled, so the menu
    // keeps its shape.
    setMode(OfficeInteractionMode::viewing);
    EXPECT_EQ(ids(KivoSlideEditor::contextActions(*controller, onShape)),
              (std::vector<std::string>{"cut off", "copy", "paste off", "deleteShape off"}));
}

TEST_F(KivoSlideEditorTest, ARightClickOpensTheMenuAndAPickRunsIt) {
    view->show();
    QCoreApplication::processEvents();
    controller->selectShape(b);
    const RenderSlideStage& stage = view->stage().renderObject();
    // Slide points become stage pixels by scaling first and adding the slide's origin afterwards;
    // (420, 60) lies on shape b.
    const QPoint onB = (stage.slideOrigin() + QPointF(420, 60) * stage.fitScale()).toPoint();
    QTest::mouseClick(&view->stage(), Qt::RightButton, Qt::NoModifier, onB);
    // A QPointer becomes null when its object is deleted, so it can still be compared after the
    // menu has been replaced.
    QPointer<OfficeContextOverlay> menu = view->menu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->visibleActions().size(), 4u);
    // Selecting b also selected c, and a right-click on b must not narrow the selection to b
    // alone.
    EXPECT_EQ(controller->selectedShapes, (SlideShapeList{b, c})); // the selection stays
    // A second right-click replaces the menu; on the canvas it has no "Delete".
    QTest::mouseClick(&view->stage(), Qt::RightButton, Qt::NoModifier, QPoint(2, 2));
    // Carries out the old menu's deferred deletion, so that only the new one remains.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(view->menu());
    EXPECT_NE(view->menu().data(), menu.data());
    EXPECT_EQ(view->menu()->visibleActions().size(), 3u);
    view->runSlideContext(QStringLiteral("deleteShape"));
    // The right-click on the canvas kept the selection too: b and c are both deleted, in one step.
    EXPECT_EQ(slide1().shapes, (SlideShapeList{a, d}));
    // An unknown id is ignored and adds no undo step.
    view->runSlideContext(QStringLiteral("unknown"));
    EXPECT_EQ(steps(), 1u);
}
