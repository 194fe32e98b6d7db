#pragma once

#include "office_editor/core/office_surface_config.h"
#include "office_editor/core/virtual_viewport.h"
#include "office_editor/editor_slide/paint_slide_motion.h"
#include "office_editor/editor_slide/slide_canvas.h"
#include "office_editor/editor_slide/slide_paint_cache.h"
#include "office_editor/editor_slide/snap_guidelines.h"
#include "office_editor/visual/visual_image_cache.h"
#include "office_engine/slide/anim/pml_anim_sample.h"
#include "office_engine/slide/anim/pml_morph.h"
#include "office_engine/slide/model/pml_presentation.h"

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QRgb>
#include <QSizeF>
#include <QString>
#include <QTransform>
#include <Qt>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

class QPainter;

namespace kivo {

class MonotonicClock;
class PaintRunText;
class RunTextPainter;

// The drag a stage has under way. Declaration order is the index order.
enum class SlideDrag { none, pan, move, resize, rotate, select };
// What a slide editor's stage shows; the slide is its only kind.
enum class SlideStageKind { slide };
// "_SlideDrag.move", "SlideStageKind.slide".
std::string_view toString(SlideDrag drag);
std::string_view toString(SlideStageKind kind);

using SlideShapeList = std::vector<std::shared_ptr<slide::PmlShape>>;

// What a secondary press on the stage hit: a shape, or the canvas around and between shapes; and
// where the menu opens, in global coordinates.
struct SlideContextHit {
    bool onShape = false;
    QPointF globalPosition;
};
using SlideSampleMap = std::unordered_map<int64_t, slide::PmlAnimSample>;
// New transforms of shapes, by identity.
using SlideTransformMap = std::map<std::shared_ptr<slide::PmlShape>, slide::PmlTransform>;

// Everything the stage is given by the slide editor view at each rebuild. Empty callbacks are
// absent. Callback parameters follow the controller operations they stand for.
struct SlideStageProps {
    std::shared_ptr<slide::PmlSlide> slide;
    QSizeF slideSize{720, 405}; // points
    std::shared_ptr<slide::PmlShape> selectedShape;
    SlideShapeList selectedShapes;
    std::shared_ptr<const OfficeSurfaceConfig> config = OfficeSurfaceConfig::defaults();
    bool hasFocus = false;
    QString semanticsLabel = QStringLiteral("Slide");
    QString semanticsValue;
    // The controller's viewport: the zoom is read here, the stage size written at layout.
    VirtualViewport* viewport = nullptr;
    bool editingText = false;
    int editCaret = 0;
    int editAnchor = 0;
    std::function<void()> onRequestFocus;
    std::function<void(std::shared_ptr<slide::PmlShape>, bool additive)> onSelectShape;
    std::function<void(const SlideTransformMap&)> onApplyTransforms;
    std::function<void(std::shared_ptr<slide::PmlShape>, int row, int column)> onSelectTableCell;
    std::function<void(std::shared_ptr<slide::PmlShape>, const slide::PmlTransform&)> onApplyTransform;
    int selectedRow = 0;
    int selectedColumn = 0;
    std::function<void(std::optional<int> caret, std::optional<std::u16string> initial, bool replace)> onBeginTextEdit;
    std::function<void(int index, bool extend)> onPlaceCaret;
    std::function<void(int index)> onSelectWordAt;
    std::function<void(int index)> onSelectParagraphAt;
    std::function<void()> onCommitTextEdit;
    std::shared_ptr<slide::PmlSlide> outgoingSlide;
    double transitionProgress = 1;
    std::optional<slide::PmlSlideTransition> transition;
    std::optional<SlideSampleMap> showSamples;
    bool showRunning = false;
    std::function<void()> onShowTap;
    std::function<void(const SlideContextHit&)> onContextMenu;
    // Composition text of the platform's input method, drawn at the caret of the edited text and
    // never in the model.
    QString editPreedit;
};

// The slide stage's render object: fits the slide into the stage, paints the slide body (or a
// transition or morph frame), the selection handles, the snap guides of a move drag, the focus
// outline and the drawn rotate cursor, and answers the cursor and accessibility questions. Plain
// geometry and painting; `SlideStage` is the widget that hosts it.
//
// Slide geometry is in points (EMU ÷ 12,700), stage geometry in logical pixels from the stage's
// top-left corner: a slide point q is drawn at `slideOrigin() + q × fitScale()`.
class RenderSlideStage {
public:
    static constexpr QRgb kAccent = 0xFF2E75B6;
    static constexpr QRgb kTint = 0x332E75B6;
    static constexpr QRgb kPlaceholderOutline = 0x66808080;
    static constexpr QRgb kDarkText = 0xFF1A1A1A;
    static constexpr double kEmuPerPoint = 12700;
    static constexpr double kMargin = 48;
    static inline const QSizeF kUnboundedSize{960, 540};
    static inline const QString kLabelFamily = QStringLiteral("Noto Naskh Arabic");

