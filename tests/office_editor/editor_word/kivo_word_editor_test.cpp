// The Word editor view: blink, focus and text input, the canvas it wires, the context menu and
// every key.
#include "office_editor/editor_word/kivo_word_editor.h"
#include "office_editor/core/office_direction_keys.h"
#include "office_engine/word/omml_equation.h"
#include "office_engine/word/wml_comment.h"
#include "tests/office_editor/editor_word/word_editor_controller_fixture.h"
#include "tests/office_editor/support/recording_paint_device.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QPainter>

using namespace kivo;
using namespace kivo::test;

namespace {

// Puts a real editor view on top of the controller fixture and drives it with events made by hand.
// Each test calls open() first, because view is null until then. After that, key() and overrides()
// send input, canvasProps() shows what the view passed to its canvas, and steps() tells how many
// undo steps there are.
class KivoWordEditorTest : public WordEditorControllerTest {
protected:
    OfficePressedKeys pressed;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // Owned by window, its parent widget. A test that deletes the view itself must clear this
    // pointer.
    KivoWordEditor* view = nullptr;

    // Sets the mode before the view is built, so the view starts with a configuration already in
    // that mode. Without a document the test gets two paragraphs, "Hello world" at index 0 and
    // "Second" at index 1.
    void open(OfficeInteractionMode mode, std::shared_ptr<WmlDocument> document = nullptr) {
        setMode(mode);
        install(document ? document : documentOf({paragraphOf(u"Hello world"), paragraphOf(u"Second")}));
        KivoWordEditorServices services{textInput, &pressed, 0};
        view = new KivoWordEditor(*controller, controller->config(), services, window.get());
        window->resize(900, 700);
        view->resize(900, 700);
    }
    // Works on a copy, because the configuration is compared by object: the one the controller
    // already holds would not count as a change.
    void reconfigure(OfficeInteractionMode mode) {
        auto config = std::make_shared<OfficeSurfaceConfig>(*controller->config());
        config->mode = mode;
        view->setConfig(config);
    }
    // Calls the key handler directly, so neither focus nor Qt's event delivery plays a part. The
    // result tells whether the view used the key or leaves it to the host.
    bool key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
        QKeyEvent event(QEvent::KeyPress, k, mods, text);
        return view->onWordKey(event);
    }
    // Qt sends ShortcutOverride before it looks for a matching shortcut; accepting it claims the
    // key for the widget. The flag is cleared first, so a true result means that a handler
    // accepted the event.
    bool overrides(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent event(QEvent::ShortcutOverride, k, mods);
        event.setAccepted(false);
        QApplication::sendEvent(view, &event);
        return event.isAccepted();
    }
    const WordCanvasProps& canvasProps() { return view->canvas()->render().props(); }
    // Tests compare this before and after an action to see how many undo steps it made.
    size_t steps() { return controller->pipeline().undoStack().size(); }
    std::shared_ptr<WmlVisual> picture() {
        auto visual = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
        visual->width = 100;
        visual->height = 50;
        return std::make_shared<WmlVisual>(visual);
    }
};

} // namespace

TEST_F(KivoWordEditorTest, TheCaretBlinksOnlyWhileEditing) {
    open(OfficeInteractionMode::viewing);
    const int before = view->rebuildCount();
    const bool visible = controller->caret().visible;
    // Each advance is longer than the 500 ms blink period. Five flips, an odd number, would leave
    // the caret in the opposite state, so comparing visible at the end would notice them.
    for (int i = 0; i < 5; ++i) {
        clock.advanceMillis(600);
        view->tickBlink();
    }
    EXPECT_EQ(view->rebuildCount(), before);
    EXPECT_EQ(controller->caret().visible, visible);

    reconfigure(OfficeInteractionMode::editing);
    controller->caret().resetBlink(); // as a click or a key does
    const bool shown = controller->caret().visible;
    const int editing = view->rebuildCount();
    // The times add up from the reset: 100 ms is too early for a flip, and the next advance makes
    // it 600 ms, which gives one flip and exactly one rebuild.
    clock.advanceMillis(100);
    view->tickBlink();
    EXPECT_EQ(view->rebuildCount(), editing) << "no flip within 500 ms, no rebuild";
    clock.advanceMillis(500);
    view->tickBlink();
    EXPECT_EQ(view->rebuildCount(), editing + 1);
    EXPECT_NE(controller->caret().visible, shown);
}

