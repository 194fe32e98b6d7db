#pragma once

#include <QPoint>
#include <QWidget>

#include <optional>

namespace vudozor {

// A filler that moves the window when dragged: the title area of a page header. Inside a
// window-wide sheet, or outside the window chrome, it only fills its space.
class WindowDrag : public QWidget {
    Q_OBJECT
public:
    explicit WindowDrag(QWidget* parent = nullptr);

    // Whether a drag here moves the window.
    bool isActive() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Set while the window follows the pointer by hand (window managers that refuse a system
    // move): the pointer's offset from the window's corner.
    std::optional<QPoint> grabOffset_;
};

} // namespace vudozor
