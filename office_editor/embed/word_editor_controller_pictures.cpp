// Pictures and frames in the Word editor controller: selection, the pictures a text selection
// covers, move, resize, rotate and crop gestures with live previews and one undo step each,
// keyboard nudges, kind changes and deletion; the same gestures for frames.
#include "office_editor/embed/word_editor_controller.h"
#include "office_editor/embed/word_editor_text_offsets.h"

#include <algorithm>
#include <cmath>

namespace kivo {

using word_editor::indexIn;

namespace {

// The values are matched by position, so their order must follow the fields of VisualTransform;
// two swapped numbers would still compile.
WordEditorController::VisualTransform transformOf(const OfficeVisual& v) {
    return {v.width,
            v.height,
            v.offsetX,
            v.offsetY,
            v.picture.rotation,
            v.picture.cropLeft,
            v.picture.cropTop,
            v.picture.cropRight,
            v.picture.cropBottom};
}

// Must write the same fields transformOf reads, or undo would leave one of them behind. It neither
// lays out nor notifies; the callers do that.
void writeTransform(OfficeVisual& v, const WordEditorController::VisualTransform& t) {
    v.width = t.width;
    v.height = t.height;
    v.offsetX = t.offsetX;
    v.offsetY = t.offsetY;
    v.picture.rotation = t.rotation;
    v.picture.cropLeft = t.cropLeft;
    v.picture.cropTop = t.cropTop;
    v.picture.cropRight = t.cropRight;
    v.picture.cropBottom = t.cropBottom;
}

WordEditorController::FrameTransform transformOf(const WmlFrame& f) {
    return {f.x, f.y, f.width, f.height};
}

// Counterpart for frames, which have a position and a size but no rotation or crop.
void writeTransform(WmlFrame& f, const WordEditorController::FrameTransform& t) {
    f.x = t.x;
    f.y = t.y;
    f.width = t.width;
    f.height = t.height;
}

} // namespace

// ---- Previews ------------------------------------------------------------------------------------

void WordEditorController::relayoutChangedBlock(const std::shared_ptr<WmlBlock>& block) {
    // Lays out again from a single changed block, which is cheaper during a drag than a full
    // layout. Nothing else may have changed since the last layout. It falls back to relayout()
    // without an earlier layout, while a header, footer or comment is being edited, or when the
    // engine gives no result.
    if (!paragraphRelayoutEnabled || !documentLaidOut || !layoutStamp_ || headerFooter_.editing() ||
        comments_.editing()) {
        relayout();
        return;
    }
    // Only blocks directly in a section are found; a block that sits deeper ends in the full
    // layout below.
    for (size_t s = 0; s < document->sections.size(); ++s) {
        const WmlBlockList& blocks = document->sections[s]->blocks;
        const auto i = indexIn(blocks, block);
        if (!i) continue;
        WordLayoutEngine::BlockEdit edit;
        edit.sectionIndex = int(s);
        edit.fromBlock = int(*i);
        // The range is half open: block 4 gives 4 to 5, just that one block.
        edit.changedEnd = int(*i) + 1;
        // The previous layout is held here alone, so the pages it alone holds can be taken over.
        if (auto laid = engine().relayoutBlocks(document, documentLaidOut, edit)) {
            ++blockRelayoutCount_;
            documentLaidOut = std::move(laid);
            return;
        }
        break;
    }
    relayout();
}

// ---- Pictures -----------------------------------------------------------------------------------

std::vector<std::shared_ptr<WmlVisual>> WordEditorController::visuals() const {
    // Returns a list of its own, so a caller can change the document while going through it.
    std::vector<std::shared_ptr<WmlVisual>> out;
    for (const auto& visual : document->visuals()) out.push_back(visual);
    return out;
}

// Lists the pictures a text selection runs across, or the selected picture alone when the caret is
// collapsed. A selection within one paragraph covers none, as pictures stand between paragraphs.
std::vector<std::shared_ptr<WmlVisual>> WordEditorController::visualsInSelection() {
    const CaretEngine& c = caret();
    if (c.collapsed()) {
        if (selectedVisual) return {selectedVisual};
        return {};
    }
    const CaretRange range = c.normalizedRange();
    if (range.startParagraph >= range.endParagraph) return {};
    WordOperationScope scope(*this);
    std::vector<std::shared_ptr<WmlVisual>> out;
    for (const auto& visual : document->visuals()) {
        const auto before = paragraphIndexBefore(visual);
        // A picture counts if the paragraph before it is in the range but is not its last.
        // Selecting from paragraph 2 to 4 takes the pictures after 2 and 3, not the one after 4. A
        // picture with no paragraph before it is left out.
        if (before && *before >= range.startParagraph && *before < range.endParagraph) out.push_back(visual);
    }
    return out;
}

// Compares addresses, so another picture with equal content does not match.
bool WordEditorController::isVisualInSelection(const OfficeVisual& visual) {
    for (const auto& v : visualsInSelection())
        if (v->visual.get() == &visual) return true;
    return false;
}

// Selecting a picture drops the frame, the equation and the text selection, so one object at a
// time is selected. Passing null clears the picture and crop mode but leaves a selected frame or
// equation alone. Where selection is not allowed, all of them are cleared.
void WordEditorController::selectVisual(std::shared_ptr<WmlVisual> visual) {
    if (config()->allowsSelection()) {
        selectedVisual = visual;
        if (!visual)
            pictureCropMode = false;
        else {
            selectedFrame = nullptr;
            editingFrameText = false;
            selectedEquation = nullptr;
            // With the caret collapsed, visualsInSelection returns this picture instead of those
            // in an old text range.
            caret().collapseSelection();
        }
    } else {
        selectedVisual = nullptr;
        pictureCropMode = false;
        selectedFrame = nullptr;
        editingFrameText = false;
        selectedEquation = nullptr;
    }
    notifyListeners();
}

// Finds the document block that holds this visual; null or an unknown visual clears the picture
// selection.
void WordEditorController::selectVisualFromOffice(const std::shared_ptr<OfficeVisual>& visual) {
    if (visual)
        for (const auto& block : document->visuals())
            if (block->visual == visual) {
                selectVisual(block);
                return;
            }
    selectVisual(nullptr);
}

// Moves only the moving end of the selection to the far side of the picture; the anchor stays
// where it is.
void WordEditorController::extendSelectionThroughVisual(const std::shared_ptr<OfficeVisual>& visual) {
    if (!config()->allowsSelection() || !visual) return;
    std::shared_ptr<WmlVisual> block;
    for (const auto& v : document->visuals())
        if (v->visual == visual) block = v;
    if (!block) return;
    WordOperationScope scope(*this);
    const int i = paragraphIndexBefore(block).value_or(-1);
    const auto& list = paragraphs();
    CaretEngine& c = caret();
    // With the anchor in paragraph 1 and a picture after 3, the caret goes to the start of 4. With
    // the anchor in 5 it goes to the end of 3. Both ranges cover the picture by the rule in
    // visualsInSelection.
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

// Crop mode is for pictures alone; with another kind, or nothing selected, the call switches it
// off.
void WordEditorController::togglePictureCropMode() {
    if (selectedVisual && selectedVisual->visual && selectedVisual->visual->kind == OfficeVisualKind::picture)
        pictureCropMode = !pictureCropMode;
    else
        pictureCropMode = false;
    notifyListeners();
}

// Call this before the previews of a gesture. They write straight into the visual without an undo
// step, and commitVisualTransform needs this starting state to turn them into one.
void WordEditorController::beginVisualTransform() {
    if (!selectedVisual || !selectedVisual->visual) return;
    visualTransformStart = transformOf(*selectedVisual->visual);
}

// dx and dy are added to the current offset, so each call passes the movement since the last one.
// The result is clamped: 700 plus 50 stops at 720.
void WordEditorController::previewVisualMove(double dx, double dy) {
    if (config()->mode != OfficeInteractionMode::editing || !selectedVisual || !selectedVisual->visual) return;
    OfficeVisual& v = *selectedVisual->visual;
    v.offsetX = std::clamp(v.offsetX + dx, -40.0, 720.0);
    v.offsetY = std::clamp(v.offsetY + dy, -40.0, 900.0);
    relayoutChangedBlock(selectedVisual);
    notifyListeners();
}

// Takes the new size itself, not a change to it. The lower bound of 16 keeps the visual from
// shrinking to nothing or turning negative.
void WordEditorController::previewVisualResize(double width, double height) {
    if (config()->mode != OfficeInteractionMode::editing || !selectedVisual || !selectedVisual->visual) return;
    OfficeVisual& v = *selectedVisual->visual;
    v.width = std::clamp(width, 16.0, 2400.0);
    v.height = std::clamp(height, 16.0, 2400.0);
    relayoutChangedBlock(selectedVisual);
    notifyListeners();
}

void WordEditorController::previewVisualRotate(double degrees) {
    if (config()->mode != OfficeInteractionMode::editing || !selectedVisual || !selectedVisual->visual) return;
    // An infinite or NaN angle would come out of fmod as NaN and stay in the document.
    if (!std::isfinite(degrees)) return;
    // Brings the angle into the range from 0 up to but not including 360: 725 becomes 5 and -90
    // becomes 270.
    double r = std::fmod(degrees, 360.0);
    if (r < 0) r += 360;
    // A tiny negative angle such as -1e-20 rounds to exactly 360 when 360 is added, so it is set
    // to 0.
    if (r >= 360) r = 0;
    selectedVisual->visual->picture.rotation = r;
    notifyListeners();
}

// Each edge is held between 0 and 0.45, so two opposite edges together never pass 0.9. Like
// rotation, this notifies without a new layout; commitVisualTransform does the layout at the end.
void WordEditorController::previewVisualCrop(double left, double top, double right, double bottom) {
    if (config()->mode != OfficeInteractionMode::editing || !selectedVisual || !selectedVisual->visual) return;
    PictureAdjust& p = selectedVisual->visual->picture;
    p.cropLeft = std::clamp(left, 0.0, 0.45);
    p.cropTop = std::clamp(top, 0.0, 0.45);
    p.cropRight = std::clamp(right, 0.0, 0.45);
    p.cropBottom = std::clamp(bottom, 0.0, 0.45);
    notifyListeners();
}

// Ends a gesture and records the difference between its start and the present state as one undo
// step.
void WordEditorController::commitVisualTransform() {
    // The start is taken out before the checks, so an early return cannot leave it behind for a
    // later commit.
    const auto before = std::exchange(visualTransformStart, std::nullopt);
    if (!selectedVisual || !selectedVisual->visual || !before || config()->mode != OfficeInteractionMode::editing)
        return;
    auto visual = selectedVisual->visual;
    const VisualTransform after = transformOf(*visual);
    // A gesture that ends where it began adds nothing to the undo history.
    if (after == *before) return;
    // The command holds the visual and both states by value, so undo works whatever is selected by
    // then.
    pipeline().commit(std::make_shared<CallbackCommand>([visual, after] { writeTransform(*visual, after); },
                                                        [visual, b = *before] { writeTransform(*visual, b); }));
    relayout();
    notifyListeners();
}

// Runs a whole gesture at once, so each call that changes something is one undo step.
void WordEditorController::nudgeSelectedVisual(bool crop, bool resize, double dx, double dy) {
    if (!selectedVisual || !selectedVisual->visual || config()->mode != OfficeInteractionMode::editing) return;
    beginVisualTransform();
    const OfficeVisual& v = *selectedVisual->visual;
    if (crop) {
        // Cropping looks only at the signs of dx and dy: 1 and 10 both change an edge by 0.02.
        // previewVisualCrop clamps the results.
        constexpr double step = 0.02;
        const PictureAdjust& p = v.picture;
        const double left = dx < 0 ? p.cropLeft + step : dx > 0 ? p.cropLeft - step : p.cropLeft;
        const double top = dy < 0 ? p.cropTop + step : dy > 0 ? p.cropTop - step : p.cropTop;
        const double right = dx > 0 ? p.cropRight + step : p.cropRight;
        const double bottom = dy > 0 ? p.cropBottom + step : p.cropBottom;
        previewVisualCrop(left, top, right, bottom);
    } else if (resize) {
        // previewVisualResize expects a full size, so the change is added to the current one here.
        previewVisualResize(v.width + dx, v.height + dy);
    } else {
        previewVisualMove(dx, dy);
    }
    commitVisualTransform();
}

void WordEditorController::cycleSelectedVisualKind() {
    if (!selectedVisual || !selectedVisual->visual) return;
    updateSelectedVisual(OfficeVisual::nextKind(selectedVisual->visual->kind));
}

// The command sets just the kind, while undo also puts back the title, size and points recorded
// before it.
void WordEditorController::updateSelectedVisual(OfficeVisualKind kind) {
    if (config()->mode != OfficeInteractionMode::editing || !selectedVisual || !selectedVisual->visual) return;
    auto visual = selectedVisual->visual;
    struct Before {
        OfficeVisualKind kind;
        std::u16string title;
        double width;
        double height;
        std::vector<ChartPoint> points;
    };
    auto before = std::make_shared<const Before>(
        Before{visual->kind, visual->title, visual->width, visual->height, visual->points});
    pipeline().commit(std::make_shared<CallbackCommand>([visual, kind] { visual->kind = kind; },
                                                        [visual, before] {
                                                            visual->kind = before->kind;
                                                            visual->title = before->title;
                                                            visual->width = before->width;
                                                            visual->height = before->height;
                                                            visual->points = before->points;
                                                        }));
    relayout();
    notifyListeners();
}

// Undo selects the picture again but does not bring back crop mode. If nothing was removed, the
// method stops without a layout.
void WordEditorController::deleteSelectedVisual() {
    if (config()->mode != OfficeInteractionMode::editing || !selectedVisual) return;
    const std::shared_ptr<WmlVisual> visual = selectedVisual;
    const auto removal = commitBlockRemoval(
        visual,
        [this] {
            selectedVisual = nullptr;
            pictureCropMode = false;
        },
        [this, visual] { selectedVisual = visual; });
    if (!removal) return;
    invalidateParagraphs();
    relayout();
    notifyListeners();
}

// ---- Frames -------------------------------------------------------------------------------------

void WordEditorController::selectFrame(std::shared_ptr<WmlFrame> frame, bool editing) {
    if (!config()->allowsSelection()) {
        selectedFrame = nullptr;
        editingFrameText = false;
        notifyListeners();
        return;
    }
    selectedFrame = frame;
    editingFrameText = frame ? editing : false;
    if (frame) {
        selectedVisual = nullptr;
        selectedEquation = nullptr;
        pictureCropMode = false;
        if (!editing) caret().collapseSelection();
    }
    notifyListeners();
}

// First step of a frame gesture, with the same order as for pictures: begin, previews, commit.
void WordEditorController::beginFrameTransform() {
    if (!selectedFrame) return;
    frameTransformStart = transformOf(*selectedFrame);
}

// Adds the movement to the current position. Frame previews lay out the whole document rather than
// one block.
void WordEditorController::previewFrameMove(double dx, double dy) {
    if (config()->mode != OfficeInteractionMode::editing || !selectedFrame) return;
    selectedFrame->x = std::clamp(selectedFrame->x + dx, -80.0, 2000.0);
    selectedFrame->y = std::clamp(selectedFrame->y + dy, -80.0, 2400.0);
    relayout();
    notifyListeners();
}

// Takes the full new size and keeps it at 36 by 28 or more.
void WordEditorController::previewFrameResize(double width, double height) {
    if (config()->mode != OfficeInteractionMode::editing || !selectedFrame) return;
    selectedFrame->width = std::clamp(width, 36.0, 2400.0);
    selectedFrame->height = std::clamp(height, 28.0, 1800.0);
    relayout();
    notifyListeners();
}

// Works as commitVisualTransform does: the start is used up in any case, and an unchanged frame
// makes no undo step.
void WordEditorController::commitFrameTransform() {
    const auto before = std::exchange(frameTransformStart, std::nullopt);
    if (!selectedFrame || !before || config()->mode != OfficeInteractionMode::editing) return;
    auto frame = selectedFrame;
    const FrameTransform after = transformOf(*frame);
    if (after == *before) return;
    pipeline().commit(std::make_shared<CallbackCommand>([frame, after] { writeTransform(*frame, after); },
                                                        [frame, b = *before] { writeTransform(*frame, b); }));
    relayout();
    notifyListeners();
}

// One complete gesture per call. The size passed on is the current one plus the change, while a
// move passes the change alone.
void WordEditorController::nudgeSelectedFrame(bool resize, double dx, double dy) {
    if (config()->mode != OfficeInteractionMode::editing || !selectedFrame) return;
    beginFrameTransform();
    if (resize)
        previewFrameResize(selectedFrame->width + dx, selectedFrame->height + dy);
    else
        previewFrameMove(dx, dy);
    commitFrameTransform();
}

// Both removal and undo switch text editing off, so a frame that comes back is selected as an
// object and not opened for typing.
void WordEditorController::deleteSelectedFrame() {
    if (config()->mode != OfficeInteractionMode::editing || !selectedFrame) return;
    const std::shared_ptr<WmlFrame> frame = selectedFrame;
    const auto removal = commitBlockRemoval(
        frame,
        [this] {
            selectedFrame = nullptr;
            editingFrameText = false;
        },
        [this, frame] {
            selectedFrame = frame;
            editingFrameText = false;
        });
    if (!removal) return;
    invalidateParagraphs();
    relayout();
    notifyListeners();
}

} // namespace kivo