TEST_F(KivoWordEditorTest, FocusAttachesTheTextInputWhileEditing) {
    open(OfficeInteractionMode::editing);
    // The window has to be shown and active before setFocus() can give the view real focus, and
    // processEvents() delivers the pending focus events before the checks.
    window->show();
    QApplication::setActiveWindow(window.get());
    view->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(view->hasFocus());
    EXPECT_TRUE(controller->input().isAttached());
    EXPECT_TRUE(canvasProps().focused);

    // Blurred while editing: still attached.
    auto* other = new QWidget(window.get());
    other->setFocusPolicy(Qt::StrongFocus);
    other->show();
    other->setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(view->hasFocus());
    EXPECT_TRUE(controller->input().isAttached());

    // Focused in the viewing mode: detached.
    reconfigure(OfficeInteractionMode::viewing);
    view->setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(controller->input().isAttached());
}

// The view itself is asked to take the focus, yet the canvas must be told it is unfocused, since
// typing now belongs to the comment. The caret is compared by address: the canvas must point to
// the comment's own caret, not to a copy or the body's.
TEST_F(KivoWordEditorTest, ACommentBeingEditedUnfocusesTheCanvas) {
    open(OfficeInteractionMode::editing);
    window->show();
    QApplication::setActiveWindow(window.get());
    view->setFocus();
    // Selects text for the comment to be attached to.
    controller->selectAll();
    controller->insertComment();
    ASSERT_TRUE(controller->comments().editing());
    EXPECT_FALSE(canvasProps().focused);
    EXPECT_EQ(canvasProps().caret, &controller->comments().caret());
}

// Most comparisons are between pointers, so they show that the canvas works on the controller's
// own objects. The last step goes the other way and calls a canvas callback to reach the
// controller.
TEST_F(KivoWordEditorTest, TheCanvasGetsTheControllersStateAndOperations) {
    open(OfficeInteractionMode::editing);
    EXPECT_EQ(canvasProps().document, controller->document());
    EXPECT_EQ(canvasProps().layout, controller->documentLaidOut());
    EXPECT_EQ(canvasProps().viewport, &controller->viewport());
    EXPECT_EQ(canvasProps().config, controller->config());
    auto visual = picture();
    controller->selectVisual(visual);
    // The notification is what the view listens to; after it the canvas props must carry the new
    // selection.
    controller->notifyListeners();
    EXPECT_EQ(canvasProps().selectedVisual, visual);
    canvasProps().onSelectTable(nullptr);
    EXPECT_EQ(controller->tables().selected(), nullptr);
}

TEST_F(KivoWordEditorTest, TheSameConfigurationObjectIsNotSyncedAgain) {
    open(OfficeInteractionMode::editing);
    auto held = controller->config();
    // The controller's own configuration, handed back, is left alone; an equal copy is pushed.
    auto changed = std::make_shared<OfficeSurfaceConfig>(*held);
    // This configuration goes straight to the controller and past the view. The view's next
    // setConfig(held) therefore has to be judged against what the controller holds now, not
    // against what the view was given last.
    changed->mode = OfficeInteractionMode::viewing;
    controller->syncConfig(changed); // the host changed it meanwhile
    view->setConfig(held);           // the view's element still holds the old object: pushed
    EXPECT_EQ(controller->config(), held);
    view->setConfig(controller->config());
    EXPECT_EQ(controller->config(), held);
    // Equal in content but another object, so it has to replace the one the controller holds.
    auto copy = std::make_shared<OfficeSurfaceConfig>(*held);
    view->setConfig(copy);
    EXPECT_EQ(controller->config(), copy);
}

