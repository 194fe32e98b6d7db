// The sheet editor view offscreen, with virtual timers and a hand-moved clock: its keys in their
// fixed order, the navigation repeat, the grid's pointer input wired to the controller, and the
// context menu.
#include "office_editor/editor_sheet/kivo_sheet_editor.h"

#include "office_editor/core/office_text_input.h"
#include "office_editor/core/paint_run_text.h"
#include "office_editor/visual/visual_image_cache.h"
#include "tests/office_editor/editor_word/editor_fonts_fixture.h"

#include <QApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <memory>

using namespace kivo;
using sheet::SmlCellRef;

namespace {

FixedEngineEnvironment environment;

// Built on the first call and then shared by the tests, so the font family map is set up once.
PaintRunText& runs() {
    static PaintRunText instance{kivo::test::editorFamilyMap()};
    return instance;
}

SmlCellRef ref(const char* a1) {
    return SmlCellRef::parse(std::string_view(a1));
}

// Timers in virtual time: `advance` fires every timer that falls due, in order.
class VirtualTimers {
public:
    // The editor owns its timers while VirtualTimers keeps plain pointers to them. The destructor
    // takes the timer out of the live list, so VirtualTimers has to outlive every timer it made.
    class Timer final : public SheetRepeatTimer {
    public:
        explicit Timer(VirtualTimers& owner) : owner_(owner) {}
        ~Timer() override { std::erase(owner_.live, this); }
        // Starting a running timer replaces its interval, callback and due time, and the new wait
        // counts from the current virtual time.
        void start(int ms, bool periodic, std::function<void()> fire) override {
            interval_ = ms;
            periodic_ = periodic;
            fire_ = std::move(fire);
            due_ = owner_.now + ms;
        }
        void stop() override { due_.reset(); }
        VirtualTimers& owner_;
        int interval_ = 0;
        bool periodic_ = false;
        std::function<void()> fire_;
        std::optional<int64_t> due_;
    };

    // The plain pointer is recorded before ownership passes to the caller. The factory captures
    // this object, so it must not be used after the object is gone.
    SheetTimerFactory factory() {
        return [this] {
            auto t = std::make_unique<Timer>(*this);
            live.push_back(t.get());
            return t;
        };
    }
    // Finds the earliest timer due within the span, moves the time to it, fires it and searches
    // again, because a callback may start, stop or remove timers. With a 42 ms periodic timer,
    // advancing 126 ms fires it three times. Of two timers due at the same moment, the one created
    // first goes first.
    void advance(int64_t ms) {
        const int64_t end = now + ms;
        while (true) {
            Timer* next = nullptr;
            for (Timer* t : live)
                if (t->due_ && *t->due_ <= end && (!next || *t->due_ < *next->due_)) next = t;
            if (!next) break;
            // The time stands at the due moment while the callback runs, so a timer started inside
            // it counts from there and not from the end of the span.
            now = *next->due_;
            // The next due time is set before firing, so a callback that stops or restarts its own
            // timer has the last word.
            if (next->periodic_)
                next->due_ = now + next->interval_;
            else
                next->due_.reset();
            // A copy is called because the callback may restart the timer, which replaces fire_,
            // or destroy it while the function is still running.
            auto fire = next->fire_;
            fire();
        }
        now = end;
    }
    int64_t now = 0;
    std::vector<Timer*> live;
};

// Keeps the clipboard contents in memory, so the tests neither read nor change the desktop's
// clipboard.
class TestClipboardPlatform : public OfficeClipboardPlatform {
public:
    std::unique_ptr<QMimeData> data;
    const QMimeData* mimeData() const override { return data.get(); }
    void setMimeData(std::unique_ptr<QMimeData> next) override { data = std::move(next); }
};

class KivoSheetEditorTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the order of declaration matters: the controller
    // goes before the text input and clipboard it was built with, and the window goes before all
    // of them.
    OfficeTextInput textInput;
    TestClipboardPlatform platform;
    OfficeClipboard clipboard{platform};
    VisualImageCache images;
    VirtualTimers timers;
    ManualMonotonicClock clock;
    SheetEditorController controller{environment, textInput, &clipboard};
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // Owned by the window as its Qt parent. When the window goes, the view and its timers go too,
    // while the virtual timers, the clock and the controller still exist.
    KivoSheetEditor* view = nullptr;

