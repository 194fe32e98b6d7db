/*
 * Paints a small animated face from vector shapes laid out on a 40-unit grid. `CatFace` holds the
 * timing: a working loop, a randomly spaced blink and a one-off twitch, whose three values
 * `CatPose::at` turns into angles and offsets. `CatAvatar` turns the shape name and colour text
 * into a form and colours, starts and stops the face as it is shown and hidden, and repaints when
 * the face signals a change. Changes to the working state or to reduced motion go through `sync`,
 * which decides afresh what should be running; while hidden they wait until the next show.
 */
#include "app/ui/cat_avatar.h"

#include "app/data/clock.h"
#include "app/ui/app_theme.h"
#include "app/ui/motion.h"
#include "app/ui/platform_look.h"

#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <array>
#include <cmath>
#include <numbers>

namespace vudozor {

namespace {

constexpr double kPi = std::numbers::pi;
// Shape coordinates below are in these units; `paintCat` scales them to the requested box.
constexpr double kGrid = 40;
constexpr double kEyeRadius = 2.2;

struct FormNames {
    CatForm form;
    const char* name;
};
// Serves lookups in both directions, so a form's name is written once.
constexpr std::array<FormNames, 8> kForms{{
    {CatForm::dot, "dot"},
    {CatForm::bear, "bear"},
    {CatForm::bunny, "bunny"},
    {CatForm::puppy, "puppy"},
    {CatForm::mochi, "mochi"},
    {CatForm::flower, "flower"},
    {CatForm::ghost, "ghost"},
    {CatForm::antenna, "antenna"},
}};

// The face's loop lasts 9.6 s, so m = 1 is 9.6 s into it.
double wave(double m, double periodSeconds) {
    // Runs smoothly from 0 up to 1 and back once per period. The periods used divide 9.6 evenly
    // (1.2 gives 8 cycles, 3.2 gives 3), so the value at m = 1 equals that at m = 0 and the loop
    // has no visible jump; another period should keep this.
    return (1 - std::cos(2 * kPi * 9.6 * m / periodSeconds)) / 2;
}

double twitchPulse(double k) {
    // Climbs to 1 at k = 0.4 and falls more slowly to 0 at k = 1; both k = 0.2 and k = 0.7 give
    // 0.5.
    return k < 0.4 ? k / 0.4 : (1 - k) / 0.6;
}

// The fixed numbers of a form on the grid: the pivot its ears turn about, the eyes' spacing and row.
struct FormSpec {
    QPointF pivot;
    double eyeSpacing;
    double eyeRow;
};

// Flower and ghost have no ears, so their pivot is left at the origin and goes unused. The dot
// form leaves the switch and takes the values at the end.
FormSpec specOf(CatForm form) {
    switch (form) {
    case CatForm::bear: return {{13, 15}, 5.5, 23.5};
    case CatForm::bunny: return {{14.5, 17}, 5, 26};
    case CatForm::puppy: return {{9, 13}, 5.2, 22};
    case CatForm::mochi: return {{14, 13}, 7, 24};
    case CatForm::flower: return {{}, 4.4, 20};
    case CatForm::ghost: return {{}, 5, 19.5};
    case CatForm::antenna: return {{15, 12}, 5.6, 23.5};
    case CatForm::dot: break;
    }
    return {{15, 16}, 5.5, 23.5};
}

// The round-joined stroke in the fill colour softens the corners and enlarges the shape by half
// the stroke width on each side. The pen is cleared afterwards so that later shapes are not
// outlined.
void softTriangle(QPainter& p, const QColor& color, std::array<QPointF, 3> points, double stroke) {
    QPen pen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(color);
    p.drawPolygon(points.data(), int(points.size()));
    p.setPen(Qt::NoPen);
}

// Moving the origin to the centre first makes the ellipse turn in place; positive degrees turn
// clockwise on screen.
void turnedEllipse(QPainter& p, QPointF centre, double width, double height, double degrees) {
    p.save();
    p.translate(centre);
    p.rotate(degrees);
    p.drawEllipse(QPointF(0, 0), width / 2, height / 2);
    p.restore();
}

// Gives the left ear alone; `paintCat` mirrors it for the right one. The pen is cleared on every
// path, since some forms stroke and others just fill.
void drawEar(QPainter& p, CatForm form, const QColor& body) {
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    switch (form) {
    case CatForm::bear: p.drawEllipse(QPointF(9.5, 11.5), 5.8, 5.8); break;
    case CatForm::bunny: turnedEllipse(p, {13, 9}, 7.6, 17, -8); break;
    case CatForm::puppy: turnedEllipse(p, {6.6, 22}, 8.4, 18, 10); break;
    case CatForm::mochi: softTriangle(p, body, {QPointF(8.5, 13), QPointF(10, 7), QPointF(15.5, 11)}, 2.6); break;
    case CatForm::antenna:
        p.setPen(QPen(body, 2.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(15, 11), QPointF(11.5, 4.5));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(11, 3.8), 2.8, 2.8);
        break;
    case CatForm::dot: softTriangle(p, body, {QPointF(7.6, 16), QPointF(9.6, 6.4), QPointF(15.4, 11)}, 3); break;
    case CatForm::flower:
    case CatForm::ghost: break;
    }
}

QPainterPath ghostOutline() {
    QPainterPath path(QPointF(6, 20));
    // Qt's sweep runs counter-clockwise on screen: -180 goes from the left over the top.
    path.arcTo(QRectF(6, 6, 28, 28), 180, -180);
    path.lineTo(34, 35);
    // Six waves of 4.67 units lead from x = 34 back to x = 6. The control points alternate between
    // 39 and 31, but a quadratic curve goes halfway towards its control, so the hem swings between
    // 37 and 33. Closing the path then draws the left side.
    const double step = 28.0 / 6.0;
    for (int j = 0; j < 6; ++j) {
        const double x0 = 34 - j * step;
        const double x1 = 34 - (j + 1) * step;
        path.quadTo(QPointF((x0 + x1) / 2, j % 2 == 0 ? 39 : 31), QPointF(x1, 35));
    }
    path.closeSubpath();
    return path;
}

void drawBody(QPainter& p, CatForm form, const CatPose& pose) {
    switch (form) {
    case CatForm::bear:
    case CatForm::dot: p.drawEllipse(QPointF(20, 23), 15, 15); break;
    case CatForm::bunny: p.drawEllipse(QPointF(20, 25.5), 13.5, 13.5); break;
    case CatForm::puppy: p.drawEllipse(QPointF(20, 21.5), 14.5, 14.5); break;
    case CatForm::mochi: p.drawRoundedRect(QRectF(QPointF(3, 11), QPointF(37, 38)), 13.5, 13.5); break;
    case CatForm::antenna: p.drawRoundedRect(QRectF(QPointF(5.5, 9.5), QPointF(34.5, 37.5)), 11, 11); break;
    case CatForm::flower:
        // Six petals sit 60 degrees apart on a circle of radius 10.2, all turned by the pose's
        // phase. The centre disc is drawn last to cover their inner ends.
        for (int i = 0; i < 6; ++i) {
            const double theta = pose.petalPhase + i * kPi / 3;
            p.drawEllipse(QPointF(20 + 10.2 * std::cos(theta), 20 + 10.2 * std::sin(theta)), 7.2, 7.2);
        }
        p.drawEllipse(QPointF(20, 20), 11, 11);
        break;
    case CatForm::ghost: p.drawPath(ghostOutline()); break;
    }
}

} // namespace

// The match is exact and case-sensitive; an unknown or empty name gives the dot form.
CatForm catFormOf(const QString& shape) {
    for (const auto& entry : kForms)
        if (shape == QLatin1String(entry.name)) return entry.form;
    return CatForm::dot;
}

const char* catFormName(CatForm form) {
    for (const auto& entry : kForms)
        if (entry.form == form) return entry.name;
    return "dot";
}

std::optional<QColor> hexColor(const QString& text) {
    // The length is checked first, which keeps the indexing here and in the loop within bounds,
    // even for an empty string.
    if (text.size() != 7 || text[0] != QLatin1Char('#')) return std::nullopt;
    // toUInt alone would accept a sign or spaces; only six plain hexadecimal digits are a colour.
    for (int i = 1; i < 7; ++i) {
        const char16_t c = text[i].unicode();
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!hex) return std::nullopt;
    }
    const uint rgb = text.mid(1).toUInt(nullptr, 16);
    // The text carries no alpha, so the top byte is set to make the colour opaque; `fromRgba`
    // would otherwise yield a fully transparent one.
    return QColor::fromRgba(0xff000000u | rgb);
}