TEST_F(KivoWordEditorTest, ASecondRightClickReplacesTheMenu) {
    open(OfficeInteractionMode::editing);
    window->show();
    OfficeContextHit hit;
    hit.position = QPoint(100, 100);
    view->showWordContext(hit);
    // QPointer turns null when its object is destroyed, which lets the test watch the menu's life
    // without owning it.
    QPointer<OfficeContextOverlay> first = view->menu();
    ASSERT_TRUE(first);
    view->showWordContext(hit);
    // Objects released with deleteLater() go only when their DeferredDelete event is handled. No
    // event loop runs here, so the test flushes those events itself.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    QPointer<OfficeContextOverlay> second = view->menu();
    ASSERT_TRUE(second);
    // Deleting a child widget removes it from its parent, so window will not delete it a second
    // time.
    delete view;
    view = nullptr;
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(second) << "removing the view closes its menu";
}

TEST_F(KivoWordEditorTest, ReplyNeedsACommentAndOpensTheReply) {
    open(OfficeInteractionMode::editing);
    controller->selectAll();
    controller->insertComment();
    // Ends the first edit, so that the editing() check further down can only be satisfied by the
    // reply.
    controller->endCommentEdit();
    ASSERT_EQ(controller->document()->comments.size(), 1u);
    const int parent = controller->document()->comments[0]->id;

    OfficeContextHit hit;
    // This hit names no comment yet, so the action must leave the list at one comment.
    view->runWordContext(hit, "replyComment");
    EXPECT_EQ(controller->document()->comments.size(), 1u);

    hit.kind = OfficeContextKind::comment;
    hit.commentId = parent;
    view->runWordContext(hit, "replyComment");
    ASSERT_EQ(controller->document()->comments.size(), 2u);
    EXPECT_TRUE(controller->comments().editing());
    // The reply is appended last and becomes the selected comment.
    EXPECT_EQ(controller->comments().selectedId(), controller->document()->comments.back()->id);

    view->runWordContext(hit, "unknownAction"); // nothing
    // The hit still carries the parent's id, so the parent at index 0 is resolved and not the
    // reply.
    view->runWordContext(hit, "resolveComment");
    EXPECT_TRUE(controller->document()->comments[0]->resolved);
}

// While viewing, select all and copy still work, and the find, print and F7 keys are claimed
// before the host's shortcuts. Undo, paste, deletion, line breaks and typing are refused, and the
// text check at the end confirms that none of them got through.
TEST_F(KivoWordEditorTest, TheViewingModeLeavesArrowsToTheHost) {
    open(OfficeInteractionMode::viewing);
    EXPECT_FALSE(key(Qt::Key_Right));
    EXPECT_FALSE(overrides(Qt::Key_Right));
    EXPECT_TRUE(key(Qt::Key_A, Qt::ControlModifier));
    EXPECT_TRUE(key(Qt::Key_C, Qt::ControlModifier));
    EXPECT_TRUE(overrides(Qt::Key_C, Qt::ControlModifier));
    EXPECT_TRUE(overrides(Qt::Key_F, Qt::ControlModifier));
    EXPECT_TRUE(overrides(Qt::Key_P, Qt::ControlModifier));
    EXPECT_TRUE(overrides(Qt::Key_F7));
    EXPECT_FALSE(key(Qt::Key_Z, Qt::ControlModifier));
    EXPECT_FALSE(key(Qt::Key_V, Qt::ControlModifier));
    EXPECT_FALSE(key(Qt::Key_Backspace));
    EXPECT_FALSE(key(Qt::Key_Return));
    EXPECT_FALSE(key(Qt::Key_X, Qt::NoModifier, "x"));
    EXPECT_FALSE(overrides(Qt::Key_Z, Qt::ControlModifier));
    EXPECT_EQ(textAt(0), u"Hello world");
}