    void open(OfficeInteractionMode mode, bool undo = true) {
        auto config = std::make_shared<OfficeSurfaceConfig>();
        config->mode = mode;
        config->undoEnabled = undo;
        KivoSheetEditorServices services{runs(), images, textInput};
        // The virtual timers and the manual clock have to be in the services before the view is
        // constructed from them.
        services.timers = timers.factory();
        services.clock = &clock;
        view = new KivoSheetEditor(controller, config, services, window.get());
        window->resize(800, 600);
        // No layout ties the view to the window, so it needs its own size; the grid geometry used
        // by the tests depends on it.
        view->resize(800, 600);
        window->show();
        view->setFocus();
    }
    // Sends a key; answers whether the view consumed it.
    bool key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}, bool repeat = false,
             QEvent::Type type = QEvent::KeyPress) {
        QKeyEvent event(type, k, mods, text, repeat);
        // Qt creates events as accepted. With the flag cleared first, a true answer means that a
        // handler took the key.
        event.setAccepted(false);
        QApplication::sendEvent(view, &event);
        return event.isAccepted();
    }
    void mouse(QEvent::Type type, QPointF p, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers mods = Qt::NoModifier) {
        SheetGrid* g = view->grid();
        // Qt reports the buttons that are down after the event, so a release has none while a
        // press or move still holds its button.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, p, g->mapToGlobal(p), button, held, mods);
        QApplication::sendEvent(g, &event);
    }
    void click(QPointF p, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        mouse(QEvent::MouseButtonPress, p, Qt::LeftButton, mods);
        mouse(QEvent::MouseButtonRelease, p, Qt::LeftButton, mods);
    }
    // In the grid's own coordinates and at its present scale and offset, so a point taken before a
    // zoom or pan may lie over another cell afterwards.
    QPointF centre(const char* a1) { return view->grid()->geometry().cellRect(ref(a1).col, ref(a1).row).center(); }
};

} // namespace

TEST_F(KivoSheetEditorTest, HeldArrowRepeatsAfter380ThenEvery42UntilStopped) {
    open(OfficeInteractionMode::editing);
    EXPECT_TRUE(key(Qt::Key_Down));
    EXPECT_EQ(controller.selection.focus.row, 1);
    // One millisecond short of the first delay, which pins down the 380 ms.
    timers.advance(379);
    EXPECT_EQ(controller.selection.focus.row, 1);
    timers.advance(1);
    EXPECT_EQ(controller.selection.focus.row, 2);
    // Three periods of 42 ms take the focus from row 2 to row 5.
    timers.advance(42 * 3);
    EXPECT_EQ(controller.selection.focus.row, 5);
    // The platform's own repeat takes over: each moves once, the view's timer stops.
    EXPECT_TRUE(key(Qt::Key_Down, Qt::NoModifier, {}, true));
    EXPECT_EQ(controller.selection.focus.row, 6);
    // A view timer still running would add many rows in this second.
    timers.advance(1000);
    EXPECT_EQ(controller.selection.focus.row, 6);
    EXPECT_TRUE(key(Qt::Key_Down, Qt::NoModifier, {}, false, QEvent::KeyRelease));

    // Focus loss stops a running repeat.
    key(Qt::Key_Down);
    EXPECT_TRUE(view->repeating());
    // Sent directly, so the result does not depend on how the window system handles focus.
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(view, &out);
    EXPECT_FALSE(view->repeating());
}

