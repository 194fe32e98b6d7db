#pragma once

#include "office_editor/core/office_isolate_open.h"
#include "office_editor/core/office_text_input.h"
#include "office_editor/core/inline_cell_editor.h"
#include "office_editor/editor_slide/render_slide_stage.h"
#include "office_editor/core/office_clipboard.h"
#include "office_editor/core/office_controller.h"
#include "office_engine/slide/anim/pml_slide_show.h"
#include "office_engine/slide/model/pml_presentation.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace kivo {

// A counter that listeners watch to repaint motion without the controller notifying: show ticks
// that stay on one slide bump it.
class SlideMotionFrame : public QObject {
    Q_OBJECT
public:
    int64_t value() const { return value_; }
    void setValue(int64_t value);
    // No further notifications.
    void dispose() { disposed_ = true; }

Q_SIGNALS:
    void changed();

private:
    int64_t value_ = 0;
    bool disposed_ = false;
};

// The controller of the presentation editor: the presentation shown or edited, the active slide,
// the selection of shapes (grown to whole groups), the table cell selected in a table shape and
// the running slide show. The slide editor view reads its getters when it rebuilds and gives its
// operations to the stage as callbacks; each operation that changes something notifies. UI
// thread only.
class SlideEditorController : public OfficeController {
    Q_OBJECT
public:
    // The clipboard is the editors' shared one, made by the composition root.
    SlideEditorController(OfficeIsolateOpen& opener, OfficeTextInput& textInput, OfficeClipboard& clipboard,
                          QObject* parent = nullptr);
    ~SlideEditorController() override;

    // ---- State -------------------------------------------------------------------------------
    // Until a file is loaded, a new presentation with one blank slide.
    std::shared_ptr<slide::PmlPresentation> presentation;
    // Clamped to the slides wherever it is used.
    int64_t activeSlideIndex = 0;
    // Every selected shape, by identity; the primary one is `selected()`.
    SlideShapeList selectedShapes;
    int selectedRow = 0;
    int selectedColumn = 0;
    std::unique_ptr<slide::PmlSlideShow> slideShow;
    SlideMotionFrame motionFrame;
    SlideStageKind stageKind = SlideStageKind::slide;

    // ---- Loading -----------------------------------------------------------------------------
    // `loadBytesAsync` opens the bytes as a presentation and shows it from its first slide.
    void acceptOpenedPresentation(std::shared_ptr<slide::PmlPresentation> opened);

    // ---- Getters -----------------------------------------------------------------------------
    // The active slide; a presentation without slides first gains a blank one.
    std::shared_ptr<slide::PmlSlide> slide();
    std::shared_ptr<slide::PmlSlide> canvasSlide() { return slide(); }
    std::u16string speakerNotes() { return slide()->notes; }
    bool editingText() const { return textEditor.active(); }
    std::shared_ptr<slide::PmlTable> selectedTable() const { return selected_ ? selected_->table : nullptr; }
    // "Page 2" without a selected shape; "Shape <name> <text>" with one.
    QString semanticsValue();
    const std::shared_ptr<slide::PmlShape>& selected() const { return selected_; }

    // ---- Slides and selection ------------------------------------------------------------------
    void setActiveSlide(int64_t index);
    // Makes the shape primary: none clears the selection, a shape outside it becomes the whole
    // selection (without its mates), a shape inside it leaves the list alone.
    void setSelected(std::shared_ptr<slide::PmlShape> shape);
    void selectShape(std::shared_ptr<slide::PmlShape> shape, bool additive = false);
    void selectAll();
    // The selection grown to whole groups on the active slide, then the mates of `extra`.
    SlideShapeList selectionWithMates(const std::shared_ptr<slide::PmlShape>& extra = nullptr);
    SlideShapeList matesOf(const std::shared_ptr<slide::PmlShape>& shape);
    static bool containsShape(const SlideShapeList& list, const slide::PmlShape* shape);

