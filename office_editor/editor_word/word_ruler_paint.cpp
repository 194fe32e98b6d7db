/*
 * Draws the Word editor's two rulers from one bundle of inputs: page wells, ticks, inch numbers,
 * tab stops and indent markers, then the guide and readout of a running drag. Page positions pass
 * through the frame's conversion to canvas pixels before anything is drawn, while sizes across the
 * band are fixed pixels. The paint call works back to front, so later steps cover earlier ones and
 * their order matters. Each helper restores the painter it was given, and the only thing kept
 * between frames is a per-thread cache of shaped numbers.
 */
#include "office_editor/editor_word/word_ruler.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>
#include <QStaticText>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kivo {

namespace {

// The pixel offsets used across the band below (5, 17, 21, 22) are written out rather than derived
// from this value, so a change of thickness means revisiting them too.
constexpr double kBand = WordRuler::kThickness;
const QColor kAccent = QColor::fromRgba(0xFF2E75B6);
const QColor kTickInk = QColor::fromRgba(0xFF5C5C5C);

// Takes its colour by value, so the shared constants stay opaque. The opacity replaces the alpha
// already there instead of scaling it.
QColor withAlpha(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

bool hitIs(const std::optional<RulerHit>& hit, RulerHitKind kind) {
    return hit && hit->kind == kind;
}

// Either hit is enough: during a drag, a different marker reported as hovered lights up as well.
// The margin accents in `paint` differ, as there the dragged hit hides the hovered one.
bool highlighted(const WordRulerPaintInputs& in, RulerHitKind kind) {
    return hitIs(in.dragged, kind) || hitIs(in.hovered, kind);
}

// The index is the stop's place in `in.tabs`, so the hits must refer to that same list in the same
// order.
bool tabHighlighted(const WordRulerPaintInputs& in, int index) {
    const auto is = [&](const std::optional<RulerHit>& hit) {
        return hit && hit->kind == RulerHitKind::tab && hit->tabIndex == index;
    };
    return is(in.dragged) || is(in.hovered);
}

// Labels are drawn after their ruler's ticks with one font and pen set for all of them: setting
// a font per label costs more than the ticks together.
void labelsCentered(QPainter& painter, const std::vector<std::pair<QPointF, int>>& labels) {
    // Leaves before the font is touched, so a ruler with no number in view pays nothing for the
    // setup.
    if (labels.empty()) return;
    QFont font = painter.font();
    font.setPointSizeF(9);
    font.setWeight(QFont::Medium);
    painter.save();
    painter.setFont(font);
    painter.setPen(withAlpha(kTickInk, 0.92));
    // Shaping a label's digits is most of what the rulers cost a frame, and a page needs only
    // its few inch numbers: they are kept shaped, per painting thread, for the font they were
    // made with (a new font starts over; a hostile page size cannot grow the set past a bound).
    struct Shaped {
        QStaticText text;
        double width = 0;
    };
    struct Cache {
        QFont font;
        std::unordered_map<int, Shaped> labels;
    };
    thread_local Cache cache;
    // The bound is tested once per call, before the loop. One call may therefore run past 512
    // entries, and the next one starts over; nothing is cleared while an iterator into the map is
    // in use.
    if (!(cache.font == font) || cache.labels.size() > 512) {
        cache.font = font;
        cache.labels.clear();
    }
    for (const auto& [at, value] : labels) {
        auto it = cache.labels.find(value);
        if (it == cache.labels.end()) {
            Shaped shaped{QStaticText(QString::number(value)), 0};
            shaped.text.setTextFormat(Qt::PlainText);
            // Preparing with the same font the painter now holds makes the size read next the
            // drawn width, and spares a second layout when the text is drawn.
            shaped.text.prepare(QTransform(), font);
            shaped.width = shaped.text.size().width();
            it = cache.labels.emplace(value, std::move(shaped)).first;
        }
        // Centred by hand, its top where the label's box starts.
        painter.drawStaticText(QPointF(at.x() - it->second.width / 2, at.y()), it->second.text);
    }
    painter.restore();
}

// The grey page with the white text area, the outline and, while a margin is grabbed, the accent.
void paintWell(QPainter& painter, bool horizontal, double pageFrom, double pageTo, double textFrom, double textTo,
               std::optional<double> accentAt) {
    // Written as a negated comparison so that a NaN extent is turned away along with an empty or
    // inverted one.
    if (!(pageTo - pageFrom > 0)) return;
    const auto across = [&](double from, double to) {
        // Both rulers share this geometry with the axes swapped: a strip 17 px thick that starts 5
        // px into the band.
        return horizontal ? QRectF(from, 5, to - from, 17) : QRectF(5, from, 17, to - from);
    };
    const QRectF page = across(pageFrom, pageTo);
    // Plain opaque rectangles and a hairline outline, not antialiased rounded shapes: the raster
    // engine fills those directly, where a rounded path is flattened and rasterised span by span
    // on every frame (and, down the canvas's height, handed to its thread pool). The 2 px rounding
    // of the corners is not missed on a 17 px band.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(page, QColor::fromRgba(0xFFD0D0D0));
    // Margins that meet or cross leave no text area, and the page then simply stays grey.
    if (textTo - textFrom > 0) {
        painter.fillRect(across(textFrom, textTo), QColor::fromRgba(0xFFFAFAFA));
        if (horizontal) {
            painter.setPen(QPen(QColor::fromRgba(0x66FFFFFF), 0));
            painter.drawLine(QPointF(textFrom, 5.5), QPointF(textTo, 5.5));
        }
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgba(0xFFB8B8B8), 0));
    painter.drawRect(page);
    // Drawn last so that the accent lies over the outline and the edge of the text area.
    if (accentAt) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(kAccent, 1.5));
        if (horizontal)
            painter.drawLine(QPointF(*accentAt, 5), QPointF(*accentAt, 22));
        else
            painter.drawLine(QPointF(5, *accentAt), QPointF(22, *accentAt));
    }
    painter.restore();
}

