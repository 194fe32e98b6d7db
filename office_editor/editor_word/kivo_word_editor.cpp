/*
 * Turns Qt key, focus, timer and input-method events into calls on the Word controller, and shows
 * the controller's state through the canvas. The loop runs one way: the controller changes, its
 * `changed` signal calls `rebuild`, and `rebuild` gives the canvas fresh props that hold both the
 * state to draw and the callbacks into the controller. Keys are met twice: `consumesShortcut`
 * claims them from the window's shortcuts, then `onWordKey` acts on them, so the two must agree.
 * `contextActions` and `runWordContext` are tied in the same way by their item ids. The controller
 * is borrowed and must outlive the view, whose destructor still calls it.
 */
#include "office_editor/editor_word/kivo_word_editor.h"

#include "office_editor/core/office_text_input.h"
#include "office_editor/core/office_direction_keys.h"
#include "office_editor/core/office_document_shortcuts.h"
#include "office_engine/word/word_table.h"
#include "office_engine/word/word_comment.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace kivo {

namespace {

// Control and Meta count alike. On macOS Qt reports the Command key as Control and the Control key
// as Meta, so both physical keys act as the primary modifier there.
bool primaryHeld(const QKeyEvent& event) {
    return event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
}

bool isArrow(int key) {
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

// Qt usually reports Shift+Tab as `Key_Backtab`, not as `Key_Tab` with Shift, so callers that need
// the direction test for both forms.
bool isTab(int key) {
    return key == Qt::Key_Tab || key == Qt::Key_Backtab;
}

// Bold, italic and underline on the primary modifier, while editing.
bool applyFormatShortcut(WordEditorController& c, const QKeyEvent& event) {
    // Outside the editing mode this returns false without touching the document, and the key goes
    // on to the later steps of `onWordKey`.
    if (!primaryHeld(event) || c.config()->mode != OfficeInteractionMode::editing) return false;
    switch (event.key()) {
    case Qt::Key_B: c.applyRunFormat([](WmlRunProps& p) { p.bold = !p.bold; }); return true;
    case Qt::Key_I: c.applyRunFormat([](WmlRunProps& p) { p.italic = !p.italic; }); return true;
    case Qt::Key_U:
        c.applyRunFormat([](WmlRunProps& p) {
            // A toggle with two outcomes: none becomes single, and a style other than none is
            // removed. Pressing the key twice on a style other than single therefore ends in
            // single, not in the style it began with.
            p.underline = p.underline == WmlUnderline::none ? WmlUnderline::single : WmlUnderline::none;
        });
        return true;
    default: return false;
    }
}

} // namespace

KivoWordEditor::KivoWordEditor(WordEditorController& controller, std::shared_ptr<const OfficeSurfaceConfig> config,
                               KivoWordEditorServices services, QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      config_(std::move(config)),
      services_(std::move(services)),
      canvas_(new WordCanvas(controller.runText(), this)) {
    // The canvas is a child widget, so Qt's parent ownership deletes it. The controller must
    // already hold a configuration or be given one here, because the first `rebuild` reads its
    // mode without a null check.
    setObjectName(QStringLiteral("office-word"));
    setFocusPolicy(Qt::StrongFocus);
    // Qt sends input-method events only to widgets that carry this attribute.
    setAttribute(Qt::WA_InputMethodEnabled);
    // Fixes the widget's own direction so that a right-to-left application does not mirror it. The
    // direction of a paragraph is separate and goes through `setParagraphDirection`.
    setLayoutDirection(Qt::LeftToRight);
    // The view decides every key; the canvas only takes the pointer, and a press on it focuses
    // the view.
    canvas_->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(canvas_);

    // The timer is only made here; `syncTicker` starts it during a `rebuild` in the editing mode.
    // With an interval of 0 `ticker_` stays null, which the other methods check for.
    if (services_.blinkIntervalMillis > 0) {
        ticker_ = new QTimer(this);
        connect(ticker_, &QTimer::timeout, this, [this] { tickBlink(); });
    }
    connect(&controller_, &OfficeController::changed, this, [this] { rebuild(); });
    connect(&services_.textInput, &OfficeTextInput::preeditChanged, this, [this] { rebuild(); });
    // The cast yields null under a plain `QCoreApplication`, which has no font signal. When fonts
    // change, the cached advances must go before the metrics are refreshed, or the refresh could
    // measure with widths of the old fonts.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::fontDatabaseChanged, this, [this] {
            controller_.runText().clearAdvanceCache();
            controller_.refreshMetrics();
        });
    }
    QPointer<KivoWordEditor> self(this);
    // The controller keeps this callback, so it holds a guarded pointer instead of a bare `this`;
    // the destructor also takes the callback back.
    controller_.setFocusRequest([self] {
        if (self) self->setFocus(Qt::OtherFocusReason);
    });
    // Comes before `rebuild`, so that the first props and the timer follow the new mode. The
    // explicit `rebuild` gives the canvas its first props even if the sync sends no notification.
    if (config_) controller_.syncConfig(config_);
    rebuild();
}

