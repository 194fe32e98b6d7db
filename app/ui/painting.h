#pragma once

#include "app/ui/tone.h"

#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <vector>

class QPainter;

namespace vudozor {

// The rounded-superellipse outline of the theme's shapes: straight sides that run into the
// corners with continuous curvature instead of circular arcs. `radius` is the nominal corner
// radius; the curve starts a little further along each side than a circular arc would.
QPainterPath superellipsePath(const QRectF& rect, double radius);

// The width of a "0.5-px" line on a device: half a logical pixel where that is at least one
// device pixel, else exactly one device pixel (a crisp line instead of a faint blended one).
double hairlineWidth(const QWidget* widget);
double hairlineWidth(qreal devicePixelRatio);

// How far the shadows of a list reach beyond the shape on each side.
double shadowExtent(const std::vector<Shadow>& shadows);

// Paints the shadows of a list beneath a superellipse of `rect` (each shadow black at its alpha,
// moved by its offset, blurred by its radius). Blurred corners are cached, so repaints are cheap.
// With `horizontal` the shadows are turned to fall to the left: each vertical offset d becomes a
// horizontal offset of -d (a panel that slides in from the right).
void paintShadows(QPainter& painter, const QRectF& rect, double radius, const std::vector<Shadow>& shadows,
                  bool turnedLeft = false);

// A widget cannot paint outside its own rectangle, so a shadow that falls beyond a card is drawn
// by this sibling beneath it: it follows the target's geometry, visibility and stacking, ignores
// the mouse, and paints the shadows the target's current theme gives it.
class ShadowCaster : public QWidget {
    Q_OBJECT
public:
    using ShadowSource = std::function<std::vector<Shadow>(const QWidget* target)>;

    ShadowCaster(QWidget* target, double radius, ShadowSource source, bool turnedLeft = false);

    void setRadius(double radius);
    void sync();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> target_;
    double radius_;
    ShadowSource source_;
    bool turnedLeft_;
    double extent_ = 0;
};

// Colour with its alpha multiplied by `opacity`.
QColor withOpacity(QColor color, double opacity);
// Linear blend between two colours (t = 0 gives a).
QColor lerpColor(const QColor& a, const QColor& b, double t);

} // namespace vudozor
