/*
 * Builds small slides and a stage to show them on, and records what the stage draws so that tests
 * can check single drawing operations. A test edits the scene's props; both paint methods hand
 * them to the stage before drawing into a recording device. The ops they return go through the
 * filters at the end, which pick out fills, strokes or outlines by colour.
 */
#pragma once

#include "office_editor/editor_slide/render_slide_stage.h"
#include "office_editor/core/paint_run_text.h"
#include "tests/office_editor/editor_word/editor_fonts_fixture.h"
#include "tests/office_editor/support/recording_paint_device.h"

#include <QPainter>

#include <memory>
#include <string>
#include <vector>

namespace kivo::test {

// One instance for the whole test program, built on the first call, which also registers the
// editor fonts through editorFamilyMap().
inline PaintRunText& slideRunText() {
    static PaintRunText instance{editorFamilyMap()};
    return instance;
}

inline constexpr int64_t kEmu = 12700;

// A rectangle shape with its frame in points.
inline std::shared_ptr<slide::PmlShape> shapeAt(int64_t id, double x, double y, double w, double h,
                                                std::u16string fill = u"4472C4", std::u16string text = u"") {
    // The name takes only the last digit of the id, so ids 2 and 12 both give "Shape 2"; tell
    // shapes apart by id.
    auto s = std::make_shared<slide::PmlShape>(id, u"Shape " + std::u16string(1, char16_t(u'0' + id % 10)));
    // The casts cut off fractions of a unit; 1.5 points become 19050.
    s->transform = slide::PmlTransform{int64_t(x * kEmu), int64_t(y * kEmu), int64_t(w * kEmu), int64_t(h * kEmu), 0};
    s->fillColor = std::move(fill);
    s->text = std::move(text);
    return s;
}

inline std::shared_ptr<const OfficeSurfaceConfig> slideConfig(OfficeInteractionMode mode, bool handles = true) {
    auto c = std::make_shared<OfficeSurfaceConfig>();
    c->mode = mode;
    c->showObjectHandles = handles;
    return c;
}

// A stage with a 720 × 405 point slide, laid out to the size given, and its viewport.
struct StageScene {
    // Declared before the stage and the props, so it is destroyed after them; the props hold a
    // plain pointer to it.
    VirtualViewport viewport;
    RenderSlideStage stage{slideRunText(), [] {}};
    SlideStageProps props;

    explicit StageScene(QSizeF size = QSizeF(400, 300)) {
        props.slide = std::make_shared<slide::PmlSlide>();
        props.viewport = &viewport;
        props.config = slideConfig(OfficeInteractionMode::editing);
        stage.update(props);
        stage.performLayout(size);
    }

    void apply() { stage.update(props); }

    // The whole stage painted on the recording device.
    std::vector<RecordedOp> paint() {
        apply();
        RecordingPaintDevice device(stage.size().toSize());
        {
            // The inner block ends the painter before its device goes away.
            QPainter painter(&device);
            stage.paint(painter, QPointF(0, 0));
        }
        return device.ops();
    }

    // Only the slide body, on a canvas one point per unit.
    std::vector<RecordedOp> paintBody(const slide::PmlSlide* slide = nullptr, const SlideSampleMap* samples = nullptr) {
        apply();
        RecordingPaintDevice device(QSize(1000, 1000));
        {
            QPainter painter(&device);
            SlideCanvas canvas(painter);
            stage.paintSlideBody(canvas, slide ? *slide : *props.slide, samples);
        }
        return device.ops();
    }
};

inline std::vector<RecordedOp> filledWith(const std::vector<RecordedOp>& ops, QRgb color) {
    std::vector<RecordedOp> out;
    for (const auto& op : ops)
        if (op.filled() && op.fillColor() == color) out.push_back(op);
    return out;
}

inline std::vector<RecordedOp> strokedWith(const std::vector<RecordedOp>& ops, QRgb color) {
    std::vector<RecordedOp> out;
    for (const auto& op : ops)
        if (op.stroked() && !op.filled() && op.strokeColor() == color) out.push_back(op);
    return out;
}

// The rectangles outlined in that colour and width: each outline is four filled bands in the
// order top, bottom, left, right.
inline std::vector<QRectF> outlinesOf(const std::vector<RecordedOp>& ops, QRgb color, double width) {
    // Any other fill of the same colour would shift the groups of four, and an incomplete last
    // group is dropped. Only the top and bottom bands are needed: for width 2, a top band at (9,
    // 9) sized 102 × 2 and a bottom band starting at y = 59 give the rectangle from (10, 10) to
    // (110, 60).
    const auto bands = filledWith(ops, color);
    std::vector<QRectF> out;
    const double h = width / 2;
    for (size_t i = 0; i + 3 < bands.size(); i += 4) {
        const QRectF top = bands[i].rect, bottom = bands[i + 1].rect;
        out.push_back(QRectF(QPointF(top.left() + h, top.top() + h), QPointF(top.right() - h, bottom.top() + h)));
    }
    return out;
}

} // namespace kivo::test