// The links to the controller and the text input are cut while the members still exist. `QObject`
// would drop the connections too, but only after `menu_`, `services_` and `config_` are destroyed,
// and a signal in between would run `rebuild` on them.
KivoWordEditor::~KivoWordEditor() {
    dismissContextMenu();
    if (ticker_) ticker_->stop();
    disconnect(&controller_, nullptr, this, nullptr);
    disconnect(&services_.textInput, nullptr, this, nullptr);
    controller_.setFocusRequest(nullptr);
}

void KivoWordEditor::setConfig(std::shared_ptr<const OfficeSurfaceConfig> config) {
    config_ = std::move(config);
    // A null configuration leaves the controller's own in force, and `props` then falls back to
    // that one.
    if (config_ && config_ != controller_.config()) controller_.syncConfig(config_);
    rebuild();
}

void KivoWordEditor::syncTicker() {
    // The blink's frames run only while there is a caret to blink.
    if (!ticker_) return;
    // The check for a running timer matters because `QTimer::start` restarts the interval.
    // `rebuild` comes through here each time, so with a 16 ms interval and notifications every 10
    // ms an unconditional start would keep pushing the tick away and the caret would not blink.
    if (editingMode() && !ticker_->isActive())
        ticker_->start(services_.blinkIntervalMillis);
    else if (!editingMode())
        ticker_->stop();
}

bool KivoWordEditor::editingMode() const {
    return controller_.config()->mode == OfficeInteractionMode::editing;
}

// ---- Blink and focus ----------------------------------------------------------------------------

void KivoWordEditor::tickBlink() {
    // Needed although the timer stops outside the editing mode, since tests may call this
    // directly. At 16 ms a tick and 500 ms a flip, about 31 ticks pass between rebuilds.
    if (!editingMode()) return;
    CaretEngine& caret = controller_.caret();
    const bool before = caret.visible;
    caret.tick();
    if (caret.visible != before) rebuild();
}

void KivoWordEditor::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    onFocusChange();
}

void KivoWordEditor::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    onFocusChange();
}

// Focus with editing attaches the input; any mode other than editing detaches it, with or without
// focus.
void KivoWordEditor::onFocusChange() {
    // Losing the focus while editing keeps the platform text input attached.
    if (hasFocus() && editingMode())
        controller_.attachInput();
    else if (!editingMode())
        controller_.detachInput();
    // The props carry the focus state, so the canvas needs new ones even when the input's
    // attachment did not change.
    rebuild();
}

// ---- Canvas props ------------------------------------------------------------------------------------

