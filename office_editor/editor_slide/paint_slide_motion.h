#pragma once

#include "office_editor/editor_slide/slide_canvas.h"
#include "office_engine/slide/anim/pml_anim_sample.h"
#include "office_engine/slide/model/pml_slide_motion.h"

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>

namespace kivo {

// The painters of slide motion: one frame of a transition between two slides, and the canvas
// preparation that draws one shape in the state an animation sample describes. Geometry is in
// slide points, the slide rectangle R = (0, 0, W, H). Progress is used linearly: the show clock
// turns time into progress and eases where it wants to.
class PaintSlideMotion {
public:
    // Draws one whole slide body onto the canvas it is given, in slide points.
    using SlidePainter = std::function<void(SlideCanvas&)>;
    // Draws one whole slide at an opacity straight onto the canvas where its source can (a picture
    // of the slide); false leaves the slide to its `SlidePainter` inside an opacity layer.
    using FadedSlidePainter = std::function<bool(SlideCanvas&, double opacity)>;

    // What `applyShapeSample` left open on the canvas, to be restored in reverse order.
    struct SampleSaves {
        bool clip = false;
        bool layer = false;
        int count() const { return int(clip) + int(layer); }
    };

    static void paintTransition(SlideCanvas& canvas, const SlidePainter& incoming, const SlidePainter& outgoing,
                                QSizeF size, const slide::PmlSlideTransition& transition, double progress,
                                const FadedSlidePainter& incomingFaded = {},
                                const FadedSlidePainter& outgoingFaded = {});
    // Moves, scales and turns the canvas for the shape, then opens a clip save for a wipe or split
    // and an opacity layer below 0.999. Nothing for a sample that is hidden or at most 0.01 opaque.
    static SampleSaves applyShapeSample(SlideCanvas& canvas, const QRectF& frame, const slide::PmlAnimSample& sample);

    // The reveal clip of a kind at progress p; R itself for kinds without one.
    static QPainterPath clipReveal(QSizeF size, const slide::PmlSlideTransition& transition, double p);
    static QRectF wipeRect(const QRectF& rect, slide::PmlTransitionDir direction, double fraction);
    static QPainterPath splitPath(const QRectF& rect, slide::PmlTransitionDir direction, double fraction);
    static QPainterPath barsPath(const QRectF& rect, const slide::PmlSlideTransition& transition, double p);
    static QPainterPath stripsPath(const QRectF& rect, double p);
    static QPainterPath plusPath(const QRectF& rect, double p);
    static QPainterPath diamondPath(const QRectF& rect, double p);
    static QPainterPath clockPath(const QRectF& rect, double p);
    static QPainterPath cellsPath(const QRectF& rect, bool dissolve, double p);
    // Whether the cell in that row and column of the 6 × 10 grid shows at p.
    static bool cellRevealed(int row, int column, bool dissolve, double p);
    // How far bar i of the 12 reaches, as a fraction of the slide's extent.
    static double barReach(slide::PmlTransitionKind kind, int i, double p);
    static QPointF dirDelta(slide::PmlTransitionDir direction, QSizeF size);

    static constexpr int kCellRows = 6;
    static constexpr int kCellColumns = 10;
    static constexpr int kBars = 12;
    static constexpr int kStrips = 10;

private:
    static void pushFamily(SlideCanvas& canvas, QSizeF size, const slide::PmlSlideTransition& transition,
                           const SlidePainter& outgoing, const SlidePainter& incoming, double p,
                           const FadedSlidePainter& incomingFaded);
    static void fadeLayer(SlideCanvas& canvas, QSizeF size, const SlidePainter& painter, double opacity,
                          const FadedSlidePainter& faded);
};

} // namespace kivo