TEST_F(KivoWordEditorTest, APictureTakesCEscapeAndArrows) {
    auto visual = picture();
    // The document shares this visual object, so the sizes and offsets that the keys change can be
    // read from it directly.
    open(OfficeInteractionMode::editing, documentOf({paragraphOf(u"Before"), visual, paragraphOf(u"After")}));
    controller->selectVisual(visual);
    EXPECT_TRUE(key(Qt::Key_C, Qt::NoModifier, "c"));
    EXPECT_TRUE(controller->pictures().cropMode());
    // Key and text are the same as for the plain C above; only the modifier tells copying from the
    // crop toggle.
    EXPECT_TRUE(key(Qt::Key_C, Qt::ControlModifier, "c"));
    EXPECT_TRUE(controller->pictures().cropMode()) << "Ctrl+C copies, crop mode stays";
    // Escape works in layers: the first one leaves crop mode and keeps the picture selected, and
    // the one at the end of the test drops the selection.
    EXPECT_TRUE(key(Qt::Key_Escape));
    EXPECT_FALSE(controller->pictures().cropMode());
    EXPECT_EQ(controller->pictures().visual(), visual);

    // Shift with an arrow resizes by 12, from 100 to 112, while a plain arrow moves by 8.
    EXPECT_TRUE(key(Qt::Key_Right, Qt::ShiftModifier));
    EXPECT_DOUBLE_EQ(visual->visual->width, 112);
    const double x = visual->visual->offsetX;
    EXPECT_TRUE(key(Qt::Key_Right));
    EXPECT_DOUBLE_EQ(visual->visual->offsetX, x + 8);

    EXPECT_TRUE(key(Qt::Key_Escape));
    EXPECT_EQ(controller->pictures().visual(), nullptr);
}

// Frames follow the same steps as pictures: Shift+Right takes the width from 200 to 212, and Down
// takes y from 50 to 58. Escape then clears the selection.
TEST_F(KivoWordEditorTest, AFrameTakesEscapeAndArrows) {
    auto frame = std::make_shared<WmlFrame>(50, 50, 200, 100, WmlFrameAnchor{}, WmlFrameWrap{}, std::nullopt,
                                            std::nullopt, WmlBlockList{paragraphOf(u"Boxed")});
    open(OfficeInteractionMode::editing, documentOf({paragraphOf(u"Text"), frame}));
    controller->selectFrame(frame);
    EXPECT_TRUE(key(Qt::Key_Right, Qt::ShiftModifier));
    EXPECT_DOUBLE_EQ(frame->width, 212);
    EXPECT_TRUE(key(Qt::Key_Down));
    EXPECT_DOUBLE_EQ(frame->y, 58);
    EXPECT_TRUE(key(Qt::Key_Escape));
    EXPECT_EQ(controller->pictures().frame(), nullptr);
}

TEST_F(KivoWordEditorTest, TabMovesThroughCellsTypesOutsideAndStepsEquationSlots) {
    auto table = tableOf({{u"a", u"b"}, {u"c", u"d"}});
    open(OfficeInteractionMode::editing, documentOf({paragraphOf(u"Intro"), table}));
    // In a cell: the next cell, then back.
    controller->placeCaretInTable(*table, 0, 0);
    // Each cell holds one paragraph, so moving on by one cell raises the caret's paragraph index
    // by one.
    const int first = controller->caret().paragraph;
    EXPECT_TRUE(key(Qt::Key_Tab));
    EXPECT_EQ(controller->caret().paragraph, first + 1);
    // Qt reports Shift+Tab as Key_Backtab, so the view has to handle that key as well.
    EXPECT_TRUE(key(Qt::Key_Backtab, Qt::ShiftModifier));
    EXPECT_EQ(controller->caret().paragraph, first);
    // Outside a table: a tab character.
    controller->bodyCaret().paragraph = controller->bodyCaret().anchorParagraph = 0;
    // Caret and anchor are set together to leave no selection. Offset 5 is the end of "Intro", so
    // the tab is appended.
    controller->bodyCaret().offset = controller->bodyCaret().anchorOffset = 5;
    EXPECT_TRUE(key(Qt::Key_Tab));
    EXPECT_EQ(textAt(0), u"Intro\t");
}