// Whole inches reach furthest, half inches less, the other eighths least.
double tickStart(long long i) {
    // Gives the coordinate where a tick begins, not its length. Ticks end at 21, so the lengths
    // are 15, 12 and 9 px. The remainder tests hold for negative indices too, which the stretch
    // before the origin needs.
    return i % 8 == 0 ? 6 : (i % 4 == 0 ? 9 : 12);
}

// Steps outward from the origin in eighths of an inch, 9 page units each. With the origin at 72 on
// a 612 wide page, left to right, reach is 540 and n is 68; indices -70 to 70 are tried, and the
// page check keeps -8 (position 0) to 60 (position 612).
void paintHTicks(QPainter& painter, const WordRulerPaintInputs& in) {
    const WordRulerFrame& f = in.frame;
    const double origin = WordRuler::contentOriginX(in.rtl, f.contentLeft, f.contentRight);
    const double reach = std::max(origin, f.pageWidth - origin);
    // A page size from a hostile file must not turn into billions of ticks.
    const long long n = static_cast<long long>(std::ceil(std::clamp((reach + 72) / 9, 0.0, 100000.0)));
    std::vector<QLineF> ticks;
    std::vector<std::pair<QPointF, int>> labels;
    for (long long i = -n - 2; i <= n + 2; ++i) {
        // Right to left, rising numbers run towards the left edge of the page.
        const double pos = in.rtl ? origin - 9.0 * i : origin + 9.0 * i;
        // The half unit of slack keeps a tick that rounding has pushed just past the page edge.
        if (pos < -0.5 || pos > f.pageWidth + 0.5) continue;
        const double x = f.toCanvasX(pos);
        // Only what the band shows is drawn: at high zoom most of the page lies outside it.
        if (x < kBand - 14 || x > in.canvasSize.width() + 14) continue;
        ticks.emplace_back(QPointF(x, tickStart(i)), QPointF(x, 21));
        // The division is exact here and keeps the sign, so index -8 is labelled -1.
        if (i % 8 == 0) labels.emplace_back(QPointF(x, 3.5), static_cast<int>(i / 8));
    }
    painter.save();
    painter.setPen(QPen(withAlpha(kTickInk, 0.55), 1));
    painter.drawLines(ticks.data(), static_cast<int>(ticks.size()));
    painter.restore();
    labelsCentered(painter, labels);
}

