// Pictures and text boxes in the Word editor: selection, and move, resize, rotate and crop gestures
// with live previews and one undo step each.
#include "office_editor/editor_word/word_picture_edits.h"

#include "office_editor/core/office_command.h"

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

// The values are listed in the order VisualTransform declares its members. All of them are
// doubles, so a swapped pair would still compile and undo would then restore the wrong property.
WordPictureEdits::VisualTransform transformOf(const OfficeVisual& v) {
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

// Writes back exactly the fields transformOf reads. A property added to one of the two must be
// added to the other, or a gesture could change it without its undo step restoring it.
void writeTransform(OfficeVisual& v, const WordPictureEdits::VisualTransform& t) {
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

WordPictureEdits::FrameTransform transformOf(const WmlFrame& f) {
    return {f.x, f.y, f.width, f.height};
}

void writeTransform(WmlFrame& f, const WordPictureEdits::FrameTransform& t) {
    f.x = t.x;
    f.y = t.y;
    f.width = t.width;
    f.height = t.height;
}

} // namespace

// Null drops the picture and crop mode but leaves a selected text box alone; only a real picture
// clears the text box.
void WordPictureEdits::selectVisual(std::shared_ptr<WmlVisual> visual) {
    visual_ = std::move(visual);
    if (!visual_) {
        cropMode_ = false;
        return;
    }
    frame_ = nullptr;
    editingFrameText_ = false;
}

void WordPictureEdits::selectFrame(std::shared_ptr<WmlFrame> frame, bool editingText) {
    frame_ = std::move(frame);
    // Without a box there is no text to edit, so the caller's flag is ignored when the box is
    // null.
    editingFrameText_ = frame_ ? editingText : false;
    if (!frame_) return;
    visual_ = nullptr;
    cropMode_ = false;
}

void WordPictureEdits::dropVisual(const std::shared_ptr<WmlBlock>& block) {
    // A named block other than the selected picture changes nothing; null skips this test and
    // drops whichever picture is selected.
    if (block && visual_ != block) return;
    visual_ = nullptr;
    cropMode_ = false;
}

void WordPictureEdits::clear() {
    visual_ = nullptr;
    cropMode_ = false;
    frame_ = nullptr;
    editingFrameText_ = false;
}

void WordPictureEdits::toggleCropMode() {
    // The old value is negated last, so crop mode turns on only from off, and a chart or an empty
    // selection always ends with it off.
    cropMode_ = visual_ && visual_->visual && visual_->visual->kind == OfficeVisualKind::picture && !cropMode_;
}

// Stores the state the later undo returns to. It does not record which picture that state came
// from, so the selection has to stay the same until commitVisualTransform.
void WordPictureEdits::beginVisualTransform() {
    if (!visual_ || !visual_->visual) return;
    visualStart_ = transformOf(*visual_->visual);
}

// Takes the step since the last preview, not since the start of the gesture. The limits apply at
// each step, so overshoot is lost: at 710, a step of +30 stops at 720, and a step of -30 then
// gives 690.
bool WordPictureEdits::moveVisual(double dx, double dy) {
    if (!visual_ || !visual_->visual) return false;
    OfficeVisual& v = *visual_->visual;
    v.offsetX = std::clamp(v.offsetX + dx, -40.0, 720.0);
    v.offsetY = std::clamp(v.offsetY + dy, -40.0, 900.0);
    return true;
}

// Takes the new size itself, not a change. Each side is limited on its own, so the aspect ratio
// can change at the limits: 10 by 5 becomes 16 by 16.
bool WordPictureEdits::resizeVisual(double width, double height) {
    if (!visual_ || !visual_->visual) return false;
    OfficeVisual& v = *visual_->visual;
    v.width = std::clamp(width, 16.0, 2400.0);
    v.height = std::clamp(height, 16.0, 2400.0);
    return true;
}

bool WordPictureEdits::rotateVisual(double degrees) {
    if (!visual_ || !visual_->visual || !std::isfinite(degrees)) return false;
    // fmod keeps the sign, so -30 stays -30 and becomes 330 below, while 725 becomes 5.
    double r = std::fmod(degrees, 360.0);
    if (r < 0) r += 360;
    // A tiny negative remainder plus 360 can round to exactly 360; this keeps the stored angle
    // below 360.
    if (r >= 360) r = 0;
    visual_->visual->picture.rotation = r;
    return true;
}

// With each edge held to 0.45, two opposite crops add up to at most 0.9 and cannot meet.
bool WordPictureEdits::cropVisual(double left, double top, double right, double bottom) {
    if (!visual_ || !visual_->visual) return false;
    PictureAdjust& p = visual_->visual->picture;
    p.cropLeft = std::clamp(left, 0.0, 0.45);
    p.cropTop = std::clamp(top, 0.0, 0.45);
    p.cropRight = std::clamp(right, 0.0, 0.45);
    p.cropBottom = std::clamp(bottom, 0.0, 0.45);
    return true;
}

bool WordPictureEdits::commitVisualTransform() {
    // The start is taken out before any check, so every outcome ends the gesture and a second
    // commit returns false.
    const auto before = std::exchange(visualStart_, std::nullopt);
    if (!visual_ || !visual_->visual || !before) return false;
    auto visual = visual_->visual;
    const VisualTransform after = transformOf(*visual);
    // A picture dragged away and back to its exact start leaves no undo step.
    if (after == *before) return false;
    // Both callbacks write absolute values, so applying the new state over the preview changes
    // nothing. They share ownership of the picture, so the step still works after the selection
    // moves on.
    pipeline_.commit(std::make_shared<CallbackCommand>([visual, after] { writeTransform(*visual, after); },
                                                       [visual, b = *before] { writeTransform(*visual, b); }));
    return true;
}

// Only computes a proposal and does not limit it: a left crop of 0.01 with dx above zero gives
// -0.01, which cropVisual would raise to 0.
PictureAdjust WordPictureEdits::nudgedCrop(const PictureAdjust& p, double dx, double dy) {
    constexpr double step = 0.02;
    PictureAdjust out = p;
    out.cropLeft = dx < 0 ? p.cropLeft + step : dx > 0 ? p.cropLeft - step : p.cropLeft;
    out.cropTop = dy < 0 ? p.cropTop + step : dy > 0 ? p.cropTop - step : p.cropTop;
    out.cropRight = dx > 0 ? p.cropRight + step : p.cropRight;
    out.cropBottom = dy > 0 ? p.cropBottom + step : p.cropBottom;
    return out;
}

bool WordPictureEdits::changeVisualKind(OfficeVisualKind kind) {
    if (!visual_ || !visual_->visual) return false;
    auto visual = visual_->visual;
    struct Before {
        OfficeVisualKind kind;
        std::u16string title;
        double width;
        double height;
        std::vector<ChartPoint> points;
    };
    // The snapshot copies the title and points, so later edits to the picture cannot alter what
    // undo restores. Being shared, it is not duplicated when the callback is copied.
    auto before = std::make_shared<const Before>(
        Before{visual->kind, visual->title, visual->width, visual->height, visual->points});
    pipeline_.commit(std::make_shared<CallbackCommand>([visual, kind] { visual->kind = kind; },
                                                       [visual, before] {
                                                           visual->kind = before->kind;
                                                           visual->title = before->title;
                                                           visual->width = before->width;
                                                           visual->height = before->height;
                                                           visual->points = before->points;
                                                       }));
    return true;
}

void WordPictureEdits::endGestures() {
    visualStart_.reset();
    frameStart_.reset();
}

void WordPictureEdits::beginFrameTransform() {
    if (!frame_) return;
    frameStart_ = transformOf(*frame_);
}

bool WordPictureEdits::moveFrame(double dx, double dy) {
    if (!frame_) return false;
    frame_->x = std::clamp(frame_->x + dx, -80.0, 2000.0);
    frame_->y = std::clamp(frame_->y + dy, -80.0, 2400.0);
    return true;
}

bool WordPictureEdits::resizeFrame(double width, double height) {
    if (!frame_) return false;
    frame_->width = std::clamp(width, 36.0, 2400.0);
    frame_->height = std::clamp(height, 28.0, 1800.0);
    return true;
}

// Works as commitVisualTransform does: the start is used up first, an unchanged box records
// nothing, and the callbacks keep the box alive for undo.
bool WordPictureEdits::commitFrameTransform() {
    const auto before = std::exchange(frameStart_, std::nullopt);
    if (!frame_ || !before) return false;
    auto frame = frame_;
    const FrameTransform after = transformOf(*frame);
    if (after == *before) return false;
    pipeline_.commit(std::make_shared<CallbackCommand>([frame, after] { writeTransform(*frame, after); },
                                                       [frame, b = *before] { writeTransform(*frame, b); }));
    return true;
}

} // namespace kivo
