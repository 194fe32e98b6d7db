/*
 * Finds how far to shift a rectangle so that an edge or its centre meets a stored line, separately
 * on each axis, and paints the lines met. The targets must be added before `snap` is called. Each
 * `snap` empties the active lists and refills them, and `paint` draws what the last one left.
 */
#include "office_editor/editor_slide/snap_guidelines.h"

#include <QPainter>
#include <QPen>

#include <cmath>

namespace kivo {

void SnapGuidelines::clear() {
    targetsX.clear();
    targetsY.clear();
    activeX.clear();
    activeY.clear();
}

void SnapGuidelines::addSlide(QSizeF slideSize) {
    addTarget(QRectF(QPointF(0, 0), slideSize));
}

void SnapGuidelines::addTarget(const QRectF& rect) {
    addUnique(targetsX, rect.left());
    addUnique(targetsX, rect.center().x());
    addUnique(targetsX, rect.right());
    addUnique(targetsY, rect.top());
    addUnique(targetsY, rect.center().y());
    addUnique(targetsY, rect.bottom());
}

// After 100, a value of 100.3 is dropped and 100.5 is kept, as the gap must be under 0.5. NaN and
// infinities are skipped, so they cannot reach the distance tests.
void SnapGuidelines::addUnique(std::vector<double>& list, double value) {
    if (!std::isfinite(value)) return;
    for (double e : list)
        if (std::abs(e - value) < kDuplicate) return;
    list.push_back(value);
}

// Candidates 10, 60 and 110 against targets 63 and 112 give 3 for the centre and 2 for the right
// edge, so the result is 2.
std::optional<double> SnapGuidelines::bestDelta(const std::vector<double>& candidates,
                                                const std::vector<double>& targets) {
    std::optional<double> best;
    for (double v : candidates)
        for (double t : targets) {
            const double d = t - v;
            // Only a strictly nearer pair replaces the one found first.
            if (std::abs(d) <= kThreshold && (!best || std::abs(d) < std::abs(*best))) best = d;
        }
    return best;
}

void SnapGuidelines::collectActive(const std::vector<double>& snapped, const std::vector<double>& targets,
                                   std::vector<double>& active) {
    for (double v : snapped)
        for (double t : targets) {
            // One shift can put several edges on lines, so each is tested. With 12, 62 and 112
            // after that shift, only target 112 is listed: 62 is still 1 away from 63.
            if (std::abs(t - v) > kOnLine) continue;
            bool listed = false;
            for (double a : active) listed = listed || std::abs(a - t) < kDuplicate;
            if (!listed) active.push_back(t);
        }
}

QPointF SnapGuidelines::snap(const QRectF& rect) {
    activeX.clear();
    activeY.clear();
    const std::vector<double> xs{rect.left(), rect.center().x(), rect.right()};
    const std::vector<double> ys{rect.top(), rect.center().y(), rect.bottom()};
    const std::optional<double> dx = bestDelta(xs, targetsX);
    const std::optional<double> dy = bestDelta(ys, targetsY);
    // Tests for a value, not for a non-zero one: a rectangle already on a line has an offset of 0
    // and still gets its guide.
    if (dx) collectActive({xs[0] + *dx, xs[1] + *dx, xs[2] + *dx}, targetsX, activeX);
    if (dy) collectActive({ys[0] + *dy, ys[1] + *dy, ys[2] + *dy}, targetsY, activeY);
    return QPointF(dx.value_or(0), dy.value_or(0));
}

void SnapGuidelines::paint(QPainter& painter, QSizeF slideSize) const {
    if (activeX.empty() && activeY.empty()) return;
    painter.save();
    painter.setPen(QPen(QColor::fromRgba(kGuideColor), 1));
    for (double x : activeX) painter.drawLine(QPointF(x, 0), QPointF(x, slideSize.height()));
    for (double y : activeY) painter.drawLine(QPointF(0, y), QPointF(slideSize.width(), y));
    painter.restore();
}

} // namespace kivo
