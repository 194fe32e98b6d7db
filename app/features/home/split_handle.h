#pragma once

#include "app/ui/motion_context.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace vudozor {

class Motion;

// The sidebar's resize handle: a strip 9 px wide with the column-resize cursor that takes
// horizontal drags. It shows a centred `muted` line that grows to 2 px over 150 ms while hovered
// or dragged and shrinks back to none. Each move reports the horizontal distance since the last
// one; a release ends the drag, moved or not.
class SplitHandle : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 9;

    SplitHandle(MotionContext motion, std::function<void(double dx)> onDrag, std::function<void()> onEnd,
                QWidget* parent = nullptr);

    bool hovered() const { return hovered_; }
    bool dragging() const { return dragging_; }
    // The width of the line drawn now.
    double lineWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void sync();

    Motion* line_;
    std::function<void(double)> onDrag_;
    std::function<void()> onEnd_;
    PlatformLook& look_;
    bool hovered_ = false;
    bool dragging_ = false;
    double lastX_ = 0;
};

} // namespace vudozor
