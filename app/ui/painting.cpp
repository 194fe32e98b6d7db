/*
 * Draws rounded shapes and soft shadows, with small helpers for hairlines and colours.
 * `paintShadows` takes a blurred mask from one of two static caches: normally a small tile cut in
 * nine, whose middle stretches, or a mask of the exact size when the shape is too small for that.
 * `ShadowCaster` is a sibling widget kept beneath its target and made larger, since a widget's
 * painting is clipped to its own rectangle; it follows the target through an event filter. The
 * caches have no lock, so painting must stay on one thread.
 */
#include "app/ui/painting.h"

#include <QCache>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace vudozor {

QPainterPath superellipsePath(const QRectF& rect, double radius) {
    QPainterPath path;
    if (rect.isEmpty()) return path;
    // The corner curve spans 1.25 r along each side and passes the diagonal where a circular arc
    // of radius r would, so the shape reads as "radius r" with softer shoulders.
    const double reach = std::min({radius * 1.25, rect.width() / 2, rect.height() / 2});
    // A radius of 0 ends here, before the division by it below.
    if (reach <= 0) {
        path.addRect(rect);
        return path;
    }
    // Shrinks the handles with the reach, so a tight corner keeps its form: radius 16 in a rect 20
    // high has reach 10 instead of 20, scale 0.5 and handle 2.64 instead of 5.28.
    const double scale = reach / (radius * 1.25);
    const double handle = 0.33 * radius * scale; // control point distance from the corner
    const double l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
    path.moveTo(l + reach, t);
    path.lineTo(r - reach, t);
    path.cubicTo(r - handle, t, r, t + handle, r, t + reach);
    path.lineTo(r, b - reach);
    path.cubicTo(r, b - handle, r - handle, b, r - reach, b);
    path.lineTo(l + reach, b);
    path.cubicTo(l + handle, b, l, b - handle, l, b - reach);
    path.lineTo(l, t + reach);
    path.cubicTo(l, t + handle, l + handle, t, l + reach, t);
    path.closeSubpath();
    return path;
}

double hairlineWidth(qreal devicePixelRatio) {
    // One device pixel below a ratio of 2 (1.5 gives 0.67), then a fixed 0.5, which is 1.5 device
    // pixels at 3. The lower bound avoids dividing by zero.
    return devicePixelRatio >= 2.0 ? 0.5 : 1.0 / std::max<qreal>(devicePixelRatio, 1e-3);
}

double hairlineWidth(const QWidget* widget) {
    return hairlineWidth(widget ? widget->devicePixelRatioF() : 1.0);
}

QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(std::clamp(color.alphaF() * opacity, 0.0, 1.0));
    return color;
}

QColor lerpColor(const QColor& a, const QColor& b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    auto mix = [t](double x, double y) { return x + (y - x) * t; };
    return QColor::fromRgbF(float(mix(a.redF(), b.redF())), float(mix(a.greenF(), b.greenF())),
                            float(mix(a.blueF(), b.blueF())), float(mix(a.alphaF(), b.alphaF())));
}

namespace {

// The toolkit's conversion from a blur radius to a Gaussian sigma.
double sigmaFor(double blur) {
    return blur > 0 ? blur * 0.57735 + 0.5 : 0;
}

// One pass of a box blur over an 8-bit alpha image, horizontally or vertically.
void boxBlur(QImage& image, int radius, bool horizontal) {
    if (radius <= 0) return;
    const int w = image.width(), h = image.height();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    std::vector<int> line(static_cast<size_t>(length));
    for (int i = 0; i < lines; ++i) {
        // The line is copied first because results overwrite the image while later pixels still
        // need the unblurred values.
        for (int j = 0; j < length; ++j)
            line[size_t(j)] = horizontal ? image.constScanLine(i)[j] : image.constScanLine(j)[i];
        const int window = 2 * radius + 1;
        int sum = 0;
        // `sum` covers the pixels from j − radius to j + radius, with the end pixels repeated past
        // the edges. It slides along by one pixel a step, so the cost per pixel does not grow with
        // the radius. Radius 1 turns 0, 0, 255, 0, 0 into 0, 85, 85, 85, 0.
        for (int k = -radius; k <= radius; ++k) sum += line[size_t(std::clamp(k, 0, length - 1))];
        for (int j = 0; j < length; ++j) {
            const uchar value = uchar(std::clamp((sum + window / 2) / window, 0, 255));
            if (horizontal)
                image.scanLine(i)[j] = value;
            else
                image.scanLine(j)[i] = value;
            const int out = std::clamp(j - radius, 0, length - 1);
            const int in = std::clamp(j + radius + 1, 0, length - 1);
            sum += line[size_t(in)] - line[size_t(out)];
        }
    }
}

// Three box blurs approximate a Gaussian of the given sigma.
void gaussianBlur(QImage& image, double sigma) {
    if (sigma <= 0) return;
    // Sigma 6.27 gives a radius of 6, so the three passes spread the mask by 18 pixels, inside the
    // margin of 20 that the callers leave for it.
    const int box = std::max(1, int(std::lround(sigma * 0.94))); // sqrt(12σ²/3 + 1)/2 rounded
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(image, box, true);
        boxBlur(image, box, false);
    }
}

