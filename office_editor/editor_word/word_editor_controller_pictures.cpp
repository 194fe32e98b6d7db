// Pictures and frames in the Word editor controller: the pictures a text selection covers, and the
// picture part's selection and gestures with the layout, the caret and the notification around
// them; keyboard nudges and deletion.
#include "office_editor/editor_word/word_editor_controller.h"
#include "office_editor/editor_word/word_editor_text_offsets.h"

#include <algorithm>

namespace kivo {

using word_editor::indexIn;

// ---- Previews ------------------------------------------------------------------------------------

void WordEditorController::relayoutChangedBlock(const std::shared_ptr<WmlBlock>& block) {
    // A partial layout needs an earlier layout to patch and covers body text only, so while a
    // header, footer or comment is being edited, or before the first layout, everything is laid
    // out again.
    if (!paragraphRelayoutEnabled_ || !documentLaidOut_ || !layoutStamp_ || headerFooter_.editing() ||
        comments_.editing()) {
        relayout();
        return;
    }
    // Only a section's own block list is searched. A table or picture nested inside a table cell
    // is not in that list, so the loop ends without a match and the full relayout below runs.
    for (size_t s = 0; s < document_->sections.size(); ++s) {
        const WmlBlockList& blocks = document_->sections[s]->blocks;
        const auto i = indexIn(blocks, block);
        if (!i) continue;
        WordLayoutEngine::BlockEdit edit;
        edit.sectionIndex = int(s);
        edit.fromBlock = int(*i);
        // The range is half-open: a block at index 4 gives fromBlock 4 and changedEnd 5, so one
        // block is marked as changed.
        edit.changedEnd = int(*i) + 1;
        // The previous layout is held here alone, so the pages it alone holds can be taken over.
        if (auto laid = engine().relayoutBlocks(document_, documentLaidOut_, edit)) {
            ++blockRelayoutCount_;
            documentLaidOut_ = std::move(laid);
            return;
        }
        // The block has been found, so other sections need no search; an engine that declined the
        // partial layout leads to the full one.
        break;
    }
    relayout();
}

// ---- Pictures -----------------------------------------------------------------------------------

std::vector<std::shared_ptr<WmlVisual>> WordEditorController::visuals() const {
    std::vector<std::shared_ptr<WmlVisual>> out;
    for (const auto& visual : document_->visuals()) out.push_back(visual);
    return out;
}

// With a bare caret the result is the picture selected as an object, if there is one. Otherwise a
// picture belongs to the text selection when the paragraph before it lies in the half-open range
// from the start paragraph to the end one. For a selection from paragraph 3 to 5, pictures
// following 3 or 4 count, while one following 5 does not, because the selection ends before
// reaching it.
std::vector<std::shared_ptr<WmlVisual>> WordEditorController::visualsInSelection() {
    const CaretEngine& c = caret();
    if (c.collapsed()) {
        if (pictures_.visual()) return {pictures_.visual()};
        return {};
    }
    const CaretRange range = c.normalizedRange();
    // A selection inside a single paragraph cannot reach past its end, so it covers no picture.
    if (range.startParagraph >= range.endParagraph) return {};
    WordOperationScope scope(walk_);
    std::vector<std::shared_ptr<WmlVisual>> out;
    for (const auto& visual : document_->visuals()) {
        const auto before = paragraphIndexBefore(visual);
        if (before && *before >= range.startParagraph && *before < range.endParagraph) out.push_back(visual);
    }
    return out;
}

bool WordEditorController::isVisualInSelection(const OfficeVisual& visual) {
    for (const auto& v : visualsInSelection())
        if (v->visual.get() == &visual) return true;
    return false;
}

// A null visual clears the picture selection. Listeners are notified in each case, including when
// the configuration forbids selection and the request is turned into a clear.
void WordEditorController::selectVisual(std::shared_ptr<WmlVisual> visual) {
    if (config()->allowsSelection()) {
        // Tested before the move below, which leaves the parameter null.
        const bool selecting = visual != nullptr;
        pictures_.selectVisual(std::move(visual));
        if (selecting) {
            equation_.drop();
            // Collapsing the text range keeps one kind of selection at a time, and
            // visualsInSelection reports the selected picture only while the caret is collapsed.
            caret().collapseSelection();
        }
    } else {
        pictures_.clear();
        equation_.drop();
    }
    notifyListeners();
}

// Finds the document block that wraps this very object, compared by pointer. Null, or an object no
// block holds, clears the selection.
void WordEditorController::selectVisualFromOffice(const std::shared_ptr<OfficeVisual>& visual) {
    if (visual)
        for (const auto& block : document_->visuals())
            if (block->visual == visual) {
                selectVisual(block);
                return;
            }
    selectVisual(nullptr);
}

// Moves the caret end past the picture and leaves the anchor, so the range covers the picture by
// the rule of visualsInSelection. For a picture after paragraph 4, an anchor in 2 sends the caret
// to the start of 5, and an anchor in 6 sends it to the end of 4; both ranges contain paragraph 4
// before their end.
void WordEditorController::extendSelectionThroughVisual(const std::shared_ptr<OfficeVisual>& visual) {
    if (!config()->allowsSelection() || !visual) return;
    std::shared_ptr<WmlVisual> block;
    for (const auto& v : document_->visuals())
        if (v->visual == visual) block = v;
    if (!block) return;
    WordOperationScope scope(walk_);
    // The value -1 stands for a picture with no paragraph before it; the second branch rejects it,
    // so it is never used as an index.
    const int i = paragraphIndexBefore(block).value_or(-1);
    const auto& list = paragraphs();
    CaretEngine& c = caret();
    if (i >= c.anchorParagraph && i + 1 < int(list.size())) {
        c.paragraph = i + 1;
        c.offset = 0;
    } else if (i >= 0 && i < int(list.size())) {
        c.paragraph = i;
        c.offset = int(list[size_t(i)]->text().size());
    }
    c.resetBlink();
    notifyListeners();
}

void WordEditorController::togglePictureCropMode() {
    pictures_.toggleCropMode();
    notifyListeners();
}

void WordEditorController::beginVisualTransform() {
    pictures_.beginVisualTransform();
}

// Takes a step, not a position. When the picture part reports false, layout and notification are
// both skipped, which keeps idle drag events cheap.
void WordEditorController::previewVisualMove(double dx, double dy) {
    if (config()->mode != OfficeInteractionMode::editing || !pictures_.moveVisual(dx, dy)) return;
    relayoutChangedBlock(pictures_.visual());
    notifyListeners();
}

void WordEditorController::previewVisualResize(double width, double height) {
    if (config()->mode != OfficeInteractionMode::editing || !pictures_.resizeVisual(width, height)) return;
    relayoutChangedBlock(pictures_.visual());
    notifyListeners();
}

// Unlike a move or resize, a rotation preview only notifies listeners; layout waits for
// commitVisualTransform. Crop previews work the same way.
void WordEditorController::previewVisualRotate(double degrees) {
    if (config()->mode != OfficeInteractionMode::editing || !pictures_.rotateVisual(degrees)) return;
    notifyListeners();
}

void WordEditorController::previewVisualCrop(double left, double top, double right, double bottom) {
    if (config()->mode != OfficeInteractionMode::editing || !pictures_.cropVisual(left, top, right, bottom)) return;
    notifyListeners();
}

void WordEditorController::commitVisualTransform() {
    if (config()->mode != OfficeInteractionMode::editing) {
        // If the mode has left editing since the gesture began, the gesture is still closed, but
        // nothing is committed.
        pictures_.endGestures();
        return;
    }
    if (!pictures_.commitVisualTransform()) return;
    relayout();
    notifyListeners();
}

// Runs one key press through the same begin, preview and commit sequence as a drag. The mode is
// checked first because beginVisualTransform does not check it, and a gesture must not be opened
// that the previews would then refuse.
void WordEditorController::nudgeSelectedVisual(bool crop, bool resize, double dx, double dy) {
    const auto& selected = pictures_.visual();
    if (!selected || !selected->visual || config()->mode != OfficeInteractionMode::editing) return;
    beginVisualTransform();
    const OfficeVisual& v = *selected->visual;
    if (crop) {
        const PictureAdjust p = WordPictureEdits::nudgedCrop(v.picture, dx, dy);
        previewVisualCrop(p.cropLeft, p.cropTop, p.cropRight, p.cropBottom);
    } else if (resize) {
        // Resizing takes the final size, so the step is added here: a width of 120 with dx 5 asks
        // for 125. Moving takes the step itself.
        previewVisualResize(v.width + dx, v.height + dy);
    } else {
        previewVisualMove(dx, dy);
    }
    commitVisualTransform();
}

void WordEditorController::cycleSelectedVisualKind() {
    const auto& selected = pictures_.visual();
    if (!selected || !selected->visual) return;
    // The editing mode is checked by updateSelectedVisual, so cycling in another mode changes
    // nothing.
    updateSelectedVisual(OfficeVisual::nextKind(selected->visual->kind));
}

void WordEditorController::updateSelectedVisual(OfficeVisualKind kind) {
    if (config()->mode != OfficeInteractionMode::editing || !pictures_.changeVisualKind(kind)) return;
    relayout();
    notifyListeners();
}

void WordEditorController::deleteSelectedVisual() {
    if (config()->mode != OfficeInteractionMode::editing || !pictures_.visual()) return;
    // This copy keeps the picture alive and known to the second callback, which selects it again
    // after the first has dropped the selection.
    const std::shared_ptr<WmlVisual> visual = pictures_.visual();
    const auto removal = commitBlockRemoval(
        visual, [this] { pictures_.dropVisual(); }, [this, visual] { pictures_.selectVisual(visual); });
    if (!removal) return;
    // The removal changed the block list, so the paragraph list is discarded before layout and
    // listeners run.
    invalidateParagraphs();
    relayout();
    notifyListeners();
}

// ---- Frames -------------------------------------------------------------------------------------

void WordEditorController::selectFrame(std::shared_ptr<WmlFrame> frame, bool editing) {
    if (!config()->allowsSelection()) {
        pictures_.selectFrame(nullptr);
        notifyListeners();
        return;
    }
    const bool selecting = frame != nullptr;
    pictures_.selectFrame(std::move(frame), editing);
    if (selecting) {
        equation_.drop();
        // A frame opened for editing keeps the caret's range; only a frame selected as an object
        // collapses it.
        if (!editing) caret().collapseSelection();
    }
    notifyListeners();
}

void WordEditorController::beginFrameTransform() {
    pictures_.beginFrameTransform();
}

// Frame previews lay out the whole document at each step, where picture previews try the changed
// block first.
void WordEditorController::previewFrameMove(double dx, double dy) {
    if (config()->mode != OfficeInteractionMode::editing || !pictures_.moveFrame(dx, dy)) return;
    relayout();
    notifyListeners();
}

void WordEditorController::previewFrameResize(double width, double height) {
    if (config()->mode != OfficeInteractionMode::editing || !pictures_.resizeFrame(width, height)) return;
    relayout();
    notifyListeners();
}

void WordEditorController::commitFrameTransform() {
    if (config()->mode != OfficeInteractionMode::editing) {
        pictures_.endGestures();
        return;
    }
    if (!pictures_.commitFrameTransform()) return;
    relayout();
    notifyListeners();
}

void WordEditorController::nudgeSelectedFrame(bool resize, double dx, double dy) {
    const auto& frame = pictures_.frame();
    // Checked before beginFrameTransform, which has no mode test of its own, so that no gesture is
    // opened in vain.
    if (config()->mode != OfficeInteractionMode::editing || !frame) return;
    beginFrameTransform();
    if (resize)
        previewFrameResize(frame->width + dx, frame->height + dy);
    else
        previewFrameMove(dx, dy);
    commitFrameTransform();
}

void WordEditorController::deleteSelectedFrame() {
    if (config()->mode != OfficeInteractionMode::editing || !pictures_.frame()) return;
    // Held by value for the same reason as in deleteSelectedVisual: the callbacks need the frame
    // after the selection has let go of it.
    const std::shared_ptr<WmlFrame> frame = pictures_.frame();
    const auto removal = commitBlockRemoval(
        frame, [this] { pictures_.selectFrame(nullptr); }, [this, frame] { pictures_.selectFrame(frame); });
    if (!removal) return;
    invalidateParagraphs();
    relayout();
    notifyListeners();
}

} // namespace kivo
