#pragma once

#include <QWidget>

#include <functional>

namespace vudozor {

// A tappable area with a rounded fill: `selected` when selected, else `hover` while hovered or
// pressed. A release inside it after a press runs the tap; hovering is reported.
class TapArea : public QWidget {
    Q_OBJECT
public:
    TapArea(double radius, std::function<void()> onTap, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool selected() const { return selected_; }
    void setOnHover(std::function<void(bool)> onHover) { onHover_ = std::move(onHover); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double radius_;
    std::function<void()> onTap_;
    std::function<void(bool)> onHover_;
    bool selected_ = false;
    bool hovered_ = false;
    bool pressed_ = false;
};

} // namespace vudozor