WordCanvasProps KivoWordEditor::props() {
    // The callbacks below capture `c` by reference. As `c` is itself a reference, they refer to
    // the controller and not to this local name, so they stay valid after the return for as long
    // as the controller lives. Callbacks that touch the view capture `self` and test it first.
    WordEditorController& c = controller_;
    QPointer<KivoWordEditor> self(this);
    WordCanvasProps p;
    p.document = c.document();
    p.layout = c.documentLaidOut();
    // The two carets and the viewport are passed as pointers into the controller, not as copies,
    // so the canvas sees their changes even between rebuilds.
    p.caret = &c.caret();
    p.bodyCaret = &c.bodyCaret();
    p.viewport = &c.viewport();
    p.config = config_ ? config_ : c.config();
    // An attached input counts as focus, so the canvas still shows as focused after the keyboard
    // focus has gone elsewhere during editing. Editing a comment overrides this, as typing then
    // belongs to the comment.
    p.focused = c.comments().editing() ? false : hasFocus() || c.input().isAttached();
    p.semanticsLabel = c.semanticsLabel();
    p.semanticsValue = c.semanticsValue();
    p.selectedVisual = c.pictures().visual();
    p.selectedFrame = c.pictures().frame();
    p.editingFrame = c.pictures().editingFrameText();
    p.selectedEquation = c.equationEdit().equation();
    p.equationSlot = c.equationEdit().slot();
    p.equationCaret = c.equationEdit().caret();
    p.pictureCropMode = c.pictures().cropMode();
    // Without an attached input the preedit keeps its default, so a composition held by the text
    // input is not drawn in this document.
    if (c.input().isAttached()) p.preedit = services_.textInput.preedit();

    p.onBeginVisualTransform = [&c] { c.beginVisualTransform(); };
    p.onPreviewVisualMove = [&c](double dx, double dy) { c.previewVisualMove(dx, dy); };
    p.onPreviewVisualResize = [&c](double w, double h) { c.previewVisualResize(w, h); };
    p.onPreviewVisualCrop = [&c](double l, double t, double r, double b) { c.previewVisualCrop(l, t, r, b); };
    p.onPreviewVisualRotate = [&c](double degrees) { c.previewVisualRotate(degrees); };
    p.onCommitVisualTransform = [&c] { c.commitVisualTransform(); };
    p.onBeginFrameTransform = [&c] { c.beginFrameTransform(); };
    p.onPreviewFrameMove = [&c](double dx, double dy) { c.previewFrameMove(dx, dy); };
    p.onPreviewFrameResize = [&c](double w, double h) { c.previewFrameResize(w, h); };
    p.onCommitFrameTransform = [&c] { c.commitFrameTransform(); };
    // The explicit attach covers a view that already has the focus: `setFocus` then sends no focus
    // event, and `onFocusChange` does not run. Listeners are told last, when focus and input are
    // settled.
    p.onChanged = [self] {
        if (!self) return;
        self->setFocus(Qt::MouseFocusReason);
        if (self->editingMode()) self->controller_.attachInput();
        self->controller_.notifyListeners();
    };
    p.onSelectVisual = [&c](std::shared_ptr<OfficeVisual> visual) { c.selectVisualFromOffice(visual); };
    p.onSelectFrame = [&c](std::shared_ptr<WmlFrame> frame) { c.selectFrame(std::move(frame)); };
    p.onEditFrame = [&c](std::shared_ptr<WmlFrame> frame) { c.selectFrame(std::move(frame), true); };
    // Negative numbers mean "not given", while 0 is a real position. The order also changes: the
    // canvas gives slot then caret, the controller takes caret then slot. Slot 2 with caret -1
    // becomes `selectEquation(equation, nullopt, 2)`.
    p.onSelectEquation = [&c](std::shared_ptr<WmlEquation> equation, int slot, int caret) {
        c.selectEquation(std::move(equation), caret >= 0 ? std::optional<int>(caret) : std::nullopt,
                         slot >= 0 ? std::optional<int>(slot) : std::nullopt);
    };
    p.onExtendSelectionThroughVisual = [&c](std::shared_ptr<OfficeVisual> visual) {
        c.extendSelectionThroughVisual(visual);
    };
    p.isVisualInSelection = [&c](const OfficeVisual& visual) { return c.isVisualInSelection(visual); };
    p.onFollowLink = [&c](const WmlHyperlink& link) { c.followLink(link); };
    p.selectedCommentId = c.comments().selectedId();
    p.onSelectComment = [&c](std::optional<int> id) { c.selectComment(id); };
    p.onContextMenu = [self](const OfficeContextHit& hit) {
        if (self) self->showWordContext(hit);
    };
    p.onInsertTableRow = [&c](std::shared_ptr<WmlTable> table, int index) { c.insertTableRowAt(table, index); };
    p.onInsertTableColumn = [&c](std::shared_ptr<WmlTable> table, int index) { c.insertTableColumnAt(table, index); };
    p.onBeginTableResize = [&c](std::shared_ptr<WmlTable> table) { c.beginTableResize(table); };
    p.onPreviewTableColumnWidth = [&c](std::shared_ptr<WmlTable> table, int column, double width) {
        c.previewTableColumnWidth(table, column, width);
    };
    p.onPreviewTableRowHeight = [&c](std::shared_ptr<WmlTable> table, int row, double height) {
        c.previewTableRowHeight(table, row, height);
    };
    p.onCommitTableResize = [&c](std::shared_ptr<WmlTable> table) { c.commitTableResize(table); };
    p.selectedTable = c.tables().selected();
    p.onSelectTable = [&c](std::shared_ptr<WmlTable> table) { c.selectTable(std::move(table)); };
    p.selectedTableBand = c.tables().band();
    p.onSelectTableBand = [&c](std::shared_ptr<WmlTable> table, bool column, int from, int to) {
        c.selectTableBand(table, column, from, to);
    };
    // The story paragraphs are asked for only while a header or footer is being edited. The two
    // flags below are then exclusive: `footer()` picks one, and both are false when neither is
    // edited.
    if (c.headerFooter().editing()) p.storyParagraphs = c.ensureHeaderFooterParagraphs();
    p.editingHeader = c.headerFooter().editing() && !c.headerFooter().footer();
    p.editingFooter = c.headerFooter().editing() && c.headerFooter().footer();
    p.onBeginHeaderFooterEdit = [&c](int page, bool footer) { c.beginHeaderFooterEdit(page, footer); };
    p.onEndHeaderFooterEdit = [&c] { c.endHeaderFooterEdit(); };
    p.onBeginRulerEdit = [&c] { c.beginRulerEdit(); };
    p.onPreviewRulerEdit = [&c](const WordRulerEdit& edit) { c.previewRulerEdit(edit); };
    p.onCommitRulerEdit = [&c] { c.commitRulerEdit(); };
    return p;
}

