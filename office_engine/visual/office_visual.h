#pragma once

#include "office_engine/io/byte_view.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kivo {

// Declaration order is also the order in which the editors cycle a selected visual's kind.
enum class OfficeVisualKind {
    picture,
    chartColumn,
    chartBar,
    chartPie,
    chartLine,
    diagramProcess,
    diagramCycle,
    diagramHierarchy,
};

enum class PictureWrap { inline_, square, tight, through, topAndBottom, behind, inFront };

enum class ChartLegendPos { bottom, top, left, right, topRight };

// "OfficeVisualKind.chartPie" and so on.
std::string toString(OfficeVisualKind kind);
std::string toString(PictureWrap wrap);
std::string toString(ChartLegendPos pos);

// One chart value, or one item of a diagram.
struct ChartPoint {
    std::u16string label;
    double value = 0;
    std::u16string color; // six hexadecimal digits, no "#"
};

// How a picture is cropped, adjusted, outlined and placed among the text. Lengths in points.
struct PictureAdjust {
    double cropLeft = 0; // fractions of the image cut away on each side
    double cropTop = 0;
    double cropRight = 0;
    double cropBottom = 0;
    double rotation = 0;   // clockwise, degrees
    double brightness = 0; // added, -0.5 .. 0.5 as read
    double contrast = 1;   // factor, 0.5 .. 1.8 as read
    double transparency = 0;
    std::u16string lineColor; // "" for no outline
    double lineWidth = 0;
    bool flipH = false;
    bool flipV = false;
    bool lockAspect = true;
    PictureWrap wrap = PictureWrap::inline_;
    double distTop = 0;
    double distBottom = 0;
    double distLeft = 9;
    double distRight = 9;
    std::u16string name;
    std::u16string description;
    bool shadow = false;

    PictureAdjust copy() const { return *this; }
    void reset() { *this = PictureAdjust(); }
};

struct ChartDisplay {
    bool showLegend = true;
    bool showValues = false;
    bool showAxes = true;
    bool showGridlines = true;
    bool showTitle = true;
    bool showPercent = false;
    ChartLegendPos legendPos = ChartLegendPos::bottom;
    int64_t gapWidth = 120;
    int64_t firstSliceAng = 0;
    int64_t holeSize = 50;

    ChartDisplay copy() const { return *this; }
};

// A picture, chart or diagram, shared by the three document kinds. Blocks, comments, clipboards
// and commands hold it through shared pointers; `copy` is the one way to get an independent one.
class OfficeVisual {
public:
    OfficeVisualKind kind;
    std::u16string title;                   // chart title, or a picture's name
    std::vector<ChartPoint> points;         // chart data or diagram items
    std::shared_ptr<ByteBuffer> imageBytes; // encoded picture; null when absent
    double width = 360;
    double height = 180;
    double offsetX = 0; // offset of an anchored visual from its anchor
    double offsetY = 0;
    PictureAdjust picture;
    ChartDisplay chart;

    explicit OfficeVisual(OfficeVisualKind kind) : kind(kind) {}

    // Shares nothing with this visual: new points, a new byte buffer, new settings records.
    std::shared_ptr<OfficeVisual> copy() const;

    // The kind after `kind` in declaration order; the last wraps around to `picture`.
    static OfficeVisualKind nextKind(OfficeVisualKind kind);
};

} // namespace kivo