struct ShadowTile {
    QImage image; // blurred mask of a minimal shape, device pixels
    int corner;   // device pixels from each edge that hold the corner part (the rest stretches)
    int margin;   // device pixels between the tile's edge and the unblurred shape
};

// A blurred shape that is just big enough to hold both corners and a straight middle, cached by
// radius, blur and device scale; larger shapes stretch its middle row and column.
const ShadowTile& shadowTile(double radius, double blur, qreal dpr) {
    // The cache owns its tiles and may drop one on a later insert, so a returned reference is to
    // be used before the next call.
    static QCache<QString, ShadowTile> cache(64);
    const QString key = QStringLiteral("%1/%2/%3").arg(radius).arg(blur).arg(dpr);
    if (auto* hit = cache.object(key)) return *hit;
    const double sigma = sigmaFor(blur);
    const int ext = int(std::ceil(sigma * 3 * dpr)) + 1;
    const int reach = int(std::ceil(radius * 1.25 * dpr)) + 1;
    // The blur of a corner reaches `ext` inwards as well, so each half of the shape holds the
    // curve plus `ext`, with one pixel between them to stretch. Radius 16 and blur 10 at scale 1
    // give ext 20, reach 21, shape 83, side 123 and corner 61: 61 + 1 + 61.
    const int shape = 2 * (reach + ext) + 1;
    const int side = shape + 2 * ext;
    auto* tile = new ShadowTile{QImage(side, side, QImage::Format_Alpha8), ext + reach + ext, ext};
    tile->image.fill(0);
    {
        QPainter p(&tile->image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawPath(superellipsePath(QRectF(ext, ext, shape, shape), radius * dpr));
    }
    gaussianBlur(tile->image, sigma * dpr);
    cache.insert(key, tile);
    return *cache.object(key);
}

// The blurred shape at its exact size, for shapes too small to stretch a tile over.
const QImage& exactShadow(const QSizeF& size, double radius, double blur, qreal dpr) {
    static QCache<QString, QImage> cache(32);
    const QString key =
        QStringLiteral("%1x%2/%3/%4/%5").arg(size.width()).arg(size.height()).arg(radius).arg(blur).arg(dpr);
    if (auto* hit = cache.object(key)) return *hit;
    const double sigma = sigmaFor(blur);
    // Has to match the margin in `shadowTile`, because `paintShadows` places this image by the
    // tile's margin.
    const int ext = int(std::ceil(sigma * 3 * dpr)) + 1;
    const int w = int(std::ceil(size.width() * dpr)) + 2 * ext;
    const int h = int(std::ceil(size.height() * dpr)) + 2 * ext;
    auto* image = new QImage(w, h, QImage::Format_Alpha8);
    image->fill(0);
    {
        QPainter p(image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawPath(superellipsePath(QRectF(ext, ext, size.width() * dpr, size.height() * dpr), radius * dpr));
    }
    gaussianBlur(*image, sigma * dpr);
    cache.insert(key, image);
    return *cache.object(key);
}

} // namespace

double shadowExtent(const std::vector<Shadow>& shadows) {
    double extent = 0;
    // Shadows overlap rather than add up, so the widest one counts: blur 10 with dy 4 needs 18.82
    // + 4 + 1, rounded up to 24.
    for (const auto& s : shadows)
        extent = std::max(extent, sigmaFor(s.blur) * 3 + std::max(std::abs(s.dx), std::abs(s.dy)) + 1);
    return std::ceil(extent);
}

void paintShadows(QPainter& painter, const QRectF& rect, double radius, const std::vector<Shadow>& shadows,
                  bool turnedLeft) {
    if (rect.isEmpty()) return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    for (const auto& s : shadows) {
        const ShadowTile& tile = shadowTile(radius, s.blur, dpr);
        // Turned, an offset of (0, 4) becomes (-4, 0), so a shadow that fell downwards falls to
        // the left.
        const QPointF offset = turnedLeft ? QPointF(-s.dy, s.dx) : QPointF(s.dx, s.dy);
        // The tile holds the blurred shape with `margin` device pixels around it; its corner
        // pieces are `c` device pixels square and its middle row and column stretch.
        const int c = tile.corner;
        const int side = tile.image.width();
        const double cl = c / dpr;
        const double e = tile.margin / dpr;
        const QRectF outer = rect.translated(offset).adjusted(-e, -e, e, e);
        // What is left between the corners. With radius 16 and blur 10 at scale 1 it is the
        // shape's side less 82, so a shape 100 by 60 gives 18 and -22 and takes the exact image.
        const double midW = outer.width() - 2 * cl;
        const double midH = outer.height() - 2 * cl;
        painter.save();
        // Multiplied, so a fade the caller has set on the painter also fades the shadow; the
        // restore keeps it from building up over several shadows.
        painter.setOpacity(painter.opacity() * s.alpha / 255.0);
        if (midW < 0 || midH < 0) {
            painter.drawImage(outer, exactShadow(rect.size(), radius, s.blur, dpr));
            painter.restore();
            continue;
        }
        const double xs[3] = {outer.left(), outer.left() + cl, outer.left() + cl + midW};
        const double ws[3] = {cl, midW, cl};
        const double ys[3] = {outer.top(), outer.top() + cl, outer.top() + cl + midH};
        const double hs[3] = {cl, midH, cl};
        const int sxs[3] = {0, c, side - c};
        const int sws[3] = {c, side - 2 * c, c};
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col) {
                if (ws[col] <= 0 || hs[row] <= 0) continue;
                painter.drawImage(QRectF(xs[col], ys[row], ws[col], hs[row]), tile.image,
                                  QRectF(sxs[col], sxs[row], sws[col], sws[row]));
            }
        painter.restore();
    }
}