void KivoWordEditor::rebuild() {
    // A notification can still arrive around the controller's disposal; nothing below may read its
    // state after that.
    if (controller_.disposed()) return;
    // Each rebuild brings the timer in line with the mode, so a mode change that arrives as a
    // notification needs no handling of its own.
    syncTicker();
    ++rebuilds_;
    canvas_->setProps(props());
    // The input method's candidate window follows the caret.
    if (hasFocus() && editingMode()) QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
}

// ---- Context menu ------------------------------------------------------------------------------------

void KivoWordEditor::dismissContextMenu() {
    OfficeContextMenu::dismiss(menu_);
    menu_.clear();
}

void KivoWordEditor::showWordContext(const OfficeContextHit& hit) {
    // An earlier menu goes first, because `menu_` can hold only one handle and the old menu could
    // no longer be dismissed through it.
    dismissContextMenu();
    QPointer<KivoWordEditor> self(this);
    // The callback runs after this method has returned, so it keeps its own copy of `hit`. The
    // handle is cleared before the action runs, so that an action which leads to another menu does
    // not meet the old one.
    menu_ = OfficeContextMenu::show(KivoWordEditor::contextActions(controller_, hit), this, hit.position,
                                    [self, hit](const QString& id) {
                                        if (!self) return;
                                        self->menu_.clear();
                                        self->runWordContext(hit, id);
                                    });
}