// Undoes the sRGB curve per channel before weighting, so the result tracks perceived brightness
// from 0 for black to 1 for white; a mid grey of 0.5 comes out near 0.21.
double relativeLuminance(const QColor& color) {
    auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

QColor catBodyColor(const std::optional<QColor>& color, const Tone& tone) {
    return color ? *color : tone.ink;
}

// Picks eyes that stand out from the body. Pure yellow has a luminance of about 0.93 and gets dark
// eyes, pure red about 0.21 and gets white ones. Without a colour the body is `ink`, so the eyes
// take `base`.
QColor catFeatureColor(const std::optional<QColor>& color, const Tone& tone) {
    if (!color) return tone.base;
    return relativeLuminance(*color) > 0.45 ? QColor::fromRgba(0xff141414u) : QColor(Qt::white);
}

CatPose CatPose::at(double motion, double blink, double twitch) {
    const double q = twitchPulse(twitch);
    CatPose pose;
    // The loop swings the ears between 0 and 8 degrees, and a twitch pulls them up to 12 the other
    // way.
    pose.earAngle = 8 * wave(motion, 1.2) - 12 * q;
    pose.eyeShift = (wave(motion, 3.2) - 0.5) * 3;
    // The eyes are fully open at blink 0 and 1 and squashed to a tenth of their height at 0.5, so
    // they never vanish.
    pose.eyeSquash = 1 - 0.9 * std::sin(kPi * blink);
    // One loop is a full turn, so the petals meet their starting position when it repeats.
    pose.petalPhase = 2 * kPi * motion + 0.3 * q;
    // The sine is 0 when the wave is at either end, which gives two hops of 1.2 units in each 1.2
    // s period.
    pose.ghostLift = 1.2 * std::sin(kPi * wave(motion, 1.2)) + q;
    return pose;
}

void paintCat(QPainter& p, const QRectF& box, CatForm form, const CatPose& pose, const QColor& body,
              const QColor& feature) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    p.scale(box.width() / kGrid, box.height() / kGrid);
    p.setPen(Qt::NoPen);
    const FormSpec spec = specOf(form);

    // Ears come before the body, which then hides their inner ends.
    if (form != CatForm::flower && form != CatForm::ghost) {
        for (int side = 0; side < 2; ++side) {
            p.save();
            if (side == 1) {
                // Mirroring about x = 20 also turns the rotation the other way.
                p.translate(kGrid, 0);
                p.scale(-1, 1);
            }
            // Rotates about the pivot rather than the grid's corner: move it to the origin, turn,
            // move back.
            p.translate(spec.pivot);
            p.rotate(pose.earAngle);
            p.translate(-spec.pivot);
            drawEar(p, form, body);
            p.restore();
        }
    }

    // Applied after the ears and before body and eyes, so the eyes rise with the ghost.
    if (form == CatForm::ghost) p.translate(0, -pose.ghostLift);
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    drawBody(p, form, pose);

    p.setBrush(feature);
    for (double x : {20 - spec.eyeSpacing, 20 + spec.eyeSpacing}) {
        p.save();
        // The origin moves to the eye's centre before scaling, so the eye closes towards its own
        // row instead of sliding up the face.
        p.translate(x + pose.eyeShift, spec.eyeRow);
        p.scale(1, pose.eyeSquash);
        p.drawEllipse(QPointF(0, 0), kEyeRadius, kEyeRadius);
        p.restore();
    }
    p.restore();
}

