/*
 * Joins the slide controller to its widgets: a stage, a notes bar, a full-window show overlay and
 * a context menu. A change in the controller leads to a rebuild, which gathers new props for the
 * stage and brings notes, ticker and overlay in line; a motion frame refreshes the stages alone.
 * Input goes the other way, as stage callbacks, keys and input method events become controller
 * calls. While a show runs, the ticker feeds elapsed time to the controller. Presenting puts the
 * overlay over the window, and its keys pass through the same show handler as the editor's.
 */
#include "office_editor/editor_slide/kivo_slide_editor.h"

#include "office_editor/core/office_text_input.h"
#include "office_editor/core/office_direction_keys.h"
#include "office_editor/core/office_document_shortcuts.h"
#include "office_editor/editor_slide/slide_editor_controller.h"

#include <QEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace kivo {

namespace {

// Frames at the display's usual rate, timed from the ticker's start.
class TimerShowTicker final : public SlideShowTicker {
public:
    explicit TimerShowTicker(std::function<void(int64_t)> onTick) : onTick_(std::move(onTick)) {
        timer_.setInterval(16);
        timer_.setTimerType(Qt::PreciseTimer);
        // Reports the time since start, not a count of timeouts, so late or dropped timeouts do
        // not make the reported time drift.
        QObject::connect(&timer_, &QTimer::timeout, [this] { onTick_(clock_.elapsed()); });
    }
    void start() override {
        // Each start counts from zero again, so whoever keeps the last reported time must reset it
        // along with the start.
        clock_.start();
        timer_.start();
    }
    void stop() override { timer_.stop(); }
    bool ticking() const override { return timer_.isActive(); }

private:
    std::function<void(int64_t)> onTick_;
    QTimer timer_;
    QElapsedTimer clock_;
};

bool primaryHeld(const QKeyEvent& event) {
    return event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
}

// One typed character (a surrogate pair counts as one), printable, without Control or Meta.
std::optional<std::u16string> typedCharacter(const QKeyEvent& event) {
    if (primaryHeld(event)) return std::nullopt;
    const QString text = event.text();
    const bool one =
        text.size() == 1 || (text.size() == 2 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate());
    // Keys such as Tab (9), Return (13) and Escape (27) can carry a control character as text;
    // refusing those keeps them from starting a text edit. The first half of a surrogate pair lies
    // far above both limits and passes.
    if (!one || text.at(0).unicode() < 32 || text.at(0).unicode() == 0x7F) return std::nullopt;
    return text.toStdU16String();
}

} // namespace

// The full-screen show: the show's slide on black over the whole window; a click steps on, keys
// go to the editor's show handler.
class KivoSlideShowOverlay : public QWidget {
public:
    // The overlay is a child of the window, which owns it, and no layout of the window places it.
    // It takes the window's rectangle here and follows later resizes through the event filter. The
    // stage hands its focus to the overlay, so keys arrive here even after a click on the slide.
    KivoSlideShowOverlay(KivoSlideEditor& editor, const PaintRunText& runText, QWidget* window)
        : QWidget(window), editor_(editor), stage_(new SlideStage(runText, this)) {
        setObjectName(QStringLiteral("slide-show-overlay"));
        stage_->setObjectName(QStringLiteral("slide-show-stage"));
        setFocusPolicy(Qt::StrongFocus);
        stage_->setFocusProxy(this);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(stage_);
        window->installEventFilter(this);
        setGeometry(window->rect());
    }

    SlideStage& stage() { return *stage_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        // Only watches: the window must still get its own resize event.
        return false;
    }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor::fromRgba(0xFF000000u)); }
    void keyPressEvent(QKeyEvent* event) override {
        if (!editor_.onSlideKey(*event)) QWidget::keyPressEvent(event);
    }
    // Refusing focus traversal makes Qt deliver Tab as an ordinary key press, which the show
    // handler then swallows while presenting.
    bool focusNextPrevChild(bool) override { return false; }