// Counts from the top margin, whatever the writing direction. A top margin of 72 on a 792 high
// page gives indices -9 to 81, of which the page check keeps -8 (position 0) to 80 (position 792).
void paintVTicks(QPainter& painter, const WordRulerPaintInputs& in) {
    const WordRulerFrame& f = in.frame;
    const double m = in.margins.top;
    const long long from = static_cast<long long>(std::floor(std::clamp(-m / 9, -100000.0, 0.0))) - 1;
    const long long to = static_cast<long long>(std::ceil(std::clamp((f.pageHeight - m) / 9, -100000.0, 100000.0))) + 1;
    std::vector<QLineF> ticks;
    std::vector<std::pair<QPointF, int>> labels;
    for (long long i = from; i <= to; ++i) {
        const double pos = m + 9.0 * i;
        if (pos < -0.5 || pos > f.pageHeight + 0.5) continue;
        const double y = f.toCanvasY(pos);
        if (y < kBand - 14 || y > in.canvasSize.height() + 14) continue;
        ticks.emplace_back(QPointF(tickStart(i), y), QPointF(21, y));
        // Numbers stay upright on the vertical ruler; raising the top by 5.5 px sets the digits
        // astride their tick.
        if (i % 8 == 0) labels.emplace_back(QPointF(12, y - 5.5), static_cast<int>(i / 8));
    }
    painter.save();
    painter.setPen(QPen(withAlpha(kTickInk, 0.55), 1));
    painter.drawLines(ticks.data(), static_cast<int>(ticks.size()));
    painter.restore();
    labelsCentered(painter, labels);
}

// Marks a stop every 36 units from the side where text begins, ending 4 units short of the far
// side. For content from 72 to 540 the limit is 464, so the marks run from 36 to 432 and the one
// at 468 is dropped.
void paintDefaultTabs(QPainter& painter, const WordRulerPaintInputs& in) {
    const WordRulerFrame& f = in.frame;
    const double limit = f.contentRight - f.contentLeft - 4;
    QPen pen(QColor::fromRgba(0xFFB8B8B8), 1);
    pen.setCapStyle(Qt::RoundCap);
    painter.save();
    painter.setPen(pen);
    for (double pos = 36; pos < limit && pos < 100000; pos += 36) {
        // A set stop less than 3 units away replaces the default mark: one at 38 hides the mark at
        // 36, one at 39 does not.
        const bool covered = std::any_of(in.tabs.begin(), in.tabs.end(),
                                         [&](const WmlTabStop& tab) { return std::abs(tab.position - pos) < 3; });
        if (covered) continue;
        const double x = f.toCanvasX(in.rtl ? f.contentRight - pos : f.contentLeft + pos);
        painter.drawLine(QPointF(x, 19), QPointF(x, 22));
    }
    painter.restore();
}

// The foot of the stem shows the alignment: it points to the side the text extends to, or to both
// sides for centre and decimal.
void paintTab(QPainter& painter, const WmlTabStop& tab, double x, bool lit) {
    QPen pen(QColor::fromRgba(lit ? 0xFF2E75B6 : 0xFF2B579A), 1.6);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(pen);
    painter.drawLine(QPointF(x, 11.5), QPointF(x, 20));
    switch (tab.alignment) {
    case WmlTabAlignment::left: painter.drawLine(QPointF(x, 20), QPointF(x + 5.5, 20)); break;
    case WmlTabAlignment::right: painter.drawLine(QPointF(x, 20), QPointF(x - 5.5, 20)); break;
    case WmlTabAlignment::center: painter.drawLine(QPointF(x - 4.5, 20), QPointF(x + 4.5, 20)); break;
    case WmlTabAlignment::decimal:
        painter.drawLine(QPointF(x - 4.5, 20), QPointF(x + 4.5, 20));
        // Without the outline the dot keeps its 1.15 px radius; the 1.6 px pen would swell it.
        painter.setPen(Qt::NoPen);
        painter.setBrush(pen.color());
        painter.drawEllipse(QPointF(x + 5, 17.5), 1.15, 1.15);
        break;
    }
    painter.restore();
}

// `top` is the upper edge of the shape in both directions, so a marker pointing down has its tip
// at `top + 7` and one pointing up has it at `top`.
QPainterPath triangle(bool pointingDown, double x, double top) {
    QPainterPath path;
    if (pointingDown) {
        path.moveTo(x - 4.5, top);
        path.lineTo(x + 4.5, top);
        path.lineTo(x, top + 7);
    } else {
        path.moveTo(x, top);
        path.lineTo(x + 4.5, top + 7);
        path.lineTo(x - 4.5, top + 7);
    }
    path.closeSubpath();
    return path;
}