// The ids must match those made in `contextActions`; an unknown id does nothing. Row, column and
// table come from the hit, so the action applies to the place that was clicked even if the caret
// is elsewhere. Merging and splitting take no table and work from the controller's own state.
void KivoWordEditor::runWordContext(const OfficeContextHit& hit, const QString& id) {
    WordEditorController& c = controller_;
    const auto& table = hit.table;
    if (id == u"cut")
        c.cutToClipboard();
    else if (id == u"copy")
        c.copyToClipboard();
    else if (id == u"paste")
        c.pasteFromClipboard();
    else if (id == u"selectAll")
        c.selectAll();
    else if (id == u"insertRowAbove")
        c.insertTableRow(false, hit.row, table);
    else if (id == u"insertRowBelow")
        c.insertTableRow(true, hit.row, table);
    else if (id == u"insertColLeft")
        c.insertTableColumn(false, hit.column, table);
    else if (id == u"insertColRight")
        c.insertTableColumn(true, hit.column, table);
    else if (id == u"deleteRow")
        c.deleteTableRow(hit.row, table);
    else if (id == u"deleteCol")
        c.deleteTableColumn(hit.column, table);
    else if (id == u"deleteTable")
        c.deleteTable(table);
    else if (id == u"autoFitContents")
        c.autoFitTable(WordTableAutoFit::contents, table);
    else if (id == u"autoFitWindow")
        c.autoFitTable(WordTableAutoFit::window, table);
    else if (id == u"autoFitFixed")
        c.autoFitTable(WordTableAutoFit::fixed, table);
    else if (id == u"mergeTableCells")
        c.mergeTableCells();
    else if (id == u"unmergeTableCells")
        c.unmergeTableCells();
    else if (id == u"insertComment")
        c.insertComment();
    else if (id == u"replyComment") {
        if (!hit.commentId) return;
        c.insertComment(*hit.commentId);
        // The reply is looked up as the last comment of the document, so this relies on new
        // comments being appended. The check for an empty list is needed because `back()` on an
        // empty vector is undefined.
        if (c.document() && !c.document()->comments.empty()) c.beginCommentEdit(c.document()->comments.back()->id);
    } else if (id == u"resolveComment") {
        if (hit.commentId) c.setCommentResolved(*hit.commentId, true);
    } else if (id == u"reopenComment") {
        if (hit.commentId) c.setCommentResolved(*hit.commentId, false);
    } else if (id == u"deleteComment") {
        if (hit.commentId) c.deleteComment(*hit.commentId);
    } else if (id == u"followLink") {
        if (hit.hyperlink) c.followLink(*hit.hyperlink);
    } else if (id == u"cropPicture") {
        c.togglePictureCropMode();
    }
}

// ---- Keys --------------------------------------------------------------------------------------------