TEST_F(KivoWordEditorTest, TabOnAnEquationStepsItsSlotsNotTheCells) {
    // frac(ab, c) inside a table cell: Tab moves between the fraction's slots.
    auto equation = std::make_shared<WmlEquation>(std::make_shared<OmmlEquation>(OmmlSeq::of(std::make_unique<OmmlFrac>(
        OmmlSeq::of(std::make_unique<OmmlText>(u"ab")), OmmlSeq::of(std::make_unique<OmmlText>(u"c"))))));
    auto table = tableOf({{u"a", u"b"}});
    // Placing the equation inside a cell makes both meanings of Tab possible, and the test shows
    // that the equation's slots win.
    table->rows[0]->cells[0]->blocks.push_back(equation);
    open(OfficeInteractionMode::editing, documentOf({paragraphOf(u"Intro"), table}));
    controller->placeCaretInTable(*table, 0, 0);
    controller->selectEquation(equation, 0, 1);
    ASSERT_EQ(controller->equationEdit().equation(), equation);
    // Tab goes on to slot 2 and Shift+Tab back to slot 1, with the same equation selected
    // throughout. Escape then leaves the equation.
    EXPECT_TRUE(key(Qt::Key_Tab));
    EXPECT_EQ(controller->equationEdit().slot(), 2);
    EXPECT_EQ(controller->equationEdit().equation(), equation);
    EXPECT_TRUE(key(Qt::Key_Backtab, Qt::ShiftModifier));
    EXPECT_EQ(controller->equationEdit().slot(), 1);
    EXPECT_TRUE(key(Qt::Key_Escape));
    EXPECT_EQ(controller->equationEdit().equation(), nullptr);
}