TEST_F(KivoSheetEditorTest, KeysDuringAnEditAndOnARightToLeftSheet) {
    open(OfficeInteractionMode::editing, false);
    // A printable key on a selected cell opens the edit with that character as its text.
    EXPECT_TRUE(key(Qt::Key_X, Qt::NoModifier, "x"));
    ASSERT_TRUE(controller.cellEditor.active());
    EXPECT_TRUE(key(Qt::Key_Y, Qt::NoModifier, "y"));
    EXPECT_EQ(controller.cellEditor.text(), "xy");
    // The caret goes from 2 to 1 inside "xy"; the arrow belongs to the text here, so the selection
    // stays on A1.
    key(Qt::Key_Left);
    EXPECT_EQ(controller.cellEditor.caret(), 1);
    EXPECT_FALSE(view->repeating()) << "caret moves never repeat";
    EXPECT_EQ(controller.selection.focus, ref("A1"));
    // With undo off Ctrl+Z still commits the edit and is handled.
    EXPECT_TRUE(key(Qt::Key_Z, Qt::ControlModifier));
    EXPECT_FALSE(controller.cellEditor.active());
    EXPECT_EQ(controller.sheet().findCell(ref("A1"))->asString(), u"xy");

    // The commit left the focus on A1, and typing there starts a new text instead of adding to
    // "xy". Down then commits the typed text and moves one row.
    key(Qt::Key_Q, Qt::NoModifier, "q");
    key(Qt::Key_Down);
    EXPECT_EQ(controller.sheet().findCell(ref("A1"))->asString(), u"q");
    EXPECT_EQ(controller.selection.focus, ref("A2"));

    controller.setSheetRightToLeft(true);
    controller.moveSelectionTo(ref("C2"), false);
    // On a mirrored sheet higher columns lie to the left, so Left goes from C to D. Tab follows
    // the column order and goes on to E.
    key(Qt::Key_Left);
    EXPECT_EQ(controller.selection.focus, ref("D2"));
    key(Qt::Key_Tab);
    EXPECT_EQ(controller.selection.focus, ref("E2"));

    // Document keys are consumed and change nothing; Escape with find open closes only that.
    EXPECT_TRUE(key(Qt::Key_P, Qt::ControlModifier));
    EXPECT_TRUE(key(Qt::Key_F7));
    key(Qt::Key_Z, Qt::NoModifier, "z");
    // Find opens while the edit of "z" is still active, so one Escape has two things it could
    // close.
    controller.requestFind();
    EXPECT_TRUE(key(Qt::Key_Escape));
    EXPECT_FALSE(controller.findSession().open);
    EXPECT_TRUE(controller.cellEditor.active());
}

TEST_F(KivoSheetEditorTest, HeldKeysRepeatInsideACellEdit) {
    open(OfficeInteractionMode::editing);
    key(Qt::Key_A, Qt::NoModifier, "a");
    ASSERT_TRUE(controller.cellEditor.active());
    // The platform's repeats of a letter, Backspace and Delete each act, as in a text field.
    EXPECT_TRUE(key(Qt::Key_A, Qt::NoModifier, "a", true));
    EXPECT_TRUE(key(Qt::Key_B, Qt::NoModifier, "b", true));
    EXPECT_TRUE(key(Qt::Key_B, Qt::NoModifier, "b", true));
    EXPECT_EQ(controller.cellEditor.text(), "aabb");
    EXPECT_TRUE(key(Qt::Key_Backspace, Qt::NoModifier, {}, true));
    EXPECT_TRUE(key(Qt::Key_Backspace, Qt::NoModifier, {}, true));
    EXPECT_EQ(controller.cellEditor.text(), "aa");
    // Puts the caret before the text, since Delete removes what follows it.
    key(Qt::Key_Home);
    EXPECT_TRUE(key(Qt::Key_Delete, Qt::NoModifier, {}, true));
    EXPECT_EQ(controller.cellEditor.text(), "a");
    // A held Enter commits once and moves one row.
    key(Qt::Key_Return);
    // The repeat is left unhandled; otherwise a held Enter would run down the column.
    EXPECT_FALSE(key(Qt::Key_Return, Qt::NoModifier, {}, true));
    EXPECT_EQ(controller.selection.focus, ref("A2"));
    EXPECT_EQ(controller.sheet().findCell(ref("A1"))->asString(), u"a");
}