    // `requestPaint` asks the host for a repaint (a picture decoded, the pointer left).
    RenderSlideStage(const PaintRunText& runText, std::function<void()> requestPaint);
    ~RenderSlideStage();
    RenderSlideStage(const RenderSlideStage&) = delete;
    RenderSlideStage& operator=(const RenderSlideStage&) = delete;

    // ---- Properties and state --------------------------------------------------------------
    // Replaces every property; the host repaints afterwards. Drag, pan, tap and cursor state stay.
    void update(SlideStageProps props) { props_ = std::move(props); }
    const SlideStageProps& props() const { return props_; }

    std::optional<QPointF> pointerPosition;
    QPointF panOffset;
    SnapGuidelines snapGuidelines;
    SlideDrag dragKind = SlideDrag::none;
    std::optional<int> dragHandle;
    QPointF dragLast;
    std::optional<slide::PmlTransform> dragStartTransform;
    std::map<std::shared_ptr<slide::PmlShape>, slide::PmlTransform> dragStartTransforms;
    SlideShapeList dragShapes;
    QRectF dragStartUnion;
    QPointF dragStart;
    double rotateStartAngle = 0;
    bool rotateCursorShown = false;
    VisualImageCache& imageCache() { return *imageCache_; }

    // ---- Layout and coordinates ------------------------------------------------------------
    // The stage takes the largest size the constraints allow, 960 × 540 when either axis is
    // unbounded, and tells the viewport.
    QSizeF performLayout(std::optional<QSizeF> largest);
    QSizeF size() const { return size_; }
    double fitScale() const;
    QPointF slideOrigin() const;
    QPointF toSlide(QPointF stagePoint) const { return (stagePoint - slideOrigin()) / fitScale(); }

    // ---- Selection geometry ----------------------------------------------------------------
    SlideShapeList effectiveSelection() const;
    bool usesUnionHandles() const { return effectiveSelection().size() >= 2; }
    static QRectF shapeRect(const slide::PmlShape& shape);
    static QRectF unionRect(const SlideShapeList& shapes);
    static bool listHas(const SlideShapeList& list, const slide::PmlShape* shape);
    // The point turned back by the shape's rotation about its frame's centre.
    static QPointF unrotate(const slide::PmlShape& shape, QPointF p);
    // The frame holds the un-rotated point: left and top edges inside, right and bottom outside.
    static bool shapeContains(const slide::PmlShape& shape, QPointF p);
    static std::optional<int> hitHandle(const slide::PmlShape& shape, QPointF p);
    std::optional<int> hitSelectionHandle(QPointF p) const;

    // ---- Pointer, cursor and accessibility --------------------------------------------------
    // A hit test anywhere in the stage hits it and remembers the position.
    void hitTestSelf(QPointF position) { pointerPosition = position; }
    // The pointer left: forgets it; true when the drawn rotate cursor went away (repaint).
    bool onExit();
    Qt::CursorShape cursorFor(std::optional<QPointF> position) const;
    Qt::CursorShape cursor() const { return cursorFor(pointerPosition); }
    bool semanticsReadOnly() const;
    // Frees the decoded pictures; later decodes are refused and repaint nothing.
    void dispose();