ShadowCaster::ShadowCaster(QWidget* target, double radius, ShadowSource source, bool turnedLeft)
    : QWidget(target->parentWidget()),
      target_(target),
      radius_(radius),
      source_(std::move(source)),
      turnedLeft_(turnedLeft) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    target->installEventFilter(this);
    sync();
}

void ShadowCaster::setRadius(double radius) {
    radius_ = radius;
    update();
}

void ShadowCaster::sync() {
    if (!target_) return;
    // Comes first: `setParent` hides the widget, and `stackUnder` needs the two to be siblings.
    if (parentWidget() != target_->parentWidget()) setParent(target_->parentWidget());
    extent_ = shadowExtent(source_(target_));
    const int e = int(extent_);
    setGeometry(target_->geometry().adjusted(-e, -e, e, e));
    // When the target is not visible merely because its parent is not shown yet, the caster is
    // marked shown too, so both appear with the parent.
    setVisible(target_->isVisible() ||
               (!target_->isHidden() && target_->parentWidget() && !target_->parentWidget()->isVisible()));
    stackUnder(target_);
    update();
}

bool ShadowCaster::eventFilter(QObject* watched, QEvent* event) {
    if (watched == target_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ZOrderChange:
        case QEvent::ParentChange:
        case QEvent::PaletteChange:
        case QEvent::StyleChange: sync(); break;
        default: break;
        }
    }
    return false;
}

void ShadowCaster::paintEvent(QPaintEvent*) {
    if (!target_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The same whole-number extent as in `sync`, so the shape lies exactly under the target. The
    // shadows are asked for anew at each paint, but if they grow wider `sync` must run to enlarge
    // the widget.
    const double e = double(int(extent_));
    paintShadows(painter, QRectF(e, e, target_->width(), target_->height()), radius_, source_(target_), turnedLeft_);
}

} // namespace vudozor
