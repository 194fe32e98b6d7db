/*
 * Draws one frame of a slide transition, and puts the canvas into the state an animation sample
 * gives for one shape. paintTransition clamps the progress, clips to the slide and picks a family:
 * blends, slides that travel (pushFamily), a zoom about the centre, or a reveal, where the
 * outgoing slide is painted whole and the incoming one through the clip from clipReveal.
 * applyShapeSample reuses the wipe and split geometry for a single shape. Nothing here is kept
 * between frames.
 */
#include "office_editor/editor_slide/paint_slide_motion.h"

#include <QColor>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kivo {

using slide::PmlAnimSample;
using slide::PmlSlideTransition;
using slide::PmlTransitionDir;
using slide::PmlTransitionKind;

namespace {

constexpr double kPi = 3.14159265358979323846;

// NaN and both infinities become 0, so a broken progress shows the start of a motion and not its
// end.
double clamp01(double v) {
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
}

// Union paths: overlapping pieces (cells, the plus's two bars) must stay filled where they meet.
QPainterPath unionPath() {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    return path;
}

void clipTo(SlideCanvas& canvas, const QPainterPath& path) {
    canvas.painter().setClipPath(path, Qt::IntersectClip);
}

void paintTranslated(SlideCanvas& canvas, QPointF by, const PaintSlideMotion::SlidePainter& painter) {
    canvas.save();
    canvas.painter().translate(by);
    painter(canvas);
    canvas.restore();
}

bool rowsAreHorizontal(PmlTransitionDir d) {
    return d == PmlTransitionDir::up || d == PmlTransitionDir::down || d == PmlTransitionDir::vertical;
}

} // namespace

// The direction names the edge the strip is anchored to; anything unlisted starts at the left. For
// x from 0 to 720, right at f = 0.25 gives 540 to 720.
QRectF PaintSlideMotion::wipeRect(const QRectF& r, PmlTransitionDir direction, double f) {
    const double w = r.width(), h = r.height();
    switch (direction) {
    case PmlTransitionDir::right: return QRectF(QPointF(r.right() - w * f, r.top()), r.bottomRight());
    case PmlTransitionDir::up: return QRectF(r.topLeft(), QPointF(r.right(), r.top() + h * f));
    case PmlTransitionDir::down: return QRectF(QPointF(r.left(), r.bottom() - h * f), r.bottomRight());
    default: return QRectF(r.topLeft(), QPointF(r.left() + w * f, r.bottom()));
    }
}

// Two bands grow inward from opposite edges and meet in the middle at f = 1. In rows on a 540 high
// rectangle, f = 0.5 gives two bands of 135 with 270 open between them.
QPainterPath PaintSlideMotion::splitPath(const QRectF& r, PmlTransitionDir direction, double f) {
    QPainterPath path = unionPath();
    if (rowsAreHorizontal(direction)) {
        const double band = r.height() * f / 2;
        path.addRect(QRectF(r.left(), r.top(), r.width(), band));
        path.addRect(QRectF(r.left(), r.bottom() - band, r.width(), band));
    } else {
        const double band = r.width() * f / 2;
        path.addRect(QRectF(r.left(), r.top(), band, r.height()));
        path.addRect(QRectF(r.right() - band, r.top(), band, r.height()));
    }
    return path;
}

double PaintSlideMotion::barReach(PmlTransitionKind kind, int i, double p) {
    if (kind != PmlTransitionKind::randomBars) return p;
    // A fixed scramble of the index makes uneven bars that stay the same from frame to frame. Bar
    // 1 has c = 48 % 10 = 8 and starts at 0.32, bar 7 has c = 0 and starts at 0. At p = 1 the
    // reaches lie between 0.6 and 0.96, so the complete slide comes from the p >= 1 branch of
    // paintTransition.
    const int c = (37 * i + 11) % 10;
    return std::clamp(0.04 * c + 0.6 * p, 0.0, 1.0);
}

QPainterPath PaintSlideMotion::barsPath(const QRectF& r, const PmlSlideTransition& transition, double p) {
    QPainterPath path = unionPath();
    const bool comb = transition.kind == PmlTransitionKind::comb;
    const bool horizontal = rowsAreHorizontal(transition.direction);
    for (int i = 0; i < kBars; ++i) {
        const double d = barReach(transition.kind, i, p);
        const bool fromFar = comb && (i % 2 == 1);
        if (horizontal) {
            const double y0 = r.top() + i * r.height() / kBars, y1 = r.top() + (i + 1) * r.height() / kBars;
            const double len = r.width() * d;
            const double x0 = fromFar ? r.right() - len : r.left();
            path.addRect(QRectF(x0, y0, len, y1 - y0));
        } else {
            const double x0 = r.left() + i * r.width() / kBars, x1 = r.left() + (i + 1) * r.width() / kBars;
            const double len = r.height() * d;
            const double y0 = fromFar ? r.bottom() - len : r.top();
            path.addRect(QRectF(x0, y0, x1 - x0, len));
        }
    }
    return path;
}