    // ---- Transforms ------------------------------------------------------------------------------
    // One undo step giving every shape of the map its transform; editing mode, non-empty map.
    void applyTransforms(const SlideTransformMap& transforms);
    // The shape gets the transform; its selection (or its group) moves along by the same offset.
    void applyTransform(const std::shared_ptr<slide::PmlShape>& shape, const slide::PmlTransform& transform);
    // Moves the selection with its group mates by (dx, dy) EMU as one undo step.
    void nudgeSelected(int64_t dx, int64_t dy);

    // ---- Text in shapes and table cells ------------------------------------------------------------
    // The buffer of a shape or cell text edit. While it is active the model already holds the live
    // text; the edit's end makes one undo step when the text changed.
    InlineCellEditor textEditor;
    // The text to bring back on cancel; none outside an edit.
    std::optional<std::u16string> savedText;

    void beginTextEdit(std::optional<int> caret = std::nullopt, std::optional<std::u16string> initial = std::nullopt,
                       bool replace = false);
    void commitTextEdit();
    void cancelTextEdit();
    // Paste and cut inside an edit: the selected range of the buffer becomes `text`.
    void replaceEditorSelection(const std::u16string& text);
    void selectTextWordAt(int index);
    void selectTextParagraphAt(int index);
    void placeTextCaret(int index, bool extend = false);
    void moveTextCaret(int delta);
    void selectTableCell(std::shared_ptr<slide::PmlShape> shape, int row, int column);
    void moveSelectedTableCell(bool forward);
    void insertSelectedTableRow();
    void setSelectedTextDirection(bool rightToLeft);

    // ---- Clipboard and deletion ----------------------------------------------------------------
    void copyToClipboard();
    void cutToClipboard();
    void pasteFromClipboard(OfficePasteMode mode = OfficePasteMode::keepSource);
    OfficeClipboardPayload captureSlideClipboard();
    // The primary shape's text as one undo step (text, fill and font size come back on undo).
    void updateSelected(const std::u16string& text);
    // The selection with whole groups and their animations, as one undo step.
    void deleteSelectedShape();
    // max(2, the largest id on the active slide) + 1.
    int64_t newShapeId();

    // ---- Slide show ------------------------------------------------------------------------------
    void beginShow(int64_t index);
    void showNext();
    void showPrevious();
    void tickShow(int64_t ms);
    // Ends the show where it stands, the editor staying on the show's slide; always notifies.
    void endShow();
    void startPresenter() { notifyListeners(); }
    void stopPresenter() { notifyListeners(); }
    bool isPresenting() const { return slideShow && slideShow->running() && !slideShow->preview(); }
    bool isPreviewing() const { return slideShow && slideShow->running() && slideShow->preview(); }
    bool showRunning() const { return slideShow && slideShow->running(); }
    SlideSampleMap showSamples() const;

protected:
    bool canCutKind() const override { return selected_ != nullptr || editingText(); }
    void disposeKind() override;
    void acceptOpened(OfficeOpenResult opened) override;

private:
    // Where an edit's text goes: the shape's own text, or one cell of its table, found again by
    // row and column each time (history steps run in order, so the cell is there when they do).
    struct TextTarget {
        std::shared_ptr<slide::PmlShape> shape;
        std::shared_ptr<slide::PmlTable> table;
        size_t row = 0;
        size_t column = 0;
        std::u16string text() const;
        void setText(const std::u16string& text) const;
    };
    TextTarget currentTarget();
    void onShapeTextChanged();
    void commitShapeText(const QString& text);
    void cancelTextEditSilent();
    void pasteNewShape(std::shared_ptr<slide::PmlShape> shape);
    bool isActiveSlide(const std::shared_ptr<slide::PmlSlide>& slide);

    void adoptSelection(const SlideShapeList& shapes, std::shared_ptr<slide::PmlShape> primary = nullptr);
    size_t clampedIndex();

    OfficeClipboard& clipboard_;
    std::optional<TextTarget> editTarget_;
    std::shared_ptr<slide::PmlShape> selected_;
};

} // namespace kivo
