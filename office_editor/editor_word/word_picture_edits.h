#pragma once

#include "office_editor/core/command_pipeline.h"
#include "office_engine/word/wml_document.h"

#include <memory>
#include <optional>

namespace kivo {

// The pictures and text boxes of the open document as the editor works on them: the selected picture
// (with its crop mode) or text box (with whether its text is being edited), and the gestures on
// them: move, resize, rotate and crop previewed at once, each gesture one undo step when it changed
// something, and kind changes. Laying out and notifying is the editor's.
class WordPictureEdits {
public:
    explicit WordPictureEdits(CommandPipeline& pipeline) : pipeline_(pipeline) {}

    struct VisualTransform {
        double width = 0, height = 0, offsetX = 0, offsetY = 0, rotation = 0;
        double cropLeft = 0, cropTop = 0, cropRight = 0, cropBottom = 0;
        friend bool operator==(const VisualTransform&, const VisualTransform&) = default;
    };
    struct FrameTransform {
        double x = 0, y = 0, width = 0, height = 0;
        friend bool operator==(const FrameTransform&, const FrameTransform&) = default;
    };

    const std::shared_ptr<WmlVisual>& visual() const { return visual_; }
    bool cropMode() const { return cropMode_; }
    const std::shared_ptr<WmlFrame>& frame() const { return frame_; }
    bool editingFrameText() const { return editingFrameText_; }

    // Selects a picture (none: no picture, crop mode off); a picture ends a text box's selection.
    void selectVisual(std::shared_ptr<WmlVisual> visual);
    // Selects a text box, its text edited or the box as a whole; a text box ends a picture's
    // selection.
    void selectFrame(std::shared_ptr<WmlFrame> frame, bool editingText = false);
    // Forgets the picture (only `block`, when one is named), or every selection of both kinds.
    void dropVisual(const std::shared_ptr<WmlBlock>& block = nullptr);
    void clear();
    // Crop mode toggles for a selected picture of the picture kind; anything else turns it off.
    void toggleCropMode();

    // A picture gesture: previews change the selected picture at once (false: no picture to
    // change), the commit makes the gesture one step when it changed something (false otherwise).
    void beginVisualTransform();
    bool moveVisual(double dx, double dy);
    bool resizeVisual(double width, double height);
    bool rotateVisual(double degrees);
    bool cropVisual(double left, double top, double right, double bottom);
    bool commitVisualTransform();
    // The crop a keyboard nudge asks for: an arrow pulls the edge it points away from in, or
    // pushes the one it points to out.
    static PictureAdjust nudgedCrop(const PictureAdjust& crop, double dx, double dy);
    // The selected picture turned into another kind (a chart of another kind), one step.
    bool changeVisualKind(OfficeVisualKind kind);

    // A gesture that ends without a step (outside the editing mode): its start is forgotten.
    void endGestures();

    // A text box gesture, as for pictures.
    void beginFrameTransform();
    bool moveFrame(double dx, double dy);
    bool resizeFrame(double width, double height);
    bool commitFrameTransform();

private:
    CommandPipeline& pipeline_;
    std::shared_ptr<WmlVisual> visual_;
    bool cropMode_ = false;
    std::optional<VisualTransform> visualStart_;
    std::shared_ptr<WmlFrame> frame_;
    bool editingFrameText_ = false;
    std::optional<FrameTransform> frameStart_;
};

} // namespace kivo
