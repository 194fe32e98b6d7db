#pragma once

#include "app/data/json.h"
#include "app/ui/motion_context.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QPainter;

namespace vudozor {

class Motion;
class Timer;
struct Tone;

// The eight faces; "dot" and every unknown shape text give `dot`.
enum class CatForm { dot, bear, bunny, puppy, mochi, flower, ghost, antenna };
CatForm catFormOf(const QString& shape);
const char* catFormName(CatForm form);

// "#RRGGBB" read as "ffRRGGBB": an opaque colour. Anything that is not a "#" followed by six
// hexadecimal digits gives none.
std::optional<QColor> hexColor(const QString& text);

// Relative luminance of an sRGB colour (0 black … 1 white).
double relativeLuminance(const QColor& color);

// Body and eye colours: the bot's colour with near-black or white eyes by its luminance, or the
// theme's ink body with base-coloured eyes when the bot has no valid colour.
QColor catBodyColor(const std::optional<QColor>& color, const Tone& tone);
QColor catFeatureColor(const std::optional<QColor>& color, const Tone& tone);

// Where the face stands at one instant, from the three controllers' values (motion m, blink b,
// twitch k, each 0 … 1). All lengths in units of the 40-unit grid.
struct CatPose {
    double earAngle = 0;   // degrees, clockwise for the left ear
    double eyeShift = 0;   // sideways shift of both eyes
    double eyeSquash = 1;  // vertical scale of the eyes about their row
    double petalPhase = 0; // radians: the flower's first petal
    double ghostLift = 0;  // how far the ghost is raised

    static CatPose at(double motion, double blink, double twitch);
};

// Paints one face into `box` (a square; the 40-unit grid is scaled to it).
void paintCat(QPainter& painter, const QRectF& box, CatForm form, const CatPose& pose, const QColor& body,
              const QColor& feature);

// The animation state of one face: the 9.6 s working loop, the 160 ms blink with its random
// 4–7 s timer, and the 460 ms ear twitch. It runs only while its owner reports it shown and
// nothing runs at all while the platform asks for reduced motion.
class CatFace : public QObject {
    Q_OBJECT
public:
    static constexpr int kMotionMs = 9600;
    static constexpr int kBlinkMs = 160;
    static constexpr int kTwitchMs = 460;
    static constexpr int kBlinkDelayMs = 4000;
    static constexpr int kBlinkJitterMs = 3000;

    CatFace(MotionContext context, bool working, QObject* parent = nullptr);
    ~CatFace() override;

    void setShown(bool shown);
    bool working() const { return working_; }
    void setWorking(bool working);
    // A change from false to true twitches the ears once (not while working or without motion).
    void setTwitch(bool twitch);

    CatPose pose() const;
    bool blinkScheduled() const;
    bool looping() const;
    double blinkValue() const;
    double twitchValue() const;

Q_SIGNALS:
    void repaintNeeded();

private:
    void sync();
    void scheduleBlink();
    bool still() const;

    MotionContext context_;
    bool working_;
    bool twitch_ = false;
    bool shown_ = false;
    Motion* motion_;
    Motion* blink_;
    Motion* twitchMotion_;
    std::unique_ptr<Timer> blinkTimer_;
};

// A bot's drawn face (`CatAvatar`): a body of the bot's colour in one of eight forms, eyes that
// blink now and then, ears that sway and eyes that glance while the bot works.
class CatAvatar : public QWidget {
    Q_OBJECT
public:
    CatAvatar(MotionContext context, std::optional<QString> color, const QString& shape, double size = 32,
              bool working = false, bool twitch = false, QWidget* parent = nullptr);
    // From a bot map: its avatar.color and avatar.shape.
    static CatAvatar* of(MotionContext context, const Json& bot, double size = 32, bool twitch = false,
                         bool working = false, QWidget* parent = nullptr);

    void setColor(std::optional<QString> color);
    void setShape(const QString& shape);
    void setWorking(bool working) { face_->setWorking(working); }
    void setTwitch(bool twitch) { face_->setTwitch(twitch); }

    CatForm form() const { return form_; }
    const std::optional<QColor>& color() const { return color_; }
    QColor bodyColor() const;
    QColor featureColor() const;
    CatFace* face() const { return face_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::optional<QColor> color_;
    CatForm form_;
    double size_;
    CatFace* face_;
};

} // namespace vudozor