CatFace::CatFace(MotionContext context, bool working, QObject* parent)
    : QObject(parent),
      context_(context),
      working_(working),
      motion_(new Motion(context.clock, kMotionMs, kMotionMs, this)),
      blink_(new Motion(context.clock, kBlinkMs, kBlinkMs, this)),
      twitchMotion_(new Motion(context.clock, kTwitchMs, kTwitchMs, this)) {
    for (Motion* m : {motion_, blink_, twitchMotion_}) connect(m, &Motion::valueChanged, this, &CatFace::repaintNeeded);
    twitchMotion_->setValue(1); // at rest: the pulse is 0 at both ends
    // Reduced motion may have been switched on or off; a hidden face catches up when it is next
    // shown.
    connect(&context_.look, &PlatformLook::changed, this, [this] {
        if (shown_) sync();
    });
    // Keeps the blinking going: a finished blink reopens the eyes and plans the next one.
    connect(blink_, &Motion::finished, this, [this](bool atEnd) {
        if (!atEnd || !shown_) return;
        blink_->setValue(0);
        // A synchronisation meanwhile has dropped the timer and made its own plan.
        if (blinkTimer_) scheduleBlink();
    });
}

CatFace::~CatFace() = default;

bool CatFace::still() const {
    return context_.look.reducedMotion();
}

// Showing calls `sync`, which picks up whatever changed while hidden.
void CatFace::setShown(bool shown) {
    if (shown_ == shown) return;
    shown_ = shown;
    if (shown_) {
        sync();
        return;
    }
    // A hidden face keeps no timer: it picks up again when shown.
    blinkTimer_.reset();
    motion_->stop();
    // Keeps the eyes from staying half closed if the face was hidden in mid-blink.
    blink_->setValue(0);
}

void CatFace::setWorking(bool working) {
    if (working_ == working) return;
    working_ = working;
    if (shown_) sync();
}

// Reacts to the change from off to on, so repeating true does not restart the pulse. The flag is
// stored even when working or reduced motion suppresses the pulse, and a suppressed twitch is not
// made up later.
void CatFace::setTwitch(bool twitch) {
    const bool rising = twitch && !twitch_;
    twitch_ = twitch;
    if (!rising || working_ || still()) return;
    twitchMotion_->setValue(0);
    twitchMotion_->forward();
}