void fillMarker(QPainter& painter, const QPainterPath& path, bool lit) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(0x33000000));
    // The shadow is the same path shifted slightly, and must be filled before the body that covers
    // most of it.
    painter.drawPath(path.translated(0.4, 0.7));
    painter.setBrush(QColor::fromRgba(lit ? 0xFFD6E8F8 : 0xFFFBFBFB));
    QPen pen(lit ? kAccent : QColor::fromRgba(0xFF3D3D3D), lit ? 1.35 : 1);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.drawPath(path);
    painter.restore();
}

// Spans 18 to 23 px down the band, overlapping the lower 2 px of the hanging marker, which ends at
// 20. Drawn after it at the same x, the two read as one piece.
void square(QPainter& painter, bool lit, double x) {
    QPainterPath path;
    path.addRoundedRect(QRectF(x - 4.5, 18, 9, 5), 0.8, 0.8);
    fillMarker(painter, path, lit);
}

void paintDashedGuide(QPainter& painter, QPointF from, QPointF to) {
    const QLineF line(from, to);
    const double length = line.length();
    // Also guards the division by the length just below.
    if (length < 1) return;
    painter.save();
    const QPointF unit = (to - from) / length;
    // The faint 3 px band under the dashes, filled as rectangles of at most 64 px: a guide runs
    // straight across the canvas, and a blended fill of more than about a hundred pixel rows is
    // handed to the raster engine's thread pool, whose wake-ups cost more than the fill.
    const QColor band = withAlpha(kAccent, 0.16);
    // Picks which way the band's 3 px run. The rectangles suit only guides parallel to an axis,
    // which is what `paint` passes.
    const bool vertical = std::abs(unit.x()) < std::abs(unit.y());
    for (double at = 0; at < length; at += 64) {
        const QPointF a = from + unit * at, b = from + unit * std::min(at + 64, length);
        painter.fillRect(vertical ? QRectF(a.x() - 1.5, std::min(a.y(), b.y()), 3, std::abs(b.y() - a.y()))
                                  : QRectF(std::min(a.x(), b.x()), a.y() - 1.5, std::abs(b.x() - a.x()), 3),
                         band);
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen dash(withAlpha(kAccent, 0.9), 1);
    dash.setCapStyle(Qt::SquareCap);
    painter.setPen(dash);
    // Dashes of 5 px start every 8 px. The square caps add half a pixel at each end, leaving about
    // 6 px inked and 2 px clear; the minimum stops the last dash at the guide's end.
    for (double at = 0; at < length; at += 8)
        painter.drawLine(from + unit * at, from + unit * std::min(at + 5, length));
    painter.restore();
}

} // namespace

// Returns the centre of a 64 px wide box. On an 800 px canvas a marker at 10 gives 32, so the box
// starts at 0, and one at 790 gives 728, so it ends at 760.
double WordRuler::readoutAnchor(double markerX, double width) {
    // A canvas too narrow for the box keeps it at the left edge instead of an inverted clamp.
    return std::clamp(markerX, 32.0, std::max(32.0, width - 72));
}

