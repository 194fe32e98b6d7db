/*
 * Holds the state of the slide editor and moves it from one consistent combination of
 * presentation, slide, selection and show to the next. A load waits for the opener, checks that
 * the controller still exists, and only then replaces the presentation. Selection changes go
 * through two private paths that keep the primary shape and the list in step, while slide reads
 * pass through one clamp. Operations finish by notifying, so listeners read the settled state.
 */
#include "office_editor/embed/slide_editor_controller.h"

#include "office_engine/slide/model/pml_arrange.h"

#include <QPointer>

#include <algorithm>

namespace kivo {

using slide::PmlPresentation;
using slide::PmlShape;
using slide::PmlSlide;

void SlideMotionFrame::setValue(int64_t value) {
    if (value == value_) return;
    value_ = value;
    // After disposal the value is still stored, but no listener hears of it.
    if (!disposed_) Q_EMIT changed();
}

SlideEditorController::SlideEditorController(OfficeIsolateOpen& opener, QObject* parent)
    : OfficeController(parent), presentation(std::make_shared<PmlPresentation>()), opener_(opener) {}

// QPointer clears only in the QObject base destructor, which runs later; the flag marks the
// controller as gone from here on.
SlideEditorController::~SlideEditorController() { *alive_ = false; }

QCoro::Task<void> SlideEditorController::loadBytesAsync(std::shared_ptr<ByteBuffer> bytes) {
    // After the wait the controller may be gone or disposed: the guard, never `this`, says so.
    QPointer<SlideEditorController> self(this);
    std::weak_ptr<bool> alive = alive_;
    auto gone = [&] {
        const auto flag = alive.lock();
        return !self || !flag || !*flag || self->disposed();
    };
    std::shared_ptr<PmlPresentation> opened;
    // Carries the missing worker out of the handler, so the check for a gone controller runs
    // before the costly decode.
    bool onThisThread = false;
    try {
        opened = co_await opener_.presentation(this, bytes);
    } catch (const OfficeWorkerUnavailable&) {
        onThisThread = true;
    } catch (const OfficeOpenCancelled&) {
        // A cancelled open is silent when the controller has gone; otherwise the caller gets the
        // exception.
        if (gone()) co_return;
        throw;
    }
    if (gone()) co_return;
    if (onThisThread) {
        // No worker: decode here, blocking this thread for the opening, as the worker would have.
        OfficeOpenResult result = decodeOfficeOpen(bytes, std::nullopt, "slide", {});
        auto* deck = std::get_if<std::shared_ptr<PmlPresentation>>(&result);
        // The result can hold another kind of document or a null pointer, and both count as a
        // failed open.
        if (!deck || !*deck) throw StateError("Presentation open returned an unexpected payload");
        opened = std::move(*deck);
    }
    self->acceptOpenedPresentation(std::move(opened));
}

void SlideEditorController::acceptOpenedPresentation(std::shared_ptr<PmlPresentation> opened) {
    if (!opened || disposed()) return;
    // The old show ends first: ending keeps the editor on the show's slide, which must not carry
    // over into the new presentation.
    endShow();
    presentation = std::move(opened);
    activeSlideIndex = 0;
    setSelected(nullptr);
    selectedRow = 0;
    selectedColumn = 0;
    notifyListeners();
}

// Reading can change the model: an empty presentation gains a slide here, so the range is never
// empty. With three slides, index 7 gives 2 and -1 gives 0; the stored index itself is left alone.
size_t SlideEditorController::clampedIndex() {
    auto& slides = presentation->slides;
    if (slides.empty()) slides.push_back(std::make_shared<PmlSlide>());
    return size_t(std::clamp<int64_t>(activeSlideIndex, 0, int64_t(slides.size()) - 1));
}

std::shared_ptr<PmlSlide> SlideEditorController::slide() { return presentation->slides[clampedIndex()]; }

QString SlideEditorController::semanticsValue() {
    if (!selected_) return QStringLiteral("Page %1").arg(clampedIndex() + 1);
    return QStringLiteral("Shape %1 %2").arg(QString::fromStdU16String(selected_->name), QString::fromStdU16String(selected_->text));
}

void SlideEditorController::setActiveSlide(int64_t index) {
    commitTextEdit();
    activeSlideIndex = index;
    // A presentation without slides gains its blank one first, so the clamp has a range.
    activeSlideIndex = int64_t(clampedIndex());
    setSelected(nullptr);
    notifyListeners();
}

bool SlideEditorController::containsShape(const SlideShapeList& list, const PmlShape* shape) {
    return RenderSlideStage::listHas(list, shape);
}

void SlideEditorController::setSelected(std::shared_ptr<PmlShape> shape) {
    selected_ = std::move(shape);
    // Keeps the rule that a primary shape is in the list and that no primary means an empty list.
    if (!selected_) selectedShapes.clear();
    else if (!containsShape(selectedShapes, selected_.get())) selectedShapes = {selected_};
}

void SlideEditorController::adoptSelection(const SlideShapeList& shapes, std::shared_ptr<PmlShape> primary) {
    selectedShapes = shapes;
    // Without a given primary, the last shape of the list takes that role.
    selected_ = primary ? std::move(primary) : (shapes.empty() ? nullptr : shapes.back());
}

SlideShapeList SlideEditorController::matesOf(const std::shared_ptr<PmlShape>& shape) {
    return slide::PmlArrange::mates(slide()->shapes, shape);
}

void SlideEditorController::selectShape(std::shared_ptr<PmlShape> shape, bool additive) {
    // Where the mode forbids selection, a click also drops whatever was selected before.
    if (!config()->allowsSelection()) {
        setSelected(nullptr);
        notifyListeners();
        return;
    }
    if (editingText() && shape != selected_) commitTextEdit();
    // The table cell belongs to the old primary shape, so it is reset before the primary changes.
    if (shape != selected_) selectedRow = selectedColumn = 0;
    if (!shape) {
        setSelected(nullptr);
    } else {
        const SlideShapeList mates = matesOf(shape);
        const bool allSelected = std::all_of(mates.begin(), mates.end(),
                                             [&](const auto& m) { return containsShape(selectedShapes, m.get()); });
        // An additive click on a fully selected group removes the whole group. With A, B and C
        // selected and A and B being mates, clicking A leaves C, which becomes primary.
        if (additive && allSelected) {
            std::erase_if(selectedShapes, [&](const auto& s) { return containsShape(mates, s.get()); });
            selected_ = selectedShapes.empty() ? nullptr : selectedShapes.back();
        } else if (additive) {
            // A partly selected group is completed, adding just the missing mates so that no shape
            // is listed twice.
            for (const auto& m : mates)
                if (!containsShape(selectedShapes, m.get())) selectedShapes.push_back(m);
            selected_ = shape;
        } else if (containsShape(selectedShapes, shape.get()) && selectedShapes.size() >= 2) {
            // The multi-selection stays, so that a drag from here moves all of it.
            selected_ = shape;
        } else {
            adoptSelection(mates, shape);
        }
    }
    notifyListeners();
}

// Builds a new list and leaves the selection untouched. If A and B are mates and both are
// selected, the pass for A adds both and the pass for B adds nothing.
SlideShapeList SlideEditorController::selectionWithMates(const std::shared_ptr<PmlShape>& extra) {
    SlideShapeList start = selectedShapes;
    if (start.empty() && selected_) start = {selected_};
    SlideShapeList out;
    const auto addMates = [&](const std::shared_ptr<PmlShape>& shape) {
        for (const auto& m : matesOf(shape))
            if (!containsShape(out, m.get())) out.push_back(m);
    };
    for (const auto& shape : start) addMates(shape);
    if (extra) addMates(extra);
    return out;
}

void SlideEditorController::selectAll() {
    if (!config()->allowsSelection()) return;
    const auto& shapes = slide()->shapes;
    if (!shapes.empty()) adoptSelection(shapes);
    else setSelected(nullptr);
    notifyListeners();
}

void SlideEditorController::endShow() {
    if (!slideShow) return;
    // The show's position has to be read before it is stopped and released. A show that is neither
    // running nor ended leaves the editor's slide as it was.
    if (slideShow->running() || slideShow->ended()) activeSlideIndex = slideShow->slideIndex();
    slideShow->stop();
    slideShow.reset();
    notifyListeners();
}

void SlideEditorController::disposeKind() { motionFrame.dispose(); }

} // namespace kivo