    // ---- Pointer input ---------------------------------------------------------------------
    // Press times for multi-click counting; the real clock unless a test sets one.
    void setClock(const MonotonicClock& clock) { clock_ = &clock; }
    std::optional<int64_t> lastTapTime; // microseconds of the clock
    std::optional<QPointF> lastTapPosition;
    int tapCount = 0;
    static constexpr int64_t kTapMicros = 300000;
    static constexpr double kTapDistance = 100;

    // Local positions in logical pixels from the stage's top-left corner. "Additive" and
    // "extend" come from Control/Meta and Shift held at the time of the event.
    void handleHover(QPointF local);
    void handleScroll(QPointF delta);
    void handlePress(QPointF local, QPointF global, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    void handleMove(QPointF local);
    // A release and a cancel alike.
    void handleRelease(QPointF local);

    int countTap(QPointF local);
    SlideShapeList selectionAfterClick(const std::shared_ptr<slide::PmlShape>& shape, bool additive) const;
    SlideShapeList matesOf(const std::shared_ptr<slide::PmlShape>& shape) const;
    void beginDragTransforms(const SlideShapeList& shapes);
    // The caret index in the shape's text (or in the table cell) under the slide point. Reads the
    // table without adding cells.
    int hitTextIndex(const slide::PmlShape& shape, QPointF p) const;
    void clampPan();
    bool wantsRotateCursor(QPointF local) const;

    // ---- Transform arithmetic of drags (slide points) --------------------------------------
    // Moves the drag shapes with the pointer at `p`: their union at the press, shifted by the
    // whole travel, snapped; so a shape on a guide leaves it after a travel beyond the threshold
    // however small the pointer's steps are.
    void moveTo(QPointF p);
    void resizeSelection(QPointF delta, QPointF p, int handle);
    static QRectF applyHandleDelta(const QRectF& rect, QPointF delta, int handle);
    static void resize(slide::PmlShape& shape, QPointF delta, int handle);
    static void applyRect(slide::PmlShape& shape, const QRectF& rect);
    void rotateSelectionTo(QPointF p);
    void rotateTo(slide::PmlShape& shape, QPointF p) const;
    // Degrees from straight up, clockwise, −180..180.
    static double angle(QPointF centre, QPointF p);
    static constexpr double kMinResize = 8;
    static constexpr int64_t kMinExtent = 12700;
    static constexpr int64_t kMaxExtent = 100000000;

    // ---- Painting --------------------------------------------------------------------------
    void paint(QPainter& painter, QPointF offset);
    // One slide's body onto a canvas already in slide points and clipped to the slide.
    void paintSlideBody(SlideCanvas& canvas, const slide::PmlSlide& slide, const SlideSampleMap* samples = nullptr,
                        const std::set<int64_t>* skipIds = nullptr);
    void paintMorph(SlideCanvas& canvas, const slide::PmlSlide& from, const slide::PmlSlide& to, double progress);
    void paintMorphFrame(SlideCanvas& canvas, const slide::PmlMorphFrame& frame);
    void paintShapeInRect(SlideCanvas& canvas, const slide::PmlShape& shape, const QRectF& rect,
                          const std::u16string& fillHex, const std::u16string& text);

    void paintShapeFill(QPainter& painter, const slide::PmlShape& shape, const QRectF& frame,
                        std::u16string_view fillHex) const;
    void paintShapeText(QPainter& painter, const slide::PmlShape& shape, const QRectF& frame,
                        const std::u16string* text = nullptr) const;
    // The size and options of a shape's text painter.
    struct ShapeTextStyle {
        double size = 16;
        PaintRunText::PlainOptions options;
    };
    static ShapeTextStyle shapeTextStyle(const slide::PmlShape& shape, const QString& text, const QRectF& frame);
    // The laid-out painter of a shape's text, from the stage's paint cache.
    const RunTextPainter& shapePainter(const slide::PmlShape& shape, const QString& text, const QRectF& frame,
                                       QRgb color, QRectF* extent = nullptr) const;
    const SlidePaintCache& paintCache() const { return paintCache_; }
    // Slide pictures rendered for the frames of transitions since the stage began, for tests and
    // benchmarks.
    int slidePicturesRendered() const { return picturesRendered_; }
    // What the slide body's painting reads of the slide, its samples and the shapes left out,
    // folded into one number: equal slides give equal numbers.
    static uint64_t slideFingerprint(const slide::PmlSlide& slide, const SlideSampleMap* samples,
                                     const std::set<int64_t>* skipIds);
    void paintTable(QPainter& painter, const slide::PmlShape& shape, const QRectF& frame) const;
    static void paintMediaBadge(QPainter& painter, const QRectF& frame);
    static void rotateCanvas(QPainter& painter, const slide::PmlShape& shape, const QRectF& frame);

    static QRgb textColor(const slide::PmlShape& shape);
    static bool growsWithText(const QRectF& frame) { return frame.height() < 24; }
    // The line limit of a shape's text at that font size.
    static int lineLimit(const QRectF& frame, double size);
    // The width a table cell's text is laid out to.
    static double cellTextWidth(double cellWidth);
    static std::optional<QRgb> parseHex(std::u16string_view hex);
    static QRgb hexColor(std::u16string_view hex, QRgb fallback) { return parseHex(hex).value_or(fallback); }

private:
    bool selectionDecorated() const;
    void paintContent(SlideCanvas& canvas, const slide::PmlShape& shape, const QRectF& frame);
    void paintPicture(QPainter& painter, const OfficeVisual& visual, const QRectF& rect);

    // Draws the slide body from its picture kept for the running transition in `slot` (0 the
    // slide being left, 1 the slide coming in) at that opacity, rendering the picture first when
    // the slide, its samples, the device or a decoded picture changed. False when the canvas no
    // longer stands where the transition began (a moved, scaled or turned slide) or the slide is
    // not one the stage shows: the caller paints the body itself.
    bool paintSlidePicture(SlideCanvas& canvas, int slot, const slide::PmlSlide& slide, const SlideSampleMap* samples,
                           const std::set<int64_t>* skipIds, double opacity);
    void releaseSlidePictures();

    std::shared_ptr<slide::PmlShape> topmostAt(QPointF p) const;
    void handleTextEditPress(QPointF local, QPointF p, bool shift);
    void repaint() const {
        if (requestPaint_) requestPaint_();
    }
    // Through a copy: the view rebuilds during the call and replaces the properties.
    void focus() const {
        if (const auto request = props_.onRequestFocus) request();
    }

    const PaintRunText& runText_;
    const MonotonicClock* clock_;
    std::function<void()> requestPaint_;
    SlideStageProps props_;
    QSizeF size_{0, 0};
    std::unique_ptr<VisualImageCache> imageCache_;
    // Laid-out texts and pictures at device size, kept between paints; painting through const
    // methods fills it.
    mutable SlidePaintCache paintCache_;
    // Lets a decode that outlives this object find out that it is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Counts the pictures decoded for this stage, so that a slide picture made before a decode
    // arrived is made again.
    std::shared_ptr<uint64_t> decodesArrived_ = std::make_shared<uint64_t>(0);

    struct SlidePicture {
        QImage image;
        std::shared_ptr<const slide::PmlSlide> slide;
        uint64_t content = 0;
        QRect pixels;
        double dpr = 1;
        int hints = 0;
        uint64_t decodes = 0;
        QTransform world;
    };
    // The two slides of the transition being shown; freed by the first frame without one.
    SlidePicture slidePictures_[2];
    // Where the slide stands on the device in the transition's frames.
    std::optional<QTransform> pictureWorld_;
    // The stage's clip around the slide then, on the device.
    std::optional<QRectF> pictureClip_;
    int picturesRendered_ = 0;
};

} // namespace kivo