private:
    KivoSlideEditor& editor_;
    SlideStage* stage_;
};

// Builds the widgets before connecting signals, because rebuild uses the stage and the notes bar
// without a null check. The controller, text input and text runs are held by reference and must
// outlive the editor. A null config leaves the controller with the one it has.
KivoSlideEditor::KivoSlideEditor(SlideEditorController& controller, std::shared_ptr<const OfficeSurfaceConfig> config,
                                 OfficeTextInput& textInput, const PaintRunText& runText,
                                 const OfficePressedKeys* pressedKeys, QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      config_(std::move(config)),
      textInput_(textInput),
      runText_(runText),
      pressedKeys_(pressedKeys) {
    setObjectName(QStringLiteral("office-slides"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setLayoutDirection(Qt::LeftToRight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    stage_ = new SlideStage(runText_, this);
    // Clicking the stage focuses the editor, where the key and input method handlers are.
    stage_->setFocusProxy(this);
    notesBar_ = new SpeakerNotesBar(this);
    notesBar_->setObjectName(QStringLiteral("slide-notes-bar"));
    notesBar_->setFixedHeight(int(RenderSpeakerNotesBar::kHeight));
    layout->addWidget(stage_, 1);
    layout->addWidget(notesBar_);
    ticker_ = std::make_unique<TimerShowTicker>([this](int64_t elapsed) { onShowTick(elapsed); });

    connect(&controller_, &OfficeController::changed, this, [this] { rebuild(); });
    connect(&controller_.motionFrame, &SlideMotionFrame::changed, this, [this] { onMotionFrame(); });
    connect(&textInput_, &OfficeTextInput::preeditChanged, this, [this] { rebuild(); });
    if (config_) controller_.syncConfig(config_);
    rebuild();
    // The overlay needs the window the view ends up in: after the first frame.
    QTimer::singleShot(0, this, [this] { syncShowOverlay(); });
}

// Clearing alive_ first turns any rebuild or overlay sync set off during teardown into a no-op and
// keeps the overlay's removal from moving focus here. The signals are cut by hand because Qt's own
// disconnect comes only in the base destructor, after this class's members are gone. The window
// state is not restored on this path.
KivoSlideEditor::~KivoSlideEditor() {
    alive_ = false;
    dismissContextMenu();
    removeShowOverlay(false);
    if (ticker_) ticker_->stop();
    disconnect(&controller_, nullptr, this, nullptr);
    disconnect(&controller_.motionFrame, nullptr, this, nullptr);
}

void KivoSlideEditor::setConfig(std::shared_ptr<const OfficeSurfaceConfig> config) {
    config_ = std::move(config);
    // Compares the config objects themselves, so handing in the one the controller already holds
    // does not sync it again.
    if (config_ && config_ != controller_.config()) controller_.syncConfig(config_);
    rebuild();
}

QWidget* KivoSlideEditor::showOverlay() const {
    return showEntry_.data();
}
bool KivoSlideEditor::showTickerTicking() const {
    return ticker_ && ticker_->ticking();
}

// Swaps the clock of the show, even in the middle of one: the old ticker stops and the sync starts
// the new one from zero if a show is running. With a null ticker no time is fed to the show.
void KivoSlideEditor::setShowTicker(std::unique_ptr<SlideShowTicker> ticker) {
    if (ticker_) ticker_->stop();
    ticker_ = std::move(ticker);
    syncShowTicker();
}

bool KivoSlideEditor::editingMode() const {
    return controller_.config()->mode == OfficeInteractionMode::editing;
}

void KivoSlideEditor::requestFocus() {
    if (!hasFocus()) setFocus(Qt::OtherFocusReason);
}

// ---- Building --------------------------------------------------------------------------------

SlideStageProps KivoSlideEditor::stageProps() {
    // Gathers a full snapshot of the controller for the editor's own stage. The callbacks capture
    // the controller by reference, so it must stay alive as long as the stage can call them.
    SlideEditorController& c = controller_;
    SlideStageProps p;
    const bool running = c.showRunning();
    const bool presenting = c.isPresenting();
    p.slide = running ? c.slideShow->currentSlide() : c.canvasSlide();
    // Model units are divided by 12700 as doubles, so fractions survive: a width of 9144000
    // becomes 720.
    p.slideSize = QSizeF(double(c.presentation->slideWidth) / 12700, double(c.presentation->slideHeight) / 12700);
    // While presenting, the selection stays unset here, so the stage is given no selected shape to
    // mark.
    if (!presenting) {
        p.selectedShape = c.selected();
        p.selectedShapes = c.selectedShapes;
    }
    p.config = c.config();
    p.hasFocus = hasFocus();
    p.semanticsValue = c.semanticsValue();
    p.viewport = &c.viewport();
    p.editingText = c.editingText();
    p.editCaret = c.textEditor.caret();
    p.editAnchor = c.textEditor.anchor();
    if (p.editingText) p.editPreedit = textInput_.preedit();
    p.onRequestFocus = [this] {
        requestFocus();
        controller_.notifyListeners();
    };
    p.onSelectShape = [&c](std::shared_ptr<slide::PmlShape> shape, bool additive) {
        c.selectShape(std::move(shape), additive);
    };
    p.onApplyTransforms = [&c](const SlideTransformMap& map) { c.applyTransforms(map); };
    p.onSelectTableCell = [&c](std::shared_ptr<slide::PmlShape> shape, int row, int column) {
        c.selectTableCell(std::move(shape), row, column);
    };
    p.onApplyTransform = [&c](std::shared_ptr<slide::PmlShape> shape, const slide::PmlTransform& t) {
        c.applyTransform(shape, t);
    };
    p.selectedRow = c.selectedRow;
    p.selectedColumn = c.selectedColumn;
    p.onBeginTextEdit = [&c](std::optional<int> caret, std::optional<std::u16string> initial, bool replace) {
        c.beginTextEdit(caret, std::move(initial), replace);
    };
    p.onPlaceCaret = [&c](int index, bool extend) { c.placeTextCaret(index, extend); };
    p.onSelectWordAt = [&c](int index) { c.selectTextWordAt(index); };
    p.onSelectParagraphAt = [&c](int index) { c.selectTextParagraphAt(index); };
    p.onCommitTextEdit = [&c] { c.commitTextEdit(); };
    if (c.slideShow) {
        p.outgoingSlide = c.slideShow->outgoingSlide();
        p.transitionProgress = c.slideShow->transitionProgress();
    }
    if (running) {
        // The transition being played wins; without one the slide's own is used. p.slide must be
        // set by this point.
        p.transition = c.slideShow->playingTransition().value_or(p.slide->transition);
        p.showSamples = c.showSamples();
    }
    p.showRunning = running;
    p.onShowTap = [this] {
        // A click steps a presentation forward, but ends a show that runs without presenting, such
        // as a preview.
        if (controller_.isPresenting())
            controller_.showNext();
        else
            controller_.endShow();
    };
    p.onContextMenu = [self = QPointer<KivoSlideEditor>(this)](const SlideContextHit& hit) {
        if (self) self->showSlideContext(hit);
    };
    return p;
}

// Props for the overlay's stage. Selection, text edit and editing callbacks are left at their
// defaults, so the only action wired up is the click that steps on. Focus is reported as held
// whatever the real state, and without a show object the controller's slide and its own transition
// stand in.
SlideStageProps KivoSlideEditor::showStageProps() {
    SlideEditorController& c = controller_;
    SlideStageProps p;
    p.slide = c.slideShow ? c.slideShow->currentSlide() : c.slide();
    p.slideSize = QSizeF(double(c.presentation->slideWidth) / 12700, double(c.presentation->slideHeight) / 12700);
    p.config = config_ ? config_ : c.config();
    p.hasFocus = true;
    p.semanticsValue = c.semanticsValue();
    p.viewport = &c.viewport();
    if (c.slideShow) {
        p.outgoingSlide = c.slideShow->outgoingSlide();
        p.transitionProgress = c.slideShow->transitionProgress();
    }
    p.transition = c.slideShow ? c.slideShow->playingTransition().value_or(p.slide->transition) : p.slide->transition;
    p.showSamples = c.showSamples();
    p.showRunning = true;
    p.onShowTap = [this] { controller_.showNext(); };
    return p;
}

// Brings every part in line with the controller and can run any number of times: ticker and
// overlay are only touched when their state differs from what the controller asks for. Notes are
// hidden while presenting and when they hold nothing but white space.
void KivoSlideEditor::rebuild() {
    if (!alive_) return;
    stage_->update(stageProps());
    const std::u16string notes = controller_.slide()->notes;
    const bool blank = QString::fromStdU16String(notes).trimmed().isEmpty();
    const bool showNotes = !controller_.isPresenting() && !blank;
    if (showNotes) {
        // One theme object per configuration: the bar repaints for a new theme object, and typing
        // must not repaint it on every character.
        if (notesThemeOf_ != controller_.config()) {
            notesThemeOf_ = controller_.config();
            notesTheme_ = std::make_shared<const OfficeTheme>(notesThemeOf_->theme);
        }
        notesBar_->update(QStringLiteral("Speaker notes"), QString::fromStdU16String(controller_.speakerNotes()),
                          notesTheme_);
    }
    notesBar_->setVisible(showNotes);
    syncShowTicker();
    syncShowOverlay();
    if (controller_.showRunning()) requestFocus();
}

// The light path for animation frames: both stages get new props, while notes, ticker and overlay
// wait for the next rebuild.
void KivoSlideEditor::onMotionFrame() {
    if (!alive_) return;
    stage_->update(stageProps());
    if (showEntry_) showEntry_->stage().update(showStageProps());
}

// ---- The show --------------------------------------------------------------------------------

void KivoSlideEditor::syncShowTicker() {
    // Starts or stops the ticker to match the show. The flag from the last call tells a new show
    // apart from one that goes on, which matters when one show ends and another begins without the
    // ticker having stopped.
    const bool running = controller_.showRunning();
    if (running && ticker_) {
        if (!ticker_->ticking()) {
            lastTickElapsed_ = 0;
            ticker_->start();
        } else if (!showWasRunning_) {
            lastTickElapsed_ = 0; // a new show while the ticker still ran counts from zero
        }
    } else if (!running && ticker_ && ticker_->ticking()) {
        ticker_->stop();
        lastTickElapsed_ = 0;
    }
    showWasRunning_ = running;
}

// Turns the ticker's running time into steps. A last time of 0 marks the first tick: ticks at 16
// and 33 give steps of 16 and 17, provided the limit is not below that. If the next tick comes at
// 533, the step of 500 is cut to kMaxShowStepMs, and the following one counts from 533, so the
// lost time is dropped rather than caught up.
void KivoSlideEditor::onShowTick(int64_t elapsedMs) {
    const int64_t now = elapsedMs;
    const int64_t step = lastTickElapsed_ == 0 ? std::clamp<int64_t>(now, 0, kMaxShowStepMs) : now - lastTickElapsed_;
    lastTickElapsed_ = elapsedMs;
    // A late frame advances the show by at most one frame's worth, not by the time that passed.
    if (step > 0) controller_.tickShow(std::min(step, kMaxShowStepMs));
}

// Creates the overlay once and afterwards only refreshes it. When the controller is not presenting
// it is removed, so a preview stays on the editor's own stage. The constructor calls this again
// from a zero timer because its first rebuild runs before the editor sits in a window.
void KivoSlideEditor::syncShowOverlay() {
    if (!alive_) return;
    if (!controller_.isPresenting()) {
        removeShowOverlay(true);
        return;
    }
    // Shown in no window yet: the show runs on the editor's own stage.
    if (!isVisible() || !window() || window() == this) return;
    if (!showEntry_) {
        QWidget* host = window();
        showEntry_ = new KivoSlideShowOverlay(*this, runText_, host);
        showEntry_->show();
        showEntry_->raise();
        showEntry_->setFocus(Qt::OtherFocusReason);
        // The whole screen while presenting; the window's own state comes back afterwards.
        windowStateBefore_ = host->windowState();
        host->setWindowState(host->windowState() | Qt::WindowFullScreen);
    }
    showEntry_->stage().update(showStageProps());
}

// Does nothing without an overlay, so repeated calls are harmless. The saved window state is
// forgotten whether or not it was restored, so a later show saves a new one.
void KivoSlideEditor::removeShowOverlay(bool restoreWindow) {
    if (!showEntry_) return;
    QWidget* host = showEntry_->parentWidget();
    // Read before hiding, since a hidden widget loses the focus and the editor would not know to
    // take it back.
    const bool hadFocus = showEntry_->hasFocus();
    // The show often ends inside the overlay's own click or key handler: it goes once that
    // handler has returned.
    showEntry_->hide();
    showEntry_->deleteLater();
    // Deletion is still pending, so the pointer is cleared now; otherwise the next sync would
    // refresh the outgoing overlay instead of making a new one.
    showEntry_.clear();
    if (restoreWindow && host && windowStateBefore_) host->setWindowState(*windowStateBefore_);
    windowStateBefore_.reset();
    if (hadFocus && alive_) setFocus(Qt::OtherFocusReason);
}

// ---- Context menu ----------------------------------------------------------------------------

void KivoSlideEditor::dismissContextMenu() {
    OfficeContextMenu::dismiss(menu_);
    menu_.clear();
}

// Opens the menu for a right place on the slide, closing an earlier one first. Which entries are
// enabled is settled at this moment from the controller's state. The choice comes back later by
// id, and the guarded pointer drops it if the editor is gone by then.
void KivoSlideEditor::showSlideContext(const SlideContextHit& hit) {
    dismissContextMenu();
    OfficeContextHit record;
    record.kind = hit.onShape ? OfficeContextKind::slideShape : OfficeContextKind::slideCanvas;
    record.position = hit.globalPosition.toPoint();
    QPointer<KivoSlideEditor> self(this);
    menu_ = OfficeContextMenu::show(KivoSlideEditor::contextActions(controller_, record), this, record.position,
                                    [self](const QString& id) {
                                        if (!self) return;
                                        self->menu_.clear();
                                        self->runSlideContext(id);
                                    });
}

// The ids must match those in contextActions; an unknown one does nothing. The interaction mode is
// not checked here, only when the entries are enabled.
void KivoSlideEditor::runSlideContext(const QString& id) {
    SlideEditorController& c = controller_;
    if (id == u"cut")
        c.cutToClipboard();
    else if (id == u"copy")
        c.copyToClipboard();
    else if (id == u"paste")
        c.pasteFromClipboard();
    else if (id == u"deleteShape")
        c.deleteSelectedShape();
}

// ---- Keys ------------------------------------------------------------------------------------

void KivoSlideEditor::keyPressEvent(QKeyEvent* event) {
    if (onEditorKey(*event))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

void KivoSlideEditor::keyReleaseEvent(QKeyEvent* event) {
    if (onEditorKey(*event))
        event->accept();
    else
        QWidget::keyReleaseEvent(event);
}

bool KivoSlideEditor::focusNextPrevChild(bool) {
    // Tab belongs to the tables, not to focus traversal.
    return false;
}

// The stage draws from the focus flag in its props, so a focus change in either direction has to
// send new ones.
void KivoSlideEditor::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    stage_->update(stageProps());
}

void KivoSlideEditor::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    stage_->update(stageProps());
}

// Handles show keys for both the editor and the overlay and returns true when the key is used up.
// Repeats are refused, so holding an arrow moves one slide. Document shortcuts work only outside a
// presentation. During a preview only F5 and Escape are taken besides them; other keys go on to
// editing.
bool KivoSlideEditor::onSlideKey(QKeyEvent& event) {
    if (event.type() != QEvent::KeyPress || event.isAutoRepeat()) return false;
    SlideEditorController& c = controller_;
    const bool presenting = c.isPresenting();
    if (!presenting && officeHandleDocumentShortcut(c, event)) return true;
    if (event.key() == Qt::Key_F5) {
        if (presenting) {
            c.endShow();
        } else {
            // A preview is ended before the full show begins. F5 starts at slide 0, Shift+F5 at
            // the active slide.
            if (c.isPreviewing()) c.endShow();
            c.beginShow((event.modifiers() & Qt::ShiftModifier) ? c.activeSlideIndex : 0);
        }
        return true;
    }
    if (event.key() == Qt::Key_Escape && c.isPreviewing()) {
        c.endShow();
        return true;
    }
    if (!presenting) return false;
    // Keys without a case, Up for one, are swallowed with no effect, so nothing edits the slide
    // behind the show.
    switch (event.key()) {
    case Qt::Key_Escape: c.endShow(); break;
    case Qt::Key_Left:
    case Qt::Key_PageUp:
    case Qt::Key_Backspace: c.showPrevious(); break;
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_PageDown:
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter: c.showNext(); break;
    default: break; // every key is the show's while it presents
    }
    return true;
}

bool KivoSlideEditor::onEditorKey(QKeyEvent& event) {
    if (onSlideKey(event)) return true;
    if (event.type() != QEvent::KeyPress) return false;
    SlideEditorController& c = controller_;
    const bool editing = editingMode();
    // A held key repeats inside a text edit, as in any text field; elsewhere it acts once.
    if (event.isAutoRepeat()) return editing && c.editingText() && !primaryHeld(event) && c.textEditor.handleKey(event);
    // From here the order of the checks decides who gets a key: tables, text direction and
    // shortcuts come before the running text edit, and the shape keys come last.
    const bool shift = event.modifiers() & Qt::ShiftModifier;
    const bool primary = primaryHeld(event);
    const int key = event.key();

    // Qt usually reports Shift+Tab as Backtab, so only a plain Tab moves forward; Backtab, or Tab
    // with Shift, moves back. Standing ahead of the text editor, this changes cells during an edit
    // too.
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && c.selectedTable() && editing) {
        c.moveSelectedTableCell(key == Qt::Key_Tab && !shift);
        return true;
    }
    if (pressedKeys_ && editing)
        if (const std::optional<bool> rtl = officeDirectionFromKeyEvent(event, *pressedKeys_)) {
            c.setSelectedTextDirection(*rtl);
            return true;
        }
    // Placed above the mode check, so selecting all also works when the surface is not in editing
    // mode.
    if (primary && key == Qt::Key_A) {
        c.selectAll();
        return true;
    }
    if (!editing) return false;
    const bool historyOn = c.config()->undoEnabled;
    if (primary && (key == Qt::Key_Z || key == Qt::Key_Y)) {
        // A running edit is finished first, as the sheet does, so the step undone is never one
        // under the text being typed.
        if (historyOn) c.commitTextEdit();
        if (key == Qt::Key_Z && !shift)
            c.undo();
        else
            c.redo();
        // Used up even when undo is turned off in the config; in that case the running edit is not
        // committed.
        return true;
    }
    if (primary && key == Qt::Key_C) {
        c.copyToClipboard();
        return true;
    }
    if (primary && key == Qt::Key_X) {
        c.cutToClipboard();
        return true;
    }
    if (primary && key == Qt::Key_V) {
        c.pasteFromClipboard(shift ? OfficePasteMode::keepTextOnly : OfficePasteMode::keepSource);
        return true;
    }
    // Must come before the text editor gets its turn, so that Escape drops the edit.
    if (key == Qt::Key_Escape && c.editingText()) {
        c.cancelTextEdit();
        return true;
    }
    if (key == Qt::Key_F2) {
        // During an edit F2 keeps it: restarting would lose what Escape restores.
        if (!c.editingText()) c.beginTextEdit();
        return true;
    }
    // Ends the routing during an edit: arrows, Return, Delete and typed characters below act on
    // the selected shape only when no text is being edited.
    if (c.editingText()) return c.textEditor.handleKey(event);
    if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down) {
        if (!c.selected()) return false;
        // Shift picks the fine step. Left gives dx = -step and dy = 0, Down gives dx = 0 and dy =
        // step. Without a selected shape the key is left to the base class.
        const int64_t step = shift ? kFineNudge : kNudge;
        const int64_t dx = key == Qt::Key_Left ? -step : key == Qt::Key_Right ? step : 0;
        const int64_t dy = key == Qt::Key_Up ? -step : key == Qt::Key_Down ? step : 0;
        c.nudgeSelected(dx, dy);
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        c.beginTextEdit();
        return true;
    }
    if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
        c.deleteSelectedShape();
        return true;
    }
    if (const auto typed = typedCharacter(event)) {
        // No caret position is given and replace is set, so the typed character takes the place of
        // the shape's text.
        c.beginTextEdit(std::nullopt, *typed, true);
        return true;
    }
    return false;
}

