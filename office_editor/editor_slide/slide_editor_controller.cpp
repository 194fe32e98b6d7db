/*
 * Keeps the active slide index, the shape selection and the running show of one presentation in
 * step, and tells listeners when they change. Picking a shape widens to its group mates, and moves
 * of shapes end in one map of target transforms that is committed to the history pipeline as a
 * single command. While a show runs, its own position leads and is copied into activeSlideIndex
 * after each step. An open text edit is committed before the slide changes, a show starts or
 * another shape is picked, whereas loading and disposal cancel it.
 */
#include "office_editor/editor_slide/slide_editor_controller.h"

#include "office_engine/slide/model/pml_arrange.h"

#include <QPointer>

#include <algorithm>

namespace kivo {

using slide::PmlPresentation;
using slide::PmlShape;
using slide::PmlSlide;
using slide::PmlTransform;

void SlideMotionFrame::setValue(int64_t value) {
    // Setting the same value again emits nothing, so a repaint needs a real step such as 4 to 5.
    if (value == value_) return;
    value_ = value;
    // After dispose the number is still stored, but no signal follows.
    if (!disposed_) Q_EMIT changed();
}

// Both text callbacks capture this; textEditor is a member, so it does not outlive the controller
// they point to.
SlideEditorController::SlideEditorController(OfficeIsolateOpen& opener, OfficeTextInput& textInput,
                                             OfficeClipboard& clipboard, QObject* parent)
    : OfficeController(opener, "slide", parent),
      presentation(std::make_shared<PmlPresentation>()),
      textEditor(
          textInput, [this](const QString& text) { commitShapeText(text); }, [this] { onShapeTextChanged(); }, false),
      clipboard_(clipboard) {}

SlideEditorController::~SlideEditorController() = default;

void SlideEditorController::acceptOpened(OfficeOpenResult opened) {
    auto* deck = std::get_if<std::shared_ptr<PmlPresentation>>(&opened);
    // The first test catches a result of another kind, the second a null presentation. Throwing
    // here leaves the current presentation and selection untouched.
    if (!deck || !*deck) throw StateError("Presentation open returned an unexpected payload");
    acceptOpenedPresentation(std::move(*deck));
}

void SlideEditorController::acceptOpenedPresentation(std::shared_ptr<PmlPresentation> opened) {
    // A null result, or one that arrives after disposal, changes nothing.
    if (!opened || disposed()) return;
    // The old show ends first: ending keeps the editor on the show's slide, which must not carry
    // over into the new presentation.
    endShow();
    // The edit belonged to the old presentation: nothing of it is kept or restored.
    cancelTextEditSilent();
    // Index, selection and table cell all refer to the old slides, so they are reset together with
    // the swap, before listeners hear of it.
    presentation = std::move(opened);
    activeSlideIndex = 0;
    setSelected(nullptr);
    selectedRow = 0;
    selectedColumn = 0;
    notifyListeners();
}

// Reading the index can change the presentation: an empty one gains a slide here. activeSlideIndex
// itself is not corrected. The clamp works on signed values, so with 3 slides an index of 7 gives
// 2 and -1 gives 0 instead of wrapping to a huge number.
size_t SlideEditorController::clampedIndex() {
    auto& slides = presentation->slides;
    if (slides.empty()) slides.push_back(std::make_shared<PmlSlide>());
    return size_t(std::clamp<int64_t>(activeSlideIndex, 0, int64_t(slides.size()) - 1));
}

std::shared_ptr<PmlSlide> SlideEditorController::slide() {
    return presentation->slides[clampedIndex()];
}

QString SlideEditorController::semanticsValue() {
    if (!selected_) return QStringLiteral("Page %1").arg(clampedIndex() + 1);
    return QStringLiteral("Shape %1 %2")
        .arg(QString::fromStdU16String(selected_->name), QString::fromStdU16String(selected_->text));
}

void SlideEditorController::setActiveSlide(int64_t index) {
    // The edit ends while the slide it was made on is still the active one.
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

// Afterwards selectedShapes is empty exactly when selected_ is null, and otherwise contains it.
void SlideEditorController::setSelected(std::shared_ptr<PmlShape> shape) {
    selected_ = std::move(shape);
    if (!selected_)
        selectedShapes.clear();
    else if (!containsShape(selectedShapes, selected_.get()))
        selectedShapes = {selected_};
}

// Takes the list as given, without adding mates. When no primary is named the last shape becomes
// it, so {A, B, C} makes C primary.
void SlideEditorController::adoptSelection(const SlideShapeList& shapes, std::shared_ptr<PmlShape> primary) {
    selectedShapes = shapes;
    selected_ = primary ? std::move(primary) : (shapes.empty() ? nullptr : shapes.back());
}

SlideShapeList SlideEditorController::matesOf(const std::shared_ptr<PmlShape>& shape) {
    return slide::PmlArrange::mates(slide()->shapes, shape);
}

void SlideEditorController::selectShape(std::shared_ptr<PmlShape> shape, bool additive) {
    // In a mode without selection, a pick also drops whatever was selected before.
    if (!config()->allowsSelection()) {
        setSelected(nullptr);
        notifyListeners();
        return;
    }
    // Must come before selected_ changes, so that the edit ends while its own shape is still the
    // primary one.
    if (editingText() && shape != selected_) commitTextEdit();
    // A cell position means nothing in another shape's table, so it starts again at the first
    // cell.
    if (shape != selected_) selectedRow = selectedColumn = 0;
    if (!shape) {
        setSelected(nullptr);
    } else {
        const SlideShapeList mates = matesOf(shape);
        // A group toggles as a whole. If A and B are mates and only A is selected, an additive
        // pick of either adds the missing one; the next additive pick finds both selected and
        // removes both.
        const bool allSelected = std::all_of(mates.begin(), mates.end(),
                                             [&](const auto& m) { return containsShape(selectedShapes, m.get()); });
        if (additive && allSelected) {
            std::erase_if(selectedShapes, [&](const auto& s) { return containsShape(mates, s.get()); });
            // The picked shape may have been the primary one and has just left the list, so the
            // last remaining shape takes over.
            selected_ = selectedShapes.empty() ? nullptr : selectedShapes.back();
        } else if (additive) {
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

// Each shape appears once in the result, even when several members of one group are selected: with
// mates A and B both selected, B's turn finds both already there. Without a list the primary shape
// alone is the start. An empty result means nothing is selected and no extra was given.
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
    if (editingText()) {
        textEditor.selectAll(); // the buffer reports the change, which notifies
        return;
    }
    if (!config()->allowsSelection()) return;
    const auto& shapes = slide()->shapes;
    if (!shapes.empty())
        adoptSelection(shapes);
    else
        setSelected(nullptr);
    notifyListeners();
}

// ---- Transforms ------------------------------------------------------------------------------

void SlideEditorController::applyTransforms(const SlideTransformMap& transforms) {
    if (config()->mode != OfficeInteractionMode::editing || transforms.empty()) return;
    // The old transforms are read before the commit, because running the command overwrites them.
    // Both lambdas hold their map by value, so undo and redo need nothing from this call.
    SlideTransformMap before;
    for (const auto& [shape, transform] : transforms) before.emplace(shape, shape->transform);
    // The command keeps the shapes themselves, so its steps work whichever slide is active.
    pipeline().commit(std::make_shared<CallbackCommand>(
        [transforms] {
            for (const auto& [shape, transform] : transforms) shape->transform = transform;
        },
        [before] {
            for (const auto& [shape, transform] : before) shape->transform = transform;
        }));
    notifyListeners();
}

void SlideEditorController::applyTransform(const std::shared_ptr<PmlShape>& shape, const PmlTransform& transform) {
    if (config()->mode != OfficeInteractionMode::editing || !shape) return;
    // Only the change of position is passed on to the other shapes. If this shape goes from x 100
    // to 130, a mate at 500 goes to 530 and keeps its other transform values.
    const int64_t dx = transform.x - shape->transform.x;
    const int64_t dy = transform.y - shape->transform.y;
    // A shape outside the selection moves just its own group and leaves the selected shapes where
    // they are.
    const SlideShapeList set =
        containsShape(selectedShapes, shape.get()) || shape == selected_ ? selectionWithMates(shape) : matesOf(shape);
    SlideTransformMap map;
    map.emplace(shape, transform);
    for (const auto& other : set) {
        if (other == shape) continue;
        PmlTransform moved = other->transform;
        moved.x += dx;
        moved.y += dy;
        map.emplace(other, moved);
    }
    applyTransforms(map);
}

void SlideEditorController::nudgeSelected(int64_t dx, int64_t dy) {
    if (config()->mode != OfficeInteractionMode::editing) return;
    const SlideShapeList set = selectionWithMates();
    if (set.empty()) return;
    // The map holds final positions, not offsets, so a redo sets the same place again instead of
    // adding the step twice.
    SlideTransformMap map;
    for (const auto& shape : set) {
        PmlTransform moved = shape->transform;
        moved.x += dx;
        moved.y += dy;
        map.emplace(shape, moved);
    }
    applyTransforms(map);
}

// ---- Slide show --------------------------------------------------------------------------------

void SlideEditorController::beginShow(int64_t index) {
    commitTextEdit();
    if (slideShow) {
        // The earlier show is dropped without endShow, so its position does not replace the
        // requested index.
        slideShow->stop();
        slideShow.reset();
    }
    const int64_t count = int64_t(presentation->slides.size());
    // Without slides the clamp would have an upper bound of -1, below its lower bound, hence the
    // separate case. With 4 slides an index of 9 starts at 3.
    const int64_t i = count == 0 ? 0 : std::clamp<int64_t>(index, 0, count - 1);
    slideShow = std::make_unique<slide::PmlSlideShow>(presentation);
    slideShow->start(i, false);
    activeSlideIndex = slideShow->slideIndex();
    setSelected(nullptr);
    startPresenter();
    notifyListeners();
}

void SlideEditorController::showNext() {
    if (!slideShow) return;
    slideShow->next();
    // The index is copied before the test for the end, so the editor's slide is up to date on both
    // paths. endShow notifies by itself, which is why only the other branch does so here.
    activeSlideIndex = slideShow->slideIndex();
    if (slideShow->ended())
        endShow();
    else
        notifyListeners();
}

void SlideEditorController::showPrevious() {
    if (!slideShow) return;
    slideShow->previous();
    activeSlideIndex = slideShow->slideIndex();
    notifyListeners();
}

void SlideEditorController::tickShow(int64_t ms) {
    // Ticks that arrive when the show is not running are ignored.
    if (!slideShow || !slideShow->running()) return;
    // Remembered before time passes, to tell motion within a slide from a change of slide.
    const int64_t before = slideShow->slideIndex();
    slideShow->elapse(ms);
    activeSlideIndex = slideShow->slideIndex();
    if (slideShow->ended()) {
        endShow();
        return;
    }
    // Motion within one slide repaints through the counter alone: no rebuild of the view.
    if (slideShow->slideIndex() == before)
        motionFrame.setValue(motionFrame.value() + 1);
    else
        notifyListeners();
}

// Samples are keyed by shape id and cover the show's current slide, not the editor's. The map is
// empty when no show runs or the show has no current slide.
SlideSampleMap SlideEditorController::showSamples() const {
    SlideSampleMap out;
    if (!showRunning()) return out;
    const auto current = slideShow->currentSlide();
    if (!current) return out;
    for (const auto& shape : current->shapes) out.emplace(shape->id, slideShow->sample(shape->id));
    return out;
}

void SlideEditorController::endShow() {
    // Comes before the early return, so that listeners are notified even when there is no show.
    stopPresenter();
    if (!slideShow) return;
    // The position is read before the show is stopped and released. A show that neither runs nor
    // has ended leaves the editor's index alone.
    if (slideShow->running() || slideShow->ended()) activeSlideIndex = slideShow->slideIndex();
    slideShow->stop();
    slideShow.reset();
    notifyListeners();
}

void SlideEditorController::disposeKind() {
    // An open text edit is cancelled: the shape or cell gets its text from before the edit back.
    if (textEditor.active() && selected_ && savedText && editTarget_) editTarget_->setText(*savedText);
    cancelTextEditSilent();
    motionFrame.dispose();
}

} // namespace kivo