TEST_F(KivoSheetEditorTest, SuggestionKeysAndViewingMode) {
    open(OfficeInteractionMode::editing);
    key(Qt::Key_Equal, Qt::NoModifier, "=");
    key(Qt::Key_S, Qt::NoModifier, "s");
    key(Qt::Key_U, Qt::NoModifier, "u");
    ASSERT_FALSE(controller.functionSuggestions.empty());
    // With suggestions showing, Tab completes the name and its opening bracket instead of
    // committing and moving to B1.
    key(Qt::Key_Tab);
    EXPECT_EQ(controller.cellEditor.text(), "=SUM(");
    EXPECT_EQ(controller.selection.focus, ref("A1"));

    // A config left at its defaults replaces the editing one on the live view. Delete is then left
    // unhandled, while Ctrl+A still works.
    auto viewing = std::make_shared<OfficeSurfaceConfig>();
    view->setConfig(viewing);
    EXPECT_FALSE(key(Qt::Key_Delete));
    EXPECT_TRUE(key(Qt::Key_A, Qt::ControlModifier));
    for (const OfficeContextAction& a : KivoSheetEditor::contextActions(controller))
        EXPECT_EQ(a.enabled, a.id == "copy") << a.id.toStdString();
}

TEST_F(KivoSheetEditorTest, PointerSelectsEditsAndPoints) {
    open(OfficeInteractionMode::editing);
    click(centre("C3"));
    EXPECT_EQ(controller.selection.focus, ref("C3"));
    clock.advanceMillis(450);
    click(centre("C3"));
    EXPECT_FALSE(controller.cellEditor.active()) << "450 ms apart: two single presses";
    // Only 300 ms after the previous press on the same cell, so the two count as a double press
    // and open the edit.
    clock.advanceMillis(300);
    click(centre("C3"));
    ASSERT_TRUE(controller.cellEditor.active());

    controller.cancelCellEdit();
    // The edited cell lies away from the cells pointed at below, so a press on them inserts a
    // reference.
    controller.moveSelectionTo(ref("H8"), false);
    controller.beginCellEdit(std::nullopt, QString(), true);
    click(centre("A1"));
    EXPECT_EQ(controller.cellEditor.text(), "=A1");
    // A new press replaces the reference just pointed at instead of adding a second one, giving
    // "=C3". The Shift press then stretches it to "=C3:E5".
    click(centre("C3"));
    click(centre("E5"), Qt::ShiftModifier);
    EXPECT_EQ(controller.cellEditor.text(), "=C3:E5");
    // A drag does the same in one gesture: the press sets one corner and the move the other.
    mouse(QEvent::MouseButtonPress, centre("B2"));
    mouse(QEvent::MouseMove, centre("B4"));
    mouse(QEvent::MouseButtonRelease, centre("B4"));
    EXPECT_EQ(controller.cellEditor.text(), "=B2:B4");
}

