#pragma once

#include "app/ui/app_theme.h"
#include "app/ui/motion_context.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

namespace vudozor {

class Motion;

// One line of short texts separated by thin vertical bars (`MetaText`). Blank texts are dropped
// (the others are shown as given); each bar is one device pixel wide, 0.8 × the font size high,
// `muted` at 60 %, with 7 px on either side; the line ends in an ellipsis when it does not fit.
// The style defaults to the surrounding body style.
class MetaText : public QWidget {
    Q_OBJECT
public:
    explicit MetaText(const QStringList& texts = {}, std::optional<TextRole> role = std::nullopt,
                      QWidget* parent = nullptr);

    void setTexts(const QStringList& texts);
    // The texts that are shown (blank ones dropped).
    QStringList shownTexts() const;
    void setRole(std::optional<TextRole> role);
    void setColorSlot(std::optional<ToneSlot> slot);
    void setPixelSize(std::optional<double> size);
    void setWeight(std::optional<int> weight);
    // The texts in the code family ("JetBrains Mono").
    void setMonospace(bool monospace);

    // Geometry of the bars for a given width (for tests and painting).
    std::vector<QRectF> barRects() const;
    static constexpr double kBarGap = 7;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont textFont() const;
    QColor textColor() const;

    QStringList texts_;
    std::optional<TextRole> role_;
    std::optional<ToneSlot> slot_;
    std::optional<double> size_;
    std::optional<int> weight_;
    bool monospace_ = false;
};

// A dot (`StatusDot`): filled with its colour (default `ink`) when on, a 1-px `muted` ring when off.
class StatusDot : public QWidget {
    Q_OBJECT
public:
    explicit StatusDot(bool on = true, double diameter = 8, QWidget* parent = nullptr);

    void setOn(bool on);
    bool isOn() const { return on_; }
    void setDiameter(double diameter);
    void setColorSlot(std::optional<ToneSlot> slot);
    void setColor(std::optional<QColor> color);
    void setOpacity(double opacity);
    // The fill it paints when on.
    QColor fillColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool on_;
    double diameter_;
    std::optional<ToneSlot> slot_;
    std::optional<QColor> color_;
    double opacity_ = 1.0;
};

// A row of `maximum` dots of 6 px with 3 px after each, the first `count` on (`ChainDots`);
// accessible as "count / maximum".
class ChainDots : public QWidget {
    Q_OBJECT
public:
    ChainDots(int count, int maximum, QWidget* parent = nullptr);

    void setCount(int count, int maximum);
    int count() const { return count_; }
    int maximum() const { return maximum_; }

private:
    void rebuild();

    int count_;
    int maximum_;
};

// An `ink` dot whose opacity breathes between 0.25 and 1 over 1100 ms each way (`Breathing`);
// steady at full opacity with reduced motion.
class Breathing : public StatusDot {
    Q_OBJECT
public:
    explicit Breathing(MotionContext motion, double diameter = 8, QWidget* parent = nullptr);

    bool isBreathing() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void sync();

    PlatformLook& look_;
    Motion* controller_;
};

// Follows the child's size changes with an animated size (`SizeMotion`): the box grows or shrinks
// to the child's new size over the duration with ease-out cubic, the child anchored at the
// alignment inside it and clipped. With reduced motion the box takes the child's size at once.
class SizeMotion : public QWidget {
    Q_OBJECT
public:
    SizeMotion(MotionContext motion, QWidget* child, int durationMs = 200,
               Qt::Alignment alignment = Qt::AlignTop | Qt::AlignHCenter, QWidget* parent = nullptr);

    QWidget* child() const { return child_; }
    bool isAnimating() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QSize childTarget() const;
    void retarget();
    void place();

    QPointer<QWidget> child_;
    Qt::Alignment alignment_;
    PlatformLook& look_;
    Motion* motion_;
    QSize from_;
    QSize to_;
    QSize current_;
};

} // namespace vudozor