bool KivoWordEditor::onWordKey(const QKeyEvent& event) {
    // The order of the steps decides who gets a key: direction chord, shortcuts, header or footer,
    // selected object, table cell, caret, commands and at last plain text. The `return call(),
    // true` form runs the call and reports the key as used.
    WordEditorController& c = controller_;
    if (event.type() != QEvent::KeyPress) return false;
    const OfficeInteractionMode mode = c.config()->mode;
    const bool editing = mode == OfficeInteractionMode::editing;
    const bool selecting = mode == OfficeInteractionMode::selecting;
    if (services_.pressedKeys && editing)
        if (const std::optional<bool> rtl = officeDirectionFromKeyEvent(event, *services_.pressedKeys)) {
            c.setParagraphDirection(*rtl);
            return true;
        }
    if (officeHandleDocumentShortcut(c, event) || applyFormatShortcut(c, event)) return true;
    const int key = event.key();
    const bool shift = event.modifiers() & Qt::ShiftModifier;
    const bool primary = primaryHeld(event);
    // Comes before the selection steps, so with a picture selected in a header the first Escape
    // ends the header editing instead of dropping the picture.
    if (c.headerFooter().editing() && key == Qt::Key_Escape) return c.endHeaderFooterEdit(), true;
    // Turns an arrow into an offset along one axis: Left gives (-8, 0), Shift+Down gives (0, 12).
    // Callers check `isArrow` first, since another key would give (0, 0) and still count as used.
    auto nudge = [&](auto apply) {
        const double step = shift ? 12 : 8;
        const double dx = key == Qt::Key_Left ? -step : key == Qt::Key_Right ? step : 0;
        const double dy = key == Qt::Key_Up ? -step : key == Qt::Key_Down ? step : 0;
        apply(dx, dy);
        return true;
    };
    // Only a frame selected as an object takes the arrows. While its text is edited they fall
    // through to the caret steps below.
    if (c.pictures().frame() && !c.pictures().editingFrameText()) {
        if (key == Qt::Key_Escape) return c.selectFrame(nullptr), true;
        if (isArrow(key)) return nudge([&](double dx, double dy) { c.nudgeSelectedFrame(shift, dx, dy); });
    }
    // Escape leaves a frame in two presses: this one goes from its text to the frame as an object,
    // and the next is caught by the block above and clears the selection.
    if (c.pictures().frame() && c.pictures().editingFrameText() && key == Qt::Key_Escape)
        return c.selectFrame(c.pictures().frame()), true;
    if (c.pictures().visual()) {
        if (key == Qt::Key_Escape) {
            if (c.pictures().cropMode())
                c.togglePictureCropMode();
            else
                c.selectVisual(nullptr);
            return true;
        }
        // With the primary modifier the key must fall through, so that Ctrl+C still reaches the
        // copy step.
        if (key == Qt::Key_C && !primary) return c.togglePictureCropMode(), true;
        if (isArrow(key))
            return nudge([&](double dx, double dy) { c.nudgeSelectedVisual(c.pictures().cropMode(), shift, dx, dy); });
    }
    // Must stand before the Tab and caret steps, which would otherwise move through the table or
    // the body text instead of the equation's slots. Ordinary characters fall through to the
    // typing step at the end.
    if (c.equationEdit().equation()) {
        if (key == Qt::Key_Escape) return c.selectEquation(nullptr), true;
        if (isTab(key)) return c.moveEquationSlot(shift || key == Qt::Key_Backtab ? -1 : 1), true;
        if (key == Qt::Key_Right) return c.moveEquationArrow(1, 0), true;
        if (key == Qt::Key_Left) return c.moveEquationArrow(-1, 0), true;
        if (key == Qt::Key_Down) return c.moveEquationArrow(0, 1), true;
        if (key == Qt::Key_Up) return c.moveEquationArrow(0, -1), true;
    }
    // A table cell move is tried first, and a tab is typed only if there was none. In the
    // selecting mode an unused Tab returns false, and `event` then lets Qt move the focus.
    if (isTab(key)) {
        const bool back = shift || key == Qt::Key_Backtab;
        if (c.moveTableCell(!back)) return true;
        if (editing && !back) return c.insertText(u"\t"), true;
    }
    if (editing || selecting) {
        switch (key) {
        case Qt::Key_Left: return c.moveCaretVisual(false, shift), true;
        case Qt::Key_Right: return c.moveCaretVisual(true, shift), true;
        case Qt::Key_Up: return c.moveCaretLine(-1, shift), true;
        case Qt::Key_Down: return c.moveCaretLine(1, shift), true;
        default: break;
        }
    }
    if (primary && key == Qt::Key_A) return c.selectAll(), true;
    if (primary && key == Qt::Key_C) return c.copyToClipboard(), true;
    // The dividing line of this method: select all and copy above work in every mode, while the
    // commands and typing below change the document and need the editing mode.
    if (!editing) return false;
    if (primary && key == Qt::Key_Z) {
        shift ? c.redo() : c.undo();
        return true;
    }
    if (primary && key == Qt::Key_Y) return c.redo(), true;
    if (primary && key == Qt::Key_X) return c.cutToClipboard(), true;
    if (primary && key == Qt::Key_V) {
        c.pasteFromClipboard(shift ? OfficePasteMode::keepTextOnly : OfficePasteMode::keepSource);
        return true;
    }
    // Breaking and joining paragraphs move every later line: the canvas lends the layout meanwhile,
    // so that the controller can take the moved lines over instead of copying them.
    RenderWordCanvas& render = canvas_->render();
    // The flag gives the direction when there is no selection to delete: true for backwards, false
    // for forwards.
    if (key == Qt::Key_Backspace) return render.lendLayout([&] { c.deleteSelectionOr(true); }), true;
    if (key == Qt::Key_Delete) return render.lendLayout([&] { c.deleteSelectionOr(false); }), true;
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        return render.lendLayout([&] { c.insertParagraphBreak(); }), true;
    // Plain characters arrive as key events also while the input method is attached (it sends
    // only compositions), so they type here exactly once.
    const QString text = event.text();
    // Combinations left over with Ctrl, Meta or Alt are commands and not text, so they are
    // returned as unused.
    if (text.isEmpty() || (event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier)))
        return false;
    // Drops control characters such as Escape (27), which some keys carry as their text; a tab (9)
    // is let through.
    if (text.front().unicode() < 32 && text.front() != u'\t') return false;
    // Both types are 16-bit UTF-16 units, and the size counts units, so a character outside the
    // basic plane counts as 2. The view points into the local `text` and is valid only during this
    // call.
    c.insertText(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())));
    c.attachInput();
    return true;
}

