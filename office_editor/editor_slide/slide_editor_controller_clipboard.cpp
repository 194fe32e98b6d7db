// Copy, cut, paste and delete in the presentation editor. Every change of a slide is one undo step
// that keeps the slide it was made on, so that undo and redo after a slide switch still act there.
#include "office_editor/editor_slide/slide_editor_controller.h"

#include <algorithm>

namespace kivo {

using slide::PmlShape;
using slide::PmlShapeAnimation;
using slide::PmlSlide;
using slide::PmlTransform;

namespace {

// Matches by address, not by id, and does nothing if the shape is absent. The caller must hold its
// own reference, since erasing may release the slide's last one.
void removeShape(std::vector<std::shared_ptr<PmlShape>>& shapes, const PmlShape* shape) {
    std::erase_if(shapes, [&](const auto& s) { return s.get() == shape; });
}

} // namespace

// The active slide is looked up at the time of the call. History steps use this to touch the
// selection only when the slide they change is the one on view.
bool SlideEditorController::isActiveSlide(const std::shared_ptr<PmlSlide>& slide) {
    return slide && slide == this->slide();
}

int64_t SlideEditorController::newShapeId() {
    // Starting at 2 makes 3 the lowest id given out. Ids 4 and 9 on the slide lead to 10.
    int64_t largest = 2;
    for (const auto& shape : slide()->shapes) largest = std::max(largest, shape->id);
    return largest + 1;
}

OfficeClipboardPayload SlideEditorController::captureSlideClipboard() {
    if (editingText()) {
        const QString& text = textEditor.text();
        // A range selected backwards has its anchor after the caret: anchor 7 and caret 3 give
        // start 3 and length 4. An empty range takes the whole text.
        const int start = std::min(textEditor.anchor(), textEditor.caret());
        const int end = std::max(textEditor.anchor(), textEditor.caret());
        const QString part = end > start ? text.mid(start, end - start) : text;
        return OfficeClipboardPayload::fromPlain(part.toStdU16String());
    }
    if (!selected_) return OfficeClipboardPayload::empty();
    OfficeClipboardPayload payload;
    payload.kind = OfficeClipboardKind::shape;
    payload.plainText = selected_->text;
    payload.shape = cloneClipboardShape(*selected_, 0, 0);
    if (selected_->visual) payload.visual = selected_->visual->copy();
    return payload;
}

void SlideEditorController::copyToClipboard() {
    OfficeClipboardPayload payload = captureSlideClipboard();
    // With nothing to copy, the clipboard keeps its earlier content.
    if (payload.isEmpty()) return;
    clipboard_.write(std::move(payload));
}

void SlideEditorController::cutToClipboard() {
    if (!canCut()) return;
    // The copy comes first because the removal below takes away what it reads.
    copyToClipboard();
    if (editingText()) {
        // Without a selected range the whole text was copied and nothing is removed.
        if (textEditor.hasSelection()) replaceEditorSelection(u"");
        return;
    }
    deleteSelectedShape();
}

void SlideEditorController::pasteFromClipboard(OfficePasteMode mode) {
    if (config()->mode != OfficeInteractionMode::editing) return;
    const std::shared_ptr<const OfficeClipboardPayload> payload = clipboard_.read();
    if (!payload || payload->isEmpty()) return;
    // Inside an edit only the plain text is used, whatever the mode and whatever else the payload
    // carries.
    if (editingText()) {
        replaceEditorSelection(payload->plainText);
        return;
    }
    // The richest content wins: a shape before a visual, and plain text last. Text-only mode goes
    // straight to the text.
    if (mode != OfficePasteMode::keepTextOnly) {
        if (payload->shape) {
            // The clipboard's shape is cloned for each paste under a fresh id, so pasting twice
            // puts two separate shapes on the slide.
            pasteNewShape(cloneClipboardShape(*payload->shape, newShapeId()));
            return;
        }
        if (payload->visual) {
            auto shape = std::make_shared<PmlShape>(newShapeId(), payload->visual->title);
            // The values are EMU, 914400 to the inch, so 4572000 is 5 inches and 2286000 is 2.5
            // inches.
            shape->transform = PmlTransform{1270000, 762000, 4572000, 2286000, 0};
            shape->visual = payload->visual->copy();
            pasteNewShape(std::move(shape));
            return;
        }
    }
    // A shape that holds a visual does not take the text; a new text shape is made instead, as
    // when nothing is selected.
    if (!selected_ || selected_->visual) {
        if (payload->plainText.empty()) return;
        auto shape = std::make_shared<PmlShape>(newShapeId(), u"Text");
        shape->transform = PmlTransform{1270000, 1270000, 4572000, 1270000, 0};
        shape->text = payload->plainText;
        shape->fillColor = u"4472C4";
        pasteNewShape(std::move(shape));
        return;
    }
    // Multi-line text too replaces the shape's text as an undo step.
    updateSelected(payload->plainText);
}

void SlideEditorController::pasteNewShape(std::shared_ptr<PmlShape> shape) {
    // Fixed once, so that a redo after a slide switch adds the shape to the same slide.
    const std::shared_ptr<PmlSlide> target = slide();
    pipeline().commit(std::make_shared<CallbackCommand>(
        [this, target, shape] {
            // Redo puts back the same object, not a new clone, so later history steps that hold
            // this shape still reach it.
            target->shapes.push_back(shape);
            if (isActiveSlide(target)) adoptSelection({shape});
        },
        [this, target, shape] {
            removeShape(target->shapes, shape.get());
            // The pasted shape is gone; the clipboard's own shape lies on no slide, so nothing
            // stays selected.
            if (selected_ == shape || containsShape(selectedShapes, shape.get())) setSelected(nullptr);
        }));
    notifyListeners();
}

void SlideEditorController::updateSelected(const std::u16string& text) {
    if (!selected_ || config()->mode != OfficeInteractionMode::editing) return;
    // The command keeps this shape rather than reading selected_, which may name another one by
    // the time of an undo.
    const auto shape = selected_;
    const std::u16string oldText = shape->text;
    const std::u16string oldFill = shape->fillColor;
    const double oldSize = shape->fontSizePt;
    pipeline().commit(std::make_shared<CallbackCommand>([shape, text] { shape->text = text; },
                                                        [shape, oldText, oldFill, oldSize] {
                                                            shape->text = oldText;
                                                            shape->fillColor = oldFill;
                                                            shape->fontSizePt = oldSize;
                                                        }));
    notifyListeners();
}

void SlideEditorController::deleteSelectedShape() {
    if (editingText() || config()->mode != OfficeInteractionMode::editing) return;
    const SlideShapeList group = selectionWithMates();
    if (group.empty()) return;
    const std::shared_ptr<PmlSlide> target = slide();
    std::vector<std::pair<size_t, std::shared_ptr<PmlShape>>> records;
    for (const auto& shape : group) {
        const auto& shapes = target->shapes;
        const auto it =
            std::find_if(shapes.begin(), shapes.end(), [&](const auto& s) { return s.get() == shape.get(); });
        // Selected shapes that do not lie on this slide get no record; each record keeps the
        // position needed to put its shape back.
        if (it != shapes.end()) records.emplace_back(size_t(it - shapes.begin()), shape);
    }
    if (records.empty()) return;
    // Undo inserts in ascending order so that each index fits when its turn comes. Deleting A and
    // B from A, B, C leaves C; inserting A at 0 and then B at 1 restores the order, whereas B
    // first would end as A, C, B.
    std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Animations name their shape by id, so the match is by id here. The group is captured by
    // value because the command keeps this test for later redos.
    const auto inGroup = [group](const PmlShapeAnimation& a) {
        return std::any_of(group.begin(), group.end(), [&](const auto& s) { return s->id == a.shapeId; });
    };
    // Copied before the commit, since running the command erases them from the slide.
    std::vector<PmlShapeAnimation> animations;
    for (const auto& a : target->animations)
        if (inGroup(a)) animations.push_back(a);

    // Both halves act on the slide the deletion was made on.
    pipeline().commit(std::make_shared<CallbackCommand>(
        [this, target, records, inGroup] {
            for (auto it = records.rbegin(); it != records.rend(); ++it) removeShape(target->shapes, it->second.get());
            std::erase_if(target->animations, inGroup);
            if (isActiveSlide(target)) setSelected(nullptr);
        },
        [this, target, records, group, animations] {
            auto& shapes = target->shapes;
            for (const auto& [index, shape] : records) {
                // A shape already on the slide is not inserted a second time.
                if (containsShape(shapes, shape.get())) continue;
                // The index is capped at the list's current length: position 5 in a list of 3
                // appends, where an uncapped iterator would run past the end.
                shapes.insert(shapes.begin() + std::min(index, shapes.size()), shape);
            }
            for (const auto& a : animations)
                if (std::find(target->animations.begin(), target->animations.end(), a) == target->animations.end())
                    target->animations.push_back(a);
            if (isActiveSlide(target)) adoptSelection(group);
        }));
    notifyListeners();
}

} // namespace kivo