void WordRuler::paint(QPainter& painter, const WordRulerPaintInputs& in) {
    const double width = in.canvasSize.width();
    const double height = in.canvasSize.height();
    const WordRulerFrame& f = in.frame;
    // A drag takes precedence, so a margin the pointer merely passes over gets no accent while
    // something else is held.
    const std::optional<RulerHit>& active = in.dragged ? in.dragged : in.hovered;
    const QColor bandFill = QColor::fromRgba(0xFFEEEEEE);

    painter.save();
    painter.fillRect(QRectF(0, 0, width, kBand), bandFill);
    painter.fillRect(QRectF(0, 0, kBand, height), bandFill);

    const double cl = f.toCanvasX(f.contentLeft), cr = f.toCanvasX(f.contentRight);
    painter.save();
    painter.setClipRect(QRectF(kBand, 0, std::max(0.0, width - kBand), kBand));
    std::optional<double> hAccent;
    if (hitIs(active, RulerHitKind::marginLeft)) hAccent = cl;
    if (hitIs(active, RulerHitKind::marginRight)) hAccent = cr;
    // The content edges are put in order first, so the white area survives if they cross. The
    // vertical call below passes its edges as they are and shows no white then.
    paintWell(painter, true, f.pageLeft, f.toCanvasX(f.pageWidth), std::min(cl, cr), std::max(cl, cr), hAccent);
    paintHTicks(painter, in);
    painter.restore();

    painter.save();
    painter.setClipRect(QRectF(0, kBand, kBand, std::max(0.0, height - kBand)));
    const double mt = f.toCanvasY(in.margins.top), mb = f.toCanvasY(f.pageHeight - in.margins.bottom);
    std::optional<double> vAccent;
    if (hitIs(active, RulerHitKind::marginTop)) vAccent = mt;
    if (hitIs(active, RulerHitKind::marginBottom)) vAccent = mb;
    paintWell(painter, false, f.pageTop, f.toCanvasY(f.pageHeight), mt, mb, vAccent);
    paintVTicks(painter, in);
    painter.restore();

    painter.fillRect(QRectF(0, 0, kBand, kBand), QColor::fromRgba(0xFFE4E4E4));
    painter.setPen(QPen(QColor::fromRgba(0xFFC0C0C0), 1));
    painter.drawLine(QPointF(3, 3), QPointF(20, 20));
    painter.fillRect(QRectF(0, kBand - 1, width, 1), QColor::fromRgba(0xFFB0B0B0));
    painter.fillRect(QRectF(kBand - 1, 0, 1, height), QColor::fromRgba(0xFFB0B0B0));
    QLinearGradient shadow(0, kBand, 0, kBand + 3);
    shadow.setColorAt(0, QColor::fromRgba(0x22000000));
    shadow.setColorAt(1, QColor::fromRgba(0x00000000));
    painter.fillRect(QRectF(0, kBand, width, 3), shadow);

    // The band is clipped a second time because the stops and markers go over the edge line drawn
    // since, yet must stay out of the corner and the canvas.
    painter.save();
    painter.setClipRect(QRectF(kBand, 0, std::max(0.0, width - kBand), kBand));
    paintDefaultTabs(painter, in);
    for (std::size_t i = 0; i < in.tabs.size(); ++i)
        paintTab(painter, in.tabs[i], f.toCanvasX(tabPageX(in.tabs[i], in.rtl, f.contentLeft, f.contentRight)),
                 tabHighlighted(in, static_cast<int>(i)));
    const double firstX = f.toCanvasX(firstLinePageX(in.indent, in.rtl, f.contentLeft, f.contentRight));
    const double hangX = f.toCanvasX(hangingPageX(in.indent, in.rtl, f.contentLeft, f.contentRight));
    const double rightX = f.toCanvasX(rightIndentPageX(in.indent, in.rtl, f.contentLeft, f.contentRight));
    fillMarker(painter, triangle(false, rightX, 13), highlighted(in, RulerHitKind::rightIndent));
    fillMarker(painter, triangle(true, firstX, 5), highlighted(in, RulerHitKind::firstLine));
    fillMarker(painter, triangle(false, hangX, 13), highlighted(in, RulerHitKind::hanging));
    // The left indent has no position of its own: its square sits at the hanging marker's x, and
    // only the hit kind tells the two apart.
    square(painter, highlighted(in, RulerHitKind::leftIndent), hangX);
    painter.restore();

    const auto [guideX, guideY] = guideLocal(in.dragged, in.indent, in.margins, in.rtl, in.tabs, f);
    // Guides start at the band's inner edge so they never cross the rulers, and one whose position
    // has scrolled out of the canvas is left out.
    if (guideX && *guideX >= kBand && *guideX <= width) paintDashedGuide(painter, {*guideX, kBand}, {*guideX, height});
    if (guideY && *guideY >= kBand && *guideY <= height) paintDashedGuide(painter, {kBand, *guideY}, {width, *guideY});

    if (in.dragged && in.readout && !in.readout->isEmpty()) {
        const double markerX = in.dragged->kind == RulerHitKind::firstLine     ? firstX
                               : in.dragged->kind == RulerHitKind::rightIndent ? rightX
                                                                               : hangX;
        const double anchor = readoutAnchor(markerX, width);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setBrush(QColor::fromRgba(0xF2FFFFFF));
        painter.setPen(QPen(withAlpha(kAccent, 0.55), 0));
        painter.drawRoundedRect(QRectF(anchor - 32, 30, 64, 18), 4, 4);
        QFont font = painter.font();
        font.setPointSizeF(10);
        painter.setFont(font);
        painter.setPen(QColor::fromRgba(in.textColor));
        painter.drawText(QRectF(anchor - 32, 33, 64, 14), Qt::AlignHCenter | Qt::AlignTop, *in.readout);
        painter.restore();
    }
    painter.restore();
}

} // namespace kivo