// Answers without running anything, and has to be kept in step with `onWordKey`: a key used there
// but missing here can be taken by a window shortcut first. Ctrl+F, Ctrl+H, Ctrl+P, F3 and F7 have
// no branch of their own there and are left to the helpers it calls at the start.
bool KivoWordEditor::consumesShortcut(const QKeyEvent& event) const {
    const WordEditorController& c = controller_;
    const OfficeInteractionMode mode = c.config()->mode;
    const bool editing = mode == OfficeInteractionMode::editing;
    const bool moves = editing || mode == OfficeInteractionMode::selecting;
    const int key = event.key();
    const bool primary = primaryHeld(event);
    if (primary && (key == Qt::Key_F || key == Qt::Key_H || key == Qt::Key_P || key == Qt::Key_A || key == Qt::Key_C))
        return true;
    if (key == Qt::Key_F3 || key == Qt::Key_F7) return true;
    const bool selection = c.pictures().frame() || c.pictures().visual() || c.equationEdit().equation();
    // Escape is claimed only when there is something to close, so that otherwise a window shortcut
    // on it still works. The cast is there because `findSession()` is not const; only its `open`
    // flag is read.
    if (key == Qt::Key_Escape)
        return const_cast<WordEditorController&>(c).findSession().open || c.headerFooter().editing() || selection;
    // A selected object claims the arrows in every mode, as `onWordKey` nudges it or moves within
    // the equation without asking for the editing mode.
    if (isArrow(key)) return moves || selection;
    if (isTab(key)) return moves || c.equationEdit().equation();
    if (!editing) return false;
    if (primary && (key == Qt::Key_Z || key == Qt::Key_Y || key == Qt::Key_X || key == Qt::Key_V || key == Qt::Key_B ||
                    key == Qt::Key_I || key == Qt::Key_U))
        return true;
    return key == Qt::Key_Backspace || key == Qt::Key_Delete || key == Qt::Key_Return || key == Qt::Key_Enter;
}