// ---- Input method ----------------------------------------------------------------------------

void KivoSlideEditor::inputMethodEvent(QInputMethodEvent* event) {
    SlideEditorController& c = controller_;
    // An event with neither committed nor composed text, such as one that clears a composition,
    // must not start an edit that would replace the shape's text.
    const bool carries = !event->commitString().isEmpty() || !event->preeditString().isEmpty();
    // The first composition on a selected shape starts an edit, as a typed key does: the shape's
    // text gives way to what the input method writes.
    if (!c.editingText() && carries && editingMode() && c.selected() && !c.showRunning())
        c.beginTextEdit(std::nullopt, std::nullopt, true);
    // Asked again, because the call above may just have started the edit; with no edit the event
    // is refused.
    if (c.editingText())
        textInput_.inputMethodEvent(event);
    else
        event->ignore();
}

QVariant KivoSlideEditor::inputMethodQuery(Qt::InputMethodQuery query) const {
    // Tied to the mode and not to a running edit: the input method has to be on already for its
    // first composition to start one.
    if (query == Qt::ImEnabled) return editingMode();
    // The input method's window is placed by a 1 by 18 rectangle at the middle of the stage, not
    // by the caret's position.
    if (query == Qt::ImCursorRectangle) return QRect(stage_->geometry().center(), QSize(1, 18));
    return textInput_.inputMethodQuery(query);
}