QPainterPath PaintSlideMotion::stripsPath(const QRectF& r, double p) {
    QPainterPath path = unionPath();
    for (int i = 0; i < kStrips; ++i) {
        // Each strip runs 0.05 ahead of the one above, which makes a staircase edge: at p = 0.5
        // the top strip covers 0.25 of the width and the bottom one 0.7.
        const double s = std::clamp((double(i) / kStrips + p) / 2, 0.0, 1.0);
        const double y0 = r.top() + i * r.height() / kStrips, y1 = r.top() + (i + 1) * r.height() / kStrips;
        path.addRect(QRectF(r.left(), y0, r.width() * s, y1 - y0));
    }
    return path;
}

QPainterPath PaintSlideMotion::plusPath(const QRectF& r, double p) {
    QPainterPath path = unionPath();
    const QPointF c = r.center();
    const double w1 = r.width() * p, h1 = 0.18 * r.height() * (0.3 + p);
    const double w2 = 0.18 * r.width() * (0.3 + p), h2 = r.height() * p;
    path.addRect(QRectF(c.x() - w1 / 2, c.y() - h1 / 2, w1, h1));
    path.addRect(QRectF(c.x() - w2 / 2, c.y() - h2 / 2, w2, h2));
    return path;
}

QPainterPath PaintSlideMotion::diamondPath(const QRectF& r, double p) {
    const QPointF c = r.center();
    // w and h are half diagonals, not full ones: at p = 1 the sides pass exactly through the
    // corners of r, so the whole slide is covered.
    const double w = r.width() * p, h = r.height() * p;
    QPainterPath path;
    path.moveTo(c.x(), c.y() - h);
    path.lineTo(c.x() + w, c.y());
    path.lineTo(c.x(), c.y() + h);
    path.lineTo(c.x() - w, c.y());
    path.closeSubpath();
    return path;
}

QPainterPath PaintSlideMotion::clockPath(const QRectF& r, double p) {
    const QPointF c = r.center();
    // With the longer side as radius the corners lie inside the pie, since half the diagonal is at
    // most 0.71 of it.
    const double radius = std::max(r.width(), r.height());
    QPainterPath path;
    path.moveTo(c);
    // Twelve o'clock is 90° in the toolkit's counter-clockwise angles; a clockwise sweep is negative.
    path.arcTo(QRectF(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius), 90, -360 * p);
    path.closeSubpath();
    return path;
}

bool PaintSlideMotion::cellRevealed(int row, int column, bool dissolve, double p) {
    // The progress at which a cell appears. Checkerboard runs diagonally, from 0 at the top left
    // to (5 + 9) / 14 = 1 at the bottom right. Dissolve scatters the steps: row 1, column 2 gives
    // 27 % 17 = 10, hence 10 / 17 or about 0.59.
    const double t = dissolve ? double((13 * row + 7 * column) % 17) / 17 : double(row + column) / 14;
    return p >= t;
}

QPainterPath PaintSlideMotion::cellsPath(const QRectF& r, bool dissolve, double p) {
    QPainterPath path = unionPath();
    const double cw = r.width() / kCellColumns, ch = r.height() / kCellRows;
    for (int i = 0; i < kCellRows; ++i)
        for (int j = 0; j < kCellColumns; ++j)
            if (cellRevealed(i, j, dissolve, p))
                // Half a point of overlap keeps hairline seams out between neighbouring cells.
                path.addRect(QRectF(r.left() + j * cw, r.top() + i * ch, cw + 0.5, ch + 0.5));
    return path;
}