// Brings the animations in line with the current state and can be called repeatedly: a loop
// already running is left alone, so the face does not jump back to its start.
void CatFace::sync() {
    if (!working_ || still()) {
        motion_->setValue(0);
    } else if (!motion_->isAnimating()) {
        motion_->repeat(false);
    }
    // Dropping the timer also ends the chain for a working face: a blink under way plays out, and
    // the finished handler, finding no timer, plans no other.
    blinkTimer_.reset();
    if (still()) {
        blink_->setValue(0);
        // Rest is 1 here, not 0; `forward` runs the pulse from 0 to this end.
        twitchMotion_->setValue(1);
    }
    if (!working_ && !still()) scheduleBlink();
    Q_EMIT repaintNeeded();
}

void CatFace::scheduleBlink() {
    // The upper bound is exclusive, so the delay runs from `kBlinkDelayMs` to just under
    // `kBlinkDelayMs + kBlinkJitterMs`. The random part keeps several faces on screen from
    // blinking in step.
    const int delay = kBlinkDelayMs + int(QRandomGenerator::global()->bounded(kBlinkJitterMs));
    // The pointer stays set after the timer fires, which is how the finished handler knows that no
    // `sync` has cancelled the chain.
    blinkTimer_ = context_.clock.createTimer(true, [this] {
        if (!shown_) return;
        blink_->setValue(0);
        blink_->forward();
    });
    blinkTimer_->start(delay);
}

CatPose CatFace::pose() const {
    return CatPose::at(motion_->value(), blink_->value(), twitchMotion_->value());
}

bool CatFace::blinkScheduled() const {
    // A timer that has fired still exists, so its activity is checked as well.
    return blinkTimer_ && blinkTimer_->isActive();
}

bool CatFace::looping() const {
    return motion_->isAnimating();
}

double CatFace::blinkValue() const {
    return blink_->value();
}

double CatFace::twitchValue() const {
    return twitchMotion_->value();
}

// Colour text that `hexColor` rejects counts as no colour, and the body then follows the theme.
// The widget's side is rounded up, while painting uses the exact size.
CatAvatar::CatAvatar(MotionContext context, std::optional<QString> color, const QString& shape, double size,
                     bool working, bool twitch, QWidget* parent)
    : QWidget(parent),
      color_(color ? hexColor(*color) : std::nullopt),
      form_(catFormOf(shape)),
      size_(size),
      face_(new CatFace(context, working, this)) {
    setAccessibleName(QStringLiteral("Bot"));
    setAttribute(Qt::WA_TranslucentBackground);
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    // Counts as a rising edge, so an avatar created with `twitch` set plays one pulse unless it is
    // working or motion is reduced.
    face_->setTwitch(twitch);
    connect(face_, &CatFace::repaintNeeded, this, qOverload<>(&QWidget::update));
}

CatAvatar* CatAvatar::of(MotionContext context, const Json& bot, double size, bool twitch, bool working,
                         QWidget* parent) {
    const Json& avatar = json::at(bot, "avatar");
    const Json& color = json::at(avatar, "color");
    const Json& shape = json::at(avatar, "shape");
    // The constructor takes `working` before `twitch`, the reverse of this function's order; both
    // are bool, so a mix-up would compile without complaint.
    return new CatAvatar(context, color.is_null() ? std::nullopt : std::optional<QString>(json::text(color)),
                         json::text(shape), size, working, twitch, parent);
}

void CatAvatar::setColor(std::optional<QString> color) {
    auto parsed = color ? hexColor(*color) : std::nullopt;
    // Compares parsed colours, so changing one invalid text for another, or the case of the
    // digits, causes no repaint.
    if (parsed == color_) return;
    color_ = parsed;
    update();
}

void CatAvatar::setShape(const QString& shape) {
    const CatForm form = catFormOf(shape);
    if (form == form_) return;
    form_ = form;
    update();
}

QColor CatAvatar::bodyColor() const {
    return catBodyColor(color_, toneOf(this));
}

QColor CatAvatar::featureColor() const {
    return catFeatureColor(color_, toneOf(this));
}

QSize CatAvatar::sizeHint() const {
    const int side = int(std::ceil(size_));
    return {side, side};
}

void CatAvatar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintCat(painter, QRectF(0, 0, size_, size_), form_, face_->pose(), bodyColor(), featureColor());
}

void CatAvatar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Visibility drives the face from here and from `hideEvent`; a new face starts its loop or
    // blinking through this call.
    face_->setShown(true);
}

void CatAvatar::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    face_->setShown(false);
}

} // namespace vudozor
