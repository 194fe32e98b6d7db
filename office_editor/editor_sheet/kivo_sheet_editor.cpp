/*
 * Routes keys, input method events, grid callbacks and context menu choices into calls on the
 * controller, and redraws the grid from the controller's state. The way back is the `changed`
 * signal, on which `rebuild` hands the grid a completely new set of props. Key presses and
 * releases meet in `onKey`, whose order of checks decides which meaning of a key wins; navigation
 * keys go on to `handleSheetNav` and `moveSheet`. A held navigation key is driven by one timer,
 * which exists only while the repeat runs and has to be dropped on release, focus loss and
 * destruction. Callbacks that reach the view later hold a QPointer and check it first.
 */
#include "office_editor/editor_sheet/kivo_sheet_editor.h"

#include "office_editor/core/office_text_input.h"
#include "office_editor/core/office_direction_keys.h"
#include "office_editor/core/office_document_shortcuts.h"
#include "office_editor/editor_sheet/sheet_grid_props.h"

#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace kivo {

namespace {

// Holds one callback at a time: starting it again replaces the interval, the mode and the callback
// together, which is how the repeat passes from its first delay to its steady pace.
class QtSheetRepeatTimer final : public SheetRepeatTimer {
public:
    QtSheetRepeatTimer() {
        // Capturing `this` needs no context object, because the connection ends with `timer_`, a
        // member of the same object.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // A copy: the callback may start this timer again with another one.
            auto fire = fire_;
            if (fire) fire();
        });
    }
    void start(int milliseconds, bool periodic, std::function<void()> fire) override {
        fire_ = std::move(fire);
        timer_.setSingleShot(!periodic);
        timer_.start(milliseconds);
    }
    void stop() override { timer_.stop(); }

private:
    QTimer timer_;
    std::function<void()> fire_;
};

// The keys whose release ends the repeat and which `event` claims from window shortcuts. Keep the
// list in step with the cases of `handleSheetNav`. Tab, Home and End belong here although they
// start no repeat of their own.
bool isSheetNavKey(int key) {
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_PageDown:
    case Qt::Key_PageUp:
    case Qt::Key_Home:
    case Qt::Key_End: return true;
    default: return false;
    }
}

// Qt reports the Command key on macOS as Control and the physical Control key as Meta, so
// accepting both covers either key there.
bool primaryHeld(const QKeyEvent& event) {
    return event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
}

} // namespace

SheetTimerFactory qtSheetTimers() {
    return [] { return std::make_unique<QtSheetRepeatTimer>(); };
}