// ---- Context menu ----------------------------------------------------------------------------------

std::vector<OfficeContextAction> KivoSlideEditor::contextActions(SlideEditorController& controller,
                                                                 const OfficeContextHit& hit) {
    // Builds the entries from the current state. Copy needs a selected shape or a running text
    // edit but not editing mode, while cut, paste and delete do need it. Paste is offered without
    // looking at the clipboard.
    const bool editing = controller.config()->mode == OfficeInteractionMode::editing;
    std::vector<OfficeContextAction> actions{
        OfficeContextMenu::action("cut", "Cut", u"\u2702", QStringLiteral("Ctrl+X"), editing && controller.canCut()),
        OfficeContextMenu::action("copy", "Copy", u"\u2398", QStringLiteral("Ctrl+C"),
                                  controller.selected() != nullptr || controller.editingText()),
        OfficeContextMenu::action("paste", "Paste", u"\u2399", QStringLiteral("Ctrl+V"), editing),
    };
    // Delete is listed only when the click landed on a shape; an empty spot of the canvas gets the
    // first three entries.
    if (hit.kind == OfficeContextKind::slideShape)
        actions.push_back(
            OfficeContextMenu::action("deleteShape", "Delete", u"\u232B", std::nullopt, editing, true, true));
    return actions;
}

} // namespace kivo