TEST_F(KivoSheetEditorTest, WheelZoomBordersAndTracks) {
    open(OfficeInteractionMode::editing);
    SheetGrid* g = view->grid();
    // Content larger than the view, so the pan is free to follow the pointer.
    controller.sheet().cell(ref("Z300")).value = int64_t(1);
    // The value was written straight into the sheet, so the stored extent has to be dropped and
    // the listeners told before the geometry reflects the larger content.
    controller.invalidateUsedExtent();
    controller.notifyListeners();
    // Ctrl+wheel keeps the cell under the pointer and stays within 0.25..4.
    const QPointF at = centre("E10");
    // Forty notches are more than enough to reach the upper limit. The anchoring is checked after
    // the first one, with geometry read again because the scale has changed.
    for (int i = 0; i < 40; ++i) {
        QWheelEvent wheel(at, g->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(g, &wheel);
        if (i == 0) {
            const SheetGridGeometry geometry = g->geometry();
            const SheetGridHitTest hits(geometry, controller.selection, std::nullopt, true);
            EXPECT_EQ(hits.hitCell(at), ref("E10"));
        }
    }
    EXPECT_EQ(controller.viewport().scale, 4);
    // A known scale and offset make the drag below exact: 30 screen px divided by 2 are 15 sheet
    // px.
    controller.viewport().setScale(2);
    controller.viewport().offset = QPointF(0, 0);
    controller.notifyListeners();

    // The border between C and D dragged 30 px right at zoom 2: C is 15 sheet px wider.
    const QRectF c = g->geometry().cellRect(2, 0);
    // Low in the header strip, clear of the insert handles along its top.
    const QPointF border(c.right(), SheetGridGeometry::kColumnHeaderHeight - 3);
    mouse(QEvent::MouseButtonPress, border);
    mouse(QEvent::MouseMove, border + QPointF(30, 0));
    mouse(QEvent::MouseButtonRelease, border + QPointF(30, 0));
    EXPECT_EQ(controller.sheet().columnWidth(2), 64 + 15);
    // One undo brings back the full 64, so the whole drag counts as a single step.
    controller.undo();
    EXPECT_EQ(controller.sheet().columnWidth(2), 64);

    // A press on the vertical track centres the thumb on it.
    controller.viewport().setScale(1);
    // A far row makes the content much taller than the view, so the thumb is short enough to be
    // centred at three quarters of the track.
    controller.sheet().cell(ref("A3000")).value = int64_t(1);
    controller.invalidateUsedExtent();
    controller.notifyListeners();
    const QRectF track = g->geometry().vTrack();
    const QPointF press(track.center().x(), track.top() + track.height() * 0.75);
    mouse(QEvent::MouseButtonPress, press);
    mouse(QEvent::MouseButtonRelease, press);
    EXPECT_NEAR(g->geometry().vThumb(g->contentSize()).center().y(), press.y(), 1.0);
}

TEST_F(KivoSheetEditorTest, FilterArrowAndContextMenu) {
    open(OfficeInteractionMode::editing);
    sheet::SmlWorksheet& ws = controller.sheet();
    // The filter covers the header A1 and three values below it, with nothing hidden yet.
    ws.autoFilter = sheet::SmlAutoFilter{sheet::SmlRange(ref("A1"), ref("A4")), {}};
    ws.cell(ref("A1")).value = std::u16string(u"Fruit");
    for (auto [a1, v] : {std::pair{"A2", u"pear"}, {"A3", u"apple"}, {"A4", u"fig"}})
        ws.cell(ref(a1)).value = std::u16string(v);
    controller.notifyListeners();
    const QPointF arrow = SheetCellPainter::filterArrowRect(view->grid()->geometry().cellRect(0, 0)).center();
    click(arrow);
    // The first press leaves one of the three values showing and hides two; the next one shows
    // them all again. The key 0 is the column.
    EXPECT_EQ(ws.autoFilter->hiddenValues[0].size(), 2u);
    // Moves the clock far enough that the second press on the arrow is not taken as a double
    // press.
    clock.advanceMillis(1000);
    click(arrow);
    EXPECT_TRUE(ws.autoFilter->hiddenValues[0].empty());

    // A secondary press opens the menu; a second one replaces it; a pick runs the action.
    mouse(QEvent::MouseButtonPress, centre("B2"), Qt::RightButton);
    // A QPointer turns null when its object is deleted, which lets the test see that the old menu
    // is really gone.
    QPointer<OfficeContextOverlay> first = view->menu();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->filtering()) << "ten actions filter as the user types";
    mouse(QEvent::MouseButtonPress, centre("B3"), Qt::RightButton);
    // No event loop runs here, so the deferred deletion has to be delivered by hand.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    ASSERT_TRUE(view->menu());
    view->runSheetContext("insertSheetRow");
    // "Fruit" has moved from A1 to A2, so the new row went in above row 1, although the last press
    // was on B3.
    EXPECT_EQ(controller.sheet().findCell(ref("A2"))->asString(), u"Fruit");

    // Typing filters the long menu; Escape clears the query, then closes.
    QPointer<OfficeContextOverlay> menu = view->menu();
    QKeyEvent d(QEvent::KeyPress, Qt::Key_D, Qt::NoModifier, "d");
    QApplication::sendEvent(menu, &d);
    // Two of the ten actions match "d"; clearing the query brings back all ten.
    EXPECT_EQ(menu->visibleActions().size(), 2u);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(menu, &escape);
    EXPECT_EQ(menu->visibleActions().size(), 10u);
    QApplication::sendEvent(menu, &escape);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(menu);
}