TEST_F(KivoWordEditorTest, HistoryClipboardAndBreakKeys) {
    open(OfficeInteractionMode::editing);
    // The caret stands between "Hello" and " world", so the break splits the paragraph there.
    controller->bodyCaret().offset = controller->bodyCaret().anchorOffset = 5;
    EXPECT_TRUE(key(Qt::Key_Enter, Qt::KeypadModifier)); // keypad Enter breaks like Enter
    EXPECT_EQ(textAt(0), u"Hello");
    EXPECT_EQ(textAt(1), u" world");
    EXPECT_TRUE(key(Qt::Key_Z, Qt::ControlModifier));
    EXPECT_EQ(textAt(0), u"Hello world");
    // Redo brings the split back. The Meta pair that follows undoes and redoes it once more, so
    // the text ends as "Hello" again.
    EXPECT_TRUE(key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_EQ(textAt(0), u"Hello");
    EXPECT_TRUE(key(Qt::Key_Z, Qt::MetaModifier));
    EXPECT_TRUE(key(Qt::Key_Y, Qt::MetaModifier));
    EXPECT_EQ(textAt(0), u"Hello");

    // Ctrl+Shift+V pastes the text only.
    platformClipboard.otherProgramWrites("pasted");
    controller->bodyCaret().paragraph = controller->bodyCaret().anchorParagraph = 0;
    // Moves the caret to the very start with no selection, so the paste replaces nothing.
    controller->bodyCaret().offset = controller->bodyCaret().anchorOffset = 0;
    EXPECT_TRUE(key(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_EQ(textAt(0), u"pastedHello");

    // Typing inserts once, also while the text input is attached.
    controller->attachInput();
    EXPECT_TRUE(key(Qt::Key_X, Qt::NoModifier, "x"));
    // The paste left the caret behind "pasted", which is where the typed letter lands. A second
    // "x" would mean that both the key handler and the text input had inserted it.
    EXPECT_EQ(textAt(0), u"pastedxHello");
    EXPECT_TRUE(overrides(Qt::Key_Backspace));
}

TEST_F(KivoWordEditorTest, EscapeEndsAHeaderEditAndTheFindStateFirst) {
    open(OfficeInteractionMode::editing);
    controller->beginHeaderFooterEdit(0, false);
    ASSERT_TRUE(controller->headerFooter().editing());
    // Find is opened while the header is being edited, so both states are active and two Escapes
    // are needed, one for each.
    controller->requestFind();
    EXPECT_TRUE(key(Qt::Key_Escape));
    EXPECT_FALSE(controller->findSession().open);
    EXPECT_TRUE(controller->headerFooter().editing());
    EXPECT_TRUE(key(Qt::Key_Escape));
    EXPECT_FALSE(controller->headerFooter().editing());
}

TEST_F(KivoWordEditorTest, TheRightHandChordComesFirst) {
    open(OfficeInteractionMode::editing);
    // Right Control, then right Shift: the paragraph turns right-to-left.
    QKeyEvent control(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, 105, 0, 0);
    // The view received a pointer to this key state in open(). Both presses are recorded there
    // before the view sees the Shift event, because the chord depends on right Control being held
    // already.
    pressed.apply(control);
    QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier, 62, 0, 0);
    pressed.apply(shift);
    // The side is read from native scan codes, which differ between platforms; where these do not
    // mean right Shift, the chord cannot be tested.
    if (officeKeyOf(shift) != OfficeKey::shiftRight) GTEST_SKIP() << "no sided scan codes on this platform";
    EXPECT_TRUE(view->onWordKey(shift));
    const auto paragraph = controller->document()->paragraphs().toVector()[0];
    ASSERT_TRUE(paragraph->properties);
    EXPECT_EQ(paragraph->properties->rightToLeft, std::optional<bool>(true));
}

TEST_F(KivoWordEditorTest, AnInputMethodShowsItsPreeditAndCommitsOneStep) {
    open(OfficeInteractionMode::editing);
    window->show();
    QApplication::setActiveWindow(window.get());
    view->setFocus();
    QApplication::processEvents();
    controller->bodyCaret().offset = controller->bodyCaret().anchorOffset = 5;
    controller->attachInput();
    const size_t before = steps();
    // Each event replaces the composition before it, so only the last text, "zhong", may remain in
    // the props.
    for (const QString& text : {QStringLiteral("z"), QStringLiteral("zh"), QStringLiteral("zhong")}) {
        QInputMethodEvent preedit(text, {});
        QApplication::sendEvent(view, &preedit);
    }
    EXPECT_EQ(canvasProps().preedit, QStringLiteral("zhong"));
    EXPECT_EQ(textAt(0), u"Hello world") << "the composition stays out of the document";
    RecordingPaintDevice device(QSize(900, 700));
    {
        QPainter painter(&device);
        view->canvas()->render().paint(painter);
    }
    bool painted = false;
    // The composition must be drawn underlined, which sets it apart from text already in the
    // document.
    for (const auto& op : device.ops())
        if (op.text == QStringLiteral("zhong") && op.font.underline()) painted = true;
    EXPECT_TRUE(painted);
    // Called through QWidget, where inputMethodQuery is public. Input methods use this rectangle
    // to place their windows, so it has to lie within the view.
    const QRect cursor = static_cast<QWidget*>(view)->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    EXPECT_TRUE(view->rect().contains(cursor.topLeft()));

    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("中文"));
    QApplication::sendEvent(view, &commit);
    EXPECT_EQ(textAt(0), u"Hello中文 world");
    EXPECT_TRUE(canvasProps().preedit.isEmpty());
    // Three preedit events and a commit of two characters count as one undo step, so the single
    // undo below removes both characters.
    EXPECT_EQ(steps(), before + 1);
    controller->undo();
    EXPECT_EQ(textAt(0), u"Hello world");
}