bool KivoWordEditor::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // Keys the view uses must not become the window's shortcuts first.
        if (consumesShortcut(*static_cast<QKeyEvent*>(event))) {
            // An accepted override makes Qt deliver the key as a normal key press instead of
            // triggering the shortcut.
            event->accept();
            return true;
        }
    }
    // Tab moves between cells or types a tab; only a Tab the view leaves moves the focus on.
    if (event->type() == QEvent::KeyPress) {
        // Tab has to be caught here, because `QWidget::event` uses it to change the focus before
        // `keyPressEvent` would see it.
        auto* key = static_cast<QKeyEvent*>(event);
        if (isTab(key->key()) && onWordKey(*key)) {
            key->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void KivoWordEditor::keyPressEvent(QKeyEvent* event) {
    if (onWordKey(*event))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

// ---- Input method --------------------------------------------------------------------------------------

void KivoWordEditor::inputMethodEvent(QInputMethodEvent* event) {
    if (!editingMode()) {
        event->ignore();
        return;
    }
    // The event may arrive before a focus change has attached the input, so it is attached first
    // and the composition has somewhere to go.
    if (!controller_.input().isAttached()) controller_.attachInput();
    services_.textInput.inputMethodEvent(event);
    event->accept();
}

QVariant KivoWordEditor::inputMethodQuery(Qt::InputMethodQuery query) const {
    if (query == Qt::ImEnabled) return editingMode();
    // The caret is mapped from canvas to view coordinates and widened to whole pixels: a left edge
    // of 10.4 with width 1 covers 10.4 to 11.4 and becomes x 10, width 2. With no caret rectangle,
    // a 1 by 18 one at the view's centre gives the candidate window a place.
    if (query == Qt::ImCursorRectangle) {
        if (const auto rect = canvas_->render().caretCanvasRect())
            return QRectF(canvas_->mapTo(this, rect->topLeft()), rect->size()).toAlignedRect();
        return QRect(rect().center(), QSize(1, 18));
    }
    return services_.textInput.inputMethodQuery(query);
}

// ---- Context menu ----------------------------------------------------------------------------------

std::vector<OfficeContextAction> KivoWordEditor::contextActions(WordEditorController& controller,
                                                                const OfficeContextHit& hit) {
    // The mode mostly greys items out, while the hit decides which ones are listed at all. Each id
    // added here needs a branch in `runWordContext`.
    const OfficeInteractionMode mode = controller.config()->mode;
    const bool editing = mode == OfficeInteractionMode::editing;
    const bool selecting = mode == OfficeInteractionMode::selecting;
    std::vector<OfficeContextAction> actions{
        OfficeContextMenu::action("cut", "Cut", u"\u2702", QStringLiteral("Ctrl+X"), editing && controller.canCut()),
        OfficeContextMenu::action("copy", "Copy", u"\u2398", QStringLiteral("Ctrl+C"), controller.canCopy()),
        OfficeContextMenu::action("paste", "Paste", u"\u2399", QStringLiteral("Ctrl+V"), editing),
        OfficeContextMenu::action("selectAll", "Select all", u"\u2B1A", QStringLiteral("Ctrl+A"), editing || selecting,
                                  true),
    };
    const bool tableKind = hit.kind == OfficeContextKind::table || hit.kind == OfficeContextKind::tableHandle;
    if (tableKind && hit.table) {
        const WmlTable& table = *hit.table;
        actions.push_back(
            OfficeContextMenu::action("insertRowAbove", "Insert row above", u"\u2191", std::nullopt, editing, true));
        actions.push_back(
            OfficeContextMenu::action("insertRowBelow", "Insert row below", u"\u2193", std::nullopt, editing));
        actions.push_back(
            OfficeContextMenu::action("insertColLeft", "Insert column left", u"\u2190", std::nullopt, editing));
        actions.push_back(
            OfficeContextMenu::action("insertColRight", "Insert column right", u"\u2192", std::nullopt, editing));
        actions.push_back(OfficeContextMenu::action("mergeTableCells", "Merge cells", u"\u21E5", std::nullopt,
                                                    editing && controller.canMergeTableCells(), true));
        actions.push_back(OfficeContextMenu::action("unmergeTableCells", "Split cells", u"\u21FF", std::nullopt,
                                                    editing && controller.canUnmergeTableCells()));
        actions.push_back(
            OfficeContextMenu::action("autoFitContents", "AutoFit contents", u"\u26F6", std::nullopt, editing, true));
        actions.push_back(
            OfficeContextMenu::action("autoFitWindow", "AutoFit window", u"\u2194", std::nullopt, editing));
        actions.push_back(
            OfficeContextMenu::action("autoFitFixed", "Fixed column width", u"\u2637", std::nullopt, editing));
        // The last row or column cannot be deleted this way: one row disables the item, two enable
        // it. Removing the whole table is a separate item, offered only on the table's handle.
        actions.push_back(OfficeContextMenu::action("deleteRow", "Delete row", u"\u2630", std::nullopt,
                                                    editing && table.rows.size() >= 2, true, true));
        actions.push_back(OfficeContextMenu::action("deleteCol", "Delete column", u"\u2016", std::nullopt,
                                                    editing && table.grid.size() >= 2, false, true));
        if (hit.kind == OfficeContextKind::tableHandle)
            actions.push_back(OfficeContextMenu::action("deleteTable", "Delete table", u"\u232B", std::nullopt, editing,
                                                        false, true));
    }
    if (hit.kind == OfficeContextKind::picture)
        actions.push_back(
            OfficeContextMenu::action("cropPicture", "Crop mode", u"\u2702", std::nullopt, editing, true));
    if (hit.hyperlink)
        actions.push_back(OfficeContextMenu::action("followLink", "Open link", u"\u2197", std::nullopt, true, true));
    if (hit.kind == OfficeContextKind::comment && hit.commentId) {
        // The lookup gives null without a document, and an unresolved state is then assumed, so
        // the menu offers "Resolve" and not "Reopen".
        const auto comment =
            controller.document() ? WordComment::byId(*controller.document(), *hit.commentId) : nullptr;
        const bool resolved = comment && comment->resolved;
        actions.push_back(OfficeContextMenu::action("replyComment", "Reply", u"\u21A9", std::nullopt, editing, true));
        actions.push_back(
            resolved ? OfficeContextMenu::action("reopenComment", "Reopen", u"\u21BA", std::nullopt, editing)
                     : OfficeContextMenu::action("resolveComment", "Resolve", u"\u2714", std::nullopt, editing));
        actions.push_back(OfficeContextMenu::action("deleteComment", "Delete comment", u"\u232B", std::nullopt, editing,
                                                    false, true));
        return actions;
    }
    // Hits on a table's handle, a picture or a comment do not get this item, and it is disabled
    // while another comment is being edited.
    if (hit.kind == OfficeContextKind::document || hit.kind == OfficeContextKind::table)
        actions.push_back(OfficeContextMenu::action("insertComment", "New comment", u"\u2795", std::nullopt,
                                                    editing && !controller.comments().editing(), true));
    return actions;
}

} // namespace kivo