// `grid_` is declared after `services_`, so it is built from the stored services and not from the
// moved-from parameter. Its parent is this widget, which deletes it.
KivoSheetEditor::KivoSheetEditor(SheetEditorController& controller, std::shared_ptr<const OfficeSurfaceConfig> config,
                                 KivoSheetEditorServices services, QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      config_(std::move(config)),
      services_(std::move(services)),
      grid_(new SheetGrid(services_.runs, services_.images, this)) {
    setObjectName(QStringLiteral("office-sheet"));
    setFocusPolicy(Qt::StrongFocus);
    // Without this attribute Qt sends the widget no input method events.
    setAttribute(Qt::WA_InputMethodEnabled);
    // The view decides every key; the grid only takes the pointer.
    grid_->setFocusPolicy(Qt::NoFocus);
    if (services_.clock) grid_->setClock(*services_.clock);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(grid_);
    // The sync comes before the connection, so a notification it may send causes no extra rebuild;
    // the explicit call below draws the first state.
    controller_.syncConfig(config_);
    listener_ = connect(&controller_, &OfficeController::changed, this, [this] { rebuild(); });
    rebuild();
}

// The connection is cut here by hand because Qt would drop it only in the QObject destructor, when
// the members that `rebuild` uses are already gone.
KivoSheetEditor::~KivoSheetEditor() {
    dismissContextMenu();
    stopNavRepeat();
    disconnect(listener_);
}

// Compares pointers, not contents: an equal but separate object is synced again, while the object
// already held leads only to the rebuild.
void KivoSheetEditor::setConfig(std::shared_ptr<const OfficeSurfaceConfig> config) {
    config_ = std::move(config);
    if (config_ != controller_.config()) controller_.syncConfig(config_);
    rebuild();
}

// Two kinds of capture are used. Callbacks that touch the view go through the QPointer and do
// nothing once it is gone; those that only forward hold a plain reference, so the controller must
// outlive the grid that keeps them.
SheetGridCallbacks KivoSheetEditor::callbacks() {
    SheetEditorController& c = controller_;
    QPointer<KivoSheetEditor> self(this);
    SheetGridCallbacks cb;
    cb.onRequestFocus = [self] {
        if (!self) return;
        // The focus is taken before the notification, since `rebuild` passes hasFocus() on to the
        // grid.
        self->setFocus(Qt::MouseFocusReason);
        self->controller_.notifyListeners();
    };
    cb.onBeginEdit = [&c] { c.beginCellEdit(); };
    cb.onPlaceCaret = [&c](int index, bool extend) { c.placeEditCaret(index, extend); };
    cb.onPointRef = [&c](sheet::SmlCellRef ref, bool extend) { c.pointEditRef(ref, extend); };
    cb.onCommitEdit = [&c] { c.commitCellEdit(); };
    cb.onSelectDrawing = [&c](std::optional<int> index) { c.selectDrawing(index); };
    cb.onCycleDrawingKind = [&c] { c.cycleSelectedDrawingKind(); };
    cb.onBeginDrawingTransform = [&c] { c.beginDrawingTransform(); };
    cb.onPreviewDrawingMove = [&c](double dx, double dy) { c.previewDrawingMove(dx, dy); };
    cb.onPreviewDrawingResize = [&c](double l, double t, double w, double h) { c.previewDrawingResize(l, t, w, h); };
    cb.onCommitDrawingTransform = [&c] { c.commitDrawingTransform(); };
    cb.onPreviewColumnWidth = [&c](int col, double width) { c.previewColumnWidth(col, width); };
    cb.onPreviewRowHeight = [&c](int row, double height) { c.previewRowHeight(row, height); };
    cb.onCommitResize = [&c] { c.commitResize(); };
    cb.onInsertRows = [&c](int index) { c.insertSheetRows(index); };
    cb.onInsertColumns = [&c](int index) { c.insertSheetCols(index); };
    cb.onHighlightSuggestion = [&c](int index) { c.highlightFunctionSuggestion(index); };
    cb.onApplySuggestion = [&c](int index) { c.applyFunctionSuggestion(index); };
    cb.onContextMenu = [self](const SheetGridContextRequest& request) {
        if (self) self->showSheetContext(request);
    };
    cb.onToggleFilter = [&c](sheet::SmlCellRef header) { c.toggleFilterColumn(header); };
    cb.onCycleListValue = [&c](sheet::SmlCellRef ref) { c.cycleListValue(ref); };
    return cb;
}

// Replaces the grid's props as a whole, so nothing from the previous state has to be undone. The
// widget's layout direction follows the sheet, which can change from one notification to the next.
void KivoSheetEditor::rebuild() {
    const bool rtl = controller_.sheet().rightToLeft;
    setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    SheetGridProps props = sheetGridProps(controller_, hasFocus());
    props.callbacks = callbacks();
    grid_->setProps(std::move(props));
}

void KivoSheetEditor::dismissContextMenu() {
    OfficeContextMenu::dismiss(menu_);
    menu_.clear();
}

// Closes the previous menu first, so the view tracks at most one. The enabled states are worked
// out now and stay as they are while the menu is open.
void KivoSheetEditor::showSheetContext(const SheetGridContextRequest& request) {
    dismissContextMenu();
    QPointer<KivoSheetEditor> self(this);
    menu_ = OfficeContextMenu::show(KivoSheetEditor::contextActions(controller_), this, request.globalPosition,
                                    [self](const QString& id) {
                                        if (!self) return;
                                        // The handle is cleared before the command runs, so
                                        // whatever the command sets off no longer finds the
                                        // finished menu in `menu_`.
                                        self->menu_.clear();
                                        self->runSheetContext(id);
                                    });
}

// The ids are those given out by `contextActions`; a new item there needs a branch here. An
// unknown id does nothing.
void KivoSheetEditor::runSheetContext(const QString& id) {
    SheetEditorController& c = controller_;
    if (id == u"cut")
        c.cutToClipboard();
    else if (id == u"copy")
        c.copyToClipboard();
    else if (id == u"paste")
        c.pasteFromClipboard();
    else if (id == u"insertSheetRow")
        c.insertSheetRows();
    else if (id == u"insertSheetCol")
        c.insertSheetCols();
    else if (id == u"deleteSheetRow")
        c.deleteSheetRows();
    else if (id == u"deleteSheetCol")
        c.deleteSheetCols();
    else if (id == u"clearCells")
        c.clearSelectedCells();
    else if (id == u"mergeAndCenter")
        c.toggleMergeAndCenter();
    else if (id == u"unmergeCells")
        c.unmergeCells();
}

// The reset matters as much as the stop: a non-null `navRepeat_` blocks the start of another
// repeat and is what `repeating` reports.
void KivoSheetEditor::stopNavRepeat() {
    if (!navRepeat_) return;
    navRepeat_->stop();
    navRepeat_.reset();
}

// Makes one step and, if asked, starts its repeat. With an edit open, Left and Right move the
// caret and return before any timer is made; Up, Down, Tab and paging commit the edit and then
// move the selection.
void KivoSheetEditor::moveSheet(int dx, int dy, bool extend, bool commitEdit, bool startRepeat) {
    SheetEditorController& c = controller_;
    if (c.cellEditor.active()) {
        if (!commitEdit && dy == 0) return c.moveEditCaret(dx, extend);
        c.commitCellEdit();
    }
    // In a right-to-left sheet higher columns lie to the left, so Left (dx -1) becomes a step of
    // +1. Tab passes `commitEdit` and keeps its sign, as it follows the column order and not a
    // side of the screen.
    const int columnStep = commitEdit || !c.sheet().rightToLeft ? dx : -dx;
    c.moveSelection(columnStep, dy, extend);
    // A repeat that is already running is kept. An empty factory turns the view's own repeat off.
    if (!startRepeat || navRepeat_ || !services_.timers) return;
    navRepeat_ = services_.timers();
    QPointer<KivoSheetEditor> self(this);
    // The tick keeps the unmirrored `dx`, because `moveSheet` mirrors it on every call. It passes
    // false for `startRepeat`, so a step made by the timer starts no further repeat.
    auto tick = [self, dx, dy, extend, commitEdit] {
        if (self) self->moveSheet(dx, dy, extend, commitEdit, false);
    };
    // The first wait is longer, so a short press makes a single step. A held key steps at 0, 380,
    // 422 and 464 ms, and so on.
    navRepeat_->start(kFirstRepeatMillis, false, [self, tick] {
        tick();
        // Checked again because the step just made may have ended the repeat or destroyed the
        // view.
        if (self && self->navRepeat_) self->navRepeat_->start(kRepeatMillis, true, tick);
    });
}

// Returns true when the key was used. Home and End return false during a cell edit, so `onKey` can
// pass them on to the cell editor.
bool KivoSheetEditor::handleSheetNav(const QKeyEvent& event, bool startRepeat) {
    SheetEditorController& c = controller_;
    const OfficeInteractionMode mode = c.config()->mode;
    if (mode != OfficeInteractionMode::editing && mode != OfficeInteractionMode::selecting) return false;
    const bool shift = event.modifiers() & Qt::ShiftModifier;
    const bool primary = primaryHeld(event);
    switch (event.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Shift+Tab usually arrives from Qt as Backtab, but Tab with Shift is accepted too. Shift
        // only reverses the direction here and does not extend the selection.
        moveSheet(event.key() == Qt::Key_Backtab || shift ? -1 : 1, 0, false, true, false);
        return true;
    case Qt::Key_PageDown:
    case Qt::Key_PageUp: {
        const int rows = c.visibleRowPage();
        moveSheet(0, event.key() == Qt::Key_PageDown ? rows : -rows, shift, true, startRepeat);
        return true;
    }
    case Qt::Key_Home:
        if (c.cellEditor.active()) return false;
        // Cell references take the column first: (0, row) is the first cell of the focused row,
        // and (0, 0) the top-left cell of the sheet.
        c.moveSelectionTo(primary ? sheet::SmlCellRef(0, 0) : sheet::SmlCellRef(0, c.selection.focus.row), shift);
        return true;
    case Qt::Key_End:
        if (c.cellEditor.active()) return false;
        c.moveSelectionTo(primary ? c.lastUsedCell()
                                  : sheet::SmlCellRef(c.lastUsedColOnRow(c.selection.focus.row), c.selection.focus.row),
                          shift);
        return true;
    default: break;
    }
    int dx = 0, dy = 0;
    switch (event.key()) {
    case Qt::Key_Left: dx = -1; break;
    case Qt::Key_Right: dx = 1; break;
    case Qt::Key_Up: dy = -1; break;
    case Qt::Key_Down: dy = 1; break;
    default: return false;
    }
    if (primary) {
        // Unlike a plain Left or Right, a jump leaves the edited cell, so the edit is committed
        // before the selection moves.
        if (c.cellEditor.active()) c.commitCellEdit();
        // Mirrored as in `moveSheet`, so the arrow follows the screen in a right-to-left sheet.
        c.jumpSelectionByOccupancy(c.sheet().rightToLeft ? -dx : dx, dy, shift);
        return true;
    }
    moveSheet(dx, dy, shift, false, startRepeat);
    return true;
}

// Returns whether the key was consumed; the callers pass the rest to QWidget. The order of the
// checks is part of the behaviour, since several keys have more than one meaning.
bool KivoSheetEditor::onKey(QKeyEvent& event) {
    SheetEditorController& c = controller_;
    const int key = event.key();
    if (event.type() == QEvent::KeyRelease) {
        // The platform's auto-repeat sends releases between its repeats; only the real one stops.
        if (!isSheetNavKey(key)) return false;
        if (!event.isAutoRepeat()) stopNavRepeat();
        return true;
    }
    if (event.type() != QEvent::KeyPress) return false;
    if (event.isAutoRepeat()) {
        // Once the platform repeats the key itself, the view's timer gives way; otherwise both
        // would step the selection.
        if (isSheetNavKey(key)) stopNavRepeat();
        if (handleSheetNav(event, false)) return true;
        // Inside a cell edit a held key repeats as in any text field; Enter, Escape and the
        // shortcuts act once.
        if (!c.cellEditor.active() || c.config()->mode != OfficeInteractionMode::editing) return false;
        if (key == Qt::Key_Return || key == Qt::Key_Enter || primaryHeld(event)) return false;
        if (key == Qt::Key_Backspace) return c.deleteEditBackward(), true;
        if (key == Qt::Key_Delete) return c.deleteEditForward(), true;
        return c.cellEditor.handleKey(event);
    }
    if (services_.pressedKeys) {
        // The gesture is consumed only in editing mode. In other modes the key goes on through the
        // checks below.
        if (const std::optional<bool> rtl = officeDirectionFromKeyEvent(event, *services_.pressedKeys);
            rtl && c.config()->mode == OfficeInteractionMode::editing) {
            c.setSheetRightToLeft(*rtl);
            return true;
        }
    }
    if (officeHandleDocumentShortcut(c, event)) return true;
    const bool primary = primaryHeld(event);
    const bool shift = event.modifiers() & Qt::ShiftModifier;
    // Stands before the editing-mode check, so selecting everything does not depend on that mode.
    if (primary && key == Qt::Key_A) {
        c.selectAll();
        return true;
    }
    // An open suggestion list takes Up, Down and Tab before navigation sees them; `handleSheetNav`
    // would commit the unfinished formula and move to another cell.
    if (c.cellEditor.active() && !c.functionSuggestions.empty()) {
        if (key == Qt::Key_Down) return c.moveFunctionSuggestion(1), true;
        if (key == Qt::Key_Up) return c.moveFunctionSuggestion(-1), true;
        if (key == Qt::Key_Tab) return c.applyFunctionSuggestion(), true;
    }
    // Navigation precedes the mode check because it also works in selecting mode. Everything after
    // the check is for editing mode only.
    if (handleSheetNav(event, true)) return true;
    if (c.config()->mode != OfficeInteractionMode::editing) return false;
    if (primary && key == Qt::Key_Z) {
        // The open edit is committed first, so undo does not change the sheet beneath it. Redo
        // below does the same.
        if (c.cellEditor.active()) c.commitCellEdit();
        shift ? c.redo() : c.undo();
        return true;
    }
    if (primary && key == Qt::Key_Y) {
        if (c.cellEditor.active()) c.commitCellEdit();
        c.redo();
        return true;
    }
    if (primary && key == Qt::Key_C) return c.copyToClipboard(), true;
    if (primary && key == Qt::Key_X) return c.cutToClipboard(), true;
    if (primary && key == Qt::Key_V) {
        c.pasteFromClipboard(shift ? OfficePasteMode::keepTextOnly : OfficePasteMode::keepSource);
        return true;
    }
    if (key == Qt::Key_F2) {
        if (c.cellEditor.active()) return false;
        c.beginCellEdit();
        return true;
    }
    if (key == Qt::Key_Escape) {
        // Escape works in two stages: with suggestions showing it closes only the list, and the
        // next press cancels the edit.
        if (c.cellEditor.active() && !c.functionSuggestions.empty())
            c.dismissFunctionSuggestions();
        else
            c.cancelCellEdit();
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (c.cellEditor.active()) {
            // Enter takes the highlighted suggestion while the list is open, without committing.
            // With the list closed it commits and moves one row down.
            if (!c.functionSuggestions.empty()) {
                c.applyFunctionSuggestion();
            } else {
                c.commitCellEdit();
                c.moveSelection(0, 1);
            }
        } else {
            c.beginCellEdit();
        }
        return true;
    }
    if (c.cellEditor.active()) {
        if (key == Qt::Key_Backspace) return c.deleteEditBackward(), true;
        if (key == Qt::Key_Delete) return c.deleteEditForward(), true;
        // What the platform's text input would do: typed characters insert, Home and End move.
        return c.cellEditor.handleKey(event);
    }
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) return c.clearSelectedCells(), true;
    const QString text = event.text();
    // One printable character opens an edit with that character as its text. Codes below 32 are
    // control characters, and the test on `primary` keeps unhandled shortcuts from typing their
    // letter.
    if (!primary && text.size() == 1 && text.front().unicode() >= 32) {
        c.beginCellEdit(std::nullopt, text, true);
        return true;
    }
    return false;
}

