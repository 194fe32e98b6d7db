#pragma once

#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

class QPainter;

namespace kivo {

// The alignment lines a moving group of shapes is pulled onto: the slide's left, centre and right
// verticals and top, centre and bottom horizontals, plus the same six lines of every shape that
// is neither moving nor selected. Holds the targets for one drag, computes the snapping offset
// of a rectangle, remembers which lines it then lies on and paints those as guides. Slide points.
class SnapGuidelines {
public:
    // A candidate snaps when it is at most this far from a target (inclusive).
    static constexpr double kThreshold = 4;
    // Targets (and active lines) closer than this to one already listed are not listed again.
    static constexpr double kDuplicate = 0.5;
    // A snapped edge lies on a target within this distance; a little over the duplicate gap, so
    // a line rounded on the way still shows.
    static constexpr double kOnLine = 0.51;
    static constexpr unsigned kGuideColor = 0xFFFF4FA0;

    std::vector<double> targetsX;
    std::vector<double> targetsY;
    std::vector<double> activeX;
    std::vector<double> activeY;

    void clear();
    void addSlide(QSizeF slideSize);
    // Left, centre, right into the x targets; top, centre, bottom into the y targets.
    void addTarget(const QRectF& rect);
    // The offset that brings the rectangle onto the nearest targets, 0 on an axis with none
    // within reach; fills the active lines.
    QPointF snap(const QRectF& rect);
    // The active lines across the slide, 1 point wide.
    void paint(QPainter& painter, QSizeF slideSize) const;

    // The target minus the candidate of the nearest pair within the threshold; on equal
    // distance the pair met first (candidates in order, then targets in order).
    static std::optional<double> bestDelta(const std::vector<double>& candidates, const std::vector<double>& targets);

private:
    static void addUnique(std::vector<double>& list, double value);
    static void collectActive(const std::vector<double>& snapped, const std::vector<double>& targets,
                              std::vector<double>& active);
};

} // namespace kivo
