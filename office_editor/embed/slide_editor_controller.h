#pragma once

#include "office_editor/core/office_isolate_open.h"
#include "office_editor/editor_slide/render_slide_stage.h"
#include "office_editor/embed/office_controller.h"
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
    explicit SlideEditorController(OfficeIsolateOpen& opener, QObject* parent = nullptr);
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
    // Opens the bytes as a presentation off the UI thread and shows it from its first slide. A
    // failing open raises and leaves the controller as it was; a controller disposed or destroyed
    // meanwhile drops the result.
    QCoro::Task<void> loadBytesAsync(std::shared_ptr<ByteBuffer> bytes);
    void acceptOpenedPresentation(std::shared_ptr<slide::PmlPresentation> opened);

    // ---- Getters -----------------------------------------------------------------------------
    // The active slide; a presentation without slides first gains a blank one.
    std::shared_ptr<slide::PmlSlide> slide();
    std::shared_ptr<slide::PmlSlide> canvasSlide() { return slide(); }
    std::u16string speakerNotes() { return slide()->notes; }
    bool editingText() const { return false; }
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

    // ---- Text edits and the show, as far as selection and loading need them ------------------------
    // Ends an active text edit keeping its text; nothing without one.
    void commitTextEdit() {}
    // Ends the show where it stands, the editor staying on the show's slide.
    void endShow();

protected:
    bool canCutKind() const override { return selected_ != nullptr || editingText(); }
    void disposeKind() override;

private:
    void adoptSelection(const SlideShapeList& shapes, std::shared_ptr<slide::PmlShape> primary = nullptr);
    size_t clampedIndex();

    OfficeIsolateOpen& opener_;
    std::shared_ptr<slide::PmlShape> selected_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace kivo