// Sees events before QWidget does, which is needed for two of them: shortcut claims and Tab.
bool KivoSheetEditor::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // Keys the view consumes must not become the window's shortcuts first.
        auto* key = static_cast<QKeyEvent*>(event);
        const bool primary = primaryHeld(*key);
        const int k = key->key();
        const bool consumed =
            (primary && (k == Qt::Key_F || k == Qt::Key_H || k == Qt::Key_P || k == Qt::Key_A || k == Qt::Key_Z ||
                         k == Qt::Key_Y || k == Qt::Key_C || k == Qt::Key_X || k == Qt::Key_V)) ||
            k == Qt::Key_F3 || k == Qt::Key_F7 || k == Qt::Key_F2 ||
            (k == Qt::Key_Escape && (controller_.findSession().open || controller_.cellEditor.active())) ||
            isSheetNavKey(k) || k == Qt::Key_Delete || k == Qt::Key_Backspace;
        // Accepting only claims the key. Qt then delivers it as an ordinary key press, and `onKey`
        // does the work. Escape is claimed only while a find session or a cell edit is open, which
        // leaves it to the window at other times.
        if (consumed) {
            event->accept();
            return true;
        }
    }
    // Tab moves the selection; it never leaves the editor.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            // QWidget::event would try to move the focus on Tab before calling keyPressEvent, so
            // the handler is called directly.
            keyPressEvent(key);
            return true;
        }
    }
    return QWidget::event(event);
}