TEST_F(KivoSheetEditorTest, TrackpadPinchZoomsAroundThePointerAndTwoFingersPan) {
    // Viewing mode, since zooming and panning have to work without editing.
    open(OfficeInteractionMode::viewing);
    SheetGrid* g = view->grid();
    controller.sheet().cell(ref("Z300")).value = int64_t(1);
    controller.invalidateUsedExtent();
    controller.notifyListeners();
    const QPointF at = centre("E10");
    auto gesture = [&](Qt::NativeGestureType type, double value, QPointF delta = {},
                       Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, at, at, g->mapToGlobal(at), value,
                                  delta, 0);
        event.setModifiers(mods);
        QApplication::sendEvent(g, &event);
    };
    // A pinch to twice the size, in two updates: the cell under the fingers stays there.
    gesture(Qt::BeginNativeGesture, 0);
    // Each update multiplies the scale by one plus its value: 1 x 1.5 = 1.5, then 1.5 x 4/3 = 2.
    // The tolerance below covers the rounding of 1/3.
    gesture(Qt::ZoomNativeGesture, 0.5);
    gesture(Qt::ZoomNativeGesture, 1.0 / 3);
    gesture(Qt::EndNativeGesture, 0);
    EXPECT_NEAR(controller.viewport().scale, 2, 1e-9);
    const SheetGridGeometry geometry = g->geometry();
    const SheetGridHitTest hits(geometry, controller.selection, std::nullopt, false);
    EXPECT_EQ(hits.hitCell(at), ref("E10"));
    // Two fingers moving pan the other way; with Shift the axes swap.
    const QPointF offset = controller.viewport().offset;
    gesture(Qt::BeginNativeGesture, 0);
    gesture(Qt::PanNativeGesture, 0, QPointF(-30, -40));
    EXPECT_EQ(controller.viewport().offset, offset + QPointF(30, 40));
    // Swapped, the delta is (-40, -30), so the offset gains (40, 30) on top of the earlier (30,
    // 40), which makes (70, 70).
    gesture(Qt::PanNativeGesture, 0, QPointF(-30, -40), Qt::ShiftModifier);
    EXPECT_EQ(controller.viewport().offset, offset + QPointF(70, 70));
    gesture(Qt::EndNativeGesture, 0);
    EXPECT_NEAR(controller.viewport().scale, 2, 1e-9);
}

TEST_F(KivoSheetEditorTest, AMergedCellsArrowIsHitWhereItIsPainted) {
    open(OfficeInteractionMode::editing);
    sheet::SmlWorksheet& ws = controller.sheet();
    // The order is left column, top row, right column, bottom row.
    ws.merges.push_back(sheet::SmlMerge{0, 0, 1, 1}); // A1:B2
    ws.validations.push_back(
        sheet::SmlDataValidation{sheet::SmlRange(ref("A1"), ref("A1")), sheet::SmlValidationKind::list, u"yes,no"});
    controller.notifyListeners();
    const SheetGridGeometry geometry = view->grid()->geometry();
    // The arrow is painted in A1's own rectangle; the merged rectangle's corner is a cell press.
    click(SheetCellPainter::validationArrowRect(geometry.displayRect(0, 0)).center());
    // Null means that the press chose no entry and did not even create the cell.
    EXPECT_EQ(ws.findCell(ref("A1")), nullptr);
    clock.advanceMillis(1000);
    click(SheetCellPainter::validationArrowRect(geometry.cellRect(0, 0)).center());
    ASSERT_TRUE(ws.findCell(ref("A1")));
    // The press on the arrow puts the first entry of the list into the empty cell.
    EXPECT_EQ(ws.findCell(ref("A1"))->asString(), u"yes");
}