QPainterPath PaintSlideMotion::clipReveal(QSizeF size, const PmlSlideTransition& transition, double p) {
    const QRectF r(QPointF(0, 0), size);
    QPainterPath path;
    switch (transition.kind) {
    case PmlTransitionKind::wipe: path.addRect(wipeRect(r, transition.direction, p)); return path;
    case PmlTransitionKind::split:
    case PmlTransitionKind::doors: return splitPath(r, transition.direction, p);
    case PmlTransitionKind::dissolve: return cellsPath(r, true, p);
    case PmlTransitionKind::checkerboard: return cellsPath(r, false, p);
    case PmlTransitionKind::blinds:
    case PmlTransitionKind::comb:
    case PmlTransitionKind::randomBars: return barsPath(r, transition, p);
    case PmlTransitionKind::clock: return clockPath(r, p);
    case PmlTransitionKind::shapeCircle: {
        // The diameter ends at 1.5 times the longer side, more than the diagonal of any slide (at
        // most 1.42 times), so the corners are covered before p = 1.
        const double d = 1.5 * std::max(r.width(), r.height()) * p;
        path.addEllipse(r.center(), d / 2, d / 2);
        return path;
    }
    case PmlTransitionKind::shapeDiamond: return diamondPath(r, p);
    case PmlTransitionKind::shapePlus: return plusPath(r, p);
    case PmlTransitionKind::strips: return stripsPath(r, p);
    default: path.addRect(r); return path;
    }
}

// The offset at which an arriving slide starts before it travels to zero. For right it starts one
// width to the left, so the direction is that of the movement, unlike the anchored edge in
// wipeRect.
QPointF PaintSlideMotion::dirDelta(PmlTransitionDir direction, QSizeF size) {
    switch (direction) {
    case PmlTransitionDir::right: return QPointF(-size.width(), 0);
    case PmlTransitionDir::up:
    case PmlTransitionDir::vertical: return QPointF(0, size.height());
    case PmlTransitionDir::down: return QPointF(0, -size.height());
    default: return QPointF(size.width(), 0);
    }
}

void PaintSlideMotion::fadeLayer(SlideCanvas& canvas, QSizeF size, const SlidePainter& painter, double opacity,
                                 const FadedSlidePainter& faded) {
    // An empty function or a false result falls back to painting into a layer. A faded painter
    // must leave the canvas unpainted when it returns false, or the slide would show twice.
    if (faded && faded(canvas, clamp01(opacity))) return;
    canvas.saveLayer(QRectF(QPointF(0, 0), size), clamp01(opacity));
    painter(canvas);
    canvas.restore();
}

void PaintSlideMotion::pushFamily(SlideCanvas& canvas, QSizeF size, const PmlSlideTransition& transition,
                                  const SlidePainter& outgoing, const SlidePainter& incoming, double p,
                                  const FadedSlidePainter& incomingFaded) {
    const QPointF delta = dirDelta(transition.direction, size);
    switch (transition.kind) {
    case PmlTransitionKind::push:
        paintTranslated(canvas, -delta * p, outgoing);
        paintTranslated(canvas, delta * (1 - p), incoming);
        break;
    case PmlTransitionKind::cover:
        paintTranslated(canvas, QPointF(), outgoing);
        paintTranslated(canvas, delta * (1 - p), incoming);
        break;
    case PmlTransitionKind::gallery:
        canvas.save();
        canvas.painter().translate(-delta * p);
        canvas.painter().scale(1 - 0.08 * p, 1 - 0.08 * p);
        outgoing(canvas);
        canvas.restore();
        paintTranslated(canvas, delta * (1 - p), incoming);
        break;
    case PmlTransitionKind::reveal:
        paintTranslated(canvas, -delta * p, outgoing);
        canvas.save();
        fadeLayer(canvas, size, incoming, p, incomingFaded);
        canvas.restore();
        break;
    default:
        // Uncover: the slide being left slides away on top and uncovers the next one beneath it.
        paintTranslated(canvas, QPointF(), incoming);
        paintTranslated(canvas, -delta * p, outgoing);
        break;
    }
}