// The base handler ignores keys it does not use, which lets Qt offer them to the parent widget.
void KivoSheetEditor::keyPressEvent(QKeyEvent* event) {
    if (onKey(*event))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

void KivoSheetEditor::keyReleaseEvent(QKeyEvent* event) {
    if (onKey(*event))
        event->accept();
    else
        QWidget::keyReleaseEvent(event);
}

void KivoSheetEditor::focusOutEvent(QFocusEvent* event) {
    // The release of a held key goes to the widget that has the focus by then, so without this the
    // selection would keep moving.
    stopNavRepeat();
    QWidget::focusOutEvent(event);
    // Nothing in the controller has changed, so the grid learns of the lost focus only through
    // this call.
    rebuild();
}

// With an edit open the shared text input handles the event. Without one, text still being
// composed is accepted but starts nothing; only a commit opens an edit.
void KivoSheetEditor::inputMethodEvent(QInputMethodEvent* event) {
    SheetEditorController& c = controller_;
    if (!c.cellEditor.active()) {
        // A commit with no edit open starts one with the committed text, as a typed key does.
        if (!event->commitString().isEmpty() && c.config()->mode == OfficeInteractionMode::editing)
            c.beginCellEdit(std::nullopt, event->commitString(), true);
        event->accept();
        return;
    }
    services_.textInput.inputMethodEvent(event);
}

QVariant KivoSheetEditor::inputMethodQuery(Qt::InputMethodQuery query) const {
    return services_.textInput.inputMethodQuery(query);
}

// ---- Context menu ----------------------------------------------------------------------------------

std::vector<OfficeContextAction> KivoSheetEditor::contextActions(SheetEditorController& controller) {
    // Cut, merge and unmerge also need the controller's agreement, so they can be disabled in
    // editing mode too.
    const bool editing = controller.config()->mode == OfficeInteractionMode::editing;
    return {
        OfficeContextMenu::action("cut", "Cut", u"\u2702", QStringLiteral("Ctrl+X"), editing && controller.canCut()),
        OfficeContextMenu::action("copy", "Copy", u"\u2398", QStringLiteral("Ctrl+C"), true),
        OfficeContextMenu::action("paste", "Paste", u"\u2399", QStringLiteral("Ctrl+V"), editing),
        OfficeContextMenu::action("insertSheetRow", "Insert row", u"\u2261", std::nullopt, editing, true),
        OfficeContextMenu::action("insertSheetCol", "Insert column", u"\u2AF4", std::nullopt, editing),
        OfficeContextMenu::action("deleteSheetRow", "Delete row", u"\u2630", std::nullopt, editing, true, true),
        OfficeContextMenu::action("deleteSheetCol", "Delete column", u"\u2016", std::nullopt, editing, false, true),
        OfficeContextMenu::action("clearCells", "Clear contents", u"\u232B", std::nullopt, editing, true),
        OfficeContextMenu::action("mergeAndCenter", "Merge & Center", u"\u21E4", std::nullopt,
                                  editing && controller.canMergeAndCenter(), true),
        OfficeContextMenu::action("unmergeCells", "Unmerge Cells", u"\u21FF", std::nullopt,
                                  editing && controller.canUnmergeCells()),
    };
}

} // namespace kivo
