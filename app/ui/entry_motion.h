#pragma once

#include "app/ui/motion_context.h"

#include <QWidget>

namespace vudozor {

class EntryEffect;
class Motion;

// The entrance of a new timeline entry (`EntryMotion`): over 240 ms (ease-out cubic) the child
// fades in while rising 10 px into place, and with the scale flag also grows from 0.96 about its
// bottom-right corner. Without the animate flag, or with reduced motion, it is in place at once.
class EntryMotion : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 240;
    static constexpr double kRise = 10;

    EntryMotion(MotionContext motion, QWidget* child, bool animate, bool scale = false, QWidget* parent = nullptr);
    ~EntryMotion() override;

    QWidget* child() const { return child_; }
    bool animating() const;
    // The curved value, 0 … 1.
    double value() const;
    double opacity() const;
    double offset() const;
    double scale() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void start();
    void apply();

    MotionContext motion_;
    QWidget* child_;
    bool scale_;
    Motion* controller_;
    EntryEffect* effect_ = nullptr;
};

} // namespace vudozor