void PaintSlideMotion::paintTransition(SlideCanvas& canvas, const SlidePainter& incoming, const SlidePainter& outgoing,
                                       QSizeF size, const PmlSlideTransition& transition, double progress,
                                       const FadedSlidePainter& incomingFaded, const FadedSlidePainter& outgoingFaded) {
    const double p = clamp01(progress);
    // A finished transition is the bare incoming slide, with no clip or layer. Bars, strips and
    // the plus rely on this, as their paths do not cover the slide at p = 1.
    if (transition.kind == PmlTransitionKind::none || p >= 1) {
        incoming(canvas);
        return;
    }
    const QRectF r(QPointF(0, 0), size);
    canvas.save();
    canvas.painter().setClipRect(r, Qt::IntersectClip);
    switch (transition.kind) {
    case PmlTransitionKind::cut: incoming(canvas); break;
    case PmlTransitionKind::fade:
    case PmlTransitionKind::morph:
        outgoing(canvas);
        fadeLayer(canvas, size, incoming, p, incomingFaded);
        break;
    case PmlTransitionKind::fadeThroughBlack:
    case PmlTransitionKind::flash: {
        QColor through(transition.kind == PmlTransitionKind::flash ? Qt::white : Qt::black);
        // The midpoint is solid colour, which hides the change of slides. At p = 0.25 the outgoing
        // slide is at 0.5 under a 0.5 cover; at p = 0.75 the incoming one is at 0.5.
        if (p < 0.5) {
            fadeLayer(canvas, size, outgoing, 1 - 2 * p, outgoingFaded);
            through.setAlphaF(float(2 * p));
            canvas.painter().fillRect(r, through);
        } else {
            canvas.painter().fillRect(r, through);
            fadeLayer(canvas, size, incoming, (p - 0.5) * 2, incomingFaded);
        }
        break;
    }
    case PmlTransitionKind::push:
    case PmlTransitionKind::uncover:
    case PmlTransitionKind::cover:
    case PmlTransitionKind::reveal:
    case PmlTransitionKind::gallery: pushFamily(canvas, size, transition, outgoing, incoming, p, incomingFaded); break;
    case PmlTransitionKind::zoom:
    case PmlTransitionKind::newsflash: {
        outgoing(canvas);
        const bool news = transition.kind == PmlTransitionKind::newsflash;
        // The floor of 0.01 keeps the matrix invertible at p = 0. Newsflash at p = 0.5 is scaled
        // to 0.7 and still turned by 0.225 radians, about 12.9°.
        const double k = std::max(0.01, news ? 0.6 * p + 0.4 : p);
        canvas.save();
        QPainter& painter = canvas.painter();
        painter.translate(r.center());
        painter.scale(k, k);
        if (news) painter.rotate((1 - p) * 0.45 * 180 / kPi);
        painter.translate(-r.center());
        fadeLayer(canvas, size, incoming, p, incomingFaded);
        canvas.restore();
        break;
    }
    default:
        outgoing(canvas);
        canvas.save();
        clipTo(canvas, clipReveal(size, transition, p));
        incoming(canvas);
        canvas.restore();
        break;
    }
    canvas.restore();
}

PaintSlideMotion::SampleSaves PaintSlideMotion::applyShapeSample(SlideCanvas& canvas, const QRectF& frame,
                                                                 const PmlAnimSample& sample) {
    SampleSaves saves;
    // The negated comparison also treats a NaN opacity as hidden. A visible shape that needs no
    // clip or layer returns the same empty result, so callers can't read visibility from it.
    if (!sample.visible || !(sample.opacity > 0.01)) return saves;
    const QPointF c = frame.center();
    const double w = frame.width(), h = frame.height();
    QPainter& painter = canvas.painter();
    // These transforms are not counted in SampleSaves, so the caller needs its own save and
    // restore around the call. The shape scales and turns about its centre; dx and dy are
    // fractions of the frame, so 0.5 on a 200 wide frame moves it 100.
    painter.translate(c);
    if (std::isfinite(sample.dx) && std::isfinite(sample.dy)) painter.translate(sample.dx * w, sample.dy * h);
    if (std::isfinite(sample.scale) && std::abs(sample.scale - 1) > 0.001) painter.scale(sample.scale, sample.scale);
    if (std::isfinite(sample.rotation) && std::abs(sample.rotation) > 0.05) painter.rotate(sample.rotation);
    painter.translate(-c);
    if (sample.split || sample.wipe) {
        // Opened after the transforms, so the clip moves, scales and turns with the shape. Split
        // wins when both flags are set.
        canvas.save();
        saves.clip = true;
        const double reveal = clamp01(sample.reveal);
        if (sample.split) {
            clipTo(canvas, splitPath(frame, sample.direction, reveal));
        } else {
            QPainterPath path;
            path.addRect(wipeRect(frame, sample.direction, reveal));
            clipTo(canvas, path);
        }
    }
    if (sample.opacity < 0.999) {
        // The layer extends past the frame by its longer side, leaving room for content that
        // sticks out: a 200 x 100 frame gets a 600 x 500 layer. Opened after the clip, it has to
        // be restored first.
        const double grow = std::max(w, h);
        canvas.saveLayer(frame.adjusted(-grow, -grow, grow, grow), sample.opacity);
        saves.layer = true;
    }
    return saves;
}

} // namespace kivo
